#include "app/sidebar/SidebarRow.h"

#include "app/common/CountCapsule.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/VisibleLine.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tolvik {

namespace {
// The selection bar sits one point left of the row, so the row's rectangle starts one in.
constexpr qreal barOverhang = 1;
constexpr qreal padH = 10, padV = 7, spacing = 9, symbolFrame = 18, symbolSize = 13;

QColor white(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}
} // namespace

SidebarRow::SidebarRow(QWidget* parent) : QWidget(parent), m_capsule(new CountCapsule(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_capsule->hide();
}

void SidebarRow::setContent(const QString& symbol, const QString& text) {
    if (symbol == m_symbol && text == m_text) return;
    m_symbol = symbol;
    m_text = text;
    setAccessibleName(text);
    update();
}

void SidebarRow::setSymbolColor(const QColor& color) {
    m_symbolColor = color;
    update();
}

QColor SidebarRow::symbolColor() const {
    if (m_symbolColor.isValid()) return m_symbolColor;
    return m_highlighted ? Brand::accent() : white(0.55);
}

void SidebarRow::setHighlighted(bool highlighted, bool selectionBar) {
    if (highlighted == m_highlighted && selectionBar == m_selectionBar) return;
    m_highlighted = highlighted;
    m_selectionBar = selectionBar;
    update();
}

void SidebarRow::setCount(std::optional<int> count, const QString& help) {
    m_capsule->setVisible(count.has_value());
    if (count) m_capsule->setCount(*count);
    m_capsule->setToolTip(plainToolTip(help));
    placeCapsule();
    update();
}

QFont SidebarRow::textFont() const { return KitFonts::system(12, m_highlighted ? QFont::DemiBold : QFont::Normal); }

QRectF SidebarRow::rowRect() const { return QRectF(rect()).adjusted(barOverhang, 0, 0, 0); }

QSize SidebarRow::sizeHint() const {
    const QFontMetricsF metrics(KitFonts::system(12, QFont::DemiBold));
    const qreal content = std::max({metrics.height(), symbolSize, qreal(m_capsule->sizeHint().height())});
    const qreal w = barOverhang + 2 * padH + symbolFrame + spacing + metrics.horizontalAdvance(visibleText(m_text).text);
    return {int(std::ceil(w)), int(std::ceil(content + 2 * padV))};
}

QSize SidebarRow::minimumSizeHint() const { return {int(barOverhang + 2 * padH + symbolFrame), sizeHint().height()}; }

void SidebarRow::resizeEvent(QResizeEvent*) { placeCapsule(); }

void SidebarRow::placeCapsule() {
    const QSize s = m_capsule->sizeHint();
    m_capsule->setGeometry(int(width() - padH - s.width()), (height() - s.height()) / 2, s.width(), s.height());
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF row = rowRect();
    const QColor accent = Brand::accent();
    if (m_highlighted) {
        QColor fill = accent;
        fill.setAlphaF(0.15f);
        p.fillPath(KitPaint::continuousRect(row, 7), fill);
        if (m_selectionBar) {
            const QRectF bar(row.left() - barOverhang, row.center().y() - 8, 3, 16);
            p.fillPath(KitPaint::continuousRect(bar, 1.5), accent);
        }
    }
    const qreal cy = row.center().y();
    const QRectF symbolRect(row.left() + padH + (symbolFrame - symbolSize) / 2, cy - symbolSize / 2, symbolSize,
                            symbolSize);
    Symbols::paint(p, symbolRect, m_symbol, symbolColor());

    const qreal textLeft = row.left() + padH + symbolFrame + spacing;
    qreal textRight = row.right() - padH;
    if (m_capsule->isVisible()) textRight = m_capsule->geometry().left() - spacing;
    // A custom resource's label is the cluster's text: every character shows.
    p.setPen(m_highlighted ? white(0.95) : white(0.7));
    const QRectF textRect(textLeft, row.top(), std::max<qreal>(0, textRight - textLeft), row.height());
    drawVisibleLine(p, textRect, visibleText(m_text), textFont(), Qt::AlignLeft);
}

void SidebarRow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) e->accept();
    else e->ignore();
}

void SidebarRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    if (m_onClick) m_onClick();
}

// ---- section header

SidebarSectionHeader::SidebarSectionHeader(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont SidebarSectionHeader::headerFont() {
    QFont font = KitFonts::system(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

void SidebarSectionHeader::setTitle(const QString& title) {
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

QSize SidebarSectionHeader::sizeHint() const {
    const QFontMetricsF metrics(headerFont());
    return {int(std::ceil(barOverhang + 2 * padH + metrics.horizontalAdvance(m_title.toUpper()))),
            int(std::ceil(metrics.height() + 4))};
}

void SidebarSectionHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(headerFont());
    p.setPen(white(0.35));
    const QRectF r = QRectF(rect()).adjusted(barOverhang + padH, 0, -padH, -4);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
               ownText(QFontMetricsF(p.font()).elidedText(m_title.toUpper(), Qt::ElideRight, r.width())));
}

} // namespace tolvik
