// Aurora: the full-window backdrops. AuroraBackground animates five heavily blurred
// colour discs of the brand palette over black, under a fixed film grain (NoiseOverlay)
// and a darkening vignette; StaticAuroraBackground is the same picture frozen at t = 3 s,
// without grain, drawn at 0.55 opacity and rasterised once.
//
// The maths is pure (AuroraMath, NoiseOverlay::dots) and tested by tables. The picture is
// composed at an eighth of the widget's resolution from pre-blurred disc sprites and
// scaled up bilinearly by our own loop, straight into the widget's backing store when it
// is drawn opaque (a blur of 110 points per frame would cost a core); the grain, the same
// pixels on every frame, is kept per size and soft-lit onto the full-resolution picture. The animated backdrop redraws through the shared Ticker at up to 60
// frames a second while the application is active and 10 otherwise, and not at all while
// its window is hidden or minimised. Colours are read from Brand on every frame. With
// reduce motion on it holds still: it shows the static picture (StaticAuroraBackground)
// and redraws nothing by itself; it follows each change of the setting as it is made
// (ReduceMotion::changed), and reads it again when the application's state changes and
// when the backdrop is shown.
//
//   auto* backdrop = new AuroraBackground(1.0, rootWidget);   // lowest child, fills the root
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

namespace tolvik {

class TickerSubscription;

struct AuroraDisc {
    int paletteIndex;
    double period;    // seconds
    double phase;     // cycles
    double amplitude; // points
    double x, y;      // rest offset from the centre, y downwards
    double diameter;
};

struct AuroraDiscState {
    double offsetX, offsetY; // from the backdrop's centre
    double scale;
    double opacity;
};

class AuroraMath {
public:
    AuroraMath() = delete;
    [[nodiscard]] static const std::array<AuroraDisc, 5>& discs();
    // p: the fractional part of t / P + φ, keeping the sign of that sum.
    [[nodiscard]] static double phase(double t, const AuroraDisc& disc);
    [[nodiscard]] static AuroraDiscState state(double t, const AuroraDisc& disc);
    // The vignette's outer opacity at t: 0.55 + 0.06·sin(t / 6).
    [[nodiscard]] static double vignetteOpacity(double t);
    // The blur radius of the discs, in points.
    static constexpr double blurRadius = 110.0;
};

class NoiseOverlay : public QWidget {
    Q_OBJECT
public:
    struct Dot {
        double x, y, diameter, opacity;
    };
    explicit NoiseOverlay(QWidget* parent = nullptr);

    // The 600 grain dots over a w × h canvas, from a SplitMix64 generator started afresh:
    // identical for the same size on every call, launch and machine.
    [[nodiscard]] static std::vector<Dot> dots(double w, double h);
    // The uniform doubles in [0, 1) the generator gives, n at a time from its start.
    [[nodiscard]] static std::vector<double> uniforms(int n);
    // Draws the grain over `size` (white dots at their own opacities).
    static void paintGrain(QPainter& painter, QSizeF size);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Draws the aurora picture; holds the blurred disc sprites for one scale.
class AuroraRenderer {
public:
    // `t`: seconds since the reference date. Draws black, the discs, the vignette and
    // (when `grain`) the film grain into `target`, the whole at `intensity` opacity.
    void render(QPainter& painter, const QRect& target, double t, double intensity, bool grain);
    // The static picture: discs at t = 3, the static vignette, no grain, opacity 0.55.
    // `target` is in points: discs, offsets and vignette are sized in points.
    void renderStatic(QPainter& painter, const QRect& target);
    // The static picture of a surface `size` points large, in an image of its device pixels
    // at `dpr` pixels a point (the image's own ratio stays 1): the same picture at every scale.
    [[nodiscard]] QImage staticPicture(const QSize& size, qreal dpr);

    // Composition resolution: one pixel per this many points (the discs' blur spans some
    // seven of them, so bilinear scaling up loses nothing that can be seen).
    static constexpr int downscale = 8;

    struct GrainPixel {
        int x, y, alpha;
        friend bool operator==(const GrainPixel&, const GrainPixel&) = default;
    };
    // The pixels NoiseOverlay::paintGrain covers on a transparent canvas of `size`, row by
    // row, each with the alpha it leaves there.
    [[nodiscard]] static std::vector<GrainPixel> grainOf(const QSize& size);

private:
    struct Frame {
        std::array<AuroraDiscState, 5> discs;
        double vignetteInner, vignetteOpacity;
    };
    // What the upscale reuses from frame to frame.
    struct UpscaleScratch {
        std::vector<std::uint32_t> wide;      // the source rows widened to the target's width
        std::vector<int> x0, x1;              // each target column's two source columns
        std::vector<std::uint16_t> wx;        // and the weight of the second, once per channel
        std::vector<std::uint8_t*> outs;      // one band's target rows
        std::vector<int> weights;             // and their weights
    };
    static void upscale(const QImage& low, int factor, uchar* bits, qsizetype stride, QPoint origin,
                        const QRect& area, UpscaleScratch& scratch);
    void compose(const QSize& size, const Frame& frame, const QList<QColor>& palette);
    const QImage& sprite(int disc, const QColor& color);
    const std::vector<GrainPixel>& grainPixels(const QSize& size);
    void applyGrain(uchar* bits, qsizetype stride, QPoint origin, const QRect& area, const QSize& size);
    bool writeDirect(QPainter& painter, const QRect& target, bool grain);

    QImage m_low;
    QImage m_full;
    UpscaleScratch m_scratch;
    std::vector<GrainPixel> m_grain;
    QSize m_grainSize;
    std::array<QImage, 5> m_sprites;
    std::array<QRgb, 5> m_spriteColors{};
};

// Fills `rect` with `picture`, an aurora drawn at `dpr` pixels a point into an image of
// rect's size, inside continuous corners of `radius`: a backdrop that follows a rounded
// sheet's outline. The picture is laid through a brush, so the corners stay smooth.
void fillRoundedAurora(QPainter& painter, const QRectF& rect, qreal radius, const QImage& picture, qreal dpr = 1.0);

class AuroraBackground : public QWidget {
    Q_OBJECT
public:
    explicit AuroraBackground(double intensity = 1.0, QWidget* parent = nullptr);

    [[nodiscard]] double intensity() const { return m_intensity; }
    void setIntensity(double intensity);
    // Whether the application is active: 60 frames a second, else 10.
    [[nodiscard]] bool isAppActive() const { return m_active; }
    void setAppActive(bool active);
    [[nodiscard]] double frameInterval() const;
    // Animated frames painted so far (none while it holds still).
    [[nodiscard]] std::uint64_t framesPainted() const { return m_frames; }
    // Whether it shows the static picture (reduce motion on).
    [[nodiscard]] bool isStill() const { return m_still != nullptr; }
    // Reads the reduce-motion setting again: holds still or moves on.
    void refreshMotion();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    double m_intensity;
    bool m_active;
    std::uint64_t m_frames = 0;
    TickerSubscription* m_sub;
    QWidget* m_still = nullptr; // child: the static picture while reduce motion is on
    AuroraRenderer m_renderer;
};

class StaticAuroraBackground : public QWidget {
    Q_OBJECT
public:
    explicit StaticAuroraBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap m_cache;
    QList<QColor> m_cachePalette;
    AuroraRenderer m_renderer;
};

} // namespace tolvik
