#include "ui-kit/ElidedLine.h"

#include "ui-kit/PlainText.h"
#include "ui-kit/VisibleLine.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tolvik {

ElidedLine::ElidedLine(const QFont& font, const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLine::setFullText(const QString& text) {
    m_full = text;
    m_shown = visibleText(text);
    m_natural = int(std::ceil(drawnWidth(m_shown, font())));
    m_least = std::min(m_natural, int(std::ceil(drawnWidth(visibleTextStart(m_shown, leastCharacters), font()))));
    updateGeometry();
    fitTo(width());
}

int ElidedLine::fitTo(int width) {
    m_cut = elidedVisibleText(m_shown, font(), width);
    setToolTip(plainToolTip(isCut() ? m_shown.text : QString()));
    update();
    m_fitted = isCut() ? int(std::ceil(drawnWidth(m_cut, font()))) : m_natural;
    return m_fitted;
}

QSize ElidedLine::sizeHint() const { return {m_natural, int(std::ceil(QFontMetricsF(font()).height()))}; }

QSize ElidedLine::minimumSizeHint() const { return {m_least, sizeHint().height()}; }

void ElidedLine::resizeEvent(QResizeEvent*) {
    // A width given by a layout is cut to. The one fitTo() returned keeps its cut, which is
    // drawn within it: the kit's cut measures a start and its "…" apart, so cutting again to
    // that width can drop one more character and leave room after the "…".
    if (width() != m_fitted) fitTo(width());
}

void ElidedLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(m_color);
    drawVisibleLine(p, QRectF(rect()), m_cut, font(), Qt::AlignLeft);
}

} // namespace tolvik
