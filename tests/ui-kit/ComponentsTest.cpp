// Button press response, the gradient button's colours, the entrance cascade, the status
// dot's pulse and the shimmer band.
#include "tests/support/ManualKitClock.h"
#include "tests/ui-kit/KitTestSupport.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Ticker.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvik;
using namespace std::chrono_literals;

namespace {
class ComponentsTest : public test::KitClockFixture {};
} // namespace

TEST_F(ComponentsTest, PressingSpringsTheLabelToNinetySixPercentAndReleasingBack) {
    for (std::shared_ptr<ButtonStyle> style :
         {std::shared_ptr<ButtonStyle>(std::make_shared<PressableStyle>()),
          std::shared_ptr<ButtonStyle>(std::make_shared<GradientButtonStyle>())}) {
        QWidget window;
        auto* button = new KitButton(QStringLiteral("Apply"), style, &window);
        button->resize(button->sizeHint());
        window.show();
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        clock().advance(40ms);
        const double early = button->pressScale();
        EXPECT_LT(early, 1.0);
        EXPECT_GT(early, 0.96);
        clock().advance(1000ms);
        EXPECT_EQ(button->pressScale(), 0.96);
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
        clock().advance(1000ms);
        EXPECT_EQ(button->pressScale(), 1.0);
    }
}

TEST_F(ComponentsTest, GradientButtonRunsFromPaletteEntryZeroToTwoOfTheCurrentTheme) {
    for (AccentTheme theme : {AccentTheme::violet, AccentTheme::forest}) {
        test::ScopedTheme scoped(theme);
        KitButton button(QString(), std::make_shared<GradientButtonStyle>());
        button.resize(200, 80);
        const QImage img = button.grab().toImage();
        const QRectF plate = GradientButtonStyle::plateRect(QRectF(button.rect()));
        const QColor left = img.pixelColor(int(plate.left()) + 2, int(plate.center().y()));
        const QColor right = img.pixelColor(int(plate.right()) - 2, int(plate.center().y()));
        const QList<QColor> palette = theme.palette();
        EXPECT_TRUE(test::sameColour(left, palette.at(0), 0.06)) << left.name().toStdString();
        EXPECT_TRUE(test::sameColour(right, palette.at(2), 0.06)) << right.name().toStdString();
    }
}

TEST(CascadeLook, HiddenAndRestingValues) {
    struct Case {
        double progress, opacity, offset, scale, blur;
    };
    const Case cases[] = {{0, 0, 18, 0.985, 4}, {1, 1, 0, 1, 0}, {0.5, 0.5, 9, 0.9925, 2}, {1.04, 1, -0.72, 1.0006, 0}};
    for (const Case& c : cases) {
        const CascadeModifier::Look l = CascadeModifier::look(c.progress, 18);
        EXPECT_NEAR(l.opacity, c.opacity, 1e-9) << c.progress;
        EXPECT_NEAR(l.offsetY, c.offset, 1e-9) << c.progress;
        EXPECT_NEAR(l.scale, c.scale, 1e-9) << c.progress;
        EXPECT_NEAR(l.blur, c.blur, 1e-9) << c.progress;
    }
}

TEST_F(ComponentsTest, CascadeStartsAfterItsDelayAndPlaysOnlyOnce) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* card = cascade(new QLabel(QStringLiteral("card")), 0.5, 18);
    layout->addWidget(card);
    EXPECT_FALSE(card->appeared());
    window.show();
    EXPECT_TRUE(card->appeared());
    EXPECT_TRUE(card->isPlaying());
    clock().advance(490ms);
    EXPECT_EQ(card->progress(), 0.0) << "still waiting for its delay";
    clock().advance(100ms);
    EXPECT_GT(card->progress(), 0.0);
    clock().advance(3000ms);
    EXPECT_EQ(card->progress(), 1.0);
    EXPECT_FALSE(card->isPlaying());
    EXPECT_TRUE(card->content()->isVisible());

    card->hide();
    card->show();
    EXPECT_FALSE(card->isPlaying()) << "coming back shows it at once";
    EXPECT_EQ(card->progress(), 1.0);
}

TEST_F(ComponentsTest, CascadeWithoutDelayStartsAtOnceAndIgnoresReduceMotion) {
    ReduceMotion::setEnabled(true);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* card = cascade(new QLabel(QStringLiteral("card")), 0, 18);
    layout->addWidget(card);
    window.show();
    clock().advance(17ms);
    EXPECT_GT(card->progress(), 0.0);
    EXPECT_LT(card->progress(), 1.0);
    EXPECT_EQ(card->sizeHint(), card->content()->sizeHint());
}

TEST(StatusDot, PulseRunsBetweenItsBoundsWithPeriodPi) {
    struct Case {
        double t, p;
    };
    const Case cases[] = {{0, 0.7}, {M_PI / 4, 1.0}, {3 * M_PI / 4, 0.4}, {M_PI + M_PI / 4, 1.0}};
    for (const Case& c : cases) EXPECT_NEAR(StatusDot::pulse(c.t), c.p, 1e-12) << c.t;
    EXPECT_NEAR(StatusDot::haloOpacity(3 * M_PI / 4), 0.2, 1e-12);
    EXPECT_NEAR(StatusDot::haloOpacity(M_PI / 4), 0.5, 1e-12);
}

TEST_F(ComponentsTest, StatusDotIsThreeTimesItsSizeAndRepaintsAtThirtyHertz) {
    QWidget window;
    auto* dot = new StatusDot(systemColor(SystemColor::green), 6, &window);
    EXPECT_EQ(dot->size(), QSize(18, 18));
    window.show();
    EXPECT_EQ(Ticker::shared().intervalMs(), 34);
    EXPECT_FALSE(dot->grab().isNull());
}

TEST(ShimmerText, BandPositionAndStops) {
    EXPECT_NEAR(ShimmerText::bandPosition(3000), -0.3, 1e-9);
    EXPECT_NEAR(ShimmerText::bandPosition(3000 + 1.5), 0.5, 1e-9);
    const auto stops = ShimmerText::bandStops(0.5);
    EXPECT_NEAR(stops[0].location, 0.35, 1e-12);
    EXPECT_NEAR(stops[1].location, 0.5, 1e-12);
    EXPECT_NEAR(stops[2].location, 0.65, 1e-12);
    EXPECT_EQ(stops[1].whiteOpacity, 0.85);
    // At the ends of a cycle the stops are handed on unclamped at the far side.
    const auto early = ShimmerText::bandStops(-0.3);
    EXPECT_EQ(early[0].location, 0.0);
    EXPECT_EQ(early[1].location, 0.0);
    EXPECT_NEAR(early[2].location, -0.15, 1e-12);
    const auto late = ShimmerText::bandStops(1.25);
    EXPECT_NEAR(late[0].location, 1.1, 1e-12);
    EXPECT_EQ(late[2].location, 1.0);
}

TEST_F(ComponentsTest, ShimmerTextIsStillWithReduceMotion) {
    QWidget window;
    new ShimmerText(QStringLiteral("Tolvik"), 20, QFont::Bold, 0, &window);
    ReduceMotion::setEnabled(true);
    window.show();
    EXPECT_EQ(Ticker::shared().intervalMs(), 0) << "no frames for a static text";
    window.hide();
    ReduceMotion::setEnabled(false);
    window.show();
    EXPECT_EQ(Ticker::shared().intervalMs(), 34);
}
