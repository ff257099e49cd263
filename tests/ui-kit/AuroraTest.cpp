// The backdrops' maths (disc paths, phase wrap, grain generator) and the widgets.
#include "tests/support/Gallery.h"
#include "tests/support/ManualKitClock.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PandelKit.h"
#include "ui-kit/Ticker.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tolvik;
using namespace std::chrono_literals;

TEST(AuroraMath, DiscsAtThreeSecondsAreTheStaticBackdropsValues) {
    struct Case {
        double x, y, scale, opacity;
    };
    // Offsets are rounded to two decimals, scale and opacity to four. The tolerances below are a
    // little over half a unit of the last digit (0.006 for 0.005, 0.00006 for 0.00005), so
    // rounding passes and a real change does not.
    const Case cases[] = {
        {-211.39, -86.65, 0.9577, 0.4426}, {150.28, -121.04, 1.0268, 0.3490}, {188.03, 244.20, 1.0610, 0.4549},
        {-169.93, 246.37, 0.9510, 0.4387}, {277.76, 249.31, 1.0134, 0.5197},
    };
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k + 1);
        const AuroraDiscState s = AuroraMath::state(3.0, AuroraMath::discs()[k]);
        EXPECT_NEAR(s.offsetX, cases[k].x, 0.006);
        EXPECT_NEAR(s.offsetY, cases[k].y, 0.006);
        EXPECT_NEAR(s.scale, cases[k].scale, 0.00006);
        EXPECT_NEAR(s.opacity, cases[k].opacity, 0.00006);
    }
}

TEST(AuroraMath, PhaseIsTheSignedFractionalPart) {
    const AuroraDisc& d2 = AuroraMath::discs()[1]; // P 14, φ 1.3
    struct Case {
        double t, p;
    };
    // The phase is what t/P + φ leaves after cutting toward zero, sign kept: t = 7 gives 7/14 +
    // 1.3 = 1.8, so 0.8, while t = -28 gives -2 + 1.3 = -0.7, which stays negative where a floor
    // would give 0.3.
    const Case cases[] = {{0, 0.3}, {7, 0.8}, {14, 0.3}, {-14, 0.3}, {-28, -0.7}};
    for (const Case& c : cases) EXPECT_NEAR(AuroraMath::phase(c.t, d2), c.p, 1e-9) << c.t;
}

TEST(AuroraMath, AtThePhaseWrapTheVerticalOffsetJumpsAndTheRestIsContinuous) {
    const AuroraDisc& d1 = AuroraMath::discs()[0]; // P 11, φ 0, A 80
    const double wrap = 11.0 * 1000;               // phase 0 at a multiple of P
    // Just before the wrap the phase is close to 1, just after it close to 0. The two times are so
    // near each other that whatever depends smoothly on time hardly moves, and a difference that
    // remains is the jump itself.
    const AuroraDiscState before = AuroraMath::state(wrap - 1e-7, d1);
    const AuroraDiscState after = AuroraMath::state(wrap + 1e-7, d1);
    EXPECT_NEAR(before.offsetX, after.offsetX, 1e-3);
    EXPECT_NEAR(before.scale, after.scale, 1e-6);
    EXPECT_NEAR(std::abs(before.offsetY - after.offsetY), 0.95 * 80, 1.0); // 80·sin(2.6π)
    EXPECT_NEAR(std::abs(before.opacity - after.opacity), 0.095, 0.001);
}

TEST(AuroraMath, VignetteBreathesAroundItsBase) {
    // The three values fit 0.55 + 0.06·sin(t/6): at 3π the sine is 1 and gives 0.61, at 9π it is
    // -1 and gives 0.49.
    EXPECT_DOUBLE_EQ(AuroraMath::vignetteOpacity(0), 0.55);
    EXPECT_NEAR(AuroraMath::vignetteOpacity(3 * M_PI), 0.61, 1e-12);
    EXPECT_NEAR(AuroraMath::vignetteOpacity(9 * M_PI), 0.49, 1e-12);
}

