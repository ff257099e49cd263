/*
 * Draws one symbol in one colour, centred in a fixed-size widget whose size follows from the
 * symbol's size and an optional frame width.
 */
#include "app/issues/SymbolIcon.h"

#include "ui-kit/Symbols.h"

#include <QPainter>

#include <cmath>

namespace tolvik {

SymbolIcon::SymbolIcon(const QString& symbol, qreal size, const QColor& color, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_size(size), m_color(color) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolIcon::setSymbol(const QString& symbol) {
    if (symbol == m_symbol) return;
    m_symbol = symbol;
    update();
}

void SymbolIcon::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

// Unlike the symbol and the colour, the width feeds sizeHint(), so the layout has to ask for that
// again.
void SymbolIcon::setFrameWidth(int width) {
    m_frameWidth = width;
    updateGeometry();
}

QSize SymbolIcon::sizeHint() const {
    // A symbol at a font size fills about its cap height plus a little: 1.1 × the size.
    const int side = int(std::ceil(m_size * 1.1));
    // Size 12 gives 13.2, rounded up to 14; a frame width of 20 then makes the widget 20 by 14.
    return {std::max(side, m_frameWidth), side};
}

void SymbolIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    Symbols::paint(p, square, m_symbol, m_color);
}

} // namespace tolvik
