/*
 * Checks that a title bar strip turns mouse input into window moves, zooms and minimises, and that
 * the geometry arithmetic behind resizing respects its limits. Two tests call the pure functions
 * directly. The others install a WindowOps replacement, then send presses, moves and double clicks
 * to a bar carrying a TitlebarProxy. One replacement only counts calls; the other keeps the base
 * class behaviour but refuses the system's move and resize, so the window's real position and size
 * can be checked.
 */
#include "app/common/TitlebarProxy.h"
#include "app/common/WindowOps.h"

#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

// Only "Minimize" and "None" are special here: another value such as "Fill", or no setting at all,
// gives zoom.
TEST(DoubleClickAction, SettingDecides) {
    EXPECT_EQ(doubleClickAction(QStringLiteral("Minimize")), DoubleClickAction::minimize);
    EXPECT_EQ(doubleClickAction(QStringLiteral("None")), DoubleClickAction::none);
    EXPECT_EQ(doubleClickAction(QStringLiteral("Fill")), DoubleClickAction::zoom);
    EXPECT_EQ(doubleClickAction(std::nullopt), DoubleClickAction::zoom);
}

// Counts calls without touching a window, so a test can tell which action a gesture chose.
class TitlebarOps final : public WindowOps {
public:
    void startMove(QWidget*, QPointF) override { ++moves; }
    void minimize(QWidget*) override { ++minimised; }
    void toggleZoom(QWidget*) override { ++zooms; }
    std::optional<QString> doubleClickSetting() const override { return setting; }
    int moves = 0, minimised = 0, zooms = 0;
    // Starts as nullopt, the case that zooms; a test assigns it between gestures to change the
    // next double click.
    std::optional<QString> setting;
};

struct TitlebarTest : ::testing::Test {
    TitlebarOps ops;
    // Built from ops, so ops must be declared first. Members are destroyed in reverse order, so
    // the window and its bar go while the override is still in place.
    WindowOps::Override use{ops};
    QWidget window;
    QWidget* bar = new QWidget(&window);
    QPushButton* button = new QPushButton(QStringLiteral("Reload"), bar);
    void SetUp() override {
        window.resize(600, 400);
        bar->setGeometry(0, 0, 600, 52);
        // The button already exists in the bar when the proxy is added, yet it must still be the
        // one found under the pointer.
        new TitlebarProxy(bar);
        button->setGeometry(500, 10, 80, 30);
        window.show();
    }
};

