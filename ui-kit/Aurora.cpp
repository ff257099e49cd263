#include "ui-kit/Aurora.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/Ticker.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace tolvik {

namespace {

constexpr std::uint64_t kSplitMixIncrement = 0x9E3779B97F4A7C15ULL;

struct SplitMix64 {
    std::uint64_t state = kSplitMixIncrement; // the standard increment itself
    std::uint64_t next() {
        state += kSplitMixIncrement;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }
};

constexpr double kStaticTime = 3.0;

} // namespace

// ---- maths ----

const std::array<AuroraDisc, 5>& AuroraMath::discs() {
    static constexpr std::array<AuroraDisc, 5> d = {{
        {0, 11, 0.0, 80, -200, -150, 600},
        {1, 14, 1.3, 70, 220, -60, 540},
        {2, 9, 2.7, 90, 100, 220, 460},
        {3, 17, 4.1, 60, -160, 200, 520},
        {4, 21, 5.6, 50, 280, 260, 380},
    }};
    return d;
}

double AuroraMath::phase(double t, const AuroraDisc& disc) { return std::fmod(t / disc.period + disc.phase, 1.0); }

AuroraDiscState AuroraMath::state(double t, const AuroraDisc& disc) {
    const double a = 2.0 * std::numbers::pi * phase(t, disc);
    return {disc.x + disc.amplitude * std::cos(a), disc.y + disc.amplitude * std::sin(1.3 * a),
            1.0 + 0.15 * std::sin(2.0 * a), 0.42 + 0.1 * std::sin(1.7 * a)};
}

double AuroraMath::vignetteOpacity(double t) { return 0.55 + 0.06 * std::sin(t / 6.0); }

// ---- grain ----

NoiseOverlay::NoiseOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents); // clicks pass through
    setAttribute(Qt::WA_TranslucentBackground);
}

std::vector<double> NoiseOverlay::uniforms(int n) {
    SplitMix64 g;
    std::vector<double> out;
    out.reserve(std::size_t(std::max(0, n)));
    for (int i = 0; i < n; ++i) out.push_back(g.uniform());
    return out;
}

std::vector<NoiseOverlay::Dot> NoiseOverlay::dots(double w, double h) {
    SplitMix64 g;
    std::vector<Dot> out;
    out.reserve(600);
    for (int i = 0; i < 600; ++i) {
        const double x = w * g.uniform();
        const double y = h * g.uniform();
        const double d = 0.5 + 0.8 * g.uniform();
        const double o = 0.04 + 0.1 * g.uniform();
        out.push_back({x, y, d, o});
    }
    return out;
}

void NoiseOverlay::paintGrain(QPainter& painter, QSizeF size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal base = painter.opacity();
    for (const Dot& d : dots(size.width(), size.height())) {
        painter.setOpacity(base * d.opacity);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(d.x, d.y, d.diameter, d.diameter));
    }
    painter.restore();
}

void NoiseOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintGrain(p, size());
}

// ---- renderer ----

const QImage& AuroraRenderer::sprite(int index, const QColor& color) {
    QImage& s = m_sprites[std::size_t(index)];
    if (!s.isNull() && m_spriteColors[std::size_t(index)] == color.rgba()) return s;
    // The disc at the composition scale, blurred once; drawn scaled per frame.
    const AuroraDisc& disc = AuroraMath::discs()[std::size_t(index)];
    const double d = disc.diameter / downscale;
    const double blur = AuroraMath::blurRadius / downscale;
    const double m = KitPaint::reach(blur);
    const int side = int(std::ceil(d + 2 * m));
    s = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    s.fill(Qt::transparent);
    {
        QPainter p(&s);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(side / 2.0, side / 2.0), d / 2, d / 2);
    }
    KitPaint::blur(s, blur);
    m_spriteColors[std::size_t(index)] = color.rgba();
    return s;
}

