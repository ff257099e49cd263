/*
 * Draws and styles the detail pane's small form widgets. In ModeChip and ElidedLabel the text
 * passes through visibleText() before it is measured or painted, so sizes match what is drawn,
 * while label(), heading() and field() hand back ready widgets that the given parent owns.
 * FormIconButton keeps its full colour apart from the shown one, and ElidedLabel keeps the text as
 * given beside the shown one.
 */
#include "app/forms/FormKit.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/VisibleLine.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace tolvik {

FormIconButton::FormIconButton(const QString& symbol, qreal pointSize, const QColor& color, QWidget* parent)
    : KitButton(QString(), std::make_shared<PressableStyle>(), parent), m_color(color) {
    setSymbol(symbol);
    setFont(KitFonts::system(pointSize));
    if (!symbol.isEmpty()) {
        // A symbol of a point size is about that tall in ink; the vendored icons draw their
        // ink over about 0.8 of their box, so the box is that much larger.
        const int box = int(std::ceil(pointSize / 0.8));
        // 14 points give a box of ceil(17.5) = 18. The painter asks for symbol and colour on each
        // paint, so later changes need no new painter.
        setLabelPainter([this](QPainter& p, const QRectF& r) { Symbols::paint(p, r, this->symbol(), labelColor()); },
                        QSize(box, box));
    }
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setLabelColor(color);
}

void FormIconButton::setColor(const QColor& color) {
    m_color = color;
    QColor shown = color;
    // m_color keeps the full colour and only the shown copy is dimmed, so repeated disabling never
    // fades it further: alpha 0.9 shows as 0.3, then as 0.9 again.
    if (!isEnabled()) shown.setAlphaF(color.alphaF() / 3);
    setLabelColor(shown);
}

void FormIconButton::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) setColor(m_color);
    KitButton::changeEvent(e);
}

ModeChip::ModeChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize ModeChip::sizeHint() const {
    // Measured in the heavier font of the selected state even when unselected, so toggling leaves
    // the size alone; the extras give 11 pixels each side and 5 above and below.
    const QFontMetrics fm(KitFonts::system(11, QFont::DemiBold));
    return {fm.horizontalAdvance(visibleText(text()).text) + 22, fm.height() + 10};
}

void ModeChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    if (on) {
        QColor fill = Brand::accent();
        fill.setAlphaF(0.18);
        p.fillPath(KitPaint::capsule(QRectF(rect())), fill);
    }
    p.setPen(FormKit::white(on ? 0.95 : 0.55));
    drawVisibleLine(p, QRectF(rect()), visibleText(text()), KitFonts::system(11, on ? QFont::DemiBold : QFont::Normal),
                    Qt::AlignHCenter);
}

namespace FormKit {

QColor white(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(opacity);
    return c;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new PlainLabel(parent);
    l->setText(ownText(text)); // by contract the program's own
    l->setFont(font);
    setColor(l, color);
    return l;
}

void setColor(QWidget* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

QLabel* heading(QWidget* parent) { return label(QString(), KitFonts::system(10, QFont::DemiBold), white(0.5), parent); }

void setHeading(QLabel* heading, const QString& text) { heading->setText(ownText(text.toUpper())); }

QLineEdit* field(bool monospaced, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setFont(KitFonts::system(11, QFont::Normal, monospaced ? FontDesign::monospaced : FontDesign::standard));
    return f;
}

} // namespace FormKit

FormKit::ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void FormKit::ElidedLabel::setFullText(const QString& text) {
    m_full = text;
    // Computed once here so that the size hint, tooltip and painting use the same text.
    m_shown = visibleText(text);
    setToolTip(plainToolTip(m_shown.text));
    updateGeometry();
    update();
}

void FormKit::ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    m_elide = mode;
    // The size hint ignores the cut, so a repaint is enough.
    update();
}

void FormKit::ElidedLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

// A minimum width of 0 lets a layout squeeze the label and have the text cut instead of being
// widened by a long name.
QSize FormKit::ElidedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

QSize FormKit::ElidedLabel::sizeHint() const {
    const QFontMetricsF fm(font());
    // Rounded up so that no fraction of the text is lost: an advance of 100.3 gives 103 with the 2
    // spare pixels.
    return {int(std::ceil(fm.horizontalAdvance(m_shown.text))) + 2, int(std::ceil(fm.height()))};
}

void FormKit::ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    drawVisibleLine(p, QRectF(contentsRect()), m_shown, font(), m_alignment & Qt::AlignHorizontal_Mask, m_elide);
}

} // namespace tolvik