TEST_F(TitlebarTest, DoubleClickOnTheEmptyBarDoesTheSettingsAction) {
    // The same point serves for childAt and for the click, which works because the widget found
    // there starts at the bar's own origin.
    QTest::mouseDClick(bar->childAt(100, 20), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(ops.zooms, 1);
    ops.setting = QStringLiteral("Minimize");
    QTest::mouseDClick(bar->childAt(100, 20), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(ops.minimised, 1);
    ops.setting = QStringLiteral("None");
    QTest::mouseDClick(bar->childAt(100, 20), Qt::LeftButton, {}, QPoint(100, 20));
    // One zoom and one minimise from before: "None" must add to neither count.
    EXPECT_EQ(ops.zooms + ops.minimised, 2);
}

TEST_F(TitlebarTest, ButtonsInTheBarKeepTheirClicksAndSingleClicksDoNotZoom) {
    EXPECT_EQ(bar->childAt(button->geometry().center()), button);
    QTest::mouseDClick(button, Qt::LeftButton);
    QTest::mouseClick(bar->childAt(100, 20), Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(ops.zooms, 0);
    EXPECT_EQ(ops.moves, 0);
}

TEST_F(TitlebarTest, ADragPastTheDragDistanceMovesTheWindow) {
    QWidget* proxy = bar->childAt(100, 20);
    QTest::mousePress(proxy, Qt::LeftButton, {}, QPoint(100, 20));
    // Built by hand so that it reports the left button as held. It lies 40 pixels right of the
    // press, enough to count as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 20), proxy->mapToGlobal(QPointF(140, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(proxy, &move);
    EXPECT_EQ(ops.moves, 1);
    QTest::mouseRelease(proxy, Qt::LeftButton, {}, QPoint(140, 20));
}

TEST(ResizedGeometry, MovingEdgesFollowWithinTheSizeLimits) {
    const QRect start(100, 100, 600, 400);
    const QSize minimum(300, 200), maximum(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    struct Case {
        const char* name;
        Qt::Edges edges;
        QPoint delta;
        QRect geometry;
    };
    // The edge opposite a dragged one stays put, even when a limit cuts the drag short. With the
    // left edge moved by 500, the width would be 100; it stops at 300, and the right side at 700
    // puts x at 400. Movement across an edge's direction is ignored, as the 30 in the first case
    // shows.
    const Case cases[] = {
        {"right grows", Qt::RightEdge, {50, 30}, QRect(100, 100, 650, 400)},
        {"bottom shrinks", Qt::BottomEdge, {0, -100}, QRect(100, 100, 600, 300)},
        {"left moves, right stays", Qt::LeftEdge, {-40, 0}, QRect(60, 100, 640, 400)},
        {"top moves, bottom stays", Qt::TopEdge, {0, 25}, QRect(100, 125, 600, 375)},
        {"corner", Qt::LeftEdge | Qt::TopEdge, {10, -10}, QRect(110, 90, 590, 410)},
        {"left stops at the minimum", Qt::LeftEdge, {500, 0}, QRect(400, 100, 300, 400)},
        {"bottom stops at the minimum", Qt::BottomEdge, {0, -500}, QRect(100, 100, 600, 200)},
        {"top and right stop at the minimum", Qt::TopEdge | Qt::RightEdge, {-1000, 500}, QRect(100, 300, 300, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resizedGeometry(start, c.edges, c.delta, minimum, maximum), c.geometry);
    }
    // And at the maximum.
    EXPECT_EQ(resizedGeometry(start, Qt::RightEdge, {400, 0}, minimum, QSize(800, 800)), QRect(100, 100, 800, 400));
}

// The real operations, except that the window system declines to move or resize.
class TitlebarDecliningOps final : public WindowOps {
public:
    int declined = 0;

protected:
    // Counts the request, then returns false through the comma operator, which sends WindowOps to
    // its own way of moving the window.
    bool systemMove(QWindow*) override { return ++declined, false; }
    bool systemResize(QWindow*, Qt::Edges) override { return ++declined, false; }
};

// A bare window (no minimum size) with a title bar, drawn at a known place.
struct ManualWindowTest : ::testing::Test {
    TitlebarDecliningOps ops;
    WindowOps::Override use{ops};
    QWidget window;
    QWidget* bar = new QWidget(&window);
    void SetUp() override {
        // Without a frame, pos() and geometry() name the same top-left corner, so the tests can
        // compare either with plain numbers.
        window.setWindowFlag(Qt::FramelessWindowHint);
        window.setGeometry(40, 50, 500, 300);
        bar->setGeometry(0, 0, 500, 40);
        new TitlebarProxy(bar);
        window.show();
        // The tests use windowHandle(), which exists only once the window has been created by
        // showing it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The pointer to `global`, the button held, through the window as the system sends it.
    void moveTo(QPoint global) {
        QWindow* handle = window.windowHandle();
        // The local point is worked out afresh on each call, since the window itself shifts during
        // a drag.
        QTest::mouseMove(handle, handle->mapFromGlobal(global));
    }
};

TEST_F(ManualWindowTest, TheWindowFollowsADragWhenTheSystemDeclinesToMoveIt) {
    QWindow* handle = window.windowHandle();
    const QPoint pressed = window.mapToGlobal(QPoint(100, 20));
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 20));
    moveTo(pressed + QPoint(30, 0)); // past the drag distance: the move starts
    ASSERT_EQ(ops.declined, 1);
    moveTo(pressed + QPoint(130, 90));
    // The offset counts from the press, not from where the drag was recognised: (40, 50) + (130,
    // 90) = (170, 140).
    EXPECT_EQ(window.pos(), QPoint(170, 140));
    moveTo(pressed + QPoint(-20, 10));
    EXPECT_EQ(window.pos(), QPoint(20, 60));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(pressed + QPoint(-20, 10)));
    // Released: the pointer moves on alone.
    moveTo(pressed + QPoint(200, 200));
    EXPECT_EQ(window.pos(), QPoint(20, 60));
    // Still one: the system is asked once per drag, not again for each pointer move.
    EXPECT_EQ(ops.declined, 1);
}

TEST_F(ManualWindowTest, ZoomWithoutAWindowManagerFillsTheAvailableAreaAndComesBack) {
    // The system has declined a move once: no window manager will size the window.
    QWindow* handle = window.windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 20));
    moveTo(window.mapToGlobal(QPoint(140, 20)));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(140, 20));
    ASSERT_EQ(ops.declined, 1);
    // Read after the drag, which may have shifted the window; this is the rectangle the second
    // double click must restore.
    const QRect normal = window.geometry();

    QTest::mouseDClick(bar->childAt(200, 20), Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(window.geometry(), window.screen()->availableGeometry());
    QTest::mouseDClick(bar->childAt(200, 20), Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(window.geometry(), normal);
}

} // namespace
} // namespace tolvik
