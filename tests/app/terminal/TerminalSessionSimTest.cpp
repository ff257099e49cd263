// The terminal session against the local API server's exec and attach with a terminal:
// the size goes out first on channel 4 and again on every change, keystrokes on channel 0,
// output (a prompt, a full-screen program) reaches the terminal; status, end and error
// lines; keystrokes before the socket opens are lost; a torn-down session says nothing.
#include "app/terminal/LineFeedTranslator.h"
#include "app/terminal/TerminalPane.h"
#include "app/terminal/TerminalSession.h"
#include "app/terminal/TerminalView.h"

#include "kube/client/ChannelExec.h"
#include "kube/client/K8sClient.h"
#include "kube/core/model/Json.h"
#include "sim/ws/ChannelServer.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/RunTask.h"
#include "sim/Logs.h"
#include "tests/support/SimCluster.h"

#include <QFontMetricsF>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using test::settle;
using test::SimCluster;
using test::waitUntil;
using namespace std::chrono_literals;

// Two running containers: "main" comes first and so is the default, and "side" has no tty flag.
// For "main" the flag is written only when wanted; without it the key is absent, not false.
sim::Json runningPod(const std::string& name, bool mainTty) {
    sim::Json running = {{"running", {{"startedAt", "2026-01-01T00:00:00Z"}}}};
    sim::Json main = {{"name", "main"}, {"image", "busybox"}};
    if (mainTty) main["tty"] = true;
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", name}, {"namespace", "default"}, {"uid", name + "-uid"}}},
            {"spec",
             {{"nodeName", "node-a"},
              {"containers", sim::Json::array({main, {{"name", "side"}, {"image", "busybox"}}})}}},
            {"status",
             {{"phase", "Running"},
              {"containerStatuses", sim::Json::array({{{"name", "main"}, {"state", running}},
                                                      {{"name", "side"}, {"state", running}}})}}}};
}

// Converts through text because the simulator and K8sObject use different JSON types. The JSON
// must be one that fromJson accepts, since the result is not checked.
K8sObject objectFromJson(const sim::Json& json) { return *K8sObject::fromJson(parseJson(json.dump())); }

// Everything the terminal shows, screen rows joined by "\n" (scrollback included).
QString shown(const TerminalView& view) {
    QStringList lines;
    // Runs over the saved lines as well as the screen, so text that scrolled off the top is still
    // found.
    for (int line = 0; line < view.model().totalLines(); ++line) lines.append(view.model().lineText(line));
    return lines.join('\n');
}

// The first screen cell whose text starts `needle`'s first letter at a line containing it.
std::optional<TerminalCell> cellOf(const TerminalView& view, const QString& needle) {
    const TerminalModel& m = view.model();
    for (int line = 0; line < m.totalLines(); ++line) {
        const qsizetype at = m.lineText(line).indexOf(needle);
        // The position in the text is used as the column, which is right only while the characters
        // before it take one cell each. A needle wrapped over two rows is not found.
        if (at >= 0) return m.cellAt(line, int(at));
    }
    return std::nullopt;
}

// The pod is stored on the server before any test body runs, and the view is sized and shown so
// that its grid exists when a session connects. Sessions are locals of the tests, so they are
// destroyed before the view they write to.
class TerminalSessionSim : public ::testing::Test {
protected:
    TerminalSessionSim() {
        cluster.put(runningPod("app", true));
        view.resize(720, 420);
        view.show();
    }

    void type(const QString& text) { QTest::keyClicks(&view, text); }
    void enter() { QTest::keyClick(&view, Qt::Key_Return); }
    // Matches anything shown so far, old lines included. To wait for a command's result, ask for
    // text that can only appear after it, such as the output followed by a new prompt.
    bool waitShown(const QString& text) {
        return waitUntil([&] { return shown(view).contains(text); });
    }
    const std::vector<sim::ResizeRecord>& resizes() { return cluster->channels().resizes(); }

    SimCluster cluster;
    std::shared_ptr<K8sClient> client = cluster.client();
    K8sObject pod = objectFromJson(runningPod("app", true));
    TerminalView view;
};

// Lines are read without trailing blanks: the prompt ends at "#".
const QString kPrompt = QStringLiteral("root@app:/#");

