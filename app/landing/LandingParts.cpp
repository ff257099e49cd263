/*
 * Paints and lays out the small widgets of the landing screen: pills, titles, the mascot button
 * with its speech bubble, the tip card, the filter field and the command grid. Most of them store
 * their content in a setter, then ask for a new layout, a repaint or both, and draw everything in
 * paintEvent. The animated ones own a SpringAnimator whose callback repaints and, once the spring
 * has settled at its end, drops the content that was leaving. Setters therefore save the old
 * content before they overwrite it and start the spring. Size hints and paint code repeat the same
 * margins as plain numbers, so a change to one needs the same change in the other.
 */
#include "app/landing/LandingParts.h"

#include "app/landing/MascotPieces.h"
#include "app/landing/PickerLogic.h"
#include "app/landing/SuitUp.h"
#include "app/landing/TolvikMascot.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/SpringAnimator.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/VisibleLine.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tolvik {

namespace {
// Turns a 0 to 1 opacity into an 8-bit alpha, rounded to nearest: 0.07 gives 17.85, so 18.
QColor white(double a) { return QColor(255, 255, 255, int(std::lround(a * 255))); }
QColor tinted(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}
QFont backFont() { return KitFonts::system(12, QFont::Medium); }
} // namespace

// ---- back button ----

BackButton::BackButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Neither Tab nor a click moves the keyboard focus to this button.
    setFocusPolicy(Qt::NoFocus);
}

QSize BackButton::sizeHint() const {
    const QFontMetricsF m(backFont());
    // Left margin 12, arrow 10, gap 6 and right margin 12 make 40 around the text. paintEvent
    // relies on the same sum: its text starts at 28 and is width() - 40 wide.
    return {int(std::ceil(12 + 10 + 6 + m.horizontalAdvance(text()) + 12)), int(std::ceil(m.height() + 14))};
}

void BackButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(KitPaint::capsule(QRectF(rect())), white(isDown() ? 0.12 : 0.07));
    const QColor ink = white(0.75);
    Symbols::paint(p, QRectF(12, height() / 2.0 - 5, 10, 10), QStringLiteral("chevron.left"), ink);
    p.setFont(backFont());
    p.setPen(ink);
    p.drawText(QRectF(28, 0, width() - 40, height()), Qt::AlignLeft | Qt::AlignVCenter, ownText(text()));
}

// ---- pills ----

Pill::Pill(QString symbol, QColor tint, bool monospaced, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_tint(std::move(tint)), m_mono(monospaced) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed); // never wider than its text
    m_presence = new SpringAnimator(this, 1.0, [this] { presenceChanged(); });
    // Runs on each step of a text change. The layout is asked again every time because sizeHint()
    // depends on the spring's value, and this is what makes the pill's width move.
    m_change = new SpringAnimator(this, 1.0, [this] {
        if (!m_change->isAnimating() && m_change->value() >= 1.0) m_oldText.clear(); // faded out
        updateGeometry();
        update();
    });
}

QFont Pill::textFont() const {
    return KitFonts::system(10.5, QFont::Medium, m_mono ? FontDesign::monospaced : FontDesign::standard);
}

// A fade needs an old text to fade from and a pill that is on screen; otherwise the new text is
// simply there. If a change arrives during a fade, the text that was coming in becomes the leaving
// one, and the one before it is dropped.
void Pill::setText(const QString& text, bool animated) {
    if (text == m_text) return;
    const bool fade = animated && !m_text.isEmpty() && isVisible();
    // Taken before m_text is overwritten. An empty m_oldText is also the sign, for sizeHint() and
    // paintEvent(), that no change is running.
    m_oldText = fade ? m_text : QString();
    m_text = text;
    setAccessibleName(text);
    if (fade) {
        m_change->setValue(0.0);
        m_change->animateTo(1.0, Animation::pandel::standard());
    } else {
        m_change->setValue(1.0);
    }
    updateGeometry();
    update();
}

