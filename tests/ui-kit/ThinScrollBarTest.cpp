// The kit's scroll indicator: slim, without arrow buttons, and shown only while the area
// has more to scroll.
#include "ui-kit/ThinScrollBar.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

// Puts real widgets on screen, lets Qt lay them out and reads the scroll bars and the viewport's
// opacity effect back. The kit's functions are applied before the window is shown; after that the
// event queue is drained before the bars are looked at, because layout requests are posted and not
// run at once. Where the content has to change, its minimum height does it: 900 in an area 200
// high forces scrolling, 0 takes it away again.
TEST(ThinScrollBar, ShowsOnlyWhileThereIsMoreToScroll) {
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* content = new QLabel(QStringLiteral("short"));
    area.setWidget(content);
    area.resize(300, 200);
    useThinScrollBar(&area);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QCoreApplication::processEvents();
    EXPECT_FALSE(area.verticalScrollBar()->isVisible()) << "nothing to scroll";
    EXPECT_FALSE(area.horizontalScrollBar()->isVisible());

    // A resizable area sizes the label itself, so a plain resize would be overridden; the minimum
    // height is the limit it has to respect.
    content->setMinimumHeight(900);
    QCoreApplication::processEvents();
    ASSERT_TRUE(area.verticalScrollBar()->isVisible()) << "content taller than the area";
    EXPECT_LE(area.verticalScrollBar()->width(), 8) << "a slim indicator, not the style's full bar";
    EXPECT_FALSE(area.horizontalScrollBar()->isVisible()) << "the other direction stays off";

    content->setMinimumHeight(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(area.verticalScrollBar()->isVisible()) << "gone again once it all fits";
}

TEST(ThinScrollBar, BothDirectionsForUnwrappedTextAndNoArrowButtons) {
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.resize(300, 200);
    useThinScrollBar(&edit, Qt::Vertical | Qt::Horizontal);
    // Unwrapped, the 400-character line runs past the 300 px width and the 60 line breaks past the
    // 200 px height, so both bars get a range.
    edit.setPlainText(QString(400, QLatin1Char('x')) + QStringLiteral("\n").repeated(60));
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QCoreApplication::processEvents();
    QScrollBar* v = edit.verticalScrollBar();
    QScrollBar* h = edit.horizontalScrollBar();
    ASSERT_TRUE(v->isVisible());
    ASSERT_TRUE(h->isVisible());
    EXPECT_LE(h->height(), 8);
    // The arrow buttons take no room: clicking where the style's arrow sits pages instead of
    // stepping (the handle starts at the very top).
    QStyleOptionSlider opt;
    // initFrom() copies only the general widget state; the range, position and page step have to
    // be filled in by hand before the style can place the parts of this bar.
    opt.initFrom(v);
    opt.orientation = Qt::Vertical;
    opt.minimum = v->minimum();
    opt.maximum = v->maximum();
    opt.sliderPosition = v->value();
    opt.pageStep = v->pageStep();
    const QRect up = v->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSubLine, v);
    const QRect down = v->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarAddLine, v);
    // A null rectangle has height 0 and one whose bottom lies above its top a negative height;
    // both mean no room.
    EXPECT_LE(up.height(), 0);
    EXPECT_LE(down.height(), 0);
}

// The fade at each edge follows what lies beyond it: none while all fits, the bottom while
// more follows below, both in the middle, the top at the end.
TEST(ThinScrollBar, EdgesFadeWhereMoreLiesBeyondThem) {
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* content = new QLabel(QStringLiteral("short"));
    area.setWidget(content);
    area.resize(300, 200);
    useThinScrollBar(&area);
    fadeScrolledEdges(&area);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QCoreApplication::processEvents();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(area.viewport()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->isEnabled()) << "nothing to scroll, nothing fades";

    content->setMinimumHeight(900);
    QCoreApplication::processEvents();
    // The range is read after the layout has run. Before that the maximum is still 0 and the three
    // positions below would coincide.
    QScrollBar* bar = area.verticalScrollBar();
    struct Case {
        const char* where;
        int value;
        bool topFaded, bottomFaded;
    } cases[] = {
        {"at the top", bar->minimum(), false, true},
        {"in the middle", (bar->minimum() + bar->maximum()) / 2, true, true},
        {"at the end", bar->maximum(), true, false},
    };
    for (const Case& c : cases) {
        bar->setValue(c.value);
        QCoreApplication::processEvents();
        ASSERT_TRUE(effect->isEnabled()) << c.where;
        const QGradient* mask = effect->opacityMask().gradient();
        ASSERT_NE(mask, nullptr) << c.where;
        // The outermost stops stand for the two edges: alpha 0 at the first fades the top out,
        // alpha 0 at the last the bottom.
        const QGradientStops stops = mask->stops();
        EXPECT_EQ(stops.front().second.alpha() == 0, c.topFaded) << c.where;
        EXPECT_EQ(stops.back().second.alpha() == 0, c.bottomFaded) << c.where;
    }

    content->setMinimumHeight(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(effect->isEnabled()) << "all fits again";
}

} // namespace
} // namespace tolvik
