// Button press response, the gradient button's colours, the entrance cascade, the status
// dot's pulse and the shimmer band.
#include "tests/support/ClusterTextCases.h"
#include "tests/support/ManualKitClock.h"
#include "tests/support/PaintedText.h"
#include "tests/support/PaintProbe.h"
#include "tests/support/PulseStep.h"
#include "tests/support/QtMessageLog.h"
#include "tests/support/RunTask.h"
#include "tests/ui-kit/KitTestSupport.h"
#include "ui-kit/Components.h"
#include "ui-kit/EntranceHold.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Ticker.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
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

namespace {
// A text that records what it painted and how often.
class TextProbe final : public QWidget {
public:
    explicit TextProbe(QString text) : m_text(std::move(text)) {}
    void setText(const QString& text) {
        m_text = text;
        update();
    }
    QString painted;
    int paints = 0;
    QSize sizeHint() const override { return {160, 40}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, m_text);
        painted = m_text;
        ++paints;
    }

private:
    QString m_text;
};

// A white card with round corners of radius 20 and nothing painted outside them.
class RoundCard final : public QWidget {
public:
    QSize sizeHint() const override { return {200, 120}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

// A window filled with one colour, to see what an entrance paints over it.
const QColor kBackdrop(40, 160, 90);
struct GreenWindow : QWidget {
    QVBoxLayout* layout = new QVBoxLayout(this);
    GreenWindow() {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, kBackdrop);
        setPalette(p);
        layout->setContentsMargins(0, 0, 0, 0);
    }
};

void settlePaints() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}
} // namespace

TEST_F(ComponentsTest, CascadeShowsAContentChangeAtTheNextFrameAndPaintsItOncePerFrame) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* probe = new TextProbe(QStringLiteral("wait for it…"));
    auto* card = cascade(probe, 0, 18);
    layout->addWidget(card);
    window.resize(240, 100);
    window.show();
    clock().advance(50ms);
    settlePaints();
    ASSERT_TRUE(card->isPlaying());
    EXPECT_EQ(probe->painted, "wait for it…");

    // The ping answers while the spring runs: the next frame shows the new text.
    probe->setText(QStringLiteral("v1.29 · 12ms"));
    const int before = probe->paints;
    clock().advance(17ms);
    settlePaints();
    ASSERT_TRUE(card->isPlaying());
    EXPECT_EQ(probe->painted, "v1.29 · 12ms");
    EXPECT_EQ(probe->paints, before + 1);

    // Each further frame paints the content once: the entrance is no second paint of it.
    for (int frame = 2; frame <= 3; ++frame) {
        clock().advance(17ms);
        settlePaints();
        ASSERT_TRUE(card->isPlaying());
        EXPECT_EQ(probe->paints, before + frame) << "frame " << frame;
    }
}

// The app holds the entrances until its first frame is out: that frame renders no picture
// of the content, and the delay counts from the release.
TEST_F(ComponentsTest, AHeldCascadeStaysAtItsStartAndCountsItsDelayFromTheRelease) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* beside = new TextProbe(QStringLiteral("plain"));
    auto* probe = new TextProbe(QStringLiteral("entering"));
    auto* card = cascade(probe, 0.5, 18);
    layout->addWidget(beside);
    layout->addWidget(card);
    window.resize(240, 140);
    EntranceHold::hold();
    EntranceHold::hold(); // holds nest
    window.show();
    settlePaints();
    EXPECT_GT(beside->paints, 0) << "the first frame is out";
    EXPECT_EQ(probe->paints, 0) << "no picture of the held content";
    EXPECT_TRUE(card->appeared());
    clock().advance(2000ms);
    EXPECT_EQ(card->progress(), 0.0);
    EntranceHold::release();
    clock().advance(2000ms);
    EXPECT_EQ(card->progress(), 0.0) << "one hold is left";

    EntranceHold::release();
    clock().advance(490ms);
    EXPECT_EQ(card->progress(), 0.0) << "still waiting for its delay";
    clock().advance(100ms);
    EXPECT_GT(card->progress(), 0.0);
    clock().advance(3000ms);
    EXPECT_FALSE(card->isPlaying());
    EntranceHold::release(); // one release too many changes nothing
    auto* later = cascade(new QLabel(QStringLiteral("later")), 0, 18);
    layout->addWidget(later);
    later->show();
    clock().advance(17ms);
    EXPECT_GT(later->progress(), 0.0) << "nothing held: it starts at once";
}

