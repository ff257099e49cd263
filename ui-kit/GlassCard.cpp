/*
 * Paints translucent glass plates and a card that answers the pointer with lift, tilt, light and
 * shadow. Pointer events store a position relative to the plate and send a spring towards 1 or 0;
 * the spring gets update() as its callback. Both paint passes then take their numbers from
 * currentLook(), which feeds the pure function look(). The card paints shadow and glass beneath
 * its content, while a child stacked above the content calls back into paintLight().
 */
#include "ui-kit/GlassCard.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/Motion.h"
#include "ui-kit/SpringAnimator.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace tolvik {

namespace {

// The card's light, painted over the card's content: a child above the content that
// takes no clicks and draws what its card says.
class GlassLight final : public QWidget {
public:
    // As a child of the card, the light is deleted with it, so m_card stays valid. It covers the
    // card from the origin, so paintLight() can use card coordinates without an offset.
    explicit GlassLight(GlassCard* card) : QWidget(card), m_card(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(card->rect());
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_card->paintLight(p);
    }

private:
    GlassCard* m_card;
};

} // namespace

// ---- glass surface ----

LiquidGlassBackground::LiquidGlassBackground(QWidget* content, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), m_radius(cornerRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

LiquidGlassBackground* liquidGlass(QWidget* content, qreal cornerRadius) {
    return new LiquidGlassBackground(content, cornerRadius);
}

// Layers go from back to front: dark tint, milky gradient, sheen, rim. The caller's painter state
// is restored afterwards, and an empty rectangle paints nothing.
void LiquidGlassBackground::paint(QPainter& painter, const QRectF& rect, qreal cornerRadius) {
    if (rect.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath plate = KitPaint::continuousRect(rect, cornerRadius);
    // Body: a faint milky fill that lifts the backdrop a little, darker towards the foot.
    QLinearGradient body(rect.topLeft(), rect.bottomLeft());
    body.setColorAt(0, QColor(255, 255, 255, 30));
    body.setColorAt(1, QColor(255, 255, 255, 14));
    painter.fillPath(plate, QColor(18, 16, 30, 70));
    painter.fillPath(plate, body);
    // Highlight: light caught along the top edge.
    QLinearGradient sheen(rect.topLeft(), QPointF(rect.left(), rect.top() + std::min(rect.height(), 36.0)));
    // The fade ends 36 down, or at the foot of a lower plate. Past its end a gradient keeps its
    // last colour, here transparent, so filling the whole plate lightens only the top.
    sheen.setColorAt(0, QColor(255, 255, 255, 22));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillPath(plate, sheen);
    // Rim: brighter at the top-left, fading towards the bottom-right.
    QLinearGradient rim(rect.topLeft(), rect.bottomRight());
    rim.setColorAt(0, QColor(255, 255, 255, 80));
    rim.setColorAt(0.5, QColor(255, 255, 255, 26));
    rim.setColorAt(1, QColor(255, 255, 255, 46));
    painter.setPen(QPen(QBrush(rim), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 straddles its path; the inset of 0.5 keeps the whole rim inside rect.
    painter.drawPath(KitPaint::continuousRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius));
    painter.restore();
}

void LiquidGlassBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), m_radius);
}

// ---- card ----

GlassCard::Look GlassCard::look(double hover, bool interactive, QPointF mouse, QSizeF size, const QColor& accent) {
    Look l{};
    // h stays unclamped so that a spring running past its target shows in the movement: at 1.1 the
    // scale is 1.0132 and the shadow radius 25. Light opacity and shadow colour use copies clamped
    // to 0..1.
    const double h = interactive ? hover : 0.0;
    const double lightH = std::clamp(h, 0.0, 1.0);
    l.lightOpacity = 0.2 * lightH;
    l.lightCentre = QPointF(size.width() > 0 ? mouse.x() / size.width() : 0.5,
                            size.height() > 0 ? mouse.y() / size.height() : 0.5);
    l.scale = 1.0 + 0.012 * h;
    // In a 200 by 100 card with the pointer at (200, 0), tx = -3 * (0 - 50) / 100 = 1.5 and ty = 3
    // * (200 - 100) / 200 = 1.5. At the centre both are 0; an empty side also gives 0 instead of a
    // division by zero.
    const double tx = (interactive && size.height() > 0) ? -3.0 * (mouse.y() - size.height() / 2) / size.height() : 0;
    const double ty = (interactive && size.width() > 0) ? 3.0 * (mouse.x() - size.width() / 2) / size.width() : 0;
    // The tilt rests flat and springs in with the hover.
    l.tiltX = tx * h;
    l.tiltY = ty * h;
    // Shadow: black 18 %, radius 14, 8 down at rest; accent 30 %, radius 24, 14 down hovered.
    const double s = std::clamp(h, 0.0, 1.0);
    const QColor rest(0, 0, 0, 46);
    QColor hot = accent;
    hot.setAlphaF(0.3);
    // Each channel is blended linearly, alpha included: s = 0.5 gives an alpha of about 0.24,
    // halfway between 0.18 and 0.3.
    l.shadowColor = QColor::fromRgbF(float(rest.redF() + (hot.redF() - rest.redF()) * s),
                                     float(rest.greenF() + (hot.greenF() - rest.greenF()) * s),
                                     float(rest.blueF() + (hot.blueF() - rest.blueF()) * s),
                                     float(rest.alphaF() + (hot.alphaF() - rest.alphaF()) * s));
    l.shadowRadius = 14 + 10 * h;
    l.shadowOffsetY = 8 + 6 * h;
    return l;
}

