#include "ui-kit/Components.h"

#include "ui-kit/Brand.h"
#include "ui-kit/CachedLayer.h"
#include "ui-kit/DotPulse.h"
#include "ui-kit/EntranceHold.h"
#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Motion.h"
#include "ui-kit/SpringAnimator.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Ticker.h"
#include "ui-kit/Underlay.h"
#include "ui-kit/VisibleText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTextLayout>

#include <cmath>
#include <utility>
#include <vector>

namespace tolvik {

namespace {
constexpr double kLabelSpacing = 6;
} // namespace

// ---- buttons ----

QSize PressableStyle::sizeFor(const KitButton& button) const {
    const QSizeF s = button.labelSize();
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void PressableStyle::paint(QPainter& painter, const KitButton& button) const {
    button.paintLabel(painter, QRectF(button.rect()), button.labelColor());
}

QRectF GradientButtonStyle::plateRect(const QRectF& r) {
    return r.adjusted(glowLeft, glowTop, -glowRight, -glowBottom);
}

QSize GradientButtonStyle::sizeFor(const KitButton& button) const {
    const QSizeF s = button.labelSize();
    return QSize(int(std::ceil(s.width() + 2 * paddingH + glowLeft + glowRight)),
                 int(std::ceil(s.height() + 2 * paddingV + glowTop + glowBottom)));
}

void GradientButtonStyle::paint(QPainter& painter, const KitButton& button) const {
    const QRectF plate = plateRect(QRectF(button.rect()));
    const QList<QColor> palette = Brand::palette();
    QColor glow = Brand::accent();
    glow.setAlphaF(0.5);
    KitPaint::shadow(painter, plate, cornerRadius, glow, 18, QPointF(0, 8));
    const QPainterPath shape = KitPaint::continuousRect(plate, cornerRadius);
    QLinearGradient fill(plate.left(), 0, plate.right(), 0);
    fill.setColorAt(0, palette.at(0));
    fill.setColorAt(1, palette.at(2));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(QColor(255, 255, 255, 64), 1));
    painter.drawPath(KitPaint::continuousRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius));
    button.paintLabel(painter, plate, Qt::white);
}

QColor BorderedButtonStyle::plateColor(Tone tone) {
    switch (tone) {
    case Tone::destructive: return systemColor(SystemColor::red);
    case Tone::prominent: return Brand::accent();
    case Tone::plain: break;
    }
    return QColor(255, 255, 255, 26);
}

QSize BorderedButtonStyle::sizeFor(const KitButton& button) const {
    const QSizeF s = button.labelSize();
    return QSize(int(std::ceil(s.width() + 2 * paddingH)), int(std::ceil(s.height() + 2 * paddingV)));
}

void BorderedButtonStyle::paint(QPainter& painter, const KitButton& button) const {
    const QRectF plate = QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double strength = button.isEnabled() ? 1.0 : 1.0 / 3.0;
    QColor fill = plateColor(m_tone);
    if (button.isDown()) fill = m_tone == Tone::plain ? QColor(255, 255, 255, 46) : fill.darker(115);
    fill.setAlphaF(fill.alphaF() * strength);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = KitPaint::continuousRect(plate, cornerRadius);
    painter.fillPath(shape, fill);
    QColor rim = button.hasFocus() ? Brand::accent() : QColor(255, 255, 255, m_tone == Tone::plain ? 41 : 56);
    rim.setAlphaF(rim.alphaF() * strength);
    painter.setPen(QPen(rim, 1));
    painter.drawPath(shape);
    QColor label = m_tone == Tone::plain ? button.labelColor() : QColor(Qt::white);
    label.setAlphaF(label.alphaF() * strength);
    button.paintLabel(painter, plate, label);
}

KitButton::KitButton(const QString& text, std::shared_ptr<ButtonStyle> style, QWidget* parent)
    : QAbstractButton(parent), m_style(std::move(style)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    if (dynamic_cast<const GradientButtonStyle*>(m_style.get())) {
        setFont(KitFonts::system(KitFonts::pointSize(TextStyle::body), QFont::DemiBold));
    } else {
        setFont(KitFonts::style(TextStyle::body));
    }
    m_scale = new SpringAnimator(this, 1.0, [this] { update(); });
    connect(this, &QAbstractButton::pressed, this,
            [this] { m_scale->animateTo(ButtonStyle::pressedScale, Animation::pandel::snappy()); });
    connect(this, &QAbstractButton::released, this,
            [this] { m_scale->animateTo(1.0, Animation::pandel::snappy()); });
}

void KitButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

