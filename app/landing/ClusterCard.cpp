/*
 * Draws a cluster's card and turns pointer events into clicks, pin toggles and hover changes.
 * Painting, hit testing and tooltips take their rectangles from layout(), which works them out
 * anew at each call, so they agree without a cache to invalidate. Setters ignore an equal value;
 * otherwise they store it, start what animation or timer depends on it and ask for a repaint.
 * Hovering drives one spring value that fades, tints and swaps parts of the picture together.
 * Repaints over time come from the springs, from a ticker that runs only while something moves,
 * and from a timer for the last-opened line.
 */
#include "app/landing/ClusterCard.h"

#include "app/common/ClusterEnvironment.h"
#include "app/landing/ClusterStatusBadge.h"
#include "app/landing/MascotPieces.h"
#include "app/common/EnvironmentBadge.h"
#include "ui-kit/GlassCard.h"
#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/SpringAnimator.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Ticker.h"
#include "ui-kit/VisibleLine.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {

const QColor kProductionRed = QColor::fromRgbF(0.92f, 0.26f, 0.30f);
const QColor kGold = QColor::fromRgbF(0.98f, 0.78f, 0.25f);
constexpr qreal kPadding = 20, kIcon = 36, kStar = 14;

QFont flavorFont() { return KitFonts::system(10, QFont::DemiBold); }
QFont nameFont() { return KitFonts::system(15, QFont::DemiBold); }
QFont serverFont() { return KitFonts::system(11, QFont::Normal, FontDesign::monospaced); }
QFont chipFont() { return KitFonts::system(10, QFont::Medium); }
QFont lastOpenedFont() { return KitFonts::system(10); }
QFont pillFont() { return KitFonts::system(10.5, QFont::Bold, FontDesign::rounded); }

// Clamped because a bouncy spring can overshoot, while a QColor alpha has to stay within 0 to 1.
QColor alpha(QColor c, double a) {
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}

// Blends alpha along with the colour channels and does not clamp `t`: callers pass a value already
// held to 0 to 1.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

qreal lineHeight(const QFont& f) { return std::ceil(QFontMetricsF(f).height()); }
qreal chipHeight() { return lineHeight(chipFont()) + 6; }
// Left padding 7, symbol 8, gap 4, the text, right padding 7: 26 besides the text.
// chipTextWidth(), minChipWidth() and the painting of a chip count on the same 26, so they change
// together.
qreal chipWidth(const VisibleText& text) { return 7 + 8 + 4 + drawnWidth(text, chipFont()) + 7; }
// The text inside a chip of `width`: what is left after the symbol and the padding.
qreal chipTextWidth(qreal width) { return std::max<qreal>(0, width - 26); }
// The narrowest chip worth showing: its symbol and a few letters before the ellipsis.
qreal minChipWidth() { return 26 + QFontMetricsF(chipFont()).horizontalAdvance(QStringLiteral("www…")); }
constexpr qreal kChipGap = 6;

} // namespace

// Plain values in widget coordinates, good for the moment of the call: they depend on the widget's
// size, the status, the language and the time.
struct ClusterCard::Layout {
    QRectF plate, icon, flavor, badge, star, env, name, server, authChip, nsChip, slot, lastOpened, pill;
    QString authText, nsText, lastText; // as they fit their rectangles (empty chip: not shown)
    VisibleText authShown, nsShown;      // the chips' texts as shown, marks and all
    QString lastSymbol;                  // the last-opened line's symbol
};

