#include "ui-kit/Aurora.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Ticker.h"

#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <tuple>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TOLVIK_AURORA_AVX2 1
#endif
#include <vector>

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

// a·(256−w) + b·w over 256, two channels at a time; opaque result.
inline std::uint32_t lerpPixel(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t iw = 256 - w;
    const std::uint32_t rb = (((a & 0xFF00FFu) * iw + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const std::uint32_t g = (((a & 0x00FF00u) * iw + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
}

// out = (a·(256 − w) + b·w) / 256, byte by byte; 16 bytes a step where SSE2 is there.
void blendRows(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int bytes, int w) {
    if (w == 0) {
        std::memcpy(out, a, std::size_t(bytes));
        return;
    }
    int j = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i wb = _mm_set1_epi16(short(w));
    const __m128i wa = _mm_set1_epi16(short(256 - w));
    for (; j + 16 <= bytes; j += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb)), 8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; j < bytes; ++j) out[j] = std::uint8_t((a[j] * (256 - w) + b[j] * w) >> 8);
}

#ifdef TOLVIK_AURORA_AVX2
bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// The widened row eight pixels a step: the two source pixels of each target pixel are
// gathered and mixed per channel as a·256 + (b − a)·w, the same integers as lerpPixel
// gives (the sum stays within 0..65280, so 16-bit lanes hold it). `wx` holds each
// column's weight four times, once per channel.
__attribute__((target("avx2"))) void widenRowAvx2(const std::uint32_t* src, const int* x0, const int* x1,
                                                  const std::uint16_t* wx, std::uint32_t* out, int w) {
    const auto* base = reinterpret_cast<const int*>(src);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    int i = 0;
    for (; i + 8 <= w; i += 8) {
        const __m256i a = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x0 + i)), 4);
        const __m256i b = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x1 + i)), 4);
        // Unpacking works inside each 128-bit lane: the low halves hold pixels 0, 1 | 4, 5,
        // the high halves 2, 3 | 6, 7; the weights are laid out the same way.
        const __m256i w03 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wx + 4 * i));
        const __m256i w47 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wx + 4 * i + 16));
        const __m256i wlo = _mm256_permute2x128_si256(w03, w47, 0x20);
        const __m256i whi = _mm256_permute2x128_si256(w03, w47, 0x31);
        const __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
        const __m256i dlo = _mm256_sub_epi16(_mm256_unpacklo_epi8(b, zero), alo);
        const __m256i dhi = _mm256_sub_epi16(_mm256_unpackhi_epi8(b, zero), ahi);
        const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(alo, 8), _mm256_mullo_epi16(dlo, wlo)), 8);
        const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(ahi, 8), _mm256_mullo_epi16(dhi, whi)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque));
    }
    for (; i < w; ++i) out[i] = lerpPixel(src[x0[i]], src[x1[i]], wx[4 * i]);
}

// The target rows that lie between one pair of widened rows, 32 bytes of every row a
// step: the pair is loaded and its difference taken once for all of them.
__attribute__((target("avx2"))) void blendBandAvx2(const std::uint8_t* a, const std::uint8_t* b,
                                                   std::uint8_t* const* outs, const int* weights, int rows,
                                                   int bytes) {
    const __m256i zero = _mm256_setzero_si256();
    int j = 0;
    for (; j + 32 <= bytes; j += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
        const __m256i alo = _mm256_unpacklo_epi8(va, zero), ahi = _mm256_unpackhi_epi8(va, zero);
        const __m256i dlo = _mm256_sub_epi16(_mm256_unpacklo_epi8(vb, zero), alo);
        const __m256i dhi = _mm256_sub_epi16(_mm256_unpackhi_epi8(vb, zero), ahi);
        const __m256i slo = _mm256_slli_epi16(alo, 8), shi = _mm256_slli_epi16(ahi, 8);
        for (int k = 0; k < rows; ++k) {
            const __m256i w = _mm256_set1_epi16(short(weights[k]));
            const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(slo, _mm256_mullo_epi16(dlo, w)), 8);
            const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(shi, _mm256_mullo_epi16(dhi, w)), 8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[k] + j), _mm256_packus_epi16(lo, hi));
        }
    }
    for (; j < bytes; ++j)
        for (int k = 0; k < rows; ++k) outs[k][j] = std::uint8_t((a[j] * (256 - weights[k]) + b[j] * weights[k]) >> 8);
}
#endif