GlassCard::GlassCard(QWidget* content, qreal padding, bool interactive, Qt::Alignment alignment, bool fillsWidth,
                     QWidget* parent)
    : QWidget(parent), m_interactive(interactive) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(interactive);
    auto* layout = new QVBoxLayout(this);
    const int p = int(std::lround(padding));
    // The shadow's room lies outside the padding: padding 16 gives margins of 32, 26, 32 and 44.
    layout->setContentsMargins(shadowLeft + p, shadowTop + p, shadowRight + p, shadowBottom + p);
    layout->addWidget(content, 0, alignment);
    setSizePolicy(fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Maximum);
    m_hoverAmount = new SpringAnimator(this, 0.0, [this] { update(); });
    // The light lies over the content, created after it so it stacks above; clicks go through.
    m_light = new GlassLight(this);
}

// A 232 by 138 widget leaves a plate of 200 by 100 at (16, 10). Painting and pointer handling both
// measure from this rectangle.
QRectF GlassCard::plateRect() const {
    return QRectF(rect()).adjusted(shadowLeft, shadowTop, -shadowRight, -shadowBottom);
}

double GlassCard::hoverProgress() const { return m_hoverAmount->value(); }

GlassCard::Look GlassCard::currentLook() const {
    const QRectF plate = plateRect();
    // Until the first hover the pointer position is the plate's centre: the card rests flat.
    const QPointF mouse = m_mouse.isNull() ? QPointF(plate.width() / 2, plate.height() / 2) : m_mouse;
    return look(m_hoverAmount->value(), m_interactive, mouse, plate.size(), Brand::accent());
}

// The position is negative over the shadow's room at the left or top, which counts as hovering
// too. m_hover lets the spring start once per visit, not on each move.
void GlassCard::pointerAt(QPointF widgetPos) {
    if (!m_interactive) return;
    m_mouse = widgetPos - plateRect().topLeft();
    update(); // the pointer is followed at once; only hover changes spring
    if (!m_hover) {
        m_hover = true;
        m_hoverAmount->animateTo(1.0, Animation::pandel::standard());
    }
}

void GlassCard::enterEvent(QEnterEvent* e) { pointerAt(e->position()); }

void GlassCard::mouseMoveEvent(QMouseEvent* e) { pointerAt(e->position()); }

// The position jumps to the centre, so the tilt is flat at once, while lift, shadow and light
// strength follow the spring back.
void GlassCard::leaveEvent(QEvent*) {
    if (!m_interactive || !m_hover) return;
    m_hover = false;
    const QRectF plate = plateRect();
    m_mouse = QPointF(plate.width() / 2, plate.height() / 2); // back to rest, flat
    m_hoverAmount->animateTo(0.0, Animation::pandel::standard());
}

// QTransform applies the last call to a point first: the plate's centre moves to the origin, then
// come scale, tilt and the move back. Without the two translations the plate would grow and turn
// about the widget's top-left corner.
QTransform GlassCard::plateTransform(const Look& l) const {
    const QRectF plate = plateRect();
    QTransform t;
    t.translate(plate.center().x(), plate.center().y());
    t.rotate(l.tiltX, Qt::XAxis);
    t.rotate(l.tiltY, Qt::YAxis);
    t.scale(l.scale, l.scale);
    t.translate(-plate.center().x(), -plate.center().y());
    return t;
}

void GlassCard::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The light is not in the layout, so it has to be resized by hand.
    m_light->setGeometry(rect());
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = plateRect();
    const Look l = currentLook();
    p.setTransform(plateTransform(l));
    KitPaint::shadow(p, plate, cornerRadius, l.shadowColor, l.shadowRadius, QPointF(0, l.shadowOffsetY));
    LiquidGlassBackground::paint(p, plate, cornerRadius);
}

void GlassCard::paintLight(QPainter& p) const {
    const Look l = currentLook();
    if (l.lightOpacity <= 0) return;
    const QRectF plate = plateRect();
    p.setRenderHint(QPainter::Antialiasing);
    // The same transform as in paintEvent() keeps the light on the tilted plate.
    p.setTransform(plateTransform(l));
    const QPointF centre(plate.left() + l.lightCentre.x() * plate.width(), plate.top() + l.lightCentre.y() * plate.height());
    QRadialGradient light(centre, 240, centre, 1);
    QColor a = Brand::accent();
    a.setAlphaF(float(l.lightOpacity));
    light.setColorAt(0, a);
    light.setColorAt(1, QColor(0, 0, 0, 0));
    // Plus adds the accent to the colours already there, so it brightens the content instead of
    // veiling it.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.fillPath(KitPaint::continuousRect(plate, cornerRadius), light);
}

} // namespace tolvik