void Pill::setPresent(bool present) {
    if (present == m_present) return;
    m_present = present;
    if (present) {
        // isVisibleTo asks whether the pill itself is hidden, whatever its window does. A hidden
        // pill fades in from 0, while one still fading out turns round from its present value
        // without a jump.
        if (!isVisibleTo(parentWidget())) m_presence->setValue(0.0);
        show();
        m_presence->animateTo(1.0, Animation::pandel::standard());
    } else {
        m_presence->animateTo(0.0, Animation::pandel::standard());
    }
    // Called by hand as well, so that a pill whose spring isn't running gets hidden now instead of
    // waiting for a step that may not come.
    presenceChanged();
}

void Pill::presenceChanged() {
    // Gone once it has faded out (at once when it was not on screen to fade).
    if (!m_present && !m_presence->isAnimating()) {
        m_presence->setValue(0.0);
        hide();
    }
    update();
}

// A spring can swing past its target, and an opacity has to stay between 0 and 1.
double Pill::presence() const { return std::clamp(m_presence->value(), 0.0, 1.0); }

double Pill::textChange() const { return std::clamp(m_change->value(), 0.0, 1.0); }

// Left margin 9, symbol 9, gap 5 and right margin 9 add 32 to the text, and the whole stops at
// 280. A text 100 wide gives 132, one 300 wide gives 280 and is elided when painted. The text is
// measured as visibleText because that is the form drawn.
qreal Pill::widthFor(const QString& text) const {
    return std::min<qreal>(280, 9 + 9 + 5 + QFontMetricsF(textFont()).horizontalAdvance(visibleText(text).text) + 9);
}

QSize Pill::sizeHint() const {
    qreal w = widthFor(m_text);
    // Starts at the old width and ends at the new one. From 200 to 132 with the spring at 0.25,
    // the width is 132 + 68 × 0.75 = 183. The value isn't clamped, so a spring that overshoots
    // carries the width slightly past its target too.
    if (!m_oldText.isEmpty()) w += (widthFor(m_oldText) - w) * (1.0 - m_change->value()); // springs to the new width
    return {int(std::ceil(w)), int(std::ceil(QFontMetricsF(textFont()).height() + 10))};
}

QSize Pill::minimumSizeHint() const {
    // Short of room (a long path or context name at the window's smallest) the text is cut
    // in the middle rather than the hero pushed past the screen's edge.
    const QSize ideal = sizeHint();
    // A pill that needs less than 96 keeps its own width as the minimum, so short texts aren't
    // stretched.
    return {std::min(ideal.width(), 96), ideal.height()};
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(presence());
    p.fillPath(KitPaint::capsule(QRectF(rect())), white(0.06));
    Symbols::paint(p, QRectF(9, height() / 2.0 - 4.5, 9, 9), m_symbol, tinted(m_tint, 0.8));
    // Starts after margin, symbol and gap (9 + 9 + 5 = 23) and leaves 9 on the right, which makes
    // the 32 taken off the width.
    const QRectF text(23, 0, width() - 32, height());
    p.setPen(white(0.6));
    const double change = textChange();
    if (!m_oldText.isEmpty()) {
        // During a change both texts are drawn in the same place, their opacities adding up to the
        // pill's own presence. The opacity set last, for the new text, stays in force for the draw
        // call after this block.
        p.setOpacity(presence() * (1.0 - change));
        drawVisibleLine(p, text, visibleText(m_oldText), textFont(), Qt::AlignLeft, Qt::ElideMiddle);
        p.setOpacity(presence() * change);
    }
    drawVisibleLine(p, text, visibleText(m_text), textFont(), Qt::AlignLeft, Qt::ElideMiddle);
}

// ---- bow tie line ----