void KitButton::setLabelColor(const QColor& color) {
    m_labelColor = color;
    update();
}

void KitButton::setLabelPainter(std::function<void(QPainter&, const QRectF&)> painter, QSize labelSize) {
    m_labelPainter = std::move(painter);
    m_labelSize = labelSize;
    updateGeometry();
    update();
}

void KitButton::setButtonStyle(std::shared_ptr<ButtonStyle> style) {
    m_style = std::move(style);
    updateGeometry();
    update();
}

double KitButton::pressScale() const { return m_scale->value(); }

QSize KitButton::sizeHint() const { return m_style->sizeFor(*this); }

QSizeF KitButton::labelSize() const {
    if (m_labelPainter) return QSizeF(m_labelSize);
    const QFontMetricsF fm(font());
    const double textW = text().isEmpty() ? 0 : fm.horizontalAdvance(visibleText(text()).text);
    const double iconW = m_symbol.isEmpty() ? 0 : fm.height();
    const double gap = (!text().isEmpty() && !m_symbol.isEmpty()) ? kLabelSpacing : 0;
    return QSizeF(std::ceil(iconW + gap + textW), std::ceil(fm.height()));
}

void KitButton::paintLabel(QPainter& painter, const QRectF& rect, const QColor& color) const {
    if (m_labelPainter) {
        const QSizeF s(m_labelSize);
        m_labelPainter(painter, QRectF(rect.center().x() - s.width() / 2, rect.center().y() - s.height() / 2,
                                       s.width(), s.height()));
        return;
    }
    const QSizeF s = labelSize();
    const QFontMetricsF fm(font());
    double x = rect.center().x() - s.width() / 2;
    const double top = rect.center().y() - s.height() / 2;
    if (!m_symbol.isEmpty()) {
        const double icon = fm.height();
        Symbols::paint(painter, QRectF(x + icon * 0.05, top + icon * 0.05, icon * 0.9, icon * 0.9), m_symbol, color);
        x += icon + (text().isEmpty() ? 0 : kLabelSpacing);
    }
    if (!text().isEmpty()) {
        // The label may quote a name: every character shows, marks in their colour.
        QTextLayout layout;
        layOutVisibleText(layout, visibleText(text()), font());
        painter.setPen(color);
        layout.draw(&painter, QPointF(x, top));
    }
}

void KitButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double s = m_scale->value();
    if (s != 1.0) {
        const QPointF c = QRectF(rect()).center();
        p.translate(c);
        p.scale(s, s);
        p.translate(-c);
    }
    m_style->paint(p, *this);
}

// ---- cascade ----

CascadeModifier::Look CascadeModifier::look(double progress, double distance) {
    // Every property springs with the same curve from its hidden to its resting value,
    // so each is that value interpolated by the one progress. Opacity and blur are
    // clamped to what they can be; offset and scale follow the overshoot.
    return {std::clamp(progress, 0.0, 1.0), distance * (1.0 - progress), 0.985 + 0.015 * progress,
            std::max(0.0, 4.0 * (1.0 - progress))};
}

// Draws the content with the entrance's look. Qt renders the content and its children
// for it into a transparent picture (no background) in place of their normal paint.
class CascadeModifier::Effect final : public QGraphicsEffect {
public:
    Effect(double distance, QObject* parent) : QGraphicsEffect(parent), m_distance(distance) {}

    void setLook(const Look& look) {
        m_look = look;
        update();
    }

    [[nodiscard]] QRectF boundingRectFor(const QRectF& rect) const override {
        // Room below for the offset; the parent clips what falls outside it.
        return rect.adjusted(0, 0, 0, std::max(0.0, m_distance));
    }

protected:
    void draw(QPainter* painter) override {
        if (m_look.opacity <= 0) return;
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (picture.isNull()) return;
        const QRectF target(QPointF(offset), picture.deviceIndependentSize());
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setOpacity(painter->opacity() * m_look.opacity);
        // Scale about the top centre, then move down.
        painter->translate(target.center().x(), target.top() + m_look.offsetY);
        painter->scale(m_look.scale, m_look.scale);
        painter->translate(-target.center().x(), -target.top());
        if (m_look.blur > 0.25) {
            // A cheap blur: draw through a smaller copy, about one pixel per blur point.
            const double f = 1.0 / (1.0 + m_look.blur / 1.5);
            const QSize small((QSizeF(picture.size()) * f).toSize().expandedTo(QSize(1, 1)));
            const QPixmap reduced = picture.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            painter->drawPixmap(target, reduced, QRectF(reduced.rect()));
        } else {
            painter->drawPixmap(target, picture, QRectF(picture.rect()));
        }
        painter->restore();
    }

private:
    double m_distance;
    Look m_look{0, 0, 0.985, 4};
};

