/*
 * Paints the icon with its bow tie and glasses, and moves them by clock and springs. A new count
 * in setBoops stamps m_playStart and enables the ticker; each tick repaints, and paintEvent turns
 * the time since the stamp into a twirl and a hop until both have run out. An outfit change
 * instead sends two springs to 0 or 1, which are each piece's presence. The static paint takes all
 * these values as arguments and reads no widget, so it can draw a mascot at any pose.
 */
#include "app/landing/TolvikMascot.h"


#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/LogoMark.h"
#include "ui-kit/Motion.h"
#include "ui-kit/SpringAnimator.h"
#include "ui-kit/Ticker.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <mutex>

// Stands outside the namespace because Q_INIT_RESOURCE can't be used inside one.
static void initLandingResources() { Q_INIT_RESOURCE(landing); }

namespace tolvik {

namespace {
const QColor kGlow = QColor::fromRgbF(0.45f, 0.75f, 0.2f, 0.35f);
}

// Checked before the cast, so -1 or 3 never becomes an Outfit. The bounds must follow the enum
// when an outfit is added.
std::optional<TolvikMascot::Outfit> TolvikMascot::outfitFromRaw(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return Outfit(raw);
}

// The initialiser runs on the first call only, and a failure is kept too: later calls don't look
// for the icon again.
const std::optional<QImage>& TolvikMascot::appIcon() {
    static const std::optional<QImage> icon = [] () -> std::optional<QImage> {
        initLandingResources();
        QImage png = KitPaint::readPng(QStringLiteral(":/AppIcon.png"));
        if (!png.isNull()) return png;
        QSvgRenderer svg(QStringLiteral(":/AppIcon.svg"));
        if (!svg.isValid()) return std::nullopt;
        QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, which would show wherever the drawing is
        // transparent.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
        return image;
    }();
    return icon;
}

TolvikMascot::TolvikMascot(qreal size, Outfit outfit, QWidget* parent)
    : QWidget(parent), m_size(size), m_outfit(outfit) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The springs start at the outfit's own values, so a new mascot appears dressed without an
    // animation.
    m_bowTie = new SpringAnimator(this, outfit != Outfit::casual ? 1.0 : 0.0, [this] { update(); });
    m_glasses = new SpringAnimator(this, outfit == Outfit::legendary ? 1.0 : 0.0, [this] { update(); });
    m_tick = new TickerSubscription(this, 1.0 / 60, [this](double) {
        update();
        // Tested after the repaint is asked for, so one last frame past the end draws the mascot
        // back at rest.
        if (!isPlaying()) m_tick->setEnabled(false);
    });
    m_tick->setEnabled(false);
    resize(sizeHint());
}

QSize TolvikMascot::sizeHint() const {
    // For size 128 the margin is 25.6 + 8 = 33.6, so the side is 195.2 rounded up to 196.
    const int side = int(std::ceil(m_size + 2 * margin()));
    return {side, side};
}

// m_playStart begins at -1e9, so far back that a new mascot doesn't count as playing.
double TolvikMascot::elapsed() const { return KitClock::current().referenceSeconds() - m_playStart; }

bool TolvikMascot::isPlaying() const { return elapsed() < std::max(Twirl::duration(), Hop::duration()); }

void TolvikMascot::setBoops(int boops) {
    if (boops == m_boops) return;
    // Stored even when nothing will move, so a change made under reduce motion isn't played later.
    // A change during play starts the motion over from 0.
    m_boops = boops;
    if (ReduceMotion::enabled()) return; // the triggers stay put: nothing moves
    m_playStart = KitClock::current().referenceSeconds();
    m_tick->setEnabled(true);
    update();
}

void TolvikMascot::setOutfit(Outfit outfit, bool animated) {
    m_outfit = outfit;
    const double bow = outfit != Outfit::casual ? 1.0 : 0.0;
    const double glasses = outfit == Outfit::legendary ? 1.0 : 0.0;
    // Fixed here for the whole change: paint keeps this mode until the next setOutfit.
    m_fadeOnly = ReduceMotion::enabled();
    if (animated) {
        m_bowTie->animateTo(bow, Animation::pandel::standard(), 0, false);
        m_glasses->animateTo(glasses, Animation::pandel::standard(), 0, false);
    } else {
        m_bowTie->setValue(bow);
        m_glasses->setValue(glasses);
    }
    update();
}