// Where a target pixel samples the source along one axis: its source pixel `i0` and the
// weight of the next one, in 1/256 (0 beyond the edges, which repeat the edge pixel).
// Source position of target pixel x, in 1/256 of a source pixel: (x + ½)/f − ½.
inline void samplePoint(int x, int factor, int limit, int& i0, std::uint32_t& weight) {
    const int p = ((2 * x + 1) * 128) / factor - 128;
    i0 = p >> 8;
    weight = std::uint32_t(p & 255);
    if (i0 < 0) {
        i0 = 0;
        weight = 0;
    }
    if (i0 >= limit - 1) {
        i0 = limit - 1;
        weight = 0;
    }
}

} // namespace

// Bilinear scaling of `low` (one pixel per `factor` points, centres aligned) into the
// pixels of `area` (target coordinates) of a 32-bit opaque destination whose pixel (0, 0)
// is the target's point `origin`. Rows are first widened once per source row; then the
// target rows between each pair of widened rows are blended from that pair, byte by byte.
// With AVX2 both steps take 8 pixels a step; the results are the same integers either way.
void AuroraRenderer::upscale(const QImage& low, int factor, uchar* bits, qsizetype stride, QPoint origin,
                             const QRect& area, UpscaleScratch& s) {
    const int lw = low.width(), lh = low.height();
    const int w = area.width();
    int firstRow, lastRow;
    std::uint32_t unused;
    samplePoint(area.top(), factor, lh, firstRow, unused);
    samplePoint(area.bottom(), factor, lh, lastRow, unused);
    lastRow = std::min(lastRow + 1, lh - 1);
    const int rows = lastRow - firstRow + 1;
    s.wide.resize(std::size_t(rows) * std::size_t(w));
    // The columns' source pixels and weights, the same for every row.
    s.x0.resize(std::size_t(w));
    s.x1.resize(std::size_t(w));
    s.wx.resize(std::size_t(w) * 4);
    for (int i = 0; i < w; ++i) {
        int x0;
        std::uint32_t wx;
        samplePoint(area.left() + i, factor, lw, x0, wx);
        s.x0[std::size_t(i)] = x0;
        s.x1[std::size_t(i)] = std::min(x0 + 1, lw - 1);
        std::fill_n(s.wx.begin() + 4 * i, 4, std::uint16_t(wx));
    }
#ifdef TOLVIK_AURORA_AVX2
    const bool avx2 = hasAvx2();
#else
    constexpr bool avx2 = false;
#endif
    for (int r = 0; r < rows; ++r) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(low.constScanLine(firstRow + r));
        std::uint32_t* wide = s.wide.data() + std::size_t(r) * std::size_t(w);
#ifdef TOLVIK_AURORA_AVX2
        if (avx2) {
            widenRowAvx2(src, s.x0.data(), s.x1.data(), s.wx.data(), wide, w);
            continue;
        }
#endif
        for (int i = 0; i < w; ++i)
            wide[i] = lerpPixel(src[s.x0[std::size_t(i)]], src[s.x1[std::size_t(i)]], s.wx[4 * std::size_t(i)]);
    }
    int y = area.top();
    while (y <= area.bottom()) {
        // The band of target rows that sample the same pair of source rows.
        int y0, row;
        std::uint32_t wy;
        samplePoint(y, factor, lh, y0, wy);
        s.outs.clear();
        s.weights.clear();
        do {
            s.outs.push_back(bits + qsizetype(y - origin.y()) * stride + qsizetype(area.left() - origin.x()) * 4);
            s.weights.push_back(int(wy));
            ++y;
            if (y <= area.bottom()) samplePoint(y, factor, lh, row, wy);
        } while (y <= area.bottom() && row == y0);
        const auto* a = reinterpret_cast<const std::uint8_t*>(s.wide.data() + std::size_t(y0 - firstRow) * std::size_t(w));
        const auto* b = reinterpret_cast<const std::uint8_t*>(
            s.wide.data() + std::size_t(std::min(y0 + 1, lh - 1) - firstRow) * std::size_t(w));
        if (avx2) {
#ifdef TOLVIK_AURORA_AVX2
            blendBandAvx2(a, b, s.outs.data(), s.weights.data(), int(s.outs.size()), w * 4);
#endif
        } else {
            for (std::size_t k = 0; k < s.outs.size(); ++k) blendRows(a, b, s.outs[k], w * 4, s.weights[k]);
        }
    }
}