CascadeModifier::CascadeModifier(QWidget* content, double delay, double distance, QWidget* parent)
    : QWidget(parent), m_content(content), m_delay(delay), m_distance(distance) {
    content->setParent(this);
    m_effect = new Effect(distance, content);
    m_effect->setLook(look(0.0, distance));
    content->setGraphicsEffect(m_effect); // hidden until the entrance has played
    m_progress = new SpringAnimator(this, 0.0, [this] { progressed(); });
    setSizePolicy(content->sizePolicy());
}

CascadeModifier* cascade(QWidget* content, double delay, double distance) {
    return new CascadeModifier(content, delay, distance);
}

double CascadeModifier::progress() const { return m_progress->value(); }

void CascadeModifier::setKeepsLayer(bool keep) {
    m_keepsLayer = keep;
    if (m_effect) return; // the entrance's end installs it
    if (keep && !qobject_cast<CachedLayer*>(m_content->graphicsEffect())) CachedLayer::install(m_content);
    if (!keep && qobject_cast<CachedLayer*>(m_content->graphicsEffect())) m_content->setGraphicsEffect(nullptr);
}

QSize CascadeModifier::sizeHint() const { return m_content->sizeHint(); }
QSize CascadeModifier::minimumSizeHint() const { return m_content->minimumSizeHint(); }
bool CascadeModifier::hasHeightForWidth() const { return m_content->hasHeightForWidth(); }
int CascadeModifier::heightForWidth(int w) const { return m_content->heightForWidth(w); }

bool CascadeModifier::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) updateGeometry(); // the content's size changed
    return QWidget::event(e);
}

namespace {
int entranceHolds = 0;
// The entrances of the wrappers that came on screen while held, in that order.
std::vector<std::pair<QPointer<CascadeModifier>, std::function<void()>>>& heldEntrances() {
    static std::vector<std::pair<QPointer<CascadeModifier>, std::function<void()>>> held;
    return held;
}
} // namespace

void EntranceHold::hold() { ++entranceHolds; }

void EntranceHold::release() {
    if (entranceHolds == 0 || --entranceHolds > 0) return;
    for (const auto& [wrapper, start] : std::exchange(heldEntrances(), {})) {
        if (wrapper) start();
    }
}

void CascadeModifier::showEvent(QShowEvent*) {
    if (m_appeared) return;
    m_appeared = true; // once per wrapper: coming back on screen shows the content at once
    m_content->setGeometry(rect());
    auto start = [this] {
        m_progress->animateTo(1.0, Animation::pandel::bouncy(), m_delay, /*honourReduceMotion=*/false);
        if (!m_progress->isAnimating()) progressed();
    };
    if (entranceHolds > 0) heldEntrances().emplace_back(this, std::move(start));
    else start();
}

void CascadeModifier::resizeEvent(QResizeEvent*) { m_content->setGeometry(rect()); }

void CascadeModifier::progressed() {
    if (!m_effect) return;
    if (!m_progress->isAnimating() && m_progress->value() >= 1.0) {
        m_effect = nullptr;
        // Deletes it: the content paints itself again, or through its layer.
        if (m_keepsLayer) CachedLayer::install(m_content);
        else m_content->setGraphicsEffect(nullptr);
        return;
    }
    m_effect->setLook(look(m_progress->value(), m_distance));
}

// ---- status dot ----

StatusDot::StatusDot(const QColor& color, qreal size, QWidget* parent)
    : QWidget(parent), m_color(color), m_size(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    // Only the halo changes from one frame to the next: it is drawn over the pixels
    // beneath, kept, rather than over the widgets beneath painted again.
    m_underlay = new Underlay(this);
    m_sub = new TickerSubscription(this, frameInterval, [this, frames = DotPulse::Frames()](double t) mutable {
        if (frames.due(t)) m_underlay->updateOver(rect());
    });
    // With reduce motion on the dot is still: no frames at all. When the setting changes,
    // the halo is drawn once as it now shows (held, or where the pulse stands).
    m_sub->setEnabled(!ReduceMotion::enabled());
    connect(&ReduceMotion::notifier(), &ReduceMotion::changed, this, [this](bool on) {
        m_sub->setEnabled(!on);
        m_underlay->updateOver(rect());
    });
}

double StatusDot::pulse(double t) { return 0.4 + 0.6 * (0.5 + 0.5 * std::sin(2.0 * t)); }

