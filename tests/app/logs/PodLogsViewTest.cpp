// The pod log tab against the local API server: streaming, container choice, previous
// instance, timestamps, filter, copy, save, clear, failures and cancellation.
#include "app/logs/LogTextView.h"
#include "app/logs/LogWidgets.h"
#include "app/logs/PodLogsView.h"
#include "kube/core/l10n/L10n.h"
#include "sim/Logs.h"
#include "tests/app/logs/LogsFixtures.h"
#include "tests/app/workspace/WorkspaceFixtures.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/MarkPlate.h"
#include "tests/support/PaintedText.h"
#include "tests/support/PaintProbe.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SimCluster.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// Drives a real pod log view against a simulated API server, following a log from the HTTP request
// through the line buffer to the text, placeholder and toolbar on screen. Tests seed log lines and
// a pod, open a view on that pod, then poll its buffer, because lines arrive through the event
// loop. Where a test reads rendered text straight after an arrival it calls `flush()` first, since
// the buffer runs ahead of the widget. The cluster belongs to the fixture, so each test starts
// with its own pods and request record, and views local to a test body are destroyed before it.
class PodLogsViewTest : public ::testing::Test {
protected:
    PodLogsViewTest() : cluster(quietLogs()) {}

    K8sObject put(const sim::Json& pod) { return objectOf(cluster.put(pod)); }
    // The caller owns the view, so resetting the pointer destroys it; the cancellation test relies
    // on that. The view is shown because a hidden one does not lay out its lines.
    std::unique_ptr<PodLogsView> open(const K8sObject& pod) {
        auto view = std::make_unique<PodLogsView>(cluster.client(), pod);
        view->resize(800, 500);
        view->show();
        return view;
    }
    // Reads the buffer rather than the text widget, so the result depends on neither the filter
    // nor a flush.
    static QStringList texts(const PodLogsView& view) {
        QStringList out;
        for (const auto& line : view.buffer().lines()) out << line.text;
        return out;
    }
    // Looks at web-1 in default only and gives the newest request, or an empty string if there was
    // none. After a restart, wait for the new stream's lines first, or this may still return the
    // former query.
    std::string lastLogQuery() {
        auto requests = cluster.requestsTo("GET", "/api/v1/namespaces/default/pods/web-1/log");
        return requests.empty() ? std::string() : requests.back().rawQuery;
    }

    SimCluster cluster;
};

} // namespace

TEST_F(PodLogsViewTest, StreamsTheFirstContainerAndAppendsNewLines) {
    cluster->logs().setLines("default", "web-1", "app", {"alpha", "beta"});
    auto view = open(put(runningPod("web-1")));
    // No events have been processed since the view opened, so the placeholder is still in its
    // first state.
    EXPECT_EQ(view->placeholder()->mode(), LogPlaceholder::Mode::waiting);
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 2; }));
    // The raw query is compared as one string, so the order of the parameters counts as well as
    // their values.
    EXPECT_EQ(lastLogQuery(), "tailLines=200&follow=true&container=app");
    cluster->logs().append("default", "web-1", "app", "gamma");
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 3; }));
    // Hands the buffered lines to the text widget now, so its text can be compared without another
    // wait.
    view->flush();
    EXPECT_TRUE(view->showsLog());
    EXPECT_EQ(view->logText()->plainText(), "alpha\nbeta\ngamma");
    // Ids count from 0: alpha is 0, beta 1 and gamma 2.
    EXPECT_EQ(view->buffer().lines().back().id, 2);
    EXPECT_EQ(view->streamIdentity(), "app#false#false");
}