TEST_F(ComponentsTest, CascadeShowsNothingOutsideTheContentsOwnShape) {
    // Over a coloured parent, every frame of the entrance leaves the parent's colour at the
    // card's corners: the picture carries no window background.
    const QColor backdrop = kBackdrop;
    GreenWindow window;
    QVBoxLayout* layout = window.layout;
    auto* card = cascade(new RoundCard, 0, 18);
    card->content()->setPalette(QPalette(Qt::black)); // what a grab would have painted
    layout->addWidget(card);
    window.resize(200, 140);
    window.show();
    int frames = 0;
    while (card->isPlaying() && frames < 200) {
        clock().advance(16ms);
        ++frames;
        if (card->progress() < 0.2) continue; // still all but transparent
        const QImage image = window.grab().toImage();
        const QPoint corner = card->mapTo(&window, QPoint(2, 2 + int(std::ceil(CascadeModifier::look(card->progress(), 18).offsetY))));
        EXPECT_TRUE(test::sameColour(image.pixelColor(corner), backdrop, 0.02))
            << "frame " << frames << ": " << image.pixelColor(corner).name().toStdString();
        const QPoint middle = card->mapTo(&window, QPoint(100, 60));
        EXPECT_GT(image.pixelColor(middle).greenF(), backdrop.greenF()) << "the card itself shows";
    }
    EXPECT_FALSE(card->isPlaying());
}

TEST_F(ComponentsTest, CascadeDrawsAChildThatHasAnEffectOfItsOwn) {
    // A section fading one of its parts (the playbook's tip text) while its entrance plays.
    const QColor backdrop = kBackdrop;
    GreenWindow window;
    QVBoxLayout* layout = window.layout;
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    auto* part = new RoundCard;
    auto* fade = new QGraphicsOpacityEffect(part);
    fade->setOpacity(0.5);
    part->setGraphicsEffect(fade);
    inner->addWidget(part);
    auto* card = cascade(content, 0, 18);
    layout->addWidget(card);
    window.resize(240, 180);
    test::QtMessageLog log;
    window.show();
    clock().advance(300ms);
    ASSERT_TRUE(card->isPlaying());
    const QImage image = window.grab().toImage();
    const QPoint middle = part->mapTo(&window, part->rect().center());
    EXPECT_GT(image.pixelColor(middle).redF(), backdrop.redF() + 0.1) << "the faded part shows";
    EXPECT_FALSE(log.contains("QPainter")) << log.messages().join('\n').toStdString();
    clock().advance(3000ms);
    EXPECT_FALSE(card->isPlaying());
    EXPECT_EQ(part->graphicsEffect(), fade) << "the part keeps its own effect";
}