ClusterCard::ClusterCard(ResolvedContext context, ClusterStatus status, std::optional<QDateTime> lastOpened,
                         bool isPinned, bool isLegendary, std::function<void()> onTogglePin, QWidget* parent)
    : QAbstractButton(parent), m_context(std::move(context)), m_status(std::move(status)),
      m_lastOpened(std::move(lastOpened)), m_pinned(isPinned), m_legendary(isLegendary),
      m_onTogglePin(std::move(onTogglePin)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Qt would otherwise repaint the button on each enter and leave by itself; here setHovering()
    // decides, since the widget is larger than its plate.
    setAttribute(Qt::WA_Hover, false);
    // Without tracking, moves arrive only with a button held down, and crossing from the margin
    // onto the plate would go unnoticed.
    setMouseTracking(true);
    // Tab reaches the card but a mouse click does not give it the focus, so clicking leaves no
    // focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // What follows from the context is worked out once, as no setter replaces the context. Only
    // the labels are made again, by retranslate(), because they depend on the language.
    const std::optional<ClusterEnvironment> env = ClusterEnvironment::detect(m_context.name);
    m_production = env == ClusterEnvironment::production;
    const ClusterFlavor flavor = ClusterFlavor::detect(m_context);
    m_flavorColor = flavorColor(flavor);
    m_providerSymbol = CardLogic::providerSymbol(flavor);
    const AuthMethod auth = AuthMethod::detect(m_context.user);
    m_authSymbol = CardLogic::authSymbol(auth.kind());
    if (env) {
        m_envBadge = new EnvironmentBadge(*env, true, this);
        m_envBadge->setAttribute(Qt::WA_TransparentForMouseEvents); // the card shows its tooltip
    }

    // The host paints the shadow outside this widget, so update() alone would leave it behind:
    // lookChanged() tells it to read shadowLook() again at each step.
    m_hover = new SpringAnimator(this, 0.0, [this] {
        update();
        emit lookChanged();
    });
    // Starts at its final value, so a card created legendary and online shows its stamp at once
    // instead of animating it in.
    m_stamp = new SpringAnimator(this, showsStamp() ? 1.0 : 0.0, [this] { update(); });
    // Repaints before asking whether to go on, so the tick that finds the hop over still draws the
    // icon back at rest and then stops the ticker.
    m_tick = new TickerSubscription(this, 1.0 / 60, [this](double) {
        update();
        refreshTicker();
    });
    // These come last: refreshTicker() uses m_tick, and layout() needs the labels that
    // retranslate() fills in.
    retranslate();
    refreshTicker();
    scheduleLineChange();
}

// Defined here because the header only forward-declares KitTimer, and deleting it through
// m_lineChange needs the complete type.
ClusterCard::~ClusterCard() = default;

// Adds up the same rows and gaps as layout(), from the top padding to the bottom one. A row or gap
// changed in one has to change in the other, or the last row leaves the plate or its bottom
// padding grows.
qreal ClusterCard::plateHeight(bool production) {
    return kPadding + (production ? 4 : 0) + kIcon + 10 + lineHeight(nameFont()) + 10 + lineHeight(serverFont()) + 10 + 2 +
           chipHeight() + kPadding;
}

QSize ClusterCard::sizeHint() const {
    // A plate of 280 plus the margin of 14 gives 294. The height is rounded up so that a
    // fractional plate is not cut at the bottom, and the fixed vertical policy holds the card to
    // it.
    return {int(280 + marginRight), int(std::ceil(marginTop + plateHeight(m_production)))};
}

QSize ClusterCard::minimumSizeHint() const { return {int(200 + marginRight), sizeHint().height()}; }

QRectF ClusterCard::plateRect() const {
    return {0, marginTop, std::max<qreal>(0, width() - marginRight), plateHeight(m_production)};
}

QRectF ClusterCard::starRect() const { return layout().star; }

bool ClusterCard::showsStamp() const { return m_legendary && m_status.state == ClusterStatus::State::online; }

