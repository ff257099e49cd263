// The mascot's drawn pieces and motions: geometry and keyframe values, no pixels.
#include "app/landing/MascotPieces.h"
#include "app/landing/TolvikMascot.h"
#include "tests/support/ManualKitClock.h"
#include "tests/support/PaintProbe.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/Motion.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tolvik {
namespace {

TEST(MascotPieces, KeyframesStartAndEndAtRest) {
    EXPECT_DOUBLE_EQ(Twirl::at(0).angle, 0);
    EXPECT_DOUBLE_EQ(Twirl::at(0).scale, 1);
    EXPECT_NEAR(Twirl::at(0.09).angle, -22, 1e-9);        // the first linear keyframe's end
    EXPECT_NEAR(Twirl::at(0.2).angle, 18, 1e-9);
    EXPECT_GT(Twirl::at(0.12).scale, 1.05);               // swelling toward 1.3
    EXPECT_DOUBLE_EQ(Twirl::at(Twirl::duration() + 0.001).angle, 0);
    EXPECT_DOUBLE_EQ(Twirl::at(Twirl::duration() + 5).scale, 1);
    EXPECT_NEAR(Twirl::duration(), 0.6, 1e-9);

    EXPECT_DOUBLE_EQ(Hop::at(0).lift, 0);
    EXPECT_LT(Hop::at(0.14).lift, -3);                    // up
    EXPECT_NEAR(Hop::at(0.1).tilt, -8, 1e-9);
    EXPECT_NEAR(Hop::at(0.22).tilt, 6, 1e-9);
    EXPECT_DOUBLE_EQ(Hop::at(Hop::duration() + 0.001).lift, 0);
    EXPECT_DOUBLE_EQ(Hop::at(Hop::duration() + 0.001).tilt, 0);
}

TEST(MascotPieces, SunglassesCellsFollowTheFrame) {
    EXPECT_DOUBLE_EQ(DealWithItGlasses::cell(220, 50), 10);
    EXPECT_DOUBLE_EQ(DealWithItGlasses::cell(440, 50), 10); // the right half stays empty
    const auto squares = DealWithItGlasses::squares(QRectF(0, 0, 220, 50));
    std::size_t drawn = 0;
    for (const char* row : DealWithItGlasses::grid()) {
        for (const char* c = row; *c; ++c) drawn += *c != '.';
    }
    ASSERT_EQ(squares.size(), drawn);
    EXPECT_DOUBLE_EQ(squares.front().rect.width(), 10.3);
    EXPECT_EQ(squares.front().rect.topLeft(), QPointF(0, 0));
    double right = 0;
    for (const auto& s : DealWithItGlasses::squares(QRectF(0, 0, 440, 50))) right = std::max(right, s.rect.right());
    EXPECT_LE(right, 220.3);
}

TEST(MascotPieces, PinstripesBubbleTailAndWaitingDots) {
    EXPECT_TRUE(Pinstripes::stripes(4).empty());
    EXPECT_EQ(Pinstripes::stripes(22), (std::vector<double>{4, 13}));
    EXPECT_DOUBLE_EQ(SpeechBubble::path(QRectF(0, 0, 100, 30), true).boundingRect().top(), -8);
    EXPECT_DOUBLE_EQ(SpeechBubble::path(QRectF(0, 0, 100, 30), false).boundingRect().bottom(), 37);
    EXPECT_EQ(WaitForIt::phase(0), 0);
    EXPECT_EQ(WaitForIt::phase(0.31), 1);
    EXPECT_EQ(WaitForIt::phase(0.95), 3);
    EXPECT_EQ(WaitForIt::phase(1.2), 0);
}

struct MascotTest : test::KitClockFixture {};

TEST_F(MascotTest, EveryHighFivePlaysUnlessReduceMotionIsOn) {
    TolvikMascot mascot(128, TolvikMascot::Outfit::suited);
    mascot.setBoops(1);
    EXPECT_TRUE(mascot.isPlaying());
    clock().advance(std::chrono::milliseconds(700));
    EXPECT_FALSE(mascot.isPlaying());

    ReduceMotion::setEnabled(true);
    mascot.setBoops(2);
    EXPECT_FALSE(mascot.isPlaying());
    EXPECT_EQ(mascot.boops(), 2);
    EXPECT_FALSE(TolvikMascot::outfitFromRaw(3).has_value());
    EXPECT_EQ(TolvikMascot::outfitFromRaw(2), TolvikMascot::Outfit::legendary);
}

} // namespace
} // namespace tolvik

namespace tolvik {
namespace {

// The stripes are laid down from a kept image: what lands on the surface is what filling
// each stripe through the same clip gives, at any scale and sub-pixel place.
TEST(MascotPieces, PinstripesFromTheKeptImageMatchTheFills) {
    struct Case {
        const char* name;
        qreal ratio;      // the image's device pixel ratio
        QTransform world; // the painter's transform
        QRectF rect;
    };
    const Case cases[] = {
        {"whole pixels", 1, {}, QRectF(0, 0, 200, 80)},
        {"half pixels, as the surfaces draw", 1, {}, QRectF(0.5, 0.5, 199, 79)},
        {"moved by a fraction", 1, QTransform::fromTranslate(3.3, 1.7), QRectF(0.5, 0.5, 150, 60)},
        {"twice the pixels", 2, {}, QRectF(0.5, 0.5, 120, 50)},
        {"scaled by an animation", 1, QTransform::fromScale(0.93, 0.93), QRectF(0.5, 0.5, 160, 70)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto paint = [&](bool kept) {
            QImage image = test::groundImage(QSize(220, 100), c.ratio, QColor(20, 30, 60));
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(c.world);
            p.setClipPath(KitPaint::continuousRect(c.rect, 28));
            if (kept) {
                Pinstripes::paint(p, c.rect);
                Pinstripes::paint(p, c.rect); // the second time from the kept image
            } else {
                // Filled directly (a transform that rotates never takes the kept image),
                // twice as above.
                const QColor stripe(255, 255, 255, 9);
                for (int round = 0; round < 2; ++round) {
                    for (double x : Pinstripes::stripes(c.rect.width())) {
                        p.fillRect(QRectF(c.rect.left() + x, c.rect.top(), 0.6, c.rect.height()), stripe);
                    }
                }
            }
            return image;
        };
        const QImage kept = paint(true), filled = paint(false);
        EXPECT_LE(test::worstChannelDifference(kept, filled), 2);
        int brightest = 0;  // along a row through the middle: the stripes show at all
        const int middle = filled.height() / 3;
        for (int x = 0; x < filled.width(); ++x) brightest = std::max(brightest, filled.pixelColor(x, middle).red());
        EXPECT_GT(brightest, 25) << "the stripes show";
    }
}

} // namespace
} // namespace tolvik