namespace {

// The soft-light brightening of a channel by white: D(c) − c, as the W3C blend defines D.
const std::array<int, 256>& softLightLift() {
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            const double d = c <= 0.25 ? ((16 * c - 12) * c + 4) * c : std::sqrt(c);
            t[std::size_t(i)] = int(std::lround((d - c) * 255.0 * 256.0));
        }
        return t;
    }();
    return table;
}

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

void fillRoundedAurora(QPainter& painter, const QRectF& rect, qreal radius, const QImage& picture, qreal dpr) {
    QBrush brush(picture);
    brush.setTransform(QTransform::fromTranslate(rect.x(), rect.y()).scale(1 / dpr, 1 / dpr));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(KitPaint::continuousRect(rect, radius), brush);
    painter.restore();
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

std::vector<AuroraRenderer::GrainPixel> AuroraRenderer::grainOf(const QSize& size) {
    if (size.isEmpty()) return {};
    // Each dot is drawn alone into a cell of a small atlas at its own fraction of a pixel,
    // and its pixels are moved to where the dot lies. A whole-canvas layer would cost a
    // canvas-sized image, filled and scanned, on the first frame of every window size.
    const std::vector<NoiseOverlay::Dot> dots = NoiseOverlay::dots(size.width(), size.height());
    constexpr int cell = 8;    // a dot spans at most 1.3 pixels, plus its fraction
    constexpr int margin = 2;  // from the cell's corner to the dot's whole pixel
    constexpr int columns = 32;
    const int rows = (int(dots.size()) + columns - 1) / columns;
    QImage atlas(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    atlas.fill(Qt::transparent);
    {
        QPainter p(&atlas);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (std::size_t i = 0; i < dots.size(); ++i) {
            const NoiseOverlay::Dot& d = dots[i];
            const QPointF corner(double(int(i) % columns * cell + margin), double(int(i) / columns * cell + margin));
            p.setOpacity(d.opacity);
            p.drawEllipse(QRectF(corner.x() + (d.x - std::floor(d.x)), corner.y() + (d.y - std::floor(d.y)),
                                 d.diameter, d.diameter));
        }
    }
    struct Hit {
        GrainPixel pixel;
        std::size_t dot; // dots drawn later lie over earlier ones
    };
    std::vector<Hit> hits;
    hits.reserve(dots.size() * 4);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const int cx = int(i) % columns * cell, cy = int(i) / columns * cell;
        const int left = int(std::floor(dots[i].x)) - margin, top = int(std::floor(dots[i].y)) - margin;
        for (int y = 0; y < cell; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(atlas.constScanLine(cy + y)) + cx;
            for (int x = 0; x < cell; ++x) {
                const int a = qAlpha(line[x]);
                const QPoint at(left + x, top + y);
                if (a && at.x() >= 0 && at.y() >= 0 && at.x() < size.width() && at.y() < size.height())
                    hits.push_back({{at.x(), at.y(), a}, i});
            }
        }
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& l, const Hit& r) {
        return std::tie(l.pixel.y, l.pixel.x, l.dot) < std::tie(r.pixel.y, r.pixel.x, r.dot);
    });
    // Where dots overlap, the later is laid over the earlier as the raster engine does:
    // a + (under · (255 − a)) / 255, with its rounding.
    const auto byteMul = [](int x, int a) {
        const int t = x * a;
        return (t + (t >> 8) + 0x80) >> 8;
    };
    std::vector<GrainPixel> out;
    out.reserve(hits.size());
    for (const Hit& h : hits) {
        if (!out.empty() && out.back().x == h.pixel.x && out.back().y == h.pixel.y)
            out.back().alpha = h.pixel.alpha + byteMul(out.back().alpha, 255 - h.pixel.alpha);
        else
            out.push_back(h.pixel);
    }
    return out;
}

const std::vector<AuroraRenderer::GrainPixel>& AuroraRenderer::grainPixels(const QSize& size) {
    if (size == m_grainSize) return m_grain;
    m_grain = grainOf(size); // identical on every frame, so kept per size
    m_grainSize = size;
    return m_grain;
}

void AuroraRenderer::applyGrain(uchar* bits, qsizetype stride, QPoint origin, const QRect& area, const QSize& size) {
    // Soft light of white at the dot's opacity × 0.18: c + a·0.18·(D(c) − c).
    const auto& lift = softLightLift();
    constexpr std::int64_t strength = 46; // 0.18 × 256
    for (const GrainPixel& g : grainPixels(size)) {
        if (!area.contains(g.x, g.y)) continue;
        auto* px = reinterpret_cast<std::uint32_t*>(bits + qsizetype(g.y - origin.y()) * stride) + (g.x - origin.x());
        std::uint32_t v = *px;
        std::uint32_t out = 0xFF000000u;
        for (int shift : {16, 8, 0}) {
            const int c = int((v >> shift) & 0xFF);
            const std::int64_t d = std::int64_t(lift[std::size_t(c)]) * g.alpha * strength / (256LL * 255 * 256);
            out |= std::uint32_t(std::clamp<std::int64_t>(c + d, 0, 255)) << shift;
        }
        *px = out;
    }
}

