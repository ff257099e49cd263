// The window: size, strip buttons, edge resizing, the menu's items and their enabling,
// Ctrl+K and its routing, the Quit key, the tour switch and a language switch.
#include "app/shell/MainWindow.h"

#include "BuildInfo.h"
#include "app/shell/RootView.h"
#include "app/common/WindowOps.h"
#include "app/common/WindowStrip.h"
#include "app/terminal/TerminalView.h"
#include "sim/pki/CertFactory.h"
#include "app/landing/LandingView.h"
#include "tests/app/shell/ScreensWindow.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/Pointer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TlsTestServer.h"
#include "ui-kit/ExactTextEdit.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/ThinScrollBar.h"
#include "ui-kit/Toast.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// Counts the requests that the strip's buttons and the window's edges make and carries none of
// them out, so the window stays open and in place after a click on its close button and one test
// can go on to the next check. What it does not override, such as the double-click setting, stays
// as the base class has it.
class RecordingOps final : public WindowOps {
public:
    void startMove(QWidget*, QPointF) override { ++moves; }
    // Kept in order with their edges, so a test can compare the whole list and catch a resize too
    // many as well as a wrong edge.
    void startResize(QWidget*, Qt::Edges e, QPointF) override { resizes.push_back(e); }
    void minimize(QWidget*) override { ++minimised; }
    void toggleZoom(QWidget*) override { ++zooms; }
    void close(QWidget*) override { ++closes; }
    int moves = 0, minimised = 0, zooms = 0, closes = 0;
    std::vector<Qt::Edges> resizes;
};

// A widget that, like the terminal, takes every key it is given.
class KeyTaker : public QWidget {
public:
    KeyTaker() {
        setFocusPolicy(Qt::StrongFocus);
        // The mark the Ctrl+K test relies on: with the focus on a widget that carries it, the key
        // must arrive here as a plain key press instead of opening the search.
        setProperty("tolvikTakesAllKeys", true);
    }
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Key and modifiers share one int, so Ctrl+K is stored as Qt::Key_K | Qt::ControlModifier.
        // A simulated Ctrl chord also delivers a press of Control itself; leaving that out keeps
        // one entry for each chord.
        if (e->key() != Qt::Key_Control) keys << (e->key() | int(e->modifiers()));
    }
};

// The order of the members matters: the state is built from the cluster's environment and the
// override from ops, and destruction runs the other way, so the override ends before ops goes and
// the state before the cluster. The windows are locals of the tests and are gone before any of
// these.
struct MainWindowTest : ::testing::Test {
    ShellCluster cluster;
    AppState state{cluster.env()};
    RecordingOps ops;
    WindowOps::Override use{ops};

    // Each call builds a new window over the same state and preferences, so what one window
    // changed there is what the next one finds. The window is not shown yet: factories can still
    // be set before show().
    std::unique_ptr<MainWindow> window(Updater* updater = nullptr) {
        return std::make_unique<MainWindow>(state, updater, cluster.prefs);
    }
    void openDev() { state.openContext(ShellCluster::context(state, QStringLiteral("dev"))); }
    // Key tests need this rather than a bare show(): a widget has the keyboard focus only in the
    // active window. A failed ASSERT here leaves only this helper; the test that called it runs
    // on, with the failure recorded.
    static void activate(QWidget& w) {
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
};

} // namespace

TEST_F(MainWindowTest, OpensFramelessAtDefaultSizeWithMinimum) {
    auto w = window();
    w->show();
    EXPECT_EQ(w->size(), QSize(1360, 860));
    EXPECT_EQ(w->minimumSize(), QSize(980, 640));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    // Less than the minimum both ways, so the window stops at 980x640. The strip and the root view
    // are then checked at that new size, which shows that they follow a resize and not just the
    // first layout.
    w->resize(600, 400);
    EXPECT_EQ(w->size(), QSize(980, 640));
    // The strip takes the trailing end of the top row; the root view fills the window.
    EXPECT_EQ(w->strip().geometry(), QRect(980 - WindowStrip::width, 0, WindowStrip::width, WindowStrip::height));
    EXPECT_EQ(w->rootView().geometry(), w->rect());
}

TEST(BuildInfo, VersionComesFromTheBuild) {
    // A fixed literal: when the build's version changes, it has to change with it.
    EXPECT_STREQ(tolvik::build::version, "0.3.0");
}