// Works from the outside in: the plate, its padding, then row by row downwards, each row starting
// from the bottom of the one before. Widths are held at zero or more, so a very narrow card gives
// empty rectangles rather than reversed ones.
ClusterCard::Layout ClusterCard::layout() const {
    Layout l;
    l.plate = plateRect();
    const qreal left = l.plate.left() + kPadding;
    const qreal right = l.plate.right() - kPadding;
    const qreal top = l.plate.top() + kPadding + (m_production ? 4 : 0);

    l.icon = QRectF(left, top, kIcon, kIcon);
    l.star = QRectF(right - kStar, top + (kIcon - kStar) / 2, kStar, kStar);
    const qreal flavorH = lineHeight(flavorFont());
    const QSizeF badge = ClusterStatusBadge::measure(m_status);
    // The flavor label and the status badge form one column, centred on the icon's height and
    // ending 4 short of the star. The star keeps its place even while invisible, so nothing shifts
    // when it fades in.
    const qreal columnH = flavorH + 3 + badge.height();
    const qreal columnX = l.icon.right() + 10;
    const qreal columnW = std::max<qreal>(0, l.star.left() - 4 - columnX);
    l.flavor = QRectF(columnX, top + (kIcon - columnH) / 2, columnW, flavorH);
    l.badge = QRectF(columnX, l.flavor.bottom() + 3, columnW, badge.height());

    const qreal row2 = top + kIcon + 10;
    const qreal nameH = lineHeight(nameFont());
    qreal nameX = left;
    if (m_envBadge) {
        const QSize s = m_envBadge->sizeHint();
        l.env = QRectF(left, row2 + (nameH - s.height()) / 2, s.width(), s.height());
        nameX = l.env.right() + 7;
    }
    l.name = QRectF(nameX, row2, std::max<qreal>(0, right - nameX), nameH);
    l.server = QRectF(left, l.name.bottom() + 10, right - left, lineHeight(serverFont()));

    // Row 4: the auth and namespace chips at the leading end, the last-opened line (or,
    // hovered, the "Suit up" pill) at the trailing end; nothing of one reaches the other.
    const qreal row4 = l.server.bottom() + 10 + 2;
    const qreal chipH = chipHeight();
    const qreal inner = right - left;
    const QFontMetricsF lastMetrics(lastOpenedFont());
    const CardLogic::LastOpened line = CardLogic::lastOpenedLine(m_lastOpened, KitClock::current().now());
    const QFontMetricsF pillMetrics(pillFont());
    // Padding 10, the text, gap 4, arrow 10, padding 10. The painting of the pill uses the same
    // figures.
    const qreal pillW = 10 + pillMetrics.horizontalAdvance(l10n("Suit up")) + 4 + 10 + 10;
    const qreal pillH = pillMetrics.height() + 8;
    const qreal minChipW = minChipWidth();
    // The line gives way (cut at its end) so that one chip keeps its least width.
    const qreal lastMax = std::max<qreal>(pillW, inner - minChipW - kChipGap) - 13;
    // The 13 is the symbol's 9 and a gap of 4. With 240 inside the padding, a least chip of 50 and
    // a pill of 80, the slot may take max(80, 240 - 50 - 6) = 184, so the text gets 171 and the
    // chips keep 240 - 184 - 6 = 50.
    l.lastText = lastMetrics.elidedText(line.text, Qt::ElideRight, lastMax);
    l.lastSymbol = line.symbol;
    const qreal lastW = 13 + lastMetrics.horizontalAdvance(l.lastText);
    // As wide as the wider of line and pill, so the chips stay where they are when hovering swaps
    // one for the other.
    const qreal slotW = std::max(lastW, pillW);
    l.slot = QRectF(right - slotW, row4, slotW, chipH);
    l.lastOpened = QRectF(right - lastW, row4, lastW, chipH);
    l.pill = QRectF(right - pillW, row4 + (chipH - pillH) / 2, pillW, pillH);

    // The authentication chip is shown whole, cut only where the row cannot hold it (and left
    // out when that leaves less than a chip's least width); the namespace chip takes what is
    // left, cut at its end, and is left out only when that is less than its least width. A
    // chip that fits whole always shows.
    const qreal room = std::max<qreal>(0, l.slot.left() - kChipGap - left);
    const VisibleText auth = visibleText(m_authLabel), ns = visibleText(m_context.namespace_);
    const qreal authFull = chipWidth(auth), nsFull = chipWidth(ns);
    // With room 120, least width 50, an authentication chip of 80 and a namespace chip of 90, the
    // first shows whole and the second would get 120 - 80 - 6 = 34, too little, so it is left out.
    // With room 150 it gets 64 and is cut.
    qreal authW = std::min(authFull, room);
    if (authW < authFull && authW < minChipW) authW = 0;
    qreal nsW = std::min(nsFull, std::max<qreal>(0, authW > 0 ? room - authW - kChipGap : room));
    if (nsW < nsFull && nsW < minChipW) nsW = 0;
    // A chip left out keeps a rectangle of zero width, in which QRectF::contains finds no point,
    // so it answers no tooltip.
    l.authChip = QRectF(left, row4, authW, chipH);
    if (authW > 0) {
        l.authShown = elidedVisibleText(auth, chipFont(), chipTextWidth(authW));
        l.authText = l.authShown.text;
    }
    const qreal nsX = authW > 0 ? l.authChip.right() + kChipGap : left;
    l.nsChip = QRectF(nsX, row4, nsW, chipH);
    if (nsW > 0) {
        l.nsShown = elidedVisibleText(ns, chipFont(), chipTextWidth(nsW));
        l.nsText = l.nsShown.text;
    }
    return l;
}