int DotPulse::step(double t) {
    // From the lowest halo (0.2) up; the highest (0.5) is step 15.
    return int(std::floor((StatusDot::haloOpacity(t) - 0.2) / frameStep + 1e-9));
}

double DotPulse::shownHaloOpacity(double t) {
    return ReduceMotion::enabled() ? stillHaloOpacity : StatusDot::haloOpacity(t);
}

bool DotPulse::Frames::due(double t) {
    const int now = step(t);
    return std::exchange(m_step, now) != now;
}

void StatusDot::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize StatusDot::sizeHint() const {
    const int side = int(std::ceil(3 * m_size));
    return QSize(side, side);
}

void StatusDot::paintEvent(QPaintEvent* event) {
    m_underlay->beginPaint(*event);
    paintDot();
    m_underlay->endPaint();
}

void StatusDot::paintDot() {
    QPainter p(this);
    paint(p, QRectF(rect()).center(), m_size, m_color, KitClock::current().referenceSeconds());
}

void StatusDot::paint(QPainter& p, QPointF centre, qreal size, const QColor& color, double t) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The halo: a circle of 3 × size blurred by 6, scaled so its soft edge ends at the
    // frame instead of being cut by it.
    const double side = 3 * size;
    const QPixmap halo = KitPaint::halo(side, color, 6, p.device()->devicePixelRatioF());
    p.setOpacity(DotPulse::shownHaloOpacity(t));
    p.drawPixmap(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), halo, QRectF(halo.rect()));
    p.setOpacity(1.0);
    KitPaint::disc(p, centre, size, color);
    p.restore();
}

// ---- shimmer text ----

ShimmerText::ShimmerText(const QString& text, qreal size, QFont::Weight weight, int design, QWidget* parent)
    : QWidget(parent), m_text(text), m_font(KitFonts::system(size, weight, FontDesign(design))) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // a line of text: it hugs it
    m_sub = new TickerSubscription(this, 1.0 / 30.0, [this](double) { update(); });
}

double ShimmerText::bandPosition(double t) { return std::fmod(t / 3.0, 1.0) * 1.6 - 0.3; }

std::array<ShimmerText::Stop, 3> ShimmerText::bandStops(double q) {
    return {{{std::max(q - 0.15, 0.0), 0.0}, {std::min(std::max(q, 0.0), 1.0), 0.85}, {std::min(q + 0.15, 1.0), 0.0}}};
}

QSize ShimmerText::sizeHint() const {
    const QFontMetricsF fm(m_font);
    return QSize(int(std::ceil(fm.horizontalAdvance(m_text))) + 2, int(std::ceil(fm.height())));
}

void ShimmerText::paintShimmer(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, double t) {
    const QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(text);
    const QPointF origin(rect.center().x() - w / 2, rect.center().y() - fm.height() / 2 + fm.ascent());
    QPainterPath glyphs;
    glyphs.addText(origin, font, text);
    const QList<QColor> palette = Brand::palette();
    QLinearGradient base(origin.x(), 0, origin.x() + w, 0);
    base.setColorAt(0, palette.at(0));
    base.setColorAt(0.5, palette.at(1));
    base.setColorAt(1, palette.at(2));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(glyphs, base);
    const double q = bandPosition(t);
    // With reduce motion the text is shown in its static form: the gradient, no band.
    if (ReduceMotion::enabled()) {
        painter.restore();
        return;
    }
    // A band lying wholly outside the text draws nothing; inside, Qt needs its stops in
    // 0...1, which the computed locations already are except at the ends of a cycle.
    if (q + 0.15 > 0 && q - 0.15 < 1) {
        const auto stops = bandStops(q);
        QLinearGradient band(origin.x(), 0, origin.x() + w, 0);
        // Qt keeps one stop per location: the white one goes in last, so where it meets
        // a clear one at an edge the band's peak stays.
        for (int i : {0, 2, 1}) {
            const Stop& s = stops[std::size_t(i)];
            band.setColorAt(std::clamp(s.location, 0.0, 1.0), QColor::fromRgbF(1, 1, 1, float(s.whiteOpacity)));
        }
        painter.setClipPath(glyphs);
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.fillPath(glyphs, band);
    }
    painter.restore();
}

void ShimmerText::showEvent(QShowEvent*) { m_sub->setEnabled(!ReduceMotion::enabled()); }

void ShimmerText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintShimmer(p, QRectF(rect()), m_text, m_font, KitClock::current().referenceSeconds());
}

} // namespace tolvik