bool AuroraRenderer::writeDirect(QPainter& painter, const QRect& target, bool grain) {
    // Straight into the raster image the painter draws on (a widget's backing store),
    // inside the region being repainted: no intermediate full-size image, no blit.
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format f = image->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return false;
    if (image->devicePixelRatio() != 1.0) return false;
    const QTransform dt = painter.deviceTransform();
    if (dt.type() > QTransform::TxTranslate) return false;
    const QPoint offset(int(dt.dx()), int(dt.dy()));
    if (offset.x() != dt.dx() || offset.y() != dt.dy()) return false;
    QRegion region(target.translated(offset));
    if (!engine->systemClip().isEmpty()) region &= engine->systemClip();
    if (painter.hasClipping()) region &= painter.clipRegion().translated(offset);
    region &= image->rect();
    const QPoint origin = -(target.topLeft() + offset); // target coordinates of device pixel (0, 0)
    uchar* bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    for (const QRect& r : region) {
        const QRect area = r.translated(origin);
        upscale(m_low, downscale, bits, stride, origin, area, m_scratch);
        if (grain) applyGrain(bits, stride, origin, area, target.size());
    }
    return true;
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
    const double opacity = painter.opacity() * std::clamp(intensity, 0.0, 1.0);
    if (opacity >= 1.0 && writeDirect(painter, target, grain)) return;
    if (m_full.size() != target.size()) m_full = QImage(target.size(), QImage::Format_RGB32);
    const QRect whole(QPoint(0, 0), target.size());
    upscale(m_low, downscale, m_full.bits(), m_full.bytesPerLine(), QPoint(0, 0), whole, m_scratch);
    if (grain) applyGrain(m_full.bits(), m_full.bytesPerLine(), QPoint(0, 0), whole, target.size());
    painter.save();
    painter.setOpacity(opacity);
    painter.drawImage(target.topLeft(), m_full);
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

QImage AuroraRenderer::staticPicture(const QSize& size, qreal dpr) {
    QImage picture((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return picture;
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.scale(dpr, dpr);
    renderStatic(p, QRect(QPoint(0, 0), size));
    return picture;
}

// ---- widgets ----

AuroraBackground::AuroraBackground(double intensity, QWidget* parent)
    : QWidget(parent), m_intensity(intensity),
      m_active(!qGuiApp || QGuiApplication::applicationState() == Qt::ApplicationActive) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent, intensity >= 1.0);
    // Reduce motion turned on stops the frames through its change signal (below).
    m_sub = new TickerSubscription(this, frameInterval(), [this](double) { update(); });
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            setAppActive(s == Qt::ApplicationActive);
            refreshMotion();
        });
    }
    // The desktop's setting may land at any time (its read finishes after the app's start
    // and after each activation): hold still or move on at once, either way.
    connect(&ReduceMotion::notifier(), &ReduceMotion::changed, this, &AuroraBackground::refreshMotion);
    refreshMotion();
}

void AuroraBackground::refreshMotion() {
    const bool still = ReduceMotion::enabled();
    m_sub->setEnabled(!still);
    if (still == isStill()) return;
    if (still) {
        m_still = new StaticAuroraBackground(this);
        m_still->setGeometry(rect());
        m_still->show();
    } else {
        delete m_still;
        m_still = nullptr;
    }
    update();
}

void AuroraBackground::resizeEvent(QResizeEvent*) {
    if (m_still) m_still->setGeometry(rect());
}

void AuroraBackground::showEvent(QShowEvent*) { refreshMotion(); }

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
    if (m_still) {
        // The static picture (a child) lies over the window's own colour, as behind the workspace.
        if (testAttribute(Qt::WA_OpaquePaintEvent)) p.fillRect(rect(), palette().window());
        return;
    }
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
        m_cache = QPixmap::fromImage(m_renderer.staticPicture(size(), dpr));
        m_cache.setDevicePixelRatio(dpr);
        m_cachePalette = palette;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_cache);
}

} // namespace tolvik