std::vector<ClusterCard::Part> ClusterCard::parts() const {
    const Layout l = layout();
    std::vector<Part> out{{"icon", l.icon}, {"flavor", l.flavor}, {"badge", l.badge}, {"star", l.star},
                          {"name", l.name}, {"server", l.server}};
    if (m_envBadge) out.push_back({"environment", l.env});
    if (!l.authText.isEmpty()) out.push_back({"auth chip", l.authChip, l.authText});
    if (!l.nsText.isEmpty()) out.push_back({"namespace chip", l.nsChip, l.nsText});
    // The line and the pill share this slot and fade into each other, so they count as one part;
    // listed separately they would overlap.
    out.push_back({"last opened or suit up", l.slot, l.lastText});
    return out;
}

void ClusterCard::resizeEvent(QResizeEvent* e) {
    // The badge is a child widget that paints itself, so it has to be moved to the place layout()
    // reserves for it.
    if (m_envBadge) m_envBadge->setGeometry(layout().env.toRect());
    QAbstractButton::resizeEvent(e);
}

ClusterCard::ShadowLook ClusterCard::shadowLook() const {
    // At rest the radius is 12 and the offset 6, fully hovered 20 and 10, halfway 16 and 8. The
    // clamp keeps a spring's overshoot out of the shadow and the colour mix.
    const double h = std::clamp(m_hover->value(), 0.0, 1.0);
    return {mix(QColor(0, 0, 0, 41), alpha(m_flavorColor, 0.25), h), 12 + 8 * h, 6 + 4 * h};
}

void ClusterCard::setStatus(ClusterStatus status) {
    if (status == m_status) return;
    m_status = std::move(status);
    // Both the status and the legendary flag decide about the stamp, so setLegendary() does the
    // same. Aiming at the current answer also fades the stamp out when the cluster stops
    // answering.
    m_stamp->animateTo(showsStamp() ? 1.0 : 0.0, Animation::pandel::bouncy());
    // Entering or leaving the checking state starts or stops the ticker for the waiting dots.
    refreshTicker();
    update();
}

void ClusterCard::setLastOpened(std::optional<QDateTime> lastOpened) {
    if (lastOpened == m_lastOpened) return;
    m_lastOpened = std::move(lastOpened);
    scheduleLineChange();
    update();
}

void ClusterCard::setPinned(bool pinned) {
    if (pinned == m_pinned) return;
    m_pinned = pinned;
    retranslate();
    update();
}

void ClusterCard::setLegendary(bool legendary) {
    if (legendary == m_legendary) return;
    m_legendary = legendary;
    m_stamp->animateTo(showsStamp() ? 1.0 : 0.0, Animation::pandel::bouncy());
    update();
}