void TolvikMascot::paint(QPainter& p, QPointF centre, qreal size, double bowTie, double glasses, Twirl twirl, Hop hop,
                         bool fadeOnly) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The hop: lifted, then tilted about the centre.
    p.translate(centre.x(), centre.y() + hop.lift);
    // The origin is now the mascot's centre, so the tilt turns about it and every layer drawn
    // below moves along.
    p.rotate(hop.tilt);
    const QRectF square(-size / 2, -size / 2, size, size);

    // The glow follows the icon's tile.
    const QRectF tile = square.adjusted(size * 0.03, size * 0.03, -size * 0.03, -size * 0.03);
    KitPaint::shadow(p, tile, size * 0.21, kGlow, size / 5.0, QPointF(0, 0));

    if (const std::optional<QImage>& icon = appIcon()) {
        // One scaled copy per size, shared by every mascot of that size.
        static QImage cached;
        static int cachedSide = 0;
        // Measured in device pixels to keep the icon sharp: size 128 at a ratio of 2 needs a copy
        // 256 wide.
        const int side = int(std::lround(size * p.device()->devicePixelRatioF()));
        if (cachedSide != side) {
            cached = icon->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            cachedSide = side;
        }
        p.drawImage(square, cached);
    } else {
        LogoMark::paintMark(p, square, size);
    }

    if (bowTie > 0.001) {
        p.save();
        p.setOpacity(p.opacity() * std::clamp(bowTie, 0.0, 1.0));
        // Centred on the origin, so growing and twirling both happen about the tie's own middle.
        const QRectF frame(-0.125 * size, -0.0625 * size, 0.25 * size, 0.125 * size);
        p.translate(0.01 * size, 0.205 * size);
        if (!fadeOnly) {
            // Starts at a tenth of full size: presence 0.5 gives 0.55. It isn't clamped as the
            // opacity is, so an overshoot to 1.1 shows as 1.09.
            const double grow = 0.1 + 0.9 * bowTie;
            p.scale(grow, grow);
        }
        // Its shadow, of the twirled tie: black at 35 %, radius 2, 1 lower.
        p.save();
        // Shifted before the rotation, so the shadow stays below the tie; shifted after it, it
        // would swing round with the twirl.
        p.translate(0, 1);
        p.rotate(twirl.angle);
        p.scale(twirl.scale, twirl.scale);
        KitPaint::shadowOf(p, frame, QColor(0, 0, 0, 89), 2, QPointF(0, 0), "bowtie", 0, [](QPainter& q, const QRectF& r) {
            BowTie::paint(q, r, Qt::black, Qt::transparent);
        });
        p.restore();
        p.rotate(twirl.angle);
        p.scale(twirl.scale, twirl.scale);
        BowTie::paint(p, frame, QColor::fromRgbF(0.07f, 0.07f, 0.09f), Qt::white);
        p.restore();
    }
    if (glasses > 0.001) {
        p.save();
        p.setOpacity(p.opacity() * std::clamp(glasses, 0.0, 1.0));
        // At presence 0.5 and size 128 the glasses hang 0.5 × 0.75 × 128 = 48 above their place.
        // An overshoot makes the drop negative, and they dip a little below it.
        const double drop = fadeOnly ? 0 : (1.0 - glasses) * 0.75 * size;
        p.translate(0.05 * size, -0.163 * size - drop);
        p.rotate(15);
        DealWithItGlasses::paint(p, QRectF(-0.21 * size, -0.0475 * size, 0.42 * size, 0.095 * size));
        p.restore();
    }
    p.restore();
}

void TolvikMascot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double t = elapsed();
    // Reduce motion is asked again on each frame, so turning it on in mid-play puts the mascot at
    // rest at the next repaint.
    const bool moving = !ReduceMotion::enabled() && t < std::max(Twirl::duration(), Hop::duration());
    const Twirl twirl = moving && m_bowTie->value() > 0 ? Twirl::at(t) : Twirl{};
    const Hop hop = moving ? Hop::at(t) : Hop{};
    paint(p, QRectF(rect()).center(), m_size, m_bowTie->value(), m_glasses->value(), twirl, hop, m_fadeOnly);
}

} // namespace tolvik