// Follows one shell from the connecting line to a resize. With no container named, the request
// leaves the parameter out and the server picks the first one, "main".
TEST_F(TerminalSessionSim, ShellSendsTheSizeFirstThenKeysAndEveryResize) {
    TerminalSession session(client, pod, std::nullopt, TerminalMode::shell, &view);
    session.connect();
    // The connecting line is written at once, faint.
    EXPECT_EQ(view.model().rowText(0), QStringLiteral("connecting…"));
    // Checked without waiting, so connect() must have written the line and set the state before it
    // returned.
    EXPECT_TRUE(view.model().cell(0, 0).faint);
    EXPECT_EQ(session.state(), TerminalSession::State::connecting);

    ASSERT_TRUE(waitShown(kPrompt)) << shown(view).toStdString() << " state " << int(session.state());
    EXPECT_EQ(session.state(), TerminalSession::State::open);
    const auto& opened = cluster->channels().sessions().back();
    EXPECT_EQ(opened.subresource, "exec");
    EXPECT_EQ(opened.command, std::vector<std::string>{"/bin/sh"});
    EXPECT_TRUE(opened.tty);
    EXPECT_EQ(opened.container, "main"); // none named: the server's default
    const auto request = cluster.requestsTo("GET", "/api/v1/namespaces/default/pods/app/exec").back();
    EXPECT_EQ(request.target.find("container="), std::string::npos);
    // The size arrived before any keystroke could have.
    ASSERT_TRUE(waitUntil([&] { return !resizes().empty(); }));
    // The view has not been resized since the session began, so the first size recorded must equal
    // the current grid.
    EXPECT_EQ(resizes().front().width, view.model().columns());
    EXPECT_EQ(resizes().front().height, view.model().rows());

    type("echo hi");
    enter();
    // The echoed command also ends in "hi", but the output follows it there. Only the printed "hi"
    // has a prompt on the next line, so this waits for the real result.
    ASSERT_TRUE(waitShown("hi\n" + kPrompt));

    view.resize(900, 500);
    // Exactly two: one size sent on opening and one for this resize.
    ASSERT_TRUE(waitUntil([&] { return resizes().size() == 2; }));
    EXPECT_EQ(resizes().back().width, view.model().columns());
    EXPECT_EQ(resizes().back().height, view.model().rows());
    type("stty size");
    enter();
    // stty prints rows before columns, so this also shows that the remote side did not receive the
    // two swapped.
    ASSERT_TRUE(waitShown(QStringLiteral("%1 %2").arg(view.model().rows()).arg(view.model().columns())));
}

TEST_F(TerminalSessionSim, FullScreenProgramDrawsOnTheAlternateScreenAndGivesTheShellBack) {
    TerminalSession session(client, pod, std::nullopt, TerminalMode::shell, &view);
    session.connect();
    ASSERT_TRUE(waitShown(kPrompt));
    // The raw string keeps "\e" as typed characters, so the remote printf makes the escapes. Its
    // positions count from 1: "5;10" is row 4, column 9, and "6;1" is row 5, column 0.
    type(R"(printf '\e[?1049h\e[H\e[2J\e[44;97m TOP \e[0m\e[5;10H\e[1;31mred\e[0m\e[6;1H\e[2mdim\e[0m')");
    enter();
    // "dim" is drawn last, so once it is there the rest has been drawn too. The command prints no
    // final line break, so more text may follow on that row, and only its start is compared.
    ASSERT_TRUE(waitUntil([&] { return view.model().alternateScreen() && view.model().rowText(5).startsWith("dim"); }))
        << shown(view).toStdString();
    EXPECT_EQ(view.model().rowText(0), " TOP");
    // Column 1 is looked at because the text begins with a blank. SGR 44 selects palette entry 4,
    // and the bright foreground 97 is entry 8 + 7 = 15.
    EXPECT_EQ(view.model().cell(0, 1).background, view.model().paletteColor(4));
    EXPECT_EQ(view.model().cell(0, 1).foreground, view.model().paletteColor(15));
    const TerminalCell red = view.model().cell(4, 9);
    EXPECT_EQ(red.text, "r");
    EXPECT_TRUE(red.bold);
    // SGR 31 is palette entry 1, and bold lifts the first eight entries by 8, giving 9.
    EXPECT_EQ(red.foreground, view.model().paletteColor(9)); // bold red shows bright
    EXPECT_TRUE(view.model().cell(5, 0).faint);
    type(R"(printf '\e[?1049l')");
    enter();
    ASSERT_TRUE(waitUntil([&] { return !view.model().alternateScreen(); }));
    EXPECT_TRUE(shown(view).contains("echo") || shown(view).contains(kPrompt));
}