// Call this after a change to m_hopStart or the status. A hop asks for 60 frames a second and
// takes precedence; waiting alone makes do with the slower step of the dots. With neither, the
// ticker is off and an idle card costs no frames.
void ClusterCard::refreshTicker() {
    const bool hopping = KitClock::current().referenceSeconds() - m_hopStart < Hop::duration();
    const bool waiting = m_status.state == ClusterStatus::State::checking && !ReduceMotion::enabled();
    m_tick->setMinInterval(hopping ? 1.0 / 60 : WaitForIt::step);
    m_tick->setEnabled(hopping || waiting);
}

void ClusterCard::scheduleLineChange() {
    using namespace std::chrono_literals;
    // At most an hour ahead: a wall clock set anew is followed within the hour.
    const QDateTime now = KitClock::current().now();
    m_line = CardLogic::lastOpenedLine(m_lastOpened, now);
    const std::optional<std::chrono::milliseconds> lasts = CardLogic::lineLasts(m_lastOpened, now, 1h);
    if (!lasts) {
        // A date may have been taken away since the last call, so the timer armed for it goes too.
        m_lineChange.reset();
        return;
    }
    m_lineChange = KitClock::current().singleShot(*lasts, [this] {
        // Copied first because scheduleLineChange() overwrites m_line. The comparison then spares
        // a repaint when the timer ran out at the one-hour limit with the line unchanged.
        const CardLogic::LastOpened shown = m_line;
        scheduleLineChange(); // replaces the timer running this
        if (m_line != shown) update();
    });
}

// Enter, move and leave events all come through here. Mouse moves repeat the same answer many
// times, and the early return keeps them from restarting the hop or emitting hoverChanged() again.
void ClusterCard::setHovering(bool on) {
    if (on == m_hovering) return;
    m_hovering = on;
    if (on && !ReduceMotion::enabled()) {
        ++m_hops;
        // Has to be set before refreshTicker(), which reads it to see that a hop is under way.
        m_hopStart = KitClock::current().referenceSeconds();
        refreshTicker();
    }
    m_hover->animateTo(on ? 1.0 : 0.0, Animation::pandel::snappy());
    emit hoverChanged(on);
    update();
}

void ClusterCard::enterEvent(QEnterEvent* e) {
    // Entering the widget is not yet hovering: the pointer may be in the margin beside or above
    // the plate, where the tie and stamp stick out.
    setHovering(plateRect().contains(e->position()));
    QAbstractButton::enterEvent(e);
}

void ClusterCard::leaveEvent(QEvent* e) {
    setHovering(false);
    QAbstractButton::leaveEvent(e);
}

void ClusterCard::mouseMoveEvent(QMouseEvent* e) {
    setHovering(plateRect().contains(e->position()));
    QAbstractButton::mouseMoveEvent(e);
}

// QAbstractButton asks this to decide whether a press or release belongs to the button. The
// rounded outline counts, not the rectangle, and an active star is left out with 6 around it,
// making a target of 26 by 26. While the star is inactive, its place clicks the card like the
// rest.
bool ClusterCard::hitButton(const QPoint& pos) const {
    const QPointF p(pos);
    if (!KitPaint::continuousRect(plateRect(), cornerRadius).contains(p)) return false;
    return !(starIsActive() && starRect().adjusted(-6, -6, 6, 6).contains(p));
}

void ClusterCard::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && starIsActive() && starRect().adjusted(-6, -6, 6, 6).contains(e->position())) {
        // The base class never sees this press, so the button does not go down and pinning does
        // not also open the cluster.
        m_starPressed = true;
        e->accept();
        return;
    }
    QAbstractButton::mousePressEvent(e);
}

void ClusterCard::mouseReleaseEvent(QMouseEvent* e) {
    // A press that began on the star ends here wherever it is released. It toggles the pin only
    // when released on the star, so dragging away cancels it.
    if (m_starPressed) {
        m_starPressed = false;
        e->accept();
        if (starRect().adjusted(-6, -6, 6, 6).contains(e->position()) && m_onTogglePin) m_onTogglePin();
        return;
    }
    QAbstractButton::mouseReleaseEvent(e);
}

