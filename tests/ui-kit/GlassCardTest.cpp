// The glass surface and the glass card's hover maths and behaviour.
#include "tests/support/ManualKitClock.h"
#include "ui-kit/Brand.h"
#include "ui-kit/GlassCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;

// The light's centre is the pointer as a fraction of the size: 225 / 300 = 0.75 and 50 / 200 =
// 0.25. The point is a quarter of the size from the middle on both axes, and both tilts come out
// as 0.75.
TEST(GlassCardLook, HoveredAtAPointOfAThreeHundredByTwoHundredCard) {
    const QColor accent(140, 107, 255);
    const GlassCard::Look l = GlassCard::look(1.0, true, QPointF(225, 50), QSizeF(300, 200), accent);
    EXPECT_DOUBLE_EQ(l.scale, 1.012);
    EXPECT_DOUBLE_EQ(l.lightOpacity, 0.2);
    EXPECT_DOUBLE_EQ(l.lightCentre.x(), 0.75);
    EXPECT_DOUBLE_EQ(l.lightCentre.y(), 0.25);
    EXPECT_DOUBLE_EQ(l.tiltX, 0.75);
    EXPECT_DOUBLE_EQ(l.tiltY, 0.75);
    // rgb() ignores alpha, so the tint and the opacity are checked apart. Alpha is stored in
    // integer steps, hence the tolerance: 77 / 255 is about 0.302, not 0.3.
    EXPECT_EQ(l.shadowColor.rgb(), accent.rgb());
    EXPECT_NEAR(l.shadowColor.alphaF(), 0.3, 0.005);
    EXPECT_DOUBLE_EQ(l.shadowRadius, 24);
    EXPECT_DOUBLE_EQ(l.shadowOffsetY, 14);
}

TEST(GlassCardLook, RestingAndNotInteractiveCardsAreFlatWithTheBlackShadow) {
    // Either condition alone keeps the card flat: no hover on an interactive card, or full hover
    // on one that is not. The red accent passed in must not reach the shadow.
    for (const auto& [hover, interactive] : {std::pair{0.0, true}, std::pair{1.0, false}}) {
        const GlassCard::Look l = GlassCard::look(hover, interactive, QPointF(10, 10), QSizeF(300, 200), Qt::red);
        EXPECT_EQ(l.scale, 1.0);
        EXPECT_EQ(l.lightOpacity, 0.0);
        EXPECT_EQ(l.tiltX, 0.0);
        EXPECT_EQ(l.tiltY, 0.0);
        EXPECT_EQ(l.shadowColor, QColor(0, 0, 0, 46)); // 18 %
        EXPECT_EQ(l.shadowRadius, 14);
        EXPECT_EQ(l.shadowOffsetY, 8);
    }
}

// With a size of zero the pointer cannot be turned into a fraction, so the position (40, 40) is
// ignored and the centre is used, even at full hover.
TEST(GlassCardLook, BeforeMeasurementTheLightIsCentredAndTheCardFlat) {
    const GlassCard::Look l = GlassCard::look(1.0, true, QPointF(40, 40), QSizeF(0, 0), Qt::red);
    EXPECT_EQ(l.lightCentre, QPointF(0.5, 0.5));
    EXPECT_EQ(l.tiltX, 0.0);
    EXPECT_EQ(l.tiltY, 0.0);
}

namespace {
// For tests that show a real card and need to move the clock. The look() tests above are pure
// arithmetic and do without it.
class GlassCardTest : public test::KitClockFixture {};
} // namespace

TEST_F(GlassCardTest, HoverSpringsInFollowsThePointerAtOnceAndSpringsBackFlat) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* card = new GlassCard(new QLabel(QStringLiteral("content")), 16, true, Qt::AlignLeft, true);
    layout->addWidget(card);
    window.resize(500, 200);
    window.show();
    QTest::mouseMove(card, QPoint(GlassCard::shadowLeft + 30, GlassCard::shadowTop + 20));
    // The hovered flag changes with the pointer event, before any time passes; hoverProgress()
    // follows as the clock advances.
    EXPECT_TRUE(card->isHovered());
    clock().advance(50ms);
    EXPECT_GT(card->hoverProgress(), 0.0);
    EXPECT_LT(card->hoverProgress(), 1.0);
    clock().advance(2000ms);
    // An exact comparison: after 2000 ms the spring must have landed on its end value, not merely
    // be close to it.
    EXPECT_EQ(card->currentLook().scale, 1.012);
    const QPointF before = card->currentLook().lightCentre;
    // The clock is not advanced between this move and the check, so a light that eased towards the
    // pointer would still be at its old place.
    QTest::mouseMove(card, QPoint(GlassCard::shadowLeft + 200, GlassCard::shadowTop + 40));
    EXPECT_GT(card->currentLook().lightCentre.x(), before.x()) << "followed without a spring";

    // The leave event is sent by hand, so the test does not depend on a pointer really leaving the
    // window.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    EXPECT_FALSE(card->isHovered());
    clock().advance(2000ms);
    const GlassCard::Look rest = card->currentLook();
    EXPECT_EQ(rest.scale, 1.0);
    EXPECT_EQ(rest.tiltX, 0.0);
    EXPECT_EQ(rest.tiltY, 0.0);
}

