// The exec tab in the screen gallery: connected to the local API server's tty shell, at the
// detail pane's width in a 1360×860 and a 980×640 window: a coloured full-screen program, a
// shell prompt with coloured output (both sizes, in English, Spanish and Portuguese), the
// end of a session (status and end lines, in English, Spanish and Portuguese), a refused
// connection, and attach with two containers.
#include "app/terminal/ExecTab.h"
#include "app/terminal/TerminalPane.h"
#include "app/terminal/TerminalView.h"

#include "kube/client/K8sClient.h"
#include "kube/core/l10n/L10n.h"
#include "kube/core/model/Json.h"
#include "tests/support/Gallery.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/DarkLook.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using test::SimCluster;
using test::waitUntil;

// Builds the spec and the status from the same names, so each container has a matching running
// state. The fixed start time keeps the pod the same on every run.
sim::Json galleryPod(const std::string& name, std::vector<std::string> containers) {
    sim::Json running = {{"running", {{"startedAt", "2026-01-01T00:00:00Z"}}}};
    sim::Json specs = sim::Json::array(), statuses = sim::Json::array();
    for (const auto& c : containers) {
        specs.push_back({{"name", c}, {"image", "nginx:1.25"}, {"tty", true}});
        statuses.push_back({{"name", c}, {"state", running}});
    }
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", name}, {"namespace", "shop"}, {"uid", name + "-uid"}}},
            {"spec", {{"nodeName", "node-a"}, {"containers", specs}}},
            {"status", {{"phase", "Running"}, {"containerStatuses", statuses}}}};
}

// The detail pane's share of a window: what the exec tab gets at each window size.
struct WindowSize {
    // Goes into the file name of each shot, while the tab gets the smaller size below.
    const char* name;
    QSize tab;
};
const WindowSize kLarge{"1360x860", QSize(640, 780)};
const WindowSize kSmall{"980x640", QSize(450, 560)};

// A process monitor drawn the way full-screen programs draw: alternate screen, absolute
// cursor moves, reverse video, 16 and 256 colours, a truecolour bar, faint and underlined text.
QString monitorScript() {
    // The result is one shell command, printf with a single-quoted format, so the text itself must
    // hold no single quote. "\\e" reaches the shell as a backslash and an e, which the remote
    // printf turns into the escape character; likewise "%%" prints one percent sign. It enters the
    // alternate screen and hides the cursor, and never undoes either, so the picture stays up for
    // the shot. Row 99 is past the bottom, where the terminal stops at its last row whatever its
    // height.
    QString s = QStringLiteral("printf '\\e[?1049h\\e[?25l\\e[H\\e[2J");
    s += QStringLiteral("\\e[1;1H\\e[7m top - 12:41:07 up 3 days,  load average: 0.42, 0.37, 0.31      \\e[0m");
    s += QStringLiteral("\\e[2;1HTasks: \\e[1m4\\e[0m total, \\e[1;32m1\\e[0m running, \\e[1m3\\e[0m sleeping");
    s += QStringLiteral("\\e[3;1H\\e[2mcontainer\\e[0m web \\e[2m· image\\e[0m nginx:1.25");
    s += QStringLiteral("\\e[5;1HCPU [");
    const int cpu[] = {46, 82, 118, 154, 190, 226, 220, 214, 208, 202, 196};
    for (int c : cpu) s += QStringLiteral("\\e[38;5;%1m|").arg(c);
    // 11 coloured bars plus 9 dots make a meter of 20 cells, and 11 of 20 is the 55% shown.
    s += QStringLiteral("\\e[0m\\e[2m.........\\e[0m] 55%%");
    s += QStringLiteral("\\e[6;1HMEM [");
    // Spaces with a background colour, running from 40,90,230 to 196,194,152 at i = 13, so each
    // part stays within 255. With the 6 dots this meter is also 20 cells wide.
    for (int i = 0; i < 14; ++i)
        s += QStringLiteral("\\e[48;2;%1;%2;%3m ").arg(40 + i * 12).arg(90 + i * 8).arg(230 - i * 6);
    s += QStringLiteral("\\e[0m\\e[2m......\\e[0m] 212M/512M");
    s += QStringLiteral("\\e[8;1H\\e[30;46m   PID USER      %%CPU %%MEM  COMMAND                \\e[0m");
    s += QStringLiteral("\\e[9;1H     1 root       0.3  1.2  nginx: master process");
    // Code 39 resets only the text colour, so the bold from the start of the row lasts to its end;
    // a 0 after the number would end it there.
    s += QStringLiteral("\\e[10;1H\\e[1m    29 nginx     \\e[33m12.8\\e[39m  3.4  nginx: worker process\\e[0m");
    s += QStringLiteral("\\e[11;1H    30 nginx     \\e[31m48.1\\e[39m  3.3  nginx: worker process");
    s += QStringLiteral("\\e[12;1H\\e[2m    57 root       0.0  0.1  sh\\e[0m");
    s += QStringLiteral("\\e[14;1H\\e[4mlogs\\e[0m  \\e[35mGET /health 200\\e[0m  \\e[32m●\\e[0m ready  \\e[36mshop\\e[0m");
    // The keys on the last row; the shell's prompt comes back on the row above them.
    s += QStringLiteral("\\e[99;1H\\e[7m q \\e[0m quit  \\e[7m k \\e[0m kill  \\e[7m / \\e[0m filter\\e[99;1H\\e[A'");
    return s;
}