// The clicks reach the recording operations through the fixture's override. The close click comes
// last of the three and still leaves the window there for the name checks and the double click.
TEST_F(MainWindowTest, WindowButtonsActThroughWindowOps) {
    auto w = window();
    w->show();
    QTest::mouseClick(w->strip().minimizeButton(), Qt::LeftButton);
    QTest::mouseClick(w->strip().zoomButton(), Qt::LeftButton);
    QTest::mouseClick(w->strip().closeButton(), Qt::LeftButton);
    EXPECT_EQ(ops.minimised, 1);
    EXPECT_EQ(ops.zooms, 1);
    EXPECT_EQ(ops.closes, 1);
    EXPECT_EQ(w->strip().closeButton()->accessibleName(), QStringLiteral("Close"));
    EXPECT_EQ(w->strip().minimizeButton()->accessibleName(), QStringLiteral("Minimize"));
    EXPECT_EQ(w->strip().zoomButton()->accessibleName(), QStringLiteral("Maximize"));
    // A double click between the strip's buttons zooms (no title-bar setting read).
    const QPoint empty(w->strip().menuButton()->geometry().right() + 3, WindowStrip::height / 2);
    // The point is three pixels past the menu button's right edge. If it fell on a button instead,
    // the double click would test that button, so the widget under it is checked first.
    ASSERT_EQ(w->strip().childAt(empty)->objectName(), QStringLiteral("TitlebarProxy"));
    QTest::mouseDClick(w->strip().childAt(empty), Qt::LeftButton, {}, empty);
    // One zoom from the button above and one from the double click.
    EXPECT_EQ(ops.zooms, 2);
}

TEST(ResizeEdges, BandsAndCornersAlongTheEdges) {
    const QSize size(1000, 700);
    struct Case {
        QPoint at;
        Qt::Edges edges;
    };
    // With a band of 6 on a width of 1000, x from 0 to 5 is the left edge and x from 994 to 999
    // the right one. Near a corner the reach along the edge doubles to 12: (10, 1) is in the top
    // band with x below 12, so it is left and top, while (20, 1) is top only. Likewise (1, 690) is
    // left and bottom, as 690 is past 700 - 12 = 688. Points outside the window give no edge.
    const Case cases[] = {
        {{500, 350}, {}},
        {{0, 350}, Qt::LeftEdge},
        {{5, 350}, Qt::LeftEdge},
        {{6, 350}, {}},
        {{999, 350}, Qt::RightEdge},
        {{500, 0}, Qt::TopEdge},
        {{500, 699}, Qt::BottomEdge},
        {{2, 2}, Qt::LeftEdge | Qt::TopEdge},
        {{10, 1}, Qt::LeftEdge | Qt::TopEdge},   // within twice the band along the top
        {{1, 10}, Qt::LeftEdge | Qt::TopEdge},
        {{998, 695}, Qt::RightEdge | Qt::BottomEdge},
        {{1, 690}, Qt::LeftEdge | Qt::BottomEdge},
        {{20, 1}, Qt::TopEdge},
        {{-1, 350}, {}},
        {{1000, 350}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(resizeEdges(c.at, size, 6), c.edges) << c.at.x() << "," << c.at.y();
}

TEST_F(MainWindowTest, PressOnAnEdgeResizesThroughWindowOps) {
    auto w = window();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QWindow* handle = w->windowHandle();
    // Sent to the QWindow and not to a widget, so the press takes the path of real input and the
    // window can claim it before the widget under the pointer does.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(w->width() - 2, w->height() - 2));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(w->width() - 2, w->height() - 2));
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(500, 400));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(500, 400));
    // Exactly one entry: the press in the middle of the window must not add a second.
    ASSERT_EQ(ops.resizes.size(), 1u);
    EXPECT_EQ(ops.resizes[0], Qt::RightEdge | Qt::BottomEdge);
}