void AuroraRenderer::compose(const QSize& size, const Frame& frame, const QList<QColor>& palette) {
    const QSize low((size.width() + downscale - 1) / downscale, (size.height() + downscale - 1) / downscale);
    if (m_low.size() != low) m_low = QImage(low, QImage::Format_ARGB32_Premultiplied);
    m_low.fill(Qt::black);
    QPainter p(&m_low);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre(size.width() / 2.0 / downscale, size.height() / 2.0 / downscale);
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    for (std::size_t k = 0; k < 5; ++k) {
        const AuroraDisc& disc = AuroraMath::discs()[k];
        const AuroraDiscState& st = frame.discs[k];
        const QImage& img = sprite(int(k), palette.at(disc.paletteIndex));
        // The sprite holds the blurred disc; scaling it scales the disc (and its blur,
        // which at ±15 % is not told apart).
        const double side = img.width() * st.scale;
        const QPointF c = centre + QPointF(st.offsetX / downscale, st.offsetY / downscale);
        p.setOpacity(std::clamp(st.opacity, 0.0, 1.0));
        p.drawImage(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), img);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(1.0);
    QRadialGradient vignette(centre, 900.0 / downscale);
    vignette.setColorAt(frame.vignetteInner / 900.0, QColor(0, 0, 0, 0));
    vignette.setColorAt(1.0, QColor::fromRgbF(0, 0, 0, float(frame.vignetteOpacity)));
    p.fillRect(m_low.rect(), vignette);
}

void AuroraRenderer::render(QPainter& painter, const QRect& target, double t, double intensity, bool grain) {
    if (target.isEmpty() || intensity <= 0) return;
    Frame frame{};
    // Each disc reads the palette for itself, so a theme change shows on the next frame.
    QList<QColor> palette;
    for (std::size_t k = 0; k < 5; ++k) {
        frame.discs[k] = AuroraMath::state(t, AuroraMath::discs()[k]);
        palette.append(Brand::palette().at(qsizetype(k)));
    }
    frame.vignetteInner = 220;
    frame.vignetteOpacity = AuroraMath::vignetteOpacity(t);
    compose(target.size(), frame, palette);
    painter.save();
    painter.setOpacity(painter.opacity() * std::clamp(intensity, 0.0, 1.0));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(target), m_low, QRectF(0, 0, target.width() / double(downscale),
                                                    target.height() / double(downscale)));
    if (grain) {
        painter.translate(target.topLeft());
        painter.setCompositionMode(QPainter::CompositionMode_SoftLight);
        painter.setOpacity(painter.opacity() * 0.18);
        NoiseOverlay::paintGrain(painter, target.size());
    }
    painter.restore();
}

void AuroraRenderer::renderStatic(QPainter& painter, const QRect& target) {
    if (target.isEmpty()) return;
    Frame frame{};
    for (std::size_t k = 0; k < 5; ++k) frame.discs[k] = AuroraMath::state(kStaticTime, AuroraMath::discs()[k]);
    frame.vignetteInner = 200;
    frame.vignetteOpacity = 0.62;
    compose(target.size(), frame, Brand::palette());
    painter.save();
    painter.setOpacity(painter.opacity() * 0.55);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(target), m_low, QRectF(0, 0, target.width() / double(downscale),
                                                    target.height() / double(downscale)));
    painter.restore();
}

// ---- widgets ----

AuroraBackground::AuroraBackground(double intensity, QWidget* parent)
    : QWidget(parent), m_intensity(intensity),
      m_active(!qGuiApp || QGuiApplication::applicationState() == Qt::ApplicationActive) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent, intensity >= 1.0);
    m_sub = new TickerSubscription(this, frameInterval(), [this](double) { update(); });
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState s) { setAppActive(s == Qt::ApplicationActive); });
    }
}

void AuroraBackground::setIntensity(double intensity) {
    m_intensity = intensity;
    setAttribute(Qt::WA_OpaquePaintEvent, intensity >= 1.0);
    update();
}

void AuroraBackground::setAppActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    m_sub->setMinInterval(frameInterval());
}

double AuroraBackground::frameInterval() const { return m_active ? 1.0 / 60.0 : 0.1; }

void AuroraBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    m_renderer.render(p, rect(), KitClock::current().referenceSeconds(), m_intensity, true);
    ++m_frames;
}

StaticAuroraBackground::StaticAuroraBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StaticAuroraBackground::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const QList<QColor> palette = Brand::palette();
    const QSize px = (QSizeF(size()) * dpr).toSize();
    if (m_cache.size() != px || m_cachePalette != palette) {
        QImage img(px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter ip(&img);
            m_renderer.renderStatic(ip, img.rect());
        }
        m_cache = QPixmap::fromImage(img);
        m_cache.setDevicePixelRatio(dpr);
        m_cachePalette = palette;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_cache);
}

} // namespace tolvik