TEST(NoiseOverlay, GeneratorIsSplitMixStartedAtItsIncrement) {
    // Fixed values pin both the start and the order of the sequence. The dots are laid out from
    // it, so another start would move the whole grain.
    const std::vector<double> u = NoiseOverlay::uniforms(3);
    ASSERT_EQ(u.size(), 3u);
    EXPECT_DOUBLE_EQ(u[0], 0.43152799704850997);
    EXPECT_DOUBLE_EQ(u[1], 0.026433771592597743);
    EXPECT_DOUBLE_EQ(u[2], 0.9708819781538285);
}

TEST(NoiseOverlay, DotsAreTheSameOnEveryRenderAndScaleWithTheCanvas) {
    const auto a = NoiseOverlay::dots(1360, 860);
    const auto b = NoiseOverlay::dots(1360, 860);
    const auto half = NoiseOverlay::dots(680, 430);
    ASSERT_EQ(a.size(), 600u);
    // Each of the 600 dots takes four numbers in a row, for x, y, diameter and opacity, hence
    // 2400. Dot 0 has 0.4315, 0.0264 and 0.9709 as its first three, so it lies at about (586.9,
    // 22.7) with a diameter of 1.277. A draw added or left out would shift all the dots after it.
    const std::vector<double> u = NoiseOverlay::uniforms(2400);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_DOUBLE_EQ(a[i].x, 1360 * u[4 * i]);
        EXPECT_DOUBLE_EQ(a[i].y, 860 * u[4 * i + 1]);
        EXPECT_DOUBLE_EQ(a[i].diameter, 0.5 + 0.8 * u[4 * i + 2]);
        EXPECT_DOUBLE_EQ(a[i].opacity, 0.04 + 0.1 * u[4 * i + 3]);
        // Half the canvas halves the position but leaves the diameter alone: the grain spreads
        // with the size and does not get coarser.
        EXPECT_DOUBLE_EQ(half[i].x * 2, a[i].x);
        EXPECT_EQ(half[i].diameter, a[i].diameter);
    }
}

TEST(NoiseOverlay, AZeroSizedCanvasPutsEveryDotOnTheEdge) {
    for (const auto& d : NoiseOverlay::dots(0, 300)) EXPECT_EQ(d.x, 0);
    for (const auto& d : NoiseOverlay::dots(300, 0)) EXPECT_EQ(d.y, 0);
}

TEST(NoiseOverlay, TheKeptGrainIsWhatTheDotsLeaveOnACanvas) {
    // A small canvas packs the dots so that many overlap and many cross its edges.
    for (const QSize size : {QSize(1360, 860), QSize(980, 640), QSize(2720, 1720), QSize(40, 30), QSize(3, 2)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            NoiseOverlay::paintGrain(p, size);
        }
        QImage kept(size, QImage::Format_Alpha8);
        // Pixels the list leaves out stay at 0, so one that is wrongly missing shows up as a
        // difference from the painted canvas.
        kept.fill(0);
        int previous = -1;
        for (const AuroraRenderer::GrainPixel& g : AuroraRenderer::grainOf(size)) {
            ASSERT_TRUE(QRect(QPoint(0, 0), size).contains(g.x, g.y));
            // The pixel's index in reading order. Strictly rising indexes prove both the order and
            // that no pixel comes twice, which would overwrite the first alpha here.
            const int at = g.y * size.width() + g.x;
            ASSERT_GT(at, previous) << "row by row, each pixel once";
            previous = at;
            kept.scanLine(g.y)[g.x] = uchar(g.alpha);
        }
        int worst = 0, covered = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // The wanted value is the alpha the painter left on a transparent canvas, with
                // overlapping dots already blended and those across the edge cut off.
                const int want = qAlpha(canvas.pixel(x, y));
                covered += want > 0;
                worst = std::max(worst, std::abs(int(kept.constScanLine(y)[x]) - want));
            }
        // Without this, an empty canvas and an empty list would agree and the comparison would
        // prove nothing.
        EXPECT_GT(covered, 0);
        EXPECT_LE(worst, 1);
    }
    EXPECT_TRUE(AuroraRenderer::grainOf(QSize(0, 10)).empty());
}

namespace {
// Gives the widget tests clock(), which they advance by hand, so that a frame falls due without
// waiting for real time.
class AuroraWidgetTest : public test::KitClockFixture {};
} // namespace