BowTieLine::BowTieLine(QSizeF tieSize, QColor tieColor, QFont font, QColor textColor, qreal spacing, QWidget* parent)
    : QWidget(parent), m_tie(tieSize), m_tieColor(std::move(tieColor)), m_textColor(std::move(textColor)),
      m_font(std::move(font)), m_spacing(spacing) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BowTieLine::setText(const QString& text) {
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void BowTieLine::setColors(QColor tieColor, QColor textColor) {
    m_tieColor = std::move(tieColor);
    m_textColor = std::move(textColor);
    // Back to the fixed colours: a palette entry of 0 or more would otherwise go on hiding the
    // ones just set.
    m_paletteEntry = -1;
    update();
}

// Only the index is kept, and the colour is looked up at each paint, so a repaint picks up
// whatever the palette holds then. The entry colours both the tie and the text; a negative one
// brings back the fixed colours.
void BowTieLine::setPaletteEntry(int entry) {
    m_paletteEntry = entry;
    update();
}

QColor BowTieLine::tieColor() const { return m_paletteEntry < 0 ? m_tieColor : Brand::palette().value(m_paletteEntry); }

QColor BowTieLine::textColor() const { return m_paletteEntry < 0 ? m_textColor : Brand::palette().value(m_paletteEntry); }

QSize BowTieLine::sizeHint() const {
    const QFontMetricsF m(m_font);
    return {int(std::ceil(m_tie.width() + m_spacing + m.horizontalAdvance(m_text) + 2)),
            int(std::ceil(std::max(m.height(), m_tie.height())))};
}

void BowTieLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF m(m_font);
    const qreal total = std::min<qreal>(width(), m_tie.width() + m_spacing + m.horizontalAdvance(m_text) + 2);
    // Centred when the line is given more room than it needs (the footer), else leading.
    const qreal x0 = m_centred ? (width() - total) / 2 : 0;
    BowTie::paint(p, QRectF(x0, (height() - m_tie.height()) / 2, m_tie.width(), m_tie.height()), tieColor(), Qt::black);
    p.setFont(m_font);
    p.setPen(textColor());
    // Runs from behind the tie to the widget's right edge, and its width is also the limit for
    // eliding.
    const QRectF text(x0 + m_tie.width() + m_spacing, 0, width() - x0 - m_tie.width() - m_spacing, height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, ownText(m.elidedText(m_text, Qt::ElideRight, text.width())));
}

// ---- gradient title ----

namespace {
QFont titleFont() { return KitFonts::system(46, QFont::ExtraBold, FontDesign::rounded); }
} // namespace

GradientTitle::GradientTitle(QWidget* parent) : GradientTitle(titleFont(), parent) {}

GradientTitle::GradientTitle(QFont font, QWidget* parent) : QWidget(parent), m_font(std::move(font)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void GradientTitle::setText(const QString& text) {
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize GradientTitle::sizeHint() const {
    const QFontMetricsF m(m_font);
    return {int(std::ceil(m.horizontalAdvance(m_text) + 4)), int(std::ceil(m.height()))};
}

void GradientTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF m(m_font);
    // The gradient spans the text rather than the widget, so a short title in a wide layout still
    // shows the whole run of colours. If the widget is narrower than the text, the gradient ends
    // at the widget's edge.
    const QRectF box(0, 0, std::min<qreal>(width(), m.horizontalAdvance(m_text) + 4), height());
    QPainterPath path;
    // The glyphs are turned into a path so that the gradient can fill them as one shape. addText
    // places the baseline, hence the ascent as y.
    path.addText(0, m.ascent(), m_font, m_text);
    QLinearGradient g = Brand::gradient();
    // Makes the start and stop below count as widget coordinates, whatever mode the brand gradient
    // came with.
    g.setCoordinateMode(QGradient::LogicalMode);
    g.setStart(box.topLeft());
    g.setFinalStop(box.bottomRight());
    p.fillPath(path, g);
}

// ---- hero surface ----

HeroSurface::HeroSurface(QWidget* parent) : QWidget(parent) {}

void HeroSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1 px outline lies on whole pixels and stays inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = KitPaint::continuousRect(r, 28);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, tinted(Brand::accent(), 0.14));
    g.setColorAt(1, tinted(Brand::palette().value(2), 0.05));
    p.fillPath(shape, g);
    // The clip keeps the stripes inside the rounded shape. It is lifted again before the outline
    // is stroked, since it would cut away the outer half of that line.
    p.save();
    p.setClipPath(shape);
    Pinstripes::paint(p, r);
    p.restore();
    p.strokePath(shape, QPen(white(0.1), 1));
}

// ---- high five ----

HighFiveButton::HighFiveButton(QWidget* parent) : HighFiveButton(Geometry{}, parent) {}

HighFiveButton::HighFiveButton(Geometry geometry, QWidget* parent)
    : QAbstractButton(parent), m_geometry(std::move(geometry)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_mascot = new TolvikMascot(m_geometry.mascot, TolvikMascot::Outfit::suited, this);
}

