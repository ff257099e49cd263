// The ticket's drawing pieces: the pinked paper outline, the rule, the stamp's frame.
#include "app/onboarding/TicketPieces.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tolvik;

namespace {

std::vector<QPointF> points(const QPainterPath& path) {
    std::vector<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i) out.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return out;
}

} // namespace

TEST(TicketPiecesTest, ToothCountTruncatesAndNeverFallsBelowOne) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double width, tooth;
        int teeth;
    } cases[] = {
        {500, 7, 35},  // 500 / 14 = 35.7
        {532, 7, 38},
        {14, 7, 1},
        {10, 7, 1},    // narrower than two teeth
        {0, 7, 1},
        // Teeth no caller passes: one tooth, never a loop without end.
        {500, 0, 1},
        {500, -3, 1},
        {500, std::nan(""), 1},
        {500, inf, 1},
        {500, 1e-300, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " / " << c.tooth);
        EXPECT_EQ(TicketShape::toothCount(c.width, c.tooth), c.teeth);
    }
}

TEST(TicketPiecesTest, PaperHasMirroredZigzagEdgesAndStraightSides) {
    const QRectF r(10, 20, 500, 300);
    const auto p = points(TicketShape::path(r, 7));
    const int n = 35;
    const double s = 500.0 / n;
    // Start, 2n top points, the right side's end, 2n bottom points, the closing point.
    ASSERT_EQ(p.size(), std::size_t(1 + 2 * n + 1 + 2 * n + 1));
    EXPECT_EQ(p[0], QPointF(10, 27));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const QPointF tip = p[1 + 2 * i], valley = p[2 + 2 * i];
        EXPECT_NEAR(tip.x(), 10 + s * i + s / 2, 1e-9);
        EXPECT_EQ(tip.y(), 20);
        EXPECT_NEAR(valley.x(), 10 + s * (i + 1), 1e-9);
        EXPECT_EQ(valley.y(), 27);
        // The bottom's points stand at the same x, right to left.
        const QPointF bottomTip = p[2 + 2 * n + 2 * i];
        EXPECT_NEAR(bottomTip.x(), 10 + s * (n - 1 - i) + s / 2, 1e-9);
        EXPECT_EQ(bottomTip.y(), 320);
        EXPECT_EQ(p[3 + 2 * n + 2 * i].y(), 313);
    }
    EXPECT_NEAR(p[2 * n].x(), 510, 1e-9); // the last valley at the right edge
    EXPECT_EQ(p[1 + 2 * n], QPointF(510, 313));
    EXPECT_NEAR(p[1 + 4 * n].x(), 10, 1e-9); // back at the left edge, t above the bottom
}

TEST(TicketPiecesTest, ANarrowPaperStillHasOneToothSpanningIt) {
    const auto p = points(TicketShape::path(QRectF(0, 0, 10, 40), 7));
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[1], QPointF(5, 0));
    EXPECT_EQ(p[2], QPointF(10, 7));
    EXPECT_EQ(p[4], QPointF(5, 40));
    EXPECT_EQ(p[5], QPointF(0, 33));
}

TEST(TicketPiecesTest, LineRunsThroughTheMiddleOfItsFrame) {
    const auto p = points(Line::path(QRectF(4, 10, 100, 1)));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], QPointF(4, 10.5));
    EXPECT_EQ(p[1], QPointF(104, 10.5));
}

TEST(TicketPiecesTest, StampLaysOutByItsUprightFrameAndHoldsItsTiltedPrint) {
    InkStamp stamp(QStringLiteral("LEGENDARY"), TicketInk::redInk());
    const QSizeF size = InkStamp::frameSize(stamp.text());
    EXPECT_GT(size.width(), 20);
    const QRectF frame(QPointF(100, 50), size);
    stamp.placeFrame(frame);
    EXPECT_EQ(stamp.frame(), frame);
    // The tilted corners of the frame all fall inside the widget.
    QTransform turn;
    turn.translate(frame.center().x(), frame.center().y());
    turn.rotate(InkStamp::angle);
    turn.translate(-frame.center().x(), -frame.center().y());
    for (const QPointF corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()}) {
        EXPECT_TRUE(QRectF(stamp.geometry()).contains(turn.map(corner)));
    }
    // A new text keeps the top trailing corner where the owner put it.
    stamp.setText(QStringLiteral("LEGENDARIO"));
    EXPECT_DOUBLE_EQ(stamp.frame().right(), frame.right());
    EXPECT_DOUBLE_EQ(stamp.frame().top(), frame.top());
    EXPECT_TRUE(stamp.testAttribute(Qt::WA_TransparentForMouseEvents));
}