// Each test puts its pod on the server, builds a host, which connects the tab, and waits for the
// prompt or a state before it shoots. The helpers find out what the shell did by reading the
// terminal's text.
class ExecTabGallery : public ::testing::Test {
protected:
    static void SetUpTestSuite() { applyDarkLook(*qApp); }

    // The tab inside a host painted like the detail pane, shown at `size`.
    struct Host {
        // Held by value and the Qt parent of the tab, so destroying the Host deletes the tab; the
        // pointer below does not own it.
        QWidget frame;
        ExecTab* tab = nullptr;
    };
    // On the heap because the tab keeps the frame's address as its parent, and a QWidget can be
    // neither copied nor moved.
    std::unique_ptr<Host> host(const sim::Json& pod, QSize size) {
        auto h = std::make_unique<Host>();
        h->frame.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&h->frame);
        layout->setContentsMargins(0, 0, 0, 0);
        // The simulator's JSON goes through text to become the app's own type. The result is
        // dereferenced unchecked, so the pod must be a valid object.
        h->tab = new ExecTab(client, *K8sObject::fromJson(parseJson(pod.dump())), &h->frame);
        layout->addWidget(h->tab);
        h->frame.resize(size);
        h->frame.show();
        return h;
    }
    static TerminalView& terminal(Host& h) { return h.tab->pane()->terminal(); }
    // Lines are joined with newlines, so a search can ask for the end of a line:
    // "web-7d4b9c-x2kqp\n" matches the printed host name but not the prompt, where a colon follows
    // the name.
    static QString screen(Host& h) {
        QStringList lines;
        const TerminalModel& m = terminal(h).model();
        for (int line = 0; line < m.totalLines(); ++line) lines.append(m.lineText(line));
        return lines.join('\n');
    }
    // The carriage return acts as Enter. Choose a text for `until` that is neither on the screen
    // yet nor part of the command, or the wait can end on the echoed input before any output.
    static bool run(Host& h, const QString& command, const QString& until) {
        terminal(h).model().paste(command + '\r');
        return waitUntil([&] { return screen(h).contains(until); });
    }
    static bool prompt(Host& h) {
        return waitUntil([&] { return screen(h).contains(QStringLiteral("root@web-7d4b9c-x2kqp:/#")); });
    }
    // Events are processed after the focus change so that its repaint is in the shot. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    static void shoot(Host& h, const QString& name) {
        terminal(h).setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(test::saveGalleryShot(h.frame, name));
    }

    // Declared before the client, so the server is still there when the fixture's client handle is
    // released.
    SimCluster cluster;
    std::shared_ptr<K8sClient> client = cluster.client();
    sim::Json pod = galleryPod("web-7d4b9c-x2kqp", {"web"});
};

TEST_F(ExecTabGallery, FullScreenProgram) {
    cluster.put(pod);
    for (const WindowSize& size : {kLarge, kSmall}) {
        auto h = host(pod, size.tab);
        ASSERT_TRUE(prompt(*h));
        terminal(*h).model().paste(monitorScript() + '\r');
        // "filter" is also in the pasted command, so the text alone could match its echo; the
        // alternate screen shows that the program has really drawn.
        ASSERT_TRUE(waitUntil([&] { return terminal(*h).model().alternateScreen() && screen(*h).contains("filter"); }));
        shoot(*h, QStringLiteral("exec-fullscreen-en-%1.png").arg(size.name));
    }
}