QSize HighFiveButton::sizeHint() const {
    // The square holds the ring and a margin on both sides, so the ring's diameter, not its
    // radius, goes into the sum.
    const int side = m_geometry.ring + 2 * m_geometry.margin;
    return {side, side};
}

// No layout manages the mascot, so it is centred here at its preferred size whenever the button
// changes size.
void HighFiveButton::resizeEvent(QResizeEvent*) {
    const QSize s = m_mascot->sizeHint();
    m_mascot->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

// Clicks count only inside the ring's circle, not in the corners of the square widget. With a ring
// of 100, a point 40 right of and 40 below the centre is about 56.6 away and misses the radius of
// 50.
bool HighFiveButton::hitButton(const QPoint& pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= m_geometry.ring / 2.0;
}

// Draws only the disc, the dashed circle and the focus ring; the mascot is a child widget and
// paints itself on top of them.
void HighFiveButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.45f, 0.75f, 0.2f, 0.10f));
    p.drawEllipse(c, m_geometry.disc / 2, m_geometry.disc / 2);
    QPen dash(tinted(Brand::palette().value(2), m_geometry.dashOpacity), 1);
    dash.setDashPattern(m_geometry.dash);
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, m_geometry.dashed / 2, m_geometry.dashed / 2);
    if (hasFocus()) {
        p.setPen(QPen(tinted(Brand::accent(), 0.8), 2));
        // The 2 px pen reaches 1 px beyond the radius, so the radius stays at least 1 px short of
        // the widget's edge. With a ring of 100 and no margin, min(51, 49) gives 49 and the line
        // ends exactly at 50.
        const qreal r = std::min(m_geometry.ring / 2.0 + 1, width() / 2.0 - 1);
        p.drawEllipse(c, r, r);
    }
}

// ---- hero bubble ----

namespace {
QFont heroQuipFont(qreal scale = 1.0) { return KitFonts::system(12 * scale, QFont::DemiBold, FontDesign::rounded); }
} // namespace

HeroBubble::HeroBubble(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The bubble takes no clicks; they go to whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_entry = new SpringAnimator(this, 1.0, [this] {
        if (!m_entry->isAnimating() && m_entry->value() >= 1.0) m_leaving.clear(); // gone
        update();
    });
}

// Both bubbles are driven by one spring: the old quip goes out as the new one comes in. Setting
// the text already shown, or having reduce motion on, takes the other branch, which drops any
// leaving quip and puts the new one fully in place. m_text is replaced only after the old text has
// been saved.
void HeroBubble::setQuip(const QString& text, bool animated) {
    if (animated && !ReduceMotion::enabled() && text != m_text) {
        m_leaving = m_text;
        m_entry->setValue(0.0);
        m_entry->animateTo(1.0, Animation::pandel::snappy());
    } else {
        m_leaving.clear();
        m_entry->setValue(1.0);
    }
    m_text = text;
    setAccessibleName(text);
    update();
}

double HeroBubble::entry() const { return m_entry->value(); }

void HeroBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double e = m_entry->value();
    // The leaving bubble's share is clamped, so it can't come back when the spring overshoots. The
    // arriving one gets the raw value, which lets it grow a little past full size.
    if (!m_leaving.isEmpty()) paintBubble(p, m_leaving, 1.0 - std::clamp(e, 0.0, 1.0));
    paintBubble(p, m_text, e);
}

