// The terminal view as a user meets it: the grid follows the widget's size and is
// reported, keys (Ctrl+K included) go to the remote side ahead of shortcuts, the user's
// selection is copied with Ctrl+Shift+C, pastes are bracketed when asked for, and the
// wheel scrolls back through saved lines.
#include "app/terminal/TerminalView.h"

#include "tests/support/FakeDesktop.h"
#include "ui-kit/KitStyle.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

// Each test starts with a shown, focused view of 500 by 300 in a fixed-pitch font. The model's
// outgoing bytes pile up in `sent`, so a test that checks them twice has to clear it in between.
struct TerminalViewUse : ::testing::Test {
    TerminalViewUse() {
        view.setTerminalFont(KitFonts::system(12, QFont::Normal, FontDesign::monospaced));
        view.resize(500, 300);
        view.show();
        view.setFocus();
        QObject::connect(&view.model(), &TerminalModel::bytesToSend, [this](const QByteArray& b) { sent += b; });
    }
    TerminalView view;
    QByteArray sent;
};

TEST_F(TerminalViewUse, GridFollowsTheSizeAndEveryChangeIsReported) {
    const QSize grid = TerminalView::gridFor(view.size(), view.cellSize());
    EXPECT_EQ(view.model().columns(), grid.width());
    EXPECT_EQ(view.model().rows(), grid.height());
    // The padding comes off both sides and a leftover part of a cell is dropped, so no column is
    // ever cut off at the edge.
    EXPECT_EQ(grid.width(), int((500 - 2 * TerminalView::kPaddingX) / view.cellSize().width()));
    QSignalSpy sizes(&view.model(), &TerminalModel::gridSizeChanged);
    view.resize(800, 600);
    // Columns and rows both grow here, yet one resize gives one report. The spy is attached after
    // the first layout, so that earlier sizing is not counted.
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes[0][0].toInt(), view.model().columns());
    EXPECT_GT(view.model().columns(), grid.width());
    EXPECT_GT(view.model().rows(), grid.height());
    // An area smaller than its padding still yields one cell; the grid never reaches zero.
    EXPECT_EQ(TerminalView::gridFor(QSize(3, 3), view.cellSize()), QSize(1, 1));
}

TEST_F(TerminalViewUse, TakesEveryKeyItSendsAheadOfShortcuts) {
    EXPECT_TRUE(view.property("tolvikTakesAllKeys").toBool());
    int shortcutFired = 0;
    QAction palette(&view);
    palette.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    palette.setShortcutContext(Qt::WindowShortcut);
    view.addAction(&palette);
    QObject::connect(&palette, &QAction::triggered, [&] { ++shortcutFired; });
    // The key click offers the key to shortcuts first, so the action would fire here if the view
    // did not claim Ctrl+K.
    QTest::keyClick(&view, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcutFired, 0);
    QTest::keyClicks(&view, "ls");
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClick(&view, Qt::Key_Return);
    // K is the 11th letter, so Ctrl+K goes out as byte 11, 0x0b. Tab is sent as a byte too instead
    // of moving the focus.
    EXPECT_EQ(sent, QByteArray("\x0bls\t\r"));
    // Every key the terminal sends is claimed; a bare modifier is left to the window.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // The event has to start out ignored, so that an accepted one can only be the view's doing.
    override.ignore();
    QCoreApplication::sendEvent(&view, &override);
    EXPECT_TRUE(override.isAccepted());
    QKeyEvent modifierOnly(QEvent::ShortcutOverride, Qt::Key_Control, Qt::ControlModifier);
    modifierOnly.ignore();
    QCoreApplication::sendEvent(&view, &modifierOnly);
    EXPECT_FALSE(modifierOnly.isAccepted());
}

TEST_F(TerminalViewUse, SelectionCopiesAndPastesGoOutBracketed) {
    test::FakeDesktop desktop;
    view.model().feed("first line\r\nsecond  \r\nthird");
    // One pixel past the padding lies inside the first cell, not on its edge, so whole-cell steps
    // from here stay inside cells after rounding.
    const QPointF origin(TerminalView::kPaddingX + 1, TerminalView::kPaddingY + 1);
    const QSizeF cell = view.cellSize();
    QTest::mousePress(&view, Qt::LeftButton, {}, (origin + QPointF(6 * cell.width(), 0)).toPoint());
    QTest::mouseMove(&view, (origin + QPointF(2 * cell.width(), 2 * cell.height())).toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, (origin + QPointF(2 * cell.width(), 2 * cell.height())).toPoint());
    // The drag runs from column 6 of row 0 to column 2 of row 2. The cell under the release
    // counts, giving "thi", and the two spaces that end "second" are dropped.
    EXPECT_EQ(view.selectedText(), "line\nsecond\nthi");
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(desktop.clipboard, "line\nsecond\nthi");
    EXPECT_TRUE(sent.isEmpty()); // copying sends nothing

    desktop.clipboard = "echo a\necho b";
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // A pasted newline goes out as the carriage return that Return sends, with no markers until
    // the remote side turns bracketing on.
    EXPECT_EQ(sent, QByteArray("echo a\recho b"));
    sent.clear();
    view.model().feed("\x1b[?2004h");
    QTest::keyClick(&view, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(sent, QByteArray("\x1b[200~echo a\recho b\x1b[201~"));
}

TEST_F(TerminalViewUse, WheelScrollsBackAndTypingReturnsToTheOutput) {
    for (int i = 0; i < 60; ++i) view.model().feed(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    ASSERT_GT(view.model().scrollbackLines(), 0);
    // An angle of 120 is one notch of a common wheel, turned away from the user; it moves the view
    // back three lines.
    QWheelEvent up(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &up);
    EXPECT_EQ(view.scrollOffset(), 3);
    // A request past the oldest saved line stops at that line.
    view.scrollBack(10'000);
    EXPECT_EQ(view.scrollOffset(), view.model().scrollbackLines());
    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_EQ(view.scrollOffset(), 0);
    view.model().feed("\x1b[?1049h"); // full-screen programs have no scrollback
    view.scrollBack(5);
    EXPECT_EQ(view.scrollOffset(), 0);
}

} // namespace
} // namespace tolvik