TEST_F(GlassCardTest, TheLightLiesOverTheContentAndTakesNoClicks) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* content = new QWidget;
    content->setFixedSize(200, 100);
    // Black content makes the added light measurable: with nothing else in the pixel, its colour
    // is the light's alone.
    content->setAutoFillBackground(true);
    QPalette black = content->palette();
    black.setColor(QPalette::Window, Qt::black);
    content->setPalette(black);
    auto* card = new GlassCard(content, 16, true, Qt::AlignLeft, true);
    layout->addWidget(card);
    window.resize(500, 220);
    window.show();
    const QPoint over = content->geometry().center();
    // Widget positions are logical while the grabbed image has device pixels. At a ratio of 2 the
    // point (100, 50) is pixel (200, 100).
    const QPoint overPixel = (QPointF(over) * card->devicePixelRatioF()).toPoint();
    EXPECT_EQ(card->grab().toImage().pixelColor(overPixel), QColor(Qt::black)) << "no light at rest";
    QTest::mouseMove(card, over);
    clock().advance(2000ms);
    ASSERT_TRUE(card->isHovered());
    const QColor lit = card->grab().toImage().pixelColor(overPixel);
    QColor accent = Brand::accent();
    // The pointer sits on the sampled pixel, so the light is at its peak opacity of 0.2 there.
    // Over black each channel is 0.2 of the accent's: 255 would give 51. The 3 allows for rounding
    // and the falloff close to the centre.
    EXPECT_NEAR(lit.red(), accent.red() * 0.2, 3);
    EXPECT_NEAR(lit.green(), accent.green() * 0.2, 3);
    EXPECT_NEAR(lit.blue(), accent.blue() * 0.2, 3);
    // childAt returns the topmost child at the point, so a light layer that took mouse input would
    // be found here in place of the content.
    EXPECT_EQ(card->childAt(over), content) << "a click there reaches the content";
}

TEST_F(GlassCardTest, NotInteractiveCardNeverHovers) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* card = new GlassCard(new QLabel(QStringLiteral("content")), 16, false, Qt::AlignLeft, false);
    layout->addWidget(card);
    window.show();
    QTest::mouseMove(card, card->rect().center());
    EXPECT_FALSE(card->isHovered());
    EXPECT_EQ(card->currentLook().lightOpacity, 0.0);
}

TEST_F(GlassCardTest, FillsTheOfferedWidthOrHugsItsContent) {
    for (bool fills : {true, false}) {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* content = new QLabel(QStringLiteral("content"));
        content->setFixedWidth(200);
        auto* card = new GlassCard(content, 16, false, Qt::AlignLeft, fills);
        layout->addWidget(card, 0, Qt::AlignLeft);
        // An aligned item gets only its preferred width. Clearing the alignment lets the layout
        // hand the card the whole cell.
        if (fills) layout->setAlignment(card, {});
        // The shadow margins are added so that exactly 600 remain for the plate of the filling
        // card.
        window.resize(600 + GlassCard::shadowLeft + GlassCard::shadowRight, 200);
        window.show();
        const int plate = card->width() - GlassCard::shadowLeft - GlassCard::shadowRight;
        // The hugging plate is the content's 200 plus a padding of 16 on both sides, 232.
        EXPECT_EQ(plate, fills ? 600 : 200 + 32) << fills;
        EXPECT_EQ(content->x(), GlassCard::shadowLeft + 16) << "placed by its alignment";
    }
}

// The margins belong to the label, so its size already includes them, and the glass must add none
// of its own.
TEST(LiquidGlass, ThePlateIsExactlyTheContentsSize) {
    auto* content = new QLabel(QStringLiteral("padded label"));
    content->setContentsMargins(12, 8, 12, 8);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    LiquidGlassBackground* glass = liquidGlass(content, 10);
    layout->addWidget(glass);
    window.show();
    EXPECT_EQ(glass->size(), content->size());
    EXPECT_EQ(glass->cornerRadius(), 10);
}