// An opaque square blurs into a symmetric spot that reaches three boxes' width beyond it
// and no further, the same whether the image owns its lines or lies in a wider buffer.
TEST(KitPaintBlur, ASquareSpreadsEvenlyWithinItsReach) {
    constexpr int w = 61, h = 33, cx = 25, cy = 16, half = 3;
    constexpr qreal radius = 6;         // three boxes of 3 either side
    constexpr int reach = half + 3 * 3; // from the centre
    const auto draw = [&](QImage& img) {
        for (int y = cy - half; y <= cy + half; ++y)
            for (int x = cx - half; x <= cx + half; ++x) img.setPixel(x, y, qRgba(255, 255, 255, 255));
    };
    QImage owned(w, h, QImage::Format_ARGB32_Premultiplied);
    owned.fill(Qt::transparent);
    draw(owned);
    std::vector<uchar> buffer(std::size_t((w + 5) * 4 * h), 0);
    QImage wide(buffer.data(), w, h, (w + 5) * 4, QImage::Format_ARGB32_Premultiplied);
    draw(wide);
    KitPaint::blur(owned, radius);
    KitPaint::blur(wide, radius);
    const auto alpha = [&](int x, int y) { return qAlpha(owned.pixel(x, y)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(owned.pixel(x, y), wide.pixel(x, y)) << x << "," << y;
            if (std::abs(x - cx) > reach || std::abs(y - cy) > reach) {
                ASSERT_EQ(alpha(x, y), 0) << x << "," << y;
                continue;
            }
            ASSERT_EQ(alpha(x, y), alpha(2 * cx - x, y)) << x << "," << y;
            ASSERT_EQ(alpha(x, y), alpha(x, 2 * cy - y)) << x << "," << y;
            ASSERT_LE(alpha(x, y), alpha(cx, cy));
        }
    EXPECT_GT(alpha(cx, cy), alpha(cx + half + 2, cy));
    EXPECT_GT(alpha(cx + half + 2, cy), 0);
    EXPECT_EQ(alpha(cx + half + 2, cy), alpha(cx, cy + half + 2)) << "the same along both axes";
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

TEST_F(ComponentsTest, StatusDotIsThreeTimesItsSizeAndRepaintsAtFifteenHertz) {
    QWidget window;
    auto* dot = new StatusDot(systemColor(SystemColor::green), 6, &window);
    EXPECT_EQ(dot->size(), QSize(18, 18));
    window.show();
    EXPECT_EQ(Ticker::shared().intervalMs(), 67);
    EXPECT_FALSE(dot->grab().isNull());
}

// With reduce motion on, a dot keeps no timer and shows its halo at the middle of the pulse,
// whatever the time.
TEST_F(ComponentsTest, StatusDotHoldsTheMiddleOfItsPulseWithReduceMotion) {
    const auto drawn = [](double t) {
        QImage image = tolvik::test::groundImage(QSize(18, 18), 1, QColor(30, 32, 40));
        QPainter p(&image);
        StatusDot::paint(p, QPointF(9, 9), 6, systemColor(SystemColor::green), t);
        return image;
    };
    const QImage middle = drawn(100 * M_PI); // sin(2t) = 0
    ASSERT_NE(drawn(100 * M_PI + M_PI / 4), middle) << "the pulse moves without reduce motion";
    ReduceMotion::setEnabled(true);
    for (const double t : {100 * M_PI, 100 * M_PI + M_PI / 4, 100 * M_PI + 3 * M_PI / 4, 1.234})
        EXPECT_EQ(drawn(t), middle) << t;

    QWidget window;
    new StatusDot(systemColor(SystemColor::green), 6, &window);
    window.show();
    EXPECT_EQ(Ticker::shared().intervalMs(), 0) << "no frames for a still dot";
}

// A dot follows reduce motion as it changes, either way: built while it is on, the dot pulses
// once it is turned off and holds the middle of its pulse again once it is turned on. Each
// change shows at once, without waiting for a step of the pulse.
TEST_F(ComponentsTest, StatusDotFollowsReduceMotionWhenItChangesEitherWay) {
    clock().setReferenceSeconds(100 * M_PI + M_PI / 4); // the halo at its highest
    ReduceMotion::setEnabled(true);
    QWidget window;
    window.resize(40, 40);
    auto* dot = new StatusDot(systemColor(SystemColor::green), 6, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::settle();
    const QImage still = test::shownPixels(dot);
    EXPECT_EQ(Ticker::shared().intervalMs(), 0);

    ReduceMotion::setEnabled(false);
    test::settle();
    EXPECT_EQ(Ticker::shared().intervalMs(), 67);
    const QImage highest = test::shownPixels(dot);
    EXPECT_NE(highest, still) << "the halo shows where the pulse stands";
    test::advanceToNextPulseStep(clock(), 200ms);
    test::settle();
    EXPECT_NE(test::shownPixels(dot), highest) << "and pulses on";

    ReduceMotion::setEnabled(true);
    test::settle();
    EXPECT_EQ(Ticker::shared().intervalMs(), 0);
    EXPECT_EQ(test::shownPixels(dot), still);
}

// A dot drawn from its kept pixmap looks as the ellipse drawn in its place would, wherever
// it falls within a pixel, at either pixel ratio, under a moved painter.
TEST(StatusDot, ItsDotDrawsAsTheEllipseWouldAtEverySubPixelPlace) {
    struct Case {
        qreal dpr, size;
        QPointF centre, moved;
    };
    const Case cases[] = {
        {1, 6, {10, 10}, {}},          {1, 6, {10.5, 10.25}, {}},        {1, 5, {10.3, 9.9}, {}},
        {1, 6, {7.77, 12.01}, {3.5, 2.25}}, {2, 6, {10.5, 10.25}, {}},   {2, 5, {9.13, 11.6}, {0.25, 1}},
    };
    const QColor color = systemColor(SystemColor::green);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dpr " << c.dpr << " size " << c.size << " at " << c.centre.x() << ","
                                        << c.centre.y());
        const auto draw = [&](bool kept) {
            QImage image = tolvik::test::groundImage(QSize(24, 24), c.dpr, QColor(30, 32, 40));
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(c.moved);
            if (kept) {
                KitPaint::disc(p, c.centre, c.size, color);
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                p.drawEllipse(c.centre, c.size / 2, c.size / 2);
            }
            return image;
        };
        const QImage ellipse = draw(false), kept = draw(true);
        const int worst = tolvik::test::worstChannelDifference(ellipse, kept);
        // The kept pixels are rounded once more, before they are laid over the ground.
        EXPECT_LE(worst, 4) << "a channel of some pixel differs by " << worst;
        const QPoint middle = ((c.centre + c.moved) * c.dpr).toPoint();
        EXPECT_LE(std::abs(qGreen(kept.pixel(middle)) - color.green()), 3) << "the dot is drawn where it belongs";
    }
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

// A button's label may quote a name (a container, a version): it shows every character in
// the order written, a hidden one as a mark, and the button is as wide as what it shows.
TEST(KitButtonLabel, AQuotedNameShowsMarkedAndTheButtonFitsIt) {
    for (const test::ClusterTextCase& c : test::clusterNameCases()) {
        SCOPED_TRACE(c.name);
        KitButton button(QStringLiteral("Open ") + c.text, std::make_shared<BorderedButtonStyle>());
        button.resize(button.sizeHint());
        EXPECT_GE(button.labelSize().width(), QFontMetricsF(button.font()).horizontalAdvance(QStringLiteral("Open ") + c.shown));
        const QStringList painted = test::withoutOwnOverrides(test::paintedTexts(&button));
        EXPECT_EQ(painted.join(QString()).remove(QLatin1Char(' ')), QString(QStringLiteral("Open") + c.shown).remove(QLatin1Char(' ')));
        for (const QString& text : painted) EXPECT_EQ(test::unmarkedHidden(text), "") << text.toStdString();
    }
}