// Keystrokes made while connecting are dropped, not queued. Were they kept, "zzz" would be echoed
// by the shell once the socket opened.
TEST_F(TerminalSessionSim, KeysBeforeTheSocketOpensAreLost) {
    TerminalSession session(client, pod, std::nullopt, TerminalMode::shell, &view);
    session.connect();
    // Without this the test could pass for the wrong reason: with a socket already open, the keys
    // would belong to the session.
    ASSERT_FALSE(session.hasSocket());
    type("zzz");
    ASSERT_TRUE(waitShown(kPrompt));
    type("echo ok");
    enter();
    // Waiting for a later command's output gives a held "zzz" time to show up before its absence
    // is checked.
    ASSERT_TRUE(waitShown("ok\n" + kPrompt));
    EXPECT_FALSE(shown(view).contains("zzz"));
}

TEST_F(TerminalSessionSim, StatusInRedThenTheEndLine) {
    // Wide enough for the whole status on one row, whatever the font's width: a wrap inside
    // the reason would hide it from the search below.
    view.resize(int(std::ceil(QFontMetricsF(view.terminalFont()).horizontalAdvance(QString(260, QLatin1Char('M'))))) + 64,
                420);
    TerminalSession session(client, pod, QStringLiteral("side"), TerminalMode::shell, &view);
    session.connect();
    ASSERT_TRUE(waitShown(kPrompt));
    EXPECT_EQ(cluster->channels().sessions().back().container, "side");
    type("exit 3");
    enter();
    // The text is read right after this, so both the status and the end line must be in the view
    // by the time the state turns to ended.
    ASSERT_TRUE(waitUntil([&] { return session.state() == TerminalSession::State::ended; }));
    const QString text = shown(view);
    EXPECT_TRUE(text.contains("NonZeroExitCode")) << text.toStdString();
    // Trimmed because the end line closes with a line break, which leaves an empty row below it.
    // As the last text shown, it has to come after the status.
    EXPECT_TRUE(text.trimmed().endsWith(QStringLiteral("[session ended — hit ⟳ to reconnect]"))) << text.toStdString();
    const auto status = cellOf(view, QStringLiteral("NonZeroExitCode"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->foreground, view.model().paletteColor(1));
    EXPECT_TRUE(cellOf(view, QStringLiteral("[session ended"))->faint);
    // Keystrokes after the end go nowhere and show nothing.
    const QString before = shown(view);
    type("ls");
    // Gives a wrongly sent or echoed key time to appear; comparing at once would prove nothing.
    settle();
    EXPECT_EQ(shown(view), before);
}

// Attaching joins a process that is already running, so the request has to follow the tty flag in
// the container's spec. With a tty both outputs arrive as one stream and stderr is not requested;
// without one it is asked for separately.
TEST_F(TerminalSessionSim, AttachUsesTheContainersOwnTtyFlag) {
    struct Case {
        std::optional<QString> container;
        const char* tty;
        const char* stderrFlag;
    };
    const Case cases[] = {
        {std::nullopt, "true", "false"},               // no choice: the first container's flag
        {QStringLiteral("side"), "false", "true"},     // a container without a flag has no tty
    };
    for (const Case& c : cases) {
        // Each case has its own view, so the lines of one session do not run into the next.
        TerminalView attachView;
        attachView.resize(600, 300);
        TerminalSession session(client, pod, c.container, TerminalMode::attach, &attachView);
        session.connect();
        ASSERT_TRUE(waitUntil([&] { return session.state() == TerminalSession::State::open; }));
        // Both cases use the same path, so the last request is the one to read, and only after the
        // session has opened.
        const auto request = cluster.requestsTo("GET", "/api/v1/namespaces/default/pods/app/attach").back();
        // Returns "-" for a parameter that is not in the request, which tells an absent container
        // from an empty one.
        auto query = [&](const std::string& key) -> std::string {
            for (const auto& [k, v] : request.query)
                if (k == key) return v;
            return "-";
        };
        EXPECT_EQ(query("tty"), c.tty);
        EXPECT_EQ(query("stderr"), c.stderrFlag);
        EXPECT_EQ(query("stdin"), "true");
        EXPECT_EQ(query("container"), c.container ? c.container->toStdString() : "-");
        EXPECT_EQ(cluster->channels().sessions().back().subresource, "attach");
    }
}

// The screen row whose text is `text`, or -1.
int rowOf(const TerminalView& view, const QString& text) {
    // Compares whole rows of the visible screen, from the top. An echoed command line that merely
    // contains the text is passed over, and so is a line that has scrolled into the scrollback.
    for (int row = 0; row < view.model().rows(); ++row)
        if (view.model().rowText(row) == text) return row;
    return -1;
}

// The main process of a container without a tty writes bare line feeds, which no terminal
// on the remote side turns into new lines: each line still starts at the left edge.
TEST_F(TerminalSessionSim, WithoutATtyEachLineStartsAtTheLeftEdge) {
    cluster->logs().setFollowInterval(0ms);  // only the lines written here
    TerminalSession session(client, pod, QStringLiteral("side"), TerminalMode::attach, &view);
    session.connect();
    ASSERT_TRUE(waitUntil([&] { return session.state() == TerminalSession::State::open; }));
    // The rest has meaning only without a tty, so the test stops here if the server opened one.
    ASSERT_FALSE(cluster->channels().sessions().back().tty);
    cluster->logs().append("default", "app", "side", "one"); // the process writes "one\n", then "two\n"
    cluster->logs().append("default", "app", "side", "two");
    // The second line is waited for, so the first is on the screen by then too.
    ASSERT_TRUE(waitShown(QStringLiteral("two"))) << shown(view).toStdString();
    const int one = rowOf(view, QStringLiteral("one"));
    ASSERT_GE(one, 0) << shown(view).toStdString();
    // Each bare line feed has to become CR LF. Passed on unchanged, it would leave the cursor in
    // column 3 after "one", and the next row would read "   two".
    EXPECT_EQ(view.model().rowText(one + 1), QStringLiteral("two")) << shown(view).toStdString();
    // Two rows below "one" and in column 0: the line feed after "two" was given its carriage
    // return as well.
    EXPECT_EQ(view.model().cursor(), QPoint(0, one + 2));
}

// With a tty the terminal's own output processing is the remote side's: a program that turns
// it off writes bare line feeds, and they reach the emulator as they came (down one row, in
// the same column).
TEST_F(TerminalSessionSim, WithATtyTheBytesReachTheTerminalUnchanged) {
    TerminalSession session(client, pod, std::nullopt, TerminalMode::attach, &view);
    session.connect();
    ASSERT_TRUE(waitShown(kPrompt));
    ASSERT_TRUE(cluster->channels().sessions().back().tty);
    // Stops the remote terminal from turning a line feed into CR LF, so the bytes printed next
    // contain bare ones.
    type("stty -onlcr");
    enter();
    type(R"(printf 'one\ntwo\n')");
    enter();
    // After "one" the cursor is in column 3 and the line feed only moves it down, so "two" starts
    // behind three blanks. The echoed command has no such blanks, so it cannot end the wait early.
    ASSERT_TRUE(waitShown(QStringLiteral("   two"))) << shown(view).toStdString();
    const int one = rowOf(view, QStringLiteral("one"));
    ASSERT_GE(one, 0) << shown(view).toStdString();
    EXPECT_EQ(view.model().rowText(one + 1), QStringLiteral("   two"));
}

TEST_F(TerminalSessionSim, OpeningFailuresShowTheErrorLine) {
    // A refused upgrade; and a pod the server does not know.
    cluster->faults().scriptChannel({"GET", "/api/v1/namespaces/default/pods/app/exec", true}, {.refuseUpgrade = true});
    TerminalSession refused(client, pod, std::nullopt, TerminalMode::shell, &view);
    refused.connect();
    // A connection that did not open ends as failed, not ended, and shows the error in red without
    // the end line, as the checks below expect.
    ASSERT_TRUE(waitUntil([&] { return refused.state() == TerminalSession::State::failed; }));
    const QString text = shown(view);
    EXPECT_TRUE(text.contains("connect: ")) << text.toStdString();
    EXPECT_EQ(cellOf(view, QStringLiteral("connect: "))->foreground, view.model().paletteColor(1));
    EXPECT_FALSE(text.contains("session ended"));

    // A view of its own, since the first one already shows "connect: " and would satisfy the check
    // without this session.
    TerminalView other;
    // This pod is built here but not put into the cluster, so the server has nothing to run the
    // command in.
    TerminalSession missing(client, objectFromJson(runningPod("gone", false)), std::nullopt, TerminalMode::shell, &other);
    missing.connect();
    ASSERT_TRUE(waitUntil([&] { return missing.state() == TerminalSession::State::failed; }));
    EXPECT_TRUE(shown(other).contains("connect: ")) << shown(other).toStdString();
}

// An empty message has no channel byte to read. It must be passed over without ending the session,
// which the prompt arriving afterwards shows.
TEST_F(TerminalSessionSim, EmptyMessagesAreSkipped) {
    cluster->faults().scriptChannel({"GET", "/api/v1/namespaces/default/pods/app/exec", true},
                                    {.emptyMessageFirst = true});
    TerminalSession session(client, pod, std::nullopt, TerminalMode::shell, &view);
    session.connect();
    ASSERT_TRUE(waitShown(kPrompt));
}

TEST_F(TerminalSessionSim, TearingDownClosesTheSocketSilently) {
    auto* pane = new TerminalPane(client, pod, std::nullopt, TerminalMode::shell);
    pane->resize(600, 300);
    pane->show();
    // Row 0 holds the connecting line, so the prompt comes on row 1.
    ASSERT_TRUE(waitUntil([&] { return pane->terminal().model().rowText(1).contains("root@app"); }));
    ASSERT_EQ(cluster->channels().openSessions(), 1u);
    // Taken before the pane is deleted; it turns null if the view goes with the pane, and reading
    // it afterwards is valid.
    QPointer<TerminalView> terminal = &pane->terminal();
    delete pane;
    EXPECT_TRUE(terminal.isNull());
    // The server notices the close a little later, so this has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return cluster->channels().openSessions() == 0; }));

    // disconnect() keeps the view and writes nothing more into it.
    TerminalSession session(client, pod, std::nullopt, TerminalMode::shell, &view);
    session.connect();
    ASSERT_TRUE(waitShown(kPrompt));
    // Here the view outlives the connection, so a line written while closing would be visible. The
    // wait for the server and settle() let a late message arrive before the checks.
    session.disconnect();
    ASSERT_TRUE(waitUntil([&] { return cluster->channels().openSessions() == 0; }));
    settle();
    EXPECT_FALSE(shown(view).contains("session ended"));
    EXPECT_FALSE(shown(view).contains("recv: "));
    EXPECT_FALSE(session.hasSocket());
}

// The first byte is the channel: 1 and 2 are output and pass through without that byte, 3 is the
// status and is shown in red on a line of its own. An empty message, a status without text and
// other channels give no value, which differs from giving empty bytes.
TEST(TerminalSessionLines, MessagesByChannel) {
    struct Case {
        QByteArray message;
        std::optional<QByteArray> bytes;
    };
    // Lengths are given where needed because a string constructor stops at a zero byte: "\x00" and
    // "echo" make 5. Some literals are split since "\x" takes in following hex digits, as the e of
    // "err" would be. A lone 0xff is not UTF-8 and comes out as the replacement character, EF BF
    // BD.
    const Case cases[] = {
        {QByteArray(), std::nullopt},
        {QByteArray("\x01" "out\x1b[1m", 8), QByteArray("out\x1b[1m")},
        {QByteArray("\x02" "err", 4), QByteArray("err")},
        {QByteArray("\x03", 1), std::nullopt},
        {QByteArray("\x03{\"status\":\"Success\"}"), QByteArray("\r\n\x1b[31m{\"status\":\"Success\"}\x1b[0m\r\n")},
        {QByteArray("\x03\xff", 2), QByteArray("\r\n\x1b[31m\xef\xbf\xbd\x1b[0m\r\n")},
        {QByteArray("\x00" "echo", 5), std::nullopt},
        {QByteArray("\x04{}", 3), std::nullopt},
        {QByteArray("\x07x", 2), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TerminalSession::terminalBytes(c.message), c.bytes) << c.message.toHex().constData();
    EXPECT_EQ(TerminalSession::connectingLine(), QByteArray("\x1b[2mconnecting\xe2\x80\xa6\x1b[0m\r\n"));
    // The leading CR LF puts the message on a new line even when a prompt left the cursor in the
    // middle of a row.
    EXPECT_EQ(TerminalSession::errorLine("connect: refused"), QByteArray("\r\n\x1b[31mconnect: refused\x1b[0m\r\n"));
    // Only the frame around the text is compared here; the wording is checked where a session
    // really ends.
    EXPECT_TRUE(TerminalSession::endLine().startsWith("\r\n\x1b[2m["));
    EXPECT_TRUE(TerminalSession::endLine().endsWith("\x1b[0m\r\n"));
}

// The output is compared piece by piece, so the translator may not hold anything back. A piece
// ending in CR goes out at once and is only remembered.
TEST(LineFeedTranslator, EachLineFeedBecomesCrLfOnce) {
    struct Case {
        std::vector<QByteArray> pieces;
        std::vector<QByteArray> out;
    };
    // For "a\r" then "\nb", the remembered CR leaves the line feed as it is, and the two pieces
    // join to one CR LF. For "a\r" then "b\n", the b ends that memory, so the later line feed gets
    // its own CR.
    const Case cases[] = {
        {{"one\ntwo\n"}, {"one\r\ntwo\r\n"}},
        {{"\n\n"}, {"\r\n\r\n"}},
        {{"a\r\nb\r\n"}, {"a\r\nb\r\n"}},                      // already CR LF: unchanged
        {{"a\r", "\nb"}, {"a\r", "\nb"}},                          // CR LF cut between two pieces
        {{"a\n", "\nb"}, {"a\r\n", "\r\nb"}},
        {{"a\r", "b\n"}, {"a\r", "b\r\n"}},                       // a CR that ends a piece covers only the next byte
        {{"\r\r\n", "x\rq\n"}, {"\r\r\n", "x\rq\r\n"}},
        {{"\x1b[31mred\x1b[0m\n"}, {"\x1b[31mred\x1b[0m\r\n"}},
        {{"", "\n"}, {"", "\r\n"}},
    };
    for (const Case& c : cases) {
        // The memory of a final CR lasts between calls, so each case needs a translator of its
        // own, used for all its pieces in order.
        LineFeedTranslator newlines;
        std::vector<QByteArray> out;
        for (const QByteArray& piece : c.pieces) out.push_back(newlines.translate(piece));
        EXPECT_EQ(out, c.out) << c.pieces.front().toHex().constData();
    }
}

// The model passes on whatever bytes the base64 held, so the text check has to come after it. FF
// FE decodes properly but is not UTF-8, and the clipboard must keep its earlier content.
TEST(TerminalSessionClipboard, OnlyValidUtf8ReachesTheClipboard) {
    test::FakeDesktop desktop;
    desktop.clipboard = "before";
    TerminalView view;
    // The client can be null because connect() is not called; constructing the session on the view
    // is enough for copy requests to be handled.
    TerminalSession session(nullptr, objectFromJson(runningPod("app", false)), std::nullopt, TerminalMode::shell, &view);
    view.model().feed("\x1b]52;c;" + QByteArray("\xff\xfe", 2).toBase64() + "\x07");
    EXPECT_EQ(desktop.clipboard, "before");
    view.model().feed("\x1b]52;c;" + QByteArray("naïve").toBase64() + "\x07");
    // A valid request after the refused one must still go through, which also shows that the
    // unchanged clipboard above was not due to a session that ignores every request.
    EXPECT_EQ(desktop.clipboard, QString::fromUtf8("naïve"));
}

} // namespace
} // namespace tolvik