namespace {
// A kubeconfig of `count` contexts over one unreachable server, in `dir`.
QString manyContexts(const QTemporaryDir& dir, int count) {
    QByteArray text = "clusters:\n- name: c\n  cluster: {server: \"https://127.0.0.1:1\"}\n"
                      "users:\n- name: u\n  user: {token: t}\ncontexts:\n";
    // The contexts differ only in name, ctx-0 onwards, and share the one cluster and user. Their
    // number is what makes the landing page longer than the window.
    for (int i = 0; i < count; ++i) text += "- name: ctx-" + QByteArray::number(i) + "\n  context: {cluster: c, user: u}\n";
    const QString path = dir.filePath(QStringLiteral("kubeconfig"));
    QFile f(path);
    // The file is closed, and so written out, when f goes out of scope on return; the caller can
    // read the path at once.
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}
} // namespace

// The landing screen at the window's least size: its page scrolls with a thin bar along the
// window's right edge, inside the band that resizes the window. The handle is the bar's,
// to press, drag and point at; the band beside it and the corner still resize.
TEST(MainWindowEdgeBand, AScrollBarHandleInTheBandDragsItsBarAndTheCornerStillResizes) {
    QTemporaryDir dir;
    // Set before openScreensWindow builds the state, so that the state finds these contexts.
    ScopedEnv kubeconfig("KUBECONFIG", manyContexts(dir, 16).toUtf8());
    FakeDesktop desktop;
    RecordingOps ops;
    WindowOps::Override use(ops);
    std::unique_ptr<AppState> state;
    std::unique_ptr<LanguageSettings> language;
    std::unique_ptr<MainWindow> window;
    openScreensWindow(dir, state, language, window);
    // Declared after the locals it uses, so it runs before any of them is destroyed, also when an
    // ASSERT ends the test early. The pointer is parked while the window still exists, and the
    // window goes before the state it was built on.
    const auto cleanup = qScopeGuard([&] {
        parkPointer();
        window.reset();
        state.reset();
    });
    window->resize(MainWindow::minimumContentSize);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    LandingView* landing = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (landing = window->findChild<LandingView*>()) != nullptr; }));
    settle();
    QScrollBar* bar = landing->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // There must be something to scroll and the page must start at the top; otherwise a value
    // above 0 after the drag would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);
    // From the scroll bar's own coordinates to the window's, in which the band and all the points
    // below are measured.
    const QRect handle = scrollBarHandleRect(bar).translated(bar->mapTo(window.get(), QPoint()));
    const int w = window->width(), h = window->height();
    // The handle lies in the band, and short of the corner.
    ASSERT_GE(handle.right(), w - MainWindow::resizeBorder);
    // The corner reaches two borders up from the bottom. Above it, a press beside the handle means
    // the right edge alone, which the last check of this test counts on.
    ASSERT_LT(handle.bottom(), h - 2 * MainWindow::resizeBorder);
    // Both points are in the resize band at the same height: x = w - 3 is on the handle, x = w - 1
    // is beside it. Only what lies under the pointer tells them apart.
    const QPoint onHandle(w - 3, handle.center().y());
    ASSERT_TRUE(handle.contains(onHandle));
    const QPoint outermost(w - 1, handle.center().y());
    ASSERT_FALSE(handle.contains(outermost));
    QWindow* surface = window->windowHandle();

    // Pointed at, the handle shows the scroll bar's own cursor; the outermost pixel beside
    // it the resize cursor.
    QTest::mouseMove(surface, outermost);
    // The resize cursor is set as the application's override cursor. No override means that the
    // widget under the pointer shows its own, which is what the handle needs.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    QTest::mouseMove(surface, onHandle);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Back from outside with no move, the pointer gets the cursor of where it is.
    leaveAndComeBack(window.get(), outermost);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    leaveAndComeBack(window.get(), onHandle);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Pressed and dragged down, the handle scrolls the page; no resize starts.
    QTest::mousePress(surface, Qt::LeftButton, {}, onHandle);
    QTest::mouseMove(surface, onHandle + QPoint(0, 80));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, onHandle + QPoint(0, 80));
    EXPECT_GT(bar->value(), 0);
    // The press was inside the band, so an empty list shows that the handle took precedence over
    // the edge.
    EXPECT_TRUE(ops.resizes.empty());

    // Beside the handle and at the corner, the window resizes as before.
    for (const QPoint at : {outermost, QPoint(w - 2, h - 2)}) {
        QTest::mousePress(surface, Qt::LeftButton, {}, at);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, at);
    }
    // One entry for each press, in order: the outermost pixel gives the right edge, the corner
    // gives right and bottom. Nothing is left over from the drag.
    EXPECT_EQ(ops.resizes, (std::vector<Qt::Edges>{Qt::RightEdge, Qt::RightEdge | Qt::BottomEdge}));
}