TEST_F(PodLogsViewTest, ChoosingAContainerRestartsTheStreamForIt) {
    cluster->logs().setLines("default", "web-1", "app", {"from app"});
    cluster->logs().setLines("default", "web-1", "sidecar", {"from sidecar"});
    auto view = open(put(runningPod("web-1", {"app", "sidecar"})));
    ASSERT_TRUE(waitUntil([&] { return texts(*view) == QStringList{"from app"}; }));
    EXPECT_EQ(lastLogQuery(), "tailLines=200&follow=true&container=app");
    const auto before = cluster.requestsTo("GET", "/api/v1/namespaces/default/pods/web-1/log").size();
    view->chooseContainer(QStringLiteral("app"));  // already effective: nothing restarts
    // Gives a mistaken restart time to reach the server; without this the request count would
    // match simply because it was read too early.
    settle();
    EXPECT_EQ(cluster.requestsTo("GET", "/api/v1/namespaces/default/pods/web-1/log").size(), before);
    view->chooseContainer(QStringLiteral("sidecar"));
    // Whole-list equality also proves that the first container's line was dropped, not kept above
    // the new one.
    ASSERT_TRUE(waitUntil([&] { return texts(*view) == QStringList{"from sidecar"}; }));
    EXPECT_EQ(lastLogQuery(), "tailLines=200&follow=true&container=sidecar");
    EXPECT_EQ(view->buffer().lines().front().id, 0);  // a new stream numbers from 0
    // The former stream was cancelled: only one follower remains.
    EXPECT_TRUE(waitUntil([&] { return cluster->logs().activeFollowers() == 1; }));
}

TEST_F(PodLogsViewTest, PreviousInstanceShowsItsExitAndEndsWithItsLog) {
    cluster->logs().setLines("default", "web-1", "app", {"live"});
    // An empty previous log makes the stream end without a single line, the case in which the
    // placeholder has to explain the blank pane.
    cluster->logs().setLines("default", "web-1", "app", {}, /*previous*/ true);
    auto view = open(put(runningPod("web-1", {"app"}, "web", /*restarted*/ true)));
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 1; }));
    EXPECT_EQ(PodLogsView::exitLabel({137, "OOMKilled"}), "Exited 137 · OOMKilled");
    // An empty reason drops the middle dot too, leaving just the code.
    EXPECT_EQ(PodLogsView::exitLabel({1, ""}), "Exited 1");
    view->togglePrevious();
    EXPECT_TRUE(view->showsPrevious());
    EXPECT_EQ(view->defaultFileName(), "web-1-app-previous.log");
    // Waits for the end of the stream and not for lines, as this log has none to wait for.
    ASSERT_TRUE(waitUntil([&] { return view->ended(); }));
    EXPECT_EQ(lastLogQuery(), "tailLines=200&follow=false&previous=true&container=app");
    EXPECT_EQ(view->placeholder()->mode(), LogPlaceholder::Mode::message);
    EXPECT_EQ(view->placeholder()->text(), "The previous instance logged nothing");
    // Clearing an ended stream must not bring back the waiting text, because no more lines can
    // come. A live stream does go back to waiting, as the filter test shows.
    view->clear();
    EXPECT_EQ(view->placeholder()->text(), "The previous instance logged nothing");
}