// The first match wins, so the tie and the stamp, painted over the plate, are asked before what
// lies below them. Their rectangles repeat the figures in paintEvent() and have to follow them.
// The name and namespace answer with their full text, since the card may show them cut.
QString ClusterCard::toolTipAt(QPointF pos) const {
    const Layout l = layout();
    const QRectF plate = l.plate;
    if (m_production && QRectF(plate.center().x() - 14, plate.top() - 5, 28, 14).contains(pos)) return l10n("Production");
    if (showsStamp()) {
        const QSizeF s = Stamp::size(l10n("LEGENDARY"));
        if (QRectF(plate.right() + 10 - s.width(), plate.top() - 11, s.width(), s.height()).contains(pos)) {
            return l10n("Fastest cluster to answer: %d ms", m_status.latencyMS);
        }
    }
    if (starIsActive() && l.star.adjusted(-6, -6, 6, 6).contains(pos)) return m_pinned ? l10n("Unpin") : l10n("Pin to top");
    if (m_envBadge && l.env.contains(pos)) return m_envBadge->toolTip();
    if (l.name.contains(pos)) return m_context.name;
    if (l.nsChip.contains(pos)) return m_context.namespace_;
    if (m_status.state == ClusterStatus::State::unreachable && l.badge.contains(pos)) return m_status.message;
    if (!m_hovering && l.lastOpened.contains(pos)) {
        return CardLogic::lastOpenedLine(m_lastOpened, KitClock::current().now()).toolTip;
    }
    return {};
}

bool ClusterCard::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            // QToolTip renders text that looks like HTML as rich text, and names and messages come
            // from outside the card, so the tip passes through visibleText() and plainToolTip()
            // first.
            QToolTip::showText(help->globalPos(), plainToolTip(visibleText(tip).text), this);
        }
        return true;
    }
    return QAbstractButton::event(e);
}

void ClusterCard::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        // The labels are kept as translated strings and have to be made again before layout()
        // measures them. The badge is placed anew because its size may differ in the new language.
        retranslate();
        if (m_envBadge) m_envBadge->setGeometry(layout().env.toRect());
        update();
    }
    QAbstractButton::changeEvent(e);
}

void ClusterCard::retranslate() {
    m_flavorLabel = ClusterFlavor::detect(m_context).label().toUpper();
    m_authLabel = AuthMethod::detect(m_context.user).label();
    setToolTip(QString()); // tooltips come from toolTipAt
}