void HeroBubble::paintBubble(QPainter& p, const QString& text, double presence) const {
    // Scaled from 85 % at the top edge and faded, by how present the bubble is.
    const double e = std::clamp(presence, 0.0, 1.2);
    if (e <= 0.001) return;
    p.save();
    p.setOpacity(std::min(e, 1.0));
    const QRectF body(0, 8, 230, 46);
    const double scale = 0.85 + 0.15 * e;
    // Moving the top centre to the origin, scaling and moving it back keeps that point fixed, so
    // the bubble grows downwards and to both sides.
    p.translate(body.center().x(), body.top());
    p.scale(scale, scale);
    p.translate(-body.center().x(), -body.top());
    const QPainterPath shape = SpeechBubble::path(body.adjusted(0.4, 0.4, -0.4, -0.4), true);
    p.fillPath(shape, white(0.09));
    p.strokePath(shape, QPen(white(0.16), 0.8));
    // Two lines at most, shrinking to 85 % before anything is cut; every character shows.
    const QRectF textBox = body.adjusted(10, 6, -10, -6); // 210 × 34
    const VisibleText shown = visibleText(text);
    QTextLayout layout;
    qreal height = 0;
    // Each pass lays the text out again in a smaller font and stops at the first that fits the
    // box, with 1 px of tolerance. If none fits, the last layout is the one drawn and the clip
    // below limits it.
    for (double s = 1.0; s >= 0.85; s -= 0.05) {
        height = layOutVisibleText(layout, shown, heroQuipFont(s), textBox.width(), Qt::AlignHCenter);
        if (height <= textBox.height() + 1) break;
    }
    p.setPen(white(0.9));
    p.setClipRect(textBox.adjusted(-2, -2, 2, 2));
    // Centred in height on the box, whose middle is at y = 31: a text 30 high starts at 16. One
    // that is too high sticks out equally above and below.
    layout.draw(&p, QPointF(textBox.left(), textBox.center().y() - height / 2));
    p.restore();
}

// ---- playbook ----

class PlaybookCard::Icon final : public QWidget {
public:
    explicit Icon(QWidget* parent) : QWidget(parent) { setFixedSize(42, 42); }
    QString symbol;
    QString leaving; // the previous tip's symbol, fading out
    // The share of the current symbol; the leaving one gets the rest. The card sets it from its
    // spring, clamped to 0 to 1, so icon and text change in step.
    double opacity = 1.0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tint = Brand::palette().value(3);
        // Draws a whole tile, background and symbol, at one opacity. Both tiles cover the same
        // square, and the current one comes second, on top.
        const auto tile = [&](const QString& s, double o) {
            if (o <= 0.001) return;
            p.setOpacity(o);
            p.fillPath(KitPaint::continuousRect(QRectF(rect()), 12), tinted(tint, 0.14));
            Symbols::paint(p, QRectF(11.5, 11.5, 19, 19), s, tint);
        };
        if (!leaving.isEmpty()) tile(leaving, 1.0 - opacity);
        tile(symbol, opacity);
    }
};

// Draws the text block coming in: the previous block, as it was, fading out in place, and
// the new one moved right by what is left of its travel, fading in. The card clips both.
class PlaybookCard::TipEntry final : public QGraphicsEffect {
public:
    // The travel is fixed when the effect is made, so resizing the card during the animation
    // doesn't change where the text started.
    TipEntry(QPixmap leaving, qreal travel, QObject* parent)
        : QGraphicsEffect(parent), m_leaving(std::move(leaving)), m_travel(travel) {}
    void setProgress(double progress) {
        m_progress = progress;
        update();
    }
    // What is left of the travel: with 400 to go and progress 0.25, the block sits 300 to the
    // right. Progress comes in unclamped, so an overshoot to 1.05 moves it 20 px past its place to
    // the left before it settles.
    [[nodiscard]] qreal offset() const { return (1.0 - m_progress) * m_travel; }
    [[nodiscard]] bool showsLeaving() const { return !m_leaving.isNull() && m_progress < 1.0; }
    // An effect has to announce the area it paints outside its source, or that part may not be
    // drawn. It grows to the right by the travel, and downwards if the leaving block was taller:
    // 60 against 44 adds 16.
    [[nodiscard]] QRectF boundingRectFor(const QRectF& rect) const override {
        const qreal below = m_leaving.isNull() ? 0 : m_leaving.deviceIndependentSize().height() - rect.height();
        return rect.adjusted(0, 0, m_travel, std::max<qreal>(0, below));
    }

protected:
    void draw(QPainter* painter) override {
        const double e = std::clamp(m_progress, 0.0, 1.0);
        // The opacities are multiplied into the painter's own, so one already set on it still
        // counts.
        const qreal base = painter->opacity();
        painter->save();
        if (showsLeaving()) {
            painter->setOpacity(base * (1.0 - e));
            painter->drawPixmap(QPointF(0, 0), m_leaving);
        }
        QPoint at;
        // sourcePixmap reports in `at` where the block's picture belongs. The offset is added to
        // that position, so the labels themselves aren't moved and their layout stays as it is.
        const QPixmap coming = sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::NoPad);
        painter->setOpacity(base * e);
        painter->drawPixmap(QPointF(at) + QPointF(offset(), 0), coming);
        painter->restore();
    }