// A container's name on its chip and the reason its previous run ended are the cluster's
// text: every character shows, hidden and blank-looking ones as escapes on the mark's
// plate, in the order written; a reason that spells an escape out shows it in the text's look.
TEST_F(PodLogsViewTest, TheContainerAndItsExitReasonShowEveryCharacter) {
    const auto& cases = clusterNameCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ClusterTextCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // A pod name for each case keeps one round's container and log apart from the next.
        const std::string pod = "web-" + std::to_string(i);
        sim::Json json = runningPod(pod, {c.text.toStdString(), "sidecar"}, "web", /*restarted*/ true);
        // Replaces the reason only; the exit code 137 expected below comes with the restarted pod.
        json["status"]["containerStatuses"][0]["lastState"]["terminated"]["reason"] = c.text.toStdString();
        auto view = open(put(json));
        // What `w` paints: `shown`, marks on their plate over `ground` (what the widget fills).
        const auto expectShown = [&](QWidget* w, const QString& shown, const QColor& ground) {
            EXPECT_EQ(paintedShown(w), shown);
            // A plate is expected exactly when escaping changed the text, so a plate behind an
            // ordinary name fails as well as a missing one.
            EXPECT_EQ(showsMarkPlate(pictureOf(w), ground), c.text != c.shown);
        };
        // The container chip names the container the stream is for.
        QAbstractButton* chip = view->containerChip();
        ASSERT_TRUE(chip->isVisibleTo(view.get()));
        // The chip's text stays as the cluster wrote it; escapes appear only in what is painted.
        ASSERT_EQ(chip->text(), c.text);
        ASSERT_NE(chip, nullptr);
        const QImage capsule = pictureOf(chip);
        expectShown(chip, c.shown, capsule.pixelColor(3, capsule.height() / 2));
        view->togglePrevious();
        QCoreApplication::processEvents();
        ElidedLabel* exit = nullptr;
        for (QWidget* w : view->findChildren<QWidget*>()) {  // the label has no meta-object of its own
            auto* label = dynamic_cast<ElidedLabel*>(w);
            // Other elided labels may be in the view, so the match also needs visibility and the
            // "Exited" prefix.
            if (label && label->isVisibleTo(view.get()) && label->text().startsWith(QStringLiteral("Exited"))) exit = label;
        }
        ASSERT_NE(exit, nullptr);
        // At its full size hint the label has no need to elide, which would cut the text being
        // compared.
        exit->resize(exit->sizeHint());
        expectShown(exit, QStringLiteral("Exited 137 · ") + c.shown, Qt::transparent);
    }
}

TEST_F(PodLogsViewTest, TimestampsRestartTheStreamAskingTheServerForThem) {
    cluster->logs().setLines("default", "web-1", "app", {"hello"});
    auto view = open(put(runningPod("web-1")));
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 1; }));
    view->toggleTimestamps();
    // The buffer holds one line both before and after the restart, so the count alone could pass
    // on the old line. More than 10 characters ending in the 6 of " hello" means at least 5 stand
    // in front.
    ASSERT_TRUE(waitUntil([&] {
        return view->buffer().lines().size() == 1 && view->buffer().lines().front().text.endsWith(" hello") &&
               view->buffer().lines().front().text.size() > 10;
    }));
    EXPECT_EQ(lastLogQuery(), "tailLines=200&follow=true&timestamps=true&container=app");
}

TEST_F(PodLogsViewTest, FilterCopySaveAndClearWorkOnTheVisibleLines) {
    cluster->logs().setLines("default", "web-1", "app", {"GET /a 200", "get /b 500", "POST /c 201"});
    auto view = open(put(runningPod("web-1")));
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 3; }));
    FakeDesktop desktop;
    // Matching ignores case: "GET" keeps "get /b 500" and drops only the POST line.
    view->setFilter(QStringLiteral("GET"));
    EXPECT_EQ(view->logText()->plainText(), "GET /a 200\nget /b 500");
    view->copyVisibleLines();
    EXPECT_EQ(desktop.clipboard, "GET /a 200\nget /b 500");
    QTemporaryDir dir;
    desktop.nextPath = dir.filePath(QStringLiteral("out.log"));
    // The spy must exist before the save starts, or an early signal would be missed.
    QSignalSpy saved(view.get(), &PodLogsView::saveFinished);
    view->saveVisibleLines();
    // `wait()` sees only signals emitted while it waits, so one that has already arrived is
    // checked for first.
    ASSERT_TRUE(saved.count() > 0 || saved.wait(20000));
    EXPECT_EQ(saved.at(0).at(1).toBool(), true);
    EXPECT_EQ(desktop.suggestedNames.value(0), "web-1-app.log");
    QFile file(desktop.nextPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "GET /a 200\nget /b 500");
    view->setFilter(QStringLiteral("nothing matches"));
    EXPECT_TRUE(view->showsLog());  // an empty log view, not a placeholder
    EXPECT_EQ(view->lineCountText(), "0 lines");
    view->copyVisibleLines();
    // Copying with no visible lines empties the clipboard instead of leaving the former copy
    // there.
    EXPECT_EQ(desktop.clipboard, QString());
    view->setFilter(QString());
    view->clear();
    EXPECT_EQ(view->placeholder()->mode(), LogPlaceholder::Mode::waiting);  // the stream goes on
    cluster->logs().append("default", "web-1", "app", "after clear");
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 1; }));
    // The first three lines took ids 0 to 2, so the next is 3. Clearing keeps the count; only a
    // new stream starts again at 0.
    EXPECT_EQ(view->buffer().lines().front().id, 3);  // numbering goes on
}