// Paints from back to front: glass, the four rows, then the overlays, so the sheen tints the
// contents too. `h` is the hover spring held to 0 to 1, and each hover effect follows it, so they
// stay in step.
void ClusterCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Layout l = layout();
    const double h = std::clamp(m_hover->value(), 0.0, 1.0);
    const QPainterPath plate = KitPaint::continuousRect(l.plate, cornerRadius);

    LiquidGlassBackground::paint(p, l.plate, cornerRadius);

    // Row 1: provider icon (hopping), flavor label and status badge, pin star.
    {
        p.save();
        // m_hopStart begins far in the past, so before the first hover this is larger than a hop
        // lasts and the icon is drawn at rest.
        const double t = KitClock::current().referenceSeconds() - m_hopStart;
        const Hop hop = t < Hop::duration() ? Hop::at(t) : Hop{};
        // Moves the origin to the icon's centre, so the tilt turns it about its middle; tile and
        // symbol are then drawn around zero.
        p.translate(l.icon.center() + QPointF(0, hop.lift));
        p.rotate(hop.tilt);
        const QRectF icon(-kIcon / 2, -kIcon / 2, kIcon, kIcon);
        const QPainterPath tile = KitPaint::continuousRect(icon.adjusted(0.5, 0.5, -0.5, -0.5), 11);
        p.fillPath(tile, alpha(m_flavorColor, 0.16));
        p.strokePath(tile, QPen(alpha(m_flavorColor, 0.35), 1));
        Symbols::paint(p, QRectF(-9, -9, 18, 18), m_providerSymbol, m_flavorColor);
        p.restore();
    }
    p.setFont(flavorFont());
    p.setPen(QColor(255, 255, 255, 115));
    p.drawText(l.flavor, Qt::AlignLeft | Qt::AlignVCenter,
               ownText(QFontMetricsF(flavorFont()).elidedText(m_flavorLabel, Qt::ElideRight, l.flavor.width())));
    ClusterStatusBadge::paint(p, l.badge.topLeft(), m_status, KitClock::current().referenceSeconds(), l.badge.width());

    // A pinned star is always fully visible; otherwise it fades in with the hover, matching
    // starIsActive(), which lets it take clicks in the same two cases.
    const double starOpacity = m_pinned ? 1.0 : h;
    if (starOpacity > 0.01) {
        p.save();
        p.setOpacity(starOpacity);
        Symbols::paint(p, l.star.adjusted(1.5, 1.5, -1.5, -1.5), m_pinned ? QStringLiteral("star.fill") : QStringLiteral("star"),
                       m_pinned ? kGold : QColor(255, 255, 255, 102));
        p.restore();
    }

    // Row 2: environment badge (a child) and the name.
    p.setPen(Qt::white);
    // Cut in the middle, so both the beginning and the end of a long name stay readable.
    drawVisibleLine(p, l.name, visibleText(m_context.name), nameFont(), Qt::AlignLeft, Qt::ElideMiddle);

    // Row 3: the server.
    p.setPen(QColor(255, 255, 255, 140));
    drawVisibleLine(p, l.server, visibleText(m_context.cluster.server), serverFont(), Qt::AlignLeft, Qt::ElideMiddle);

    // Row 4: the chips and the trailing slot.
    const auto chip = [&](const QRectF& r, const QString& symbol, const VisibleText& text) {
        if (text.text.isEmpty()) return; // no room for it
        p.fillPath(KitPaint::capsule(r), QColor(255, 255, 255, 18));
        const QColor ink(255, 255, 255, 140);
        Symbols::paint(p, QRectF(r.left() + 7, r.center().y() - 4, 8, 8), symbol, ink);
        p.setPen(ink);
        // The text starts after padding, symbol and gap (7 + 8 + 4 = 19). Its box is one unit
        // wider than the width layout() cut it to, as slack for a text that fits exactly.
        drawVisibleLine(p, QRectF(r.left() + 19, r.top(), std::max<qreal>(0, r.width() - 26) + 1, r.height()), text, chipFont(),
                        Qt::AlignLeft);
    };
    chip(l.authChip, m_authSymbol, l.authShown);
    chip(l.nsChip, QStringLiteral("circle.grid.2x2"), l.nsShown);

    // Line and pill cross-fade: at `h` 0.5 both are painted at half opacity. The limits skip
    // whichever is practically invisible.
    if (h < 0.99) {
        p.save();
        p.setOpacity(1.0 - h);
        const QColor ink(255, 255, 255, 102);
        Symbols::paint(p, QRectF(l.lastOpened.left(), l.lastOpened.center().y() - 4.5, 9, 9), l.lastSymbol, ink);
        p.setFont(lastOpenedFont());
        p.setPen(ink);
        p.drawText(l.lastOpened.adjusted(13, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, ownText(l.lastText));
        p.restore();
    }
    if (h > 0.01) {
        const QColor accent = m_production ? kProductionRed : m_flavorColor;
        p.save();
        p.setOpacity(h);
        const QPainterPath pill = KitPaint::capsule(l.pill.adjusted(0.5, 0.5, -0.5, -0.5));
        p.fillPath(pill, alpha(accent, 0.28));
        p.strokePath(pill, QPen(alpha(accent, 0.7), 1));
        p.setFont(pillFont());
        p.setPen(Qt::white);
        // The 24 on the right is the gap, arrow and padding counted into the pill's width (4 + 10
        // + 10).
        const QRectF text = l.pill.adjusted(10, 0, -24, 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, l10n("Suit up"));
        Symbols::paint(p, QRectF(l.pill.right() - 20, l.pill.center().y() - 5, 10, 10), QStringLiteral("arrow.right"),
                       Qt::white);
        p.restore();
    }

    // Overlays: sheen, production stripe, border, bow tie, stamp.
    {
        // Runs from the top left corner to the centre and stays transparent beyond it. Its
        // strength goes from 0.08 at rest to 0.17 hovered.
        QLinearGradient sheen(l.plate.topLeft(), l.plate.center());
        sheen.setColorAt(0, alpha(m_flavorColor, 0.08 + 0.09 * h));
        sheen.setColorAt(1, Qt::transparent);
        p.fillPath(plate, sheen);
    }
    if (m_production) {
        p.save();
        // Clipped to the plate so the stripe follows the rounded corners. Its height of 4 is the
        // extra that layout() and plateHeight() give production cards.
        p.setClipPath(plate);
        p.fillRect(QRectF(l.plate.left(), l.plate.top(), l.plate.width(), 4), alpha(kProductionRed, 0.9));
        p.restore();
    }
    {
        // A production card keeps a faint red border at rest, going from 0.3 to 0.6 opacity; other
        // cards start from none, so halfway they reach 0.3.
        const QColor rest = m_production ? alpha(kProductionRed, 0.3) : alpha(m_flavorColor, 0.0);
        const QColor hovered = alpha(m_production ? kProductionRed : m_flavorColor, 0.6);
        const QColor border = mix(rest, hovered, h);
        if (border.alphaF() > 0.004) {
            // Inset by half the pen's width of 1.5, so the stroke's outer edge lies on the plate's
            // edge.
            p.strokePath(KitPaint::continuousRect(l.plate.adjusted(0.75, 0.75, -0.75, -0.75), cornerRadius - 0.75),
                         QPen(border, 1.5));
        }
    }
    if (m_production) {
        const QRectF tie(l.plate.center().x() - 14, l.plate.top() - 5, 28, 14);
        p.save();
        KitPaint::shadow(p, tie.adjusted(4, 3, -4, -3), 4, QColor(0, 0, 0, 102), 3, QPointF(0, 1));
        BowTie::paint(p, tie, kProductionRed, Qt::black);
        p.restore();
    }
    const double stamp = m_stamp->value();
    if (stamp > 0.01) {
        const QString text = l10n("LEGENDARY");
        const QSizeF s = Stamp::size(text);
        // The same place as in toolTipAt(), given by its centre: 10 past the plate's right edge
        // and 11 above its top, within the margins of 14 and 18.
        const QPointF centre(l.plate.right() + 10 - s.width() / 2, l.plate.top() - 11 + s.height() / 2);
        p.save();
        p.setOpacity(std::clamp(stamp, 0.0, 1.0));
        if (!ReduceMotion::enabled()) {
            // The stamp lands from above: 1.8 times its size at 0, its own size at 1. Allowing up
            // to 1.2 lets the spring's overshoot press it down to 0.84 before it settles. With
            // reduce motion on, only the opacity changes.
            const double scale = 1.8 - 0.8 * std::clamp(stamp, 0.0, 1.2);
            // Moving to the centre and back makes the scaling happen about the stamp's middle
            // instead of the widget's corner.
            p.translate(centre);
            p.scale(scale, scale);
            p.translate(-centre);
        }
        Stamp::paint(p, centre, text, kGold);
        p.restore();
    }

    if (hasFocus()) {
        p.strokePath(KitPaint::continuousRect(l.plate.adjusted(-2, -2, 2, 2), cornerRadius + 2),
                     QPen(alpha(m_flavorColor, 0.8), 2));
    }
}

} // namespace tolvik