namespace {
// The real operations, except that the window system declines to resize.
class DecliningOps final : public WindowOps {
protected:
    // A false answer sends the base class's startResize down its own path, where the window
    // follows the pointer; the rest of the real operations stays in use.
    bool systemResize(QWindow*, Qt::Edges) override { return false; }
};
} // namespace

TEST_F(MainWindowTest, EdgesResizeTheWindowThemselvesWhenTheSystemDeclines) {
    DecliningOps declining;
    // Takes over from the fixture's recording override for this test and, being a local, ends
    // before it.
    WindowOps::Override useDeclining(declining);
    auto w = window();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QWindow* handle = w->windowHandle();
    const QRect start = w->geometry();
    const QPoint corner(w->width() - 2, w->height() - 2);
    const QPoint pressed = w->mapToGlobal(corner);
    // Targets are kept in global coordinates and mapped at the moment of each move, so they mean
    // the same place on the screen whatever size the window has by then.
    auto moveTo = [handle](QPoint global) { QTest::mouseMove(handle, handle->mapFromGlobal(global)); };
    QTest::mousePress(handle, Qt::LeftButton, {}, corner);
    moveTo(pressed + QPoint(30, 20));
    // The size grows by exactly the pointer's way since the press, 30 and 20, and the top left
    // corner stays, as the right and bottom edges are the ones held.
    EXPECT_EQ(w->geometry(), QRect(start.topLeft(), start.size() + QSize(30, 20)));
    moveTo(pressed - QPoint(2000, 2000)); // never below the minimum
    EXPECT_EQ(w->geometry(), QRect(start.topLeft(), MainWindow::minimumContentSize));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(pressed - QPoint(2000, 2000)));
    // The release has ended the drag. Were it still going, a move back to where the press was
    // would restore the starting size, so the minimum size below shows that it is over.
    moveTo(pressed);
    EXPECT_EQ(w->size(), MainWindow::minimumContentSize);
}