TEST_F(PodLogsViewTest, SaveOpensItsChooserAtHomeThenWhereTheLastSaveWent) {
    cluster->logs().setLines("default", "web-1", "app", {"one"});
    auto view = open(put(runningPod("web-1")));
    ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 1; }));
    QTemporaryDir root;
    const QString home = root.filePath("home"), kept = root.filePath("kept");
    for (const QString& folder : {home, kept}) ASSERT_TRUE(QDir().mkpath(folder));
    ScopedEnv homeEnv("HOME", home.toUtf8());
    DesktopServices desktop;  // the real choosers, with a memory of their own
    DesktopServices::Override use(desktop);
    QSignalSpy saved(view.get(), &PodLogsView::saveFinished);
    // Each pair holds the folder the chooser should open in and the file to pick. The first save
    // goes to `kept`, so the second chooser should start there and not at home.
    const std::pair<QString, QString> saves[] = {{home, kept + "/first.log"}, {kept, kept + "/second.log"}};
    for (const auto& [expected, target] : saves) {
        view->saveVisibleLines();
        // Delivers pending deferred deletions, so the chooser of the previous round is gone and
        // the count of one below finds the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the chooser before
        const auto choosers = view->findChildren<QFileDialog*>();
        ASSERT_EQ(choosers.size(), 1);
        // Read before `selectFile()`, which can itself move the dialog to the target's folder.
        EXPECT_EQ(choosers.front()->directory().absolutePath(), expected);
        choosers.front()->selectFile(target);
        static_cast<QDialog*>(choosers.front())->accept();  // protected in QFileDialog
        const int before = int(saved.size());
        ASSERT_TRUE(waitUntil([&] { return saved.size() > before; }));
        EXPECT_EQ(saved.back().at(0).toString(), target);
    }
}

TEST_F(PodLogsViewTest, AFailedStreamShowsTheServersErrorAndCancelsWithTheView) {
    sim::Json waiting = runningPod("web-2");
    // With its container still waiting to start, the pod has no log to give and the server answers
    // 400.
    waiting["status"]["containerStatuses"][0]["state"] = {{"waiting", {{"reason", "ContainerCreating"}}}};
    auto view = open(put(waiting));
    ASSERT_TRUE(waitUntil([&] { return view->error().has_value(); }));
    EXPECT_TRUE(view->error()->startsWith("apiserver returned 400: "));
    EXPECT_EQ(view->placeholder()->mode(), LogPlaceholder::Mode::failure);

    auto live = open(put(runningPod("web-1")));
    ASSERT_TRUE(waitUntil([&] { return cluster->logs().activeFollowers() == 1; }));
    // Destroying the view is the only thing that happens here, so the follower count falling to 0
    // shows that the view cancels its own request.
    live.reset();
    EXPECT_TRUE(waitUntil([&] { return cluster->logs().activeFollowers() == 0; }));
}