private:
    QPixmap m_leaving;
    qreal m_travel;
    double m_progress = 0;
};

PlaybookCard::PlaybookCard(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    m_icon = new Icon(this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    // The three labels share a parent of their own so that one graphics effect can move and fade
    // them together, leaving the icon and the button out of it.
    m_text = new QWidget(this);
    auto* column = new QVBoxLayout(m_text);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    m_heading = new PlainLabel(m_text);
    QFont heading = KitFonts::system(9, QFont::ExtraBold, FontDesign::monospaced);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    m_heading->setFont(heading);
    m_title = new PlainLabel(m_text);
    m_title->setFont(KitFonts::system(14, QFont::Bold, FontDesign::rounded));
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    m_body = new PlainLabel(m_text);
    m_body->setFont(KitFonts::system(12));
    m_body->setWordWrap(true);
    m_body->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.6);"));
    column->addWidget(m_heading);
    column->addWidget(m_title);
    column->addWidget(m_body);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    row->addSpacing(12);

    m_next = new KitButton(QString(), std::make_shared<PressableStyle>(), this);
    m_next->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_next, 0, Qt::AlignVCenter);

    m_entry = new SpringAnimator(this, 1.0, [this] { entryMoved(); });
    // Comes last because it fills the icon, the labels and the button, which all have to exist by
    // then.
    retranslate();
}

void PlaybookCard::entryMoved() {
    const double e = m_entry->value();
    // Both conditions are needed: a spring can pass 1 on its way and swing back, and that moment
    // isn't the end.
    const bool done = !m_entry->isAnimating() && e >= 1.0;
    m_icon->opacity = std::clamp(e, 0.0, 1.0);
    if (done) m_icon->leaving.clear();
    m_icon->update();
    if (m_tipEntry) {
        if (done) {
            // The pointer is cleared before the effect is deleted, so that tipEntry-based queries
            // such as tipOffset() don't reach a dead object.
            m_tipEntry = nullptr;
            m_text->setGraphicsEffect(nullptr); // deletes it
        } else {
            m_tipEntry->setProgress(e);
        }
    }
}

double PlaybookCard::tipEntry() const { return m_entry->value(); }

bool PlaybookCard::showsLeavingTip() const { return m_tipEntry && m_tipEntry->showsLeaving(); }

qreal PlaybookCard::tipOffset() const { return m_tipEntry ? m_tipEntry->offset() : 0; }

QString PlaybookCard::heading() const {
    // The index counts from 0 and the heading from 1, so the first tip is play 1.
    return l10n("THE PLAYBOOK · PLAY %d OF %d", m_index + 1, int(PickerLogic::playbookTips().size()));
}

// The order matters: the old text is captured first, then the index and labels change, and only
// then does the spring start from 0. Asking for the tip already shown, or calling this while the
// card is hidden or reduce motion is on, refills the card without an animation.
void PlaybookCard::showTip(int index, bool animated) {
    const bool play = animated && !ReduceMotion::enabled() && index != m_index && isVisible();
    if (play) {
        // The block as it shows now leaves from where it is; the new one travels in from
        // just past the card's trailing edge.
        const qreal dpr = devicePixelRatioF();
        // Sized in device pixels and then marked with the ratio, so the copy stays sharp: a block
        // of 300 × 44 at ratio 2 takes 600 × 88 pixels.
        QPixmap leaving((QSizeF(m_text->size()) * dpr).toSize());
        leaving.setDevicePixelRatio(dpr);
        leaving.fill(Qt::transparent);
        // Only the children are rendered, without a window background, so the copy stays
        // transparent around the letters and the new text shows through while they cross.
        m_text->render(&leaving, QPoint(), QRegion(), QWidget::DrawChildren);
        m_icon->leaving = m_icon->symbol;
        // The distance from the block's left edge to the card's right edge. In a card 500 wide
        // with the text at 70 (margin 14, icon 42, spacing 14), the travel is 430.
        m_tipEntry = new TipEntry(leaving, std::max<qreal>(0, width() - m_text->x()), m_text);
        // The widget takes ownership of the effect and deletes the one it had, so a tip change in
        // the middle of another needs no cleanup here.
        m_text->setGraphicsEffect(m_tipEntry);
    }
    m_index = index;
    retranslate();
    if (play) {
        m_entry->setValue(0.0);
        m_entry->animateTo(1.0, Animation::pandel::standard());
    } else {
        m_entry->setValue(1.0);
    }
    // Brings icon and effect to the spring's present value at once, so the new text isn't shown in
    // place for a moment before the first step. Without an animation this is also where leftovers
    // of an earlier one are cleared.
    entryMoved();
}