TEST_F(ExecTabGallery, ShellPromptInThreeLanguages) {
    cluster.put(pod);
    for (const char* language : {"en", "es", "pt"}) {
        // Set before the host is built, so that the tab is created in this language.
        L10n::setLanguage(language, "");
        for (const WindowSize& size : {kLarge, kSmall}) {
            auto h = host(pod, size.tab);
            ASSERT_TRUE(prompt(*h));
            // The cd comes last in the chain, so the "/srv#" prompt appears only if mkdir and
            // touch succeeded.
            ASSERT_TRUE(run(*h, "mkdir -p /srv/www && touch /srv/www/index.html && cd /srv", "/srv#"));
            ASSERT_TRUE(run(*h, "ls -la /", "var"));
            ASSERT_TRUE(run(*h, "ps", "00:00:00 ps"));
            ASSERT_TRUE(run(*h, "echo $HOSTNAME; tput cols", "web-7d4b9c-x2kqp\n"));
            // The host name is printed before the output of tput, so this waits until the prompt
            // is back on the last line and the picture is complete.
            ASSERT_TRUE(waitUntil([&] { return screen(*h).trimmed().endsWith(QStringLiteral("/srv#")); }));
            shoot(*h, QStringLiteral("exec-shell-%1-%2.png").arg(language, size.name));
        }
    }
    // The language is not tied to a host, so it is put back to English for the tests that follow.
    L10n::setLanguage("en", "");
}

TEST_F(ExecTabGallery, SessionEndedInThreeLanguages) {
    cluster.put(pod);
    for (const char* language : {"en", "es", "pt"}) {
        L10n::setLanguage(language, "");
        for (const WindowSize& size : {kLarge, kSmall}) {
            // The small size is shot in English only, which gives four pictures: three large and
            // one small.
            if (size.tab == kSmall.tab && std::string(language) != "en") continue;
            auto h = host(pod, size.tab);
            ASSERT_TRUE(prompt(*h));
            ASSERT_TRUE(run(*h, "cat /etc/hostname", "web-7d4b9c-x2kqp\n"));
            // Not sent through run(), since the end is seen in the session's state and not in a
            // text, which would differ by language.
            terminal(*h).model().paste("exit 2\r");
            ASSERT_TRUE(waitUntil([&] { return h->tab->pane()->session().state() == TerminalSession::State::ended; }));
            shoot(*h, QStringLiteral("exec-ended-%1-%2.png").arg(language, size.name));
        }
    }
    L10n::setLanguage("en", "");
}

TEST_F(ExecTabGallery, RefusedConnectionAndAttachWithTwoContainers) {
    const sim::Json two = galleryPod("web-7d4b9c-x2kqp", {"web", "istio-proxy"});
    cluster.put(two);
    // The refusal is scripted for the exec path alone. Attach uses another path of the pod, so it
    // can still connect below.
    cluster->faults().scriptChannel({"GET", "/api/v1/namespaces/shop/pods/web-7d4b9c-x2kqp/exec", true},
                                    {.refuseUpgrade = true});
    for (const WindowSize& size : {kLarge, kSmall}) {
        auto h = host(two, size.tab);
        // The error is awaited and shot at the large size only; the small one goes straight on to
        // attach.
        if (size.tab == kLarge.tab) {
            ASSERT_TRUE(waitUntil([&] { return h->tab->pane()->session().state() == TerminalSession::State::failed; }));
            shoot(*h, QStringLiteral("exec-error-en-%1.png").arg(size.name));
        }
        h->tab->chooseContainer(QStringLiteral("istio-proxy"));
        h->tab->chooseMode(TerminalMode::attach);
        // Attach shows the same prompt, as the host name in it is the pod's name, whichever
        // container is chosen.
        ASSERT_TRUE(prompt(*h));
        ASSERT_TRUE(run(*h, "ls /", "var"));
        shoot(*h, QStringLiteral("exec-attach-en-%1.png").arg(size.name));
    }
}

} // namespace
} // namespace tolvik