TEST_F(PodLogsViewTest, LanguageSwitchRetranslatesTheToolbar) {
    auto view = open(put(runningPod("web-1")));
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    // `sendEvent()` delivers at once, so the new text can be checked on the next line without
    // running the event loop.
    QCoreApplication::sendEvent(view.get(), &change);
    EXPECT_EQ(view->placeholder()->text(), QString::fromStdString(L10n::t("Waiting for logs…")));
    // A missing translation could make both sides of the check above equal in English; this one
    // rules that out.
    EXPECT_NE(view->placeholder()->text(), "Waiting for logs…");
    // The language is shared by the whole process, so it is put back for later tests. The checks
    // above are EXPECT, so this line runs even if they fail.
    L10n::setLanguage("en", "");
}

TEST_F(PodLogsViewTest, ABackgroundTabsLogKeepsEveryLineAndLaysThemOutWhenShownAgain) {
    cluster->logs().setLines("default", "web-1", "app", {"alpha", "beta"});
    put(runningPod("web-1"));
    TestState app;
    ClusterSession* a = app.open(cluster, "a");
    app.open(cluster, "b");
    app.state->setSelectedContext(QStringLiteral("a"));
    QWidget root;
    WorkspaceView* workspace = workspaceOnBackdrop(root, *app.state, app.toasts);
    workspace->setObjectListFactory([](ClusterSession&, ToastCenter&) { return new QWidget; });
    // Becomes null if the view is deleted, so the later asserts on `logs` also prove that
    // switching tabs hides the view without destroying it.
    QPointer<PodLogsView> logs;
    workspace->setDetailPaneFactory([&](ClusterSession& session, ToastCenter&) -> QWidget* {
        logs = new PodLogsView(cluster.client(), *session.selectedObject());
        return logs;
    });
    root.resize(1360, 860);
    root.show();
    ASSERT_TRUE(waitUntil([&] { return !a->isLoading() && !a->objects().empty(); }));
    // Selecting the pod makes the workspace call the detail factory, which reads the selected
    // object. `logs` is null until then.
    for (const auto& object : a->objects())
        if (object->name() == "web-1") a->setSelectedObjectID(object->id());
    ASSERT_TRUE(logs);
    ASSERT_TRUE(waitUntil([&] { return logs->buffer().lines().size() == 2; }));
    logs->flush();
    ASSERT_EQ(logs->lineCountText(), "2 lines");

    app.state->setSelectedContext(QStringLiteral("b"));  // tab a goes to the background
    ASSERT_TRUE(logs && !logs->isVisible());
    LogTextView* text = logs->logText();
    // The baseline is taken once the tab is hidden, so any later increase comes from background
    // work.
    const std::int64_t passes = text->layoutPasses();
    test::PaintLog paints(text->viewport());
    QStringList written = {"alpha", "beta"};
    for (int i = 0; i < 80; ++i) {  // more than the pane holds
        written << QStringLiteral("line %1").arg(i);
        cluster->logs().append("default", "web-1", "app", written.back().toStdString());
    }
    ASSERT_TRUE(waitUntil([&] { return logs->buffer().lines().size() == 82; }));  // nothing is lost
    // Lets any delayed flush run, so an unchanged pass count means none was made and not that it
    // was still due.
    settle();
    EXPECT_EQ(text->layoutPasses(), passes) << "a hidden log lays nothing out";
    EXPECT_TRUE(paints.regions.empty());
    EXPECT_EQ(logs->lineCountText(), "2 lines") << "nor updates its toolbar";

    app.state->setSelectedContext(QStringLiteral("a"));
    ASSERT_TRUE(logs && logs->isVisible());
    // Nothing waits or flushes after the switch, so showing the view must itself bring the toolbar
    // and text up to date.
    EXPECT_EQ(logs->lineCountText(), "82 lines");
    EXPECT_EQ(text->plainText(), written.join(QLatin1Char('\n')));
    EXPECT_FALSE(text->isLayoutWaiting());
    EXPECT_EQ(text->layoutPasses(), passes + 1) << "one pass for all that came";
    EXPECT_EQ(text->verticalScrollBar()->value(), text->verticalScrollBar()->maximum()) << "following: at the end";
    // Without this the check above could hold trivially, with value and maximum both 0 and nothing
    // to scroll.
    EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
}