// Refills everything from m_index, for a new tip as well as a new language. The index isn't
// checked here, so callers have to keep it within the list of tips.
void PlaybookCard::retranslate() {
    const PlaybookTip& tip = PickerLogic::playbookTips()[std::size_t(m_index)];
    const QColor tint = Brand::palette().value(3);
    m_icon->symbol = QString::fromLatin1(tip.symbol);
    m_icon->update();
    m_heading->setText(ownText(heading()));
    m_heading->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name()));
    m_title->setText(ownText(l10n(tip.title)));
    m_body->setText(ownText(l10n(tip.text)));

    const QString label = l10n("Next play");
    const QFont font = KitFonts::system(12, QFont::DemiBold, FontDesign::rounded);
    const QFontMetricsF m(font);
    // Margin 13, label, gap 6, arrow 11 and margin 13 add 43 to the label: 60 wide gives 103. The
    // painter below leaves 30 free on the right for the last three of these.
    const QSize size(int(std::ceil(13 + m.horizontalAdvance(visibleText(label).text) + 6 + 11 + 13)),
                     int(std::ceil(m.height() + 16)));
    // The painter runs long after this method has returned, so it holds copies of the label, font
    // and tint. It also keeps the old wording until retranslate() sets a new one.
    m_next->setLabelPainter(
        [label, font, tint](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            const QPainterPath capsule = KitPaint::capsule(r.adjusted(0.5, 0.5, -0.5, -0.5));
            p.fillPath(capsule, tinted(tint, 0.12));
            p.strokePath(capsule, QPen(tinted(tint, 0.35), 1));
            p.setPen(Qt::white);
            drawVisibleLine(p, r.adjusted(13, 0, -30, 0), visibleText(label), font, Qt::AlignLeft);
            Symbols::paint(p, QRectF(r.right() - 13 - 11, r.center().y() - 5.5, 11, 11), QStringLiteral("arrow.right"),
                           Qt::white);
        },
        size);
    m_next->setAccessibleName(label);
    m_next->updateGeometry();
}

void PlaybookCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Brand::palette().value(3);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = KitPaint::continuousRect(r, 18);
    p.fillPath(shape, tinted(tint, 0.05));
    p.strokePath(shape, QPen(tinted(tint, 0.2), 1));
}

// ---- filter field ----

FilterField::FilterField(QWidget* parent) : QWidget(parent) {
    setMinimumWidth(minWidth);
    setMaximumWidth(idealWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto* glass = new PlainLabel(this);
    glass->setPixmap(Symbols::pixmap(QStringLiteral("magnifyingglass"), 13, white(0.45), devicePixelRatioF()));
    row->addWidget(glass);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setFont(KitFonts::system(13));
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; border: none; padding: 0; }"));
    // Focus goes to the line edit, not to this widget, so its events are watched to know when the
    // rim has to change.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    auto* clear = new KitButton(QString(), std::make_shared<PressableStyle>(), this);
    clear->setSymbol(QStringLiteral("xmark.circle.fill"));
    clear->setLabelColor(white(0.5));
    clear->setCursor(Qt::PointingHandCursor);
    // Clicking the cross leaves the focus in the line edit, so typing can go on at once.
    clear->setFocusPolicy(Qt::NoFocus);
    m_clear = clear;
    m_clear->hide();
    row->addWidget(m_clear);
    // The cross shows only while there is text. Clicking it empties the line edit, which comes
    // back through this same signal and hides the cross again.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& t) { m_clear->setVisible(!t.isEmpty()); });
    connect(m_clear, &QAbstractButton::clicked, m_edit, &QLineEdit::clear);
    retranslate();
}

QSize FilterField::sizeHint() const { return {idealWidth, QWidget::sizeHint().height()}; }