TEST_F(MainWindowTest, MenuEnablingFollowsTheUpdaterAndTheSession) {
    const auto ca = pki::CertFactory::makeCA("menu-ca");
    const auto leaf = pki::CertFactory::issue(ca, {.commonName = "feed", .dnsNames = {"localhost"}});
    // The feed offers 0.3.0, the very version the updater is told is running, so the check ends
    // with nothing newer. The certificate is issued for localhost by the test's own authority,
    // which the updater is given as its anchor.
    TlsTestServer server({.chainPem = leaf.certPem, .keyPem = leaf.keyPem, .body = R"({"version":"0.3.0"})"});
    Updater updater({.feed = server.url(QStringLiteral("localhost")), .runningVersion = "0.3.0",
                     .anchors = QSslCertificate::fromData(QByteArray::fromStdString(ca.certPem))});
    struct Case {
        const char* name;
        bool withUpdater;
        bool session;
    };
    const Case cases[] = {{"no updater, no session", false, false},
                          {"updater, no session", true, false},
                          {"no updater, session", false, true},
                          {"updater, session", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state outlives the cases, so each sets the session it needs: open dev, or close
        // whatever context is selected.
        if (c.session) openDev();
        else if (state.selectedContext()) state.closeContext(*state.selectedContext());
        auto w = window(c.withUpdater ? &updater : nullptr);
        // Qt emits this signal just before a menu opens. Emitting it by hand gives the window its
        // chance to bring the items up to date with no popup on the screen.
        emit w->menu()->aboutToShow();
        EXPECT_TRUE(w->aboutAction()->isEnabled());
        EXPECT_TRUE(w->searchEverythingAction()->isEnabled());
        EXPECT_EQ(w->checkForUpdatesAction()->isEnabled(), c.withUpdater);
        EXPECT_EQ(w->applyManifestAction()->isEnabled(), c.session);
    }
    // While a check runs the item is disabled; its end enables it again.
    auto w = window(&updater);
    // Connected before the trigger, so the end of the check cannot slip by unseen. The wait below
    // runs the event loop, which the updater and the server need to make progress.
    QSignalSpy finished(&updater, &Updater::checkFinished);
    w->checkForUpdatesAction()->trigger();
    EXPECT_FALSE(w->checkForUpdatesAction()->isEnabled());
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(w->checkForUpdatesAction()->isEnabled());
    // The user asked: "up to date" is said.
    ASSERT_TRUE(w->rootView().toasts().current().has_value());
    EXPECT_EQ(w->rootView().toasts().current()->kind, ToastCenter::Kind::info);
}

TEST_F(MainWindowTest, ApplyManifestRaisesTheFlagWhileASessionIsActive) {
    auto w = window();
    w->applyManifestAction()->trigger();
    EXPECT_FALSE(state.showingApplyManifest());
    openDev();
    // Enabled on the window that was there before the session opened, and without its menu being
    // about to show.
    EXPECT_TRUE(w->applyManifestAction()->isEnabled());
    w->applyManifestAction()->trigger();
    EXPECT_TRUE(state.showingApplyManifest());
}

TEST_F(MainWindowTest, SearchEverythingRoutes) {
    struct Case {
        const char* name;
        bool open;
        bool picker;
        bool palette;  // expected
    };
    const Case cases[] = {
        {"no cluster: the picker, its filter focused", false, false, false},
        {"cluster open, picker shown: the filter focused again", true, true, false},
        {"cluster open, no picker: the search palette", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A cluster and state for each case: the flags that one search raises would otherwise
        // still be up in the next.
        ShellCluster fresh;
        AppState s(fresh.env());
        if (c.open) s.openContext(ShellCluster::context(s, QStringLiteral("dev")));
        // Set after the context is opened, so the case's value is the one that stands when the
        // search starts.
        s.setShowingPicker(c.picker);
        MainWindow::searchEverything(s);
        // The palette and the picker exclude each other, and the request to focus the filter goes
        // with the picker. In the second case the picker is already up and the call still has to
        // ask for the focus.
        EXPECT_EQ(s.showingSearchPalette(), c.palette);
        EXPECT_EQ(s.showingPicker(), !c.palette);
        EXPECT_EQ(s.focusPickerSearch(), !c.palette);
    }
}

TEST_F(MainWindowTest, CtrlKWinsOverATextFieldButNotOverTheTerminal) {
    auto w = window();
    auto* field = new QLineEdit(QStringLiteral("abc"), &w->rootView());
    auto* terminal = new KeyTaker;
    terminal->setParent(&w->rootView());
    field->setGeometry(20, 60, 200, 30);
    terminal->setGeometry(20, 100, 200, 100);
    activate(*w);

    // A text field's own Ctrl+K would delete to the end of the line.
    field->setFocus();
    // From the start of the line the field's own shortcut would delete all of "abc", so text left
    // whole shows that the window took the key first.
    field->setCursorPosition(0);
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_TRUE(state.showingPicker());
    EXPECT_TRUE(state.focusPickerSearch());

    // With a cluster open the same key opens the palette.
    openDev();
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(state.showingSearchPalette());
    // The flag and the sheet are both cleared, so a palette flag found up after the terminal's
    // turn could only come from that key press.
    state.setShowingSearchPalette(false);
    w->rootView().sheets().dismissAll();

    // The terminal gets the key; nothing opens.
    terminal->setFocus();
    ASSERT_TRUE(terminal->hasFocus());
    QTest::keyClick(terminal, Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(state.showingSearchPalette());
    EXPECT_EQ(terminal->keys, QList<int>({Qt::Key_K | int(Qt::ControlModifier)}));
}

// The Quit key closes the window through WindowOps as the close button does, from the
// window itself and from a focused text field or editor, whose text it leaves alone; the
// terminal claims it, as every control key, and sends it to the pod (XON): the window stays.
TEST_F(MainWindowTest, TheQuitKeyClosesTheWindowAsTheCloseButtonDoesUnlessTheTerminalHasIt) {
    auto w = window();
    auto* field = new QLineEdit(QStringLiteral("abc"), &w->rootView());
    auto* editor = new ExactTextEdit(&w->rootView());
    auto* terminal = new TerminalView(&w->rootView());
    field->setGeometry(20, 60, 200, 30);
    editor->setGeometry(20, 100, 200, 100);
    terminal->setGeometry(240, 60, 300, 200);
    QByteArray sent;
    QObject::connect(&terminal->model(), &TerminalModel::bytesToSend, [&](const QByteArray& b) { sent += b; });
    activate(*w);

    // The button sets the count to 1 and is the measure for the keys: each Ctrl+Q after it has to
    // add one in the same counter.
    QTest::mouseClick(w->strip().closeButton(), Qt::LeftButton);
    ASSERT_EQ(ops.closes, 1);
    QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(ops.closes, 2) << "the window itself";
    // One press from each of the two, which takes the count from 2 to 4.
    for (QWidget* focus : {static_cast<QWidget*>(field), static_cast<QWidget*>(editor)}) {
        focus->setFocus();
        ASSERT_TRUE(focus->hasFocus());
        QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
    }
    EXPECT_EQ(ops.closes, 4) << "a text field and an editor";
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(editor->exactText(), QString());

    terminal->setFocus();
    ASSERT_TRUE(terminal->hasFocus());
    QTest::keyClick(terminal, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(ops.closes, 4);
    // Ctrl with a letter sends the letter's low five bits: Q is 0x51, and 0x51 & 0x1f is 0x11.
    EXPECT_EQ(sent, QByteArray("\x11"));
}

TEST_F(MainWindowTest, TourUntilOnboardedThenTheRootViewAndBackFromAbout) {
    auto w = window();
    RootView::AboutActions about;
    // The card's callbacks are kept so that the test can call them as the card's buttons would;
    // the card itself is an empty widget.
    w->rootView().setAboutFactory([&about](AppState&, ToastCenter&, RootView::AboutActions actions) {
        about = std::move(actions);
        return new QWidget;
    });
    std::function<void()> finishTour;
    int tours = 0;
    // Set before show(), so the window has it when it needs the tour. The test ends the tour by
    // calling the kept callback, and the count tells a tour built anew from an old one shown
    // again.
    w->setTourFactory([&](AppState&, std::function<void()> onDone) {
        ++tours;
        finishTour = std::move(onDone);
        return new QWidget;
    });
    w->show();
    ASSERT_TRUE(w->isShowingTour());
    EXPECT_FALSE(w->rootView().isVisible());
    EXPECT_FALSE(w->aboutAction()->isEnabled());

    finishTour();
    EXPECT_FALSE(w->isShowingTour());
    EXPECT_TRUE(w->rootView().isVisible());
    EXPECT_TRUE(w->onboarded());
    // Finishing the tour also reaches the preferences the window was given, not only the window's
    // own answer.
    EXPECT_EQ(cluster.prefs.boolValue(QStringLiteral("onboarded"), false), true);

    // "Replay Onboarding" on the About card: the tour comes back at once.
    w->aboutAction()->trigger();
    // Filled only once the action has had the card built, so this also shows that About works
    // again after the tour.
    ASSERT_TRUE(about.onReplayOnboarding);
    w->rootView().sheets().dismissAll();
    about.onReplayOnboarding();
    EXPECT_TRUE(w->isShowingTour());
    EXPECT_EQ(tours, 2);
    EXPECT_FALSE(w->onboarded());
}

TEST_F(MainWindowTest, LanguageSwitchResetsMenuAndButtonTexts) {
    EnglishAfter english;
    auto w = window();
    openDev();
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    // sendEvent returns only after the window has handled the event, so the texts can be checked
    // at once, and the event may live on the stack.
    QCoreApplication::sendEvent(w.get(), &change);
    EXPECT_EQ(w->searchEverythingAction()->text(), l10n("Search Everything…"));
    // Needed beside the check above, which would also hold if the text had no translation and both
    // sides were still English.
    EXPECT_NE(w->searchEverythingAction()->text(), QStringLiteral("Search Everything…"));
    EXPECT_NE(w->aboutAction()->text(), QStringLiteral("About Tolvik Kube"));
    EXPECT_EQ(w->strip().closeButton()->accessibleName(), l10n("Close"));
    EXPECT_NE(w->strip().closeButton()->toolTip(), QStringLiteral("Close"));
    // The state the window shows is untouched.
    EXPECT_TRUE(w->applyManifestAction()->isEnabled());
    EXPECT_EQ(w->searchEverythingAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
}