TEST_F(AuroraWidgetTest, RedrawsAtSixtyWhileActiveTenWhileInactiveAndNotWhileHidden) {
    QWidget window;
    window.resize(400, 300);
    // The window is the parent and deletes the backdrop, so no test deletes it.
    auto* aurora = new AuroraBackground(1.0, &window);
    aurora->resize(window.size());
    aurora->setAppActive(true);
    EXPECT_DOUBLE_EQ(aurora->frameInterval(), 1.0 / 60);
    window.show();
    // A sixtieth of a second is 16.67 ms, rounded up to whole milliseconds. An interval of 0, as
    // at the end, means that the ticker has nothing to run for.
    EXPECT_EQ(Ticker::shared().intervalMs(), 17);
    aurora->setAppActive(false);
    EXPECT_DOUBLE_EQ(aurora->frameInterval(), 0.1);
    EXPECT_EQ(Ticker::shared().intervalMs(), 100);
    aurora->setAppActive(true);
    EXPECT_EQ(Ticker::shared().intervalMs(), 17);
    window.setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(Ticker::shared().intervalMs(), 0);
}

// No frames while the backdrop does not show or holds still, and frames again at once after:
// reduce motion is followed as it changes, with nothing else to prompt the backdrop (the
// desktop's answer lands whenever its read ends).
TEST_F(AuroraWidgetTest, AsksForNoFramesWhileNotShowingAndResumesAfter) {
    QWidget window;
    window.resize(400, 300);
    auto* aurora = new AuroraBackground(1.0, &window);
    aurora->resize(window.size());
    aurora->setAppActive(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // One frame's tick, then the repaint it asked for.
    auto paintsOnNextTick = [&] {
        const std::uint64_t before = aurora->framesPainted();
        clock().advance(17ms);
        // Delivers the posted repaint here, so the count is read after it and not before.
        QCoreApplication::sendPostedEvents();
        return aurora->framesPainted() > before;
    };
    // Frames must be seen to come first, or the checks for their absence below would also pass for
    // a backdrop that never paints.
    EXPECT_TRUE(paintsOnNextTick());
    struct Case {
        const char* name;
        std::function<void()> leave, back;
    };
    // Each way of leaving is paired with its way back, so every case starts from a backdrop that
    // shows and moves. Reduce motion is set through a static call, not on this widget, so leaving
    // it on would reach beyond the case.
    const Case cases[] = {
        {"backdrop hidden", [&] { aurora->hide(); }, [&] { aurora->show(); }},
        {"window minimised", [&] { window.setWindowState(Qt::WindowMinimized); },
         [&] { window.setWindowState(Qt::WindowNoState); }},
        {"reduce motion turned on", [] { ReduceMotion::setEnabled(true); }, [] { ReduceMotion::setEnabled(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave();
        EXPECT_EQ(Ticker::shared().intervalMs(), 0); // no timer runs for it
        EXPECT_FALSE(paintsOnNextTick());
        c.back();
        EXPECT_EQ(Ticker::shared().intervalMs(), 17);
        EXPECT_TRUE(paintsOnNextTick());
    }
}

TEST_F(AuroraWidgetTest, IntensityScalesTheWholeBackdropIncludingItsBlackBase) {
    // Composited over white and over black, the backdrop differs by what shows through.
    auto over = [](QColor host, double intensity) {
        QImage img(240, 160, QImage::Format_ARGB32_Premultiplied);
        img.fill(host);
        QPainter p(&img);
        AuroraRenderer r;
        r.render(p, img.rect(), 3.0, intensity, false);
        p.end();
        return img;
    };
    struct Case {
        double intensity;
        int showsThrough; // of 255
    };
    // What shows through is 255 × (1 - intensity): at 0.7 that is 76.5, taken as 77. A black base
    // drawn at full strength would hide the host and give 0 at each intensity.
    for (const Case& c : {Case{0.0, 255}, Case{0.7, 77}, Case{1.0, 0}}) {
        const QImage white = over(Qt::white, c.intensity), black = over(Qt::black, c.intensity);
        for (QPoint pt : {QPoint(0, 0), QPoint(120, 80), QPoint(239, 159)})
            EXPECT_NEAR(qRed(white.pixel(pt)) - qRed(black.pixel(pt)), c.showsThrough, 3) << c.intensity;
    }
}

TEST_F(AuroraWidgetTest, StaticBackdropIsDrawnAtItsOwnOpacity) {
    QImage img(320, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // The target starts transparent, so the alpha left on it is the backdrop's own: 0.55 × 255 =
    // 140.25, checked as 140.
    AuroraRenderer().renderStatic(p, img.rect());
    p.end();
    // Drawn at 0.55 over nothing: every pixel is 55 % opaque.
    for (QPoint pt : {QPoint(0, 0), QPoint(160, 100), QPoint(319, 199)}) EXPECT_NEAR(qAlpha(img.pixel(pt)), 140, 2);
    StaticAuroraBackground widget;
    widget.resize(320, 200);
    EXPECT_FALSE(widget.grab().isNull());
}

// Discs, offsets and vignette are sized in points: at two pixels a point the static
// backdrop is the picture of one pixel a point with twice the pixels. ctest also runs this
// at QT_SCALE_FACTOR=2 (HiDpi.StaticBackdrop), where the widget paints at two pixels a point.
TEST_F(AuroraWidgetTest, StaticBackdropIsTheSamePictureAtEveryScale) {
    const QSize size(680, 430);
    AuroraRenderer renderer;
    const QImage base = renderer.staticPicture(size, 1.0);
    ASSERT_EQ(base.size(), size);
    const auto expectSame = [&](const QImage& picture, const char* what) {
        SCOPED_TRACE(what);
        // Smooth scaling averages the 2 × 2 pixels that make up one pixel of the base. A picture
        // already of the base's size is compared as it is.
        const QImage down = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int worst = 0;
        double total = 0;
        for (int y = 0; y < size.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(base.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(down.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                // The shifts pick alpha, red, green and blue out of the 32-bit pixel, so a
                // difference in opacity counts as much as one in colour.
                for (int shift : {24, 16, 8, 0}) {
                    const int d = std::abs(int((a[x] >> shift) & 0xFF) - int((b[x] >> shift) & 0xFF));
                    worst = std::max(worst, d);
                    total += d;
                }
            }
        }
        // Averaged pixels cannot match exactly where the picture changes quickly, so a single
        // channel may be 12 levels off. The mean over all 4 × 680 × 430 values must stay below
        // 1.5, which discs of the wrong size or place would exceed over wide areas.
        EXPECT_LE(worst, 12);
        EXPECT_LT(total / (4.0 * size.width() * size.height()), 1.5);
    };
    QImage twice = renderer.staticPicture(size, 2.0);
    ASSERT_EQ(twice.size(), size * 2);
    expectSame(twice, "drawn at two pixels a point");
    EXPECT_TRUE(twice.save(test::galleryPath(QStringLiteral("aurora-static-200.png"))));
    EXPECT_TRUE(base.save(test::galleryPath(QStringLiteral("aurora-static-100.png"))));

    // The widget at its screen's scale, on nothing (a grab would lay it on the window colour).
    StaticAuroraBackground widget;
    widget.resize(size);
    const qreal dpr = widget.devicePixelRatioF();
    // The image has the screen's pixels, 1360 × 860 at two pixels a point, and its ratio makes the
    // widget paint in points as it does on screen.
    QImage drawn((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    drawn.setDevicePixelRatio(dpr);
    // DrawChildren alone leaves out DrawWindowBackground, one of the default flags, so alpha can
    // be compared too.
    widget.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    // Back to plain pixels, like the base it is compared with.
    drawn.setDevicePixelRatio(1);
    expectSame(drawn, "the widget at its screen's scale");
}

// ---- the picture ----

namespace {

// Compares whole frames with stored pictures. Accent and time are fixed first, because both would
// change the pixels.
class AuroraFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reference frames were drawn in violet.
        static QTemporaryDir dir;
        // The static folder outlasts the single test, since PandelKit is handed a share of these
        // settings and may hold it after the test ends.
        auto settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("aurora.ini")), QSettings::IniFormat);
        PandelKit::configure(PrefsStore(QStringLiteral("tolvik"), settings), std::nullopt,
                             QStringLiteral("shippingbox.fill"), AccentTheme::violet);
    }

    // The stored pictures belong to this time, so another value needs new ones. Floats lie 64
    // apart at this size, so the time has to stay a double all the way to the phases.
    static constexpr double t = 800'000'004.0;

    // A file that cannot be read gives a null image, which the callers check before use. The
    // conversion gives it the format of the rendered images.
    static QImage reference(const char* name) {
        return QImage(QStringLiteral(TOLVIK_SOURCE_DIR "/tests/ui-kit/fixtures/") + QLatin1String(name))
            .convertToFormat(QImage::Format_RGB32);
    }

    // Every channel of every pixel within 1 of the reference, and on average far closer: a
    // blocky or shifted upscale differs by several levels across whole cells.
    static void expectClose(const QImage& image, const QImage& ref) {
        // The loops run over the reference's size, so a smaller image has to stop here before
        // pixels outside it are read.
        ASSERT_EQ(image.size(), ref.size());
        int worst = 0;
        double sum = 0;
        for (int y = 0; y < ref.height(); ++y) {
            for (int x = 0; x < ref.width(); ++x) {
                const QRgb a = image.pixel(x, y), b = ref.pixel(x, y);
                for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                    worst = std::max(worst, std::abs(d));
                    sum += std::abs(d);
                }
            }
        }
        EXPECT_LE(worst, 1);
        // With no channel more than 1 off, the mean is the share of channels that differ: fewer
        // than one in twenty may.
        EXPECT_LT(sum / (3.0 * ref.width() * ref.height()), 0.05);
    }
};

} // namespace

TEST_F(AuroraFrameTest, FrameMatchesTheReferencePicture) {
    // Opaque: written straight into the target; at 0.7: through an image laid over the host.
    struct Case {
        const char* reference;
        double intensity;
        QColor host;
    };
    // Magenta under the opaque frame would show up in any pixel left undrawn; white under the
    // other one must come through at 30 %.
    for (const Case& c : {Case{"aurora-frame-opaque.png", 1.0, Qt::magenta},
                          Case{"aurora-frame-0.7-over-white.png", 0.7, Qt::white}}) {
        SCOPED_TRACE(c.reference);
        const QImage ref = reference(c.reference);
        ASSERT_FALSE(ref.isNull());
        QImage img(ref.size(), QImage::Format_RGB32);
        img.fill(c.host);
        QPainter p(&img);
        AuroraRenderer().render(p, img.rect(), t, c.intensity, true);
        p.end();
        expectClose(img, ref);
    }
}

TEST_F(AuroraFrameTest, ARepaintOfPartsDrawsThePixelsOfTheWholeFrameThereAndNothingElse) {
    const QImage ref = reference("aurora-frame-opaque.png");
    ASSERT_FALSE(ref.isNull());
    QImage whole(ref.size(), QImage::Format_RGB32);
    AuroraRenderer renderer;
    {
        QPainter p(&whole);
        renderer.render(p, whole.rect(), t, 1.0, true);
    }
    // Parts that start and end inside the cells of the low-resolution picture, and at the
    // frame's edges; the same renderer draws them, as a widget's repaints do.
    const QRegion parts = QRegion(37, 13, 101, 29) + QRegion(150, 61, 7, 90) + QRegion(0, 180, 300, 8);
    QImage img(ref.size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    {
        QPainter p(&img);
        p.setClipRegion(parts);
        // The whole frame's rectangle is passed and the clip alone selects the parts. Passing a
        // part as the rectangle would lay the picture out anew for that size.
        renderer.render(p, img.rect(), t, 1.0, true);
    }
    // Equality is exact: inside the parts a pixel must be that of the whole frame, outside them
    // still the magenta fill. Even one level of difference would let a partial repaint leave a
    // seam beside older pixels.
    int wrong = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            wrong += img.pixel(x, y) != (parts.contains(QPoint(x, y)) ? whole.pixel(x, y) : QColor(Qt::magenta).rgb());
    EXPECT_EQ(wrong, 0);
}