void FilterField::retranslate() {
    m_edit->setPlaceholderText(l10n("Filter clusters"));
    m_edit->setAccessibleName(l10n("Filter clusters"));
    m_clear->setAccessibleName(l10n("Clear search"));
    m_clear->setToolTip(l10n("Clear search"));
}

bool FilterField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        update();
    }
    // The focus events are only noted, not consumed; the line edit still needs them for its
    // cursor.
    return QWidget::eventFilter(watched, event);
}

void FilterField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = KitPaint::continuousRect(r, 12);
    p.fillPath(shape, white(0.055));
    p.strokePath(shape, QPen(white(m_focused ? 0.28 : 0.10), 1));
}

// ---- section plate ----

SectionPlate::SectionPlate(qreal radius, QColor fill, QColor rim, bool dashed, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_fill(std::move(fill)), m_rim(std::move(rim)), m_dashed(dashed) {}

void SectionPlate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = KitPaint::continuousRect(r, m_radius);
    p.fillPath(shape, m_fill);
    QPen pen(m_rim, 1);
    // Dash lengths count in pen widths, and with a pen of 1 that means 5 px drawn and 6 px left
    // out.
    if (m_dashed) pen.setDashPattern({5, 6});
    p.strokePath(shape, pen);
}

// ---- suit-up grid ----

SuitUpGrid::SuitUpGrid(QWidget* parent, int minColumnWidth) : QWidget(parent), m_minColumn(minColumnWidth) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout wouldn't ask heightForWidth(), and the grid's height depends on
    // how many columns its width allows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The rows belong to the grid as children, and no list of them is kept. The other methods find
    // them again with findChildren, which also gives the order they are placed in.
    for (const SuitUpCommand& item : SuitUpCommand::all()) new SuitUpCommandRow(item, this);
}

int SuitUpGrid::columns(int width, int minColumnWidth) {
    // Each column takes its width plus a gap of 10, except that the last has no gap, which the
    // extra 10 on the width makes up for. With columns of 200, a width of 620 gives 630 / 210 = 3
    // and 619 gives 2. A grid too narrow for even one column still gets one.
    return std::max(1, (width + 10) / (minColumnWidth + 10));
}

int SuitUpGrid::columnWidth() const {
    // A column is never narrower than the widest command needs, so each shows whole
    // whenever the grid has the room for one column of them.
    int widest = m_minColumn;
    for (const auto* row : findChildren<SuitUpCommandRow*>(Qt::FindDirectChildrenOnly))
        widest = std::max(widest, row->sizeHint().width());
    return widest;
}

int SuitUpGrid::heightForWidth(int w) const {
    const auto rows = findChildren<SuitUpCommandRow*>(Qt::FindDirectChildrenOnly);
    if (rows.isEmpty()) return 0;
    const int n = columns(w, columnWidth());
    // Division rounded up: 7 rows in 3 columns give (7 + 2) / 3 = 3 lines. With rows 40 high, that
    // makes 3 × 40 plus 2 gaps of 10, or 140. The first row's height stands for all of them.
    const int lines = int((rows.size() + n - 1) / n);
    const int rowH = rows.front()->sizeHint().height();
    return lines * rowH + (lines - 1) * 10;
}

QSize SuitUpGrid::sizeHint() const {
    // Room for two columns, the gap of 10 between them and 10 to spare.
    const int w = 2 * columnWidth() + 20;
    return {w, heightForWidth(w)};
}
QSize SuitUpGrid::minimumSizeHint() const { return {200, heightForWidth(200)}; }

void SuitUpGrid::resizeEvent(QResizeEvent*) {
    const auto rows = findChildren<SuitUpCommandRow*>(Qt::FindDirectChildrenOnly);
    const int n = columns(width(), columnWidth());
    // The columns share the whole width, so they are usually wider than columnWidth(). At 630 with
    // 3 columns, each gets (630 - 20) / 3 = 203.33. It stays fractional until toRect(), so
    // rounding errors don't add up from column to column.
    const qreal w = (width() - 10.0 * (n - 1)) / n;
    for (int i = 0; i < rows.size(); ++i) {
        const int h = rows[i]->sizeHint().height();
        rows[i]->setGeometry(QRectF((i % n) * (w + 10), (i / n) * (h + 10), w, h).toRect());
    }
}

} // namespace tolvik
