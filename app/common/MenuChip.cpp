/*
 * Measures and paints a one-line button made of an optional symbol, a text and a chevron, and pops
 * up the caller's menu when clicked. sizeFor() and paintEvent() add up the same paddings, symbol
 * boxes and gaps, each on its own, so a change to the row's layout has to be made in both.
 * Measuring and drawing both work on the visible form of the text, in which escapes can be wider
 * than the raw characters.
 */
#include "app/common/MenuChip.h"

#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/VisibleLine.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace tolvik {

namespace {
// The vendored icons leave a margin inside their square: a symbol "of n points" gets a
// somewhat larger square so its glyph comes out at about that size.
constexpr qreal kSymbolBox = 1.3;
} // namespace

MenuChip::Look MenuChip::containerLook() {
    Look look;
    look.leadingSymbol = QStringLiteral("cube");
    look.leadingSymbolSize = 9;
    look.font = KitFonts::system(11, QFont::Medium);
    look.chevronSize = 7;
    look.color = QColor::fromRgbF(1, 1, 1, 0.7f);
    look.spacing = 5;
    look.padding = QMarginsF(9, 5, 9, 5);
    look.capsule = true;
    return look;
}

MenuChip::MenuChip(Look look, QWidget* parent) : QAbstractButton(parent), m_look(std::move(look)) {
    setFont(m_look.font);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the chip, but a mouse click does not take the keyboard focus away from where the
    // user was working.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &MenuChip::showMenu);
}

void MenuChip::showMenu() {
    // The pointer becomes null when the caller deletes the menu, and a click then does nothing.
    // The anchor is the chip's own rectangle in global coordinates.
    if (m_menu) popupInside(m_menu, QRect(mapToGlobal(QPoint(0, 0)), size()), this, 2);
}

QSize MenuChip::sizeHint() const { return sizeFor(QFontMetricsF(m_look.font).horizontalAdvance(visibleText(text()).text)); }

// A text narrower than "…" keeps its own width as the minimum, so the minimum never exceeds the
// ideal size.
QSize MenuChip::minimumSizeHint() const {
    const QSize whole = sizeHint();
    const QSize least = sizeFor(QFontMetricsF(m_look.font).horizontalAdvance(QString(QChar(0x2026))));
    return whole.width() < least.width() ? whole : least;
}

QSize MenuChip::sizeFor(qreal textWidth) const {
    const QFontMetricsF fm(m_look.font);
    // With containerLook() and a text 40 wide: 40 + 7 × 1.3 + 5 = 54.1, the leading symbol adds 9
    // × 1.3 + 5 for 70.8, and the side paddings bring it to 88.8, rounded up to 89.
    qreal width = textWidth + m_look.chevronSize * kSymbolBox + m_look.spacing;
    if (!m_look.leadingSymbol.isEmpty()) width += m_look.leadingSymbolSize * kSymbolBox + m_look.spacing;
    const qreal height = std::max(fm.height(), m_look.leadingSymbolSize * kSymbolBox);
    return QSize(int(std::ceil(width + m_look.padding.left() + m_look.padding.right())),
                 int(std::ceil(height + m_look.padding.top() + m_look.padding.bottom())));
}

void MenuChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    if (m_look.capsule) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, isDown() ? 28 : underMouse() ? 22 : 15));
        p.drawPath(KitPaint::continuousRect(box, box.height() / 2));
    }
    QColor color = m_look.color;
    // Pressing brightens the ink, for example from 0.7 to 0.9; the cap keeps an almost opaque
    // colour within the valid alpha range.
    if (isDown()) color.setAlphaF(std::min(1.0f, color.alphaF() + 0.2f));
    const QFontMetricsF fm(m_look.font);
    const qreal mid = box.center().y();
    qreal x = m_look.padding.left();
    if (!m_look.leadingSymbol.isEmpty()) {
        const qreal s = m_look.leadingSymbolSize * kSymbolBox;
        Symbols::paint(p, QRectF(x, mid - s / 2, s, s), m_look.leadingSymbol, color);
        x += s + m_look.spacing;
    }
    // A container's name is the pod's text: every character shows, marked.
    p.setPen(color);
    // What is left for the text once the chevron, its gap and the right padding are reserved. In
    // the 89-wide container chip x is 25.7 here, leaving 40.2, so a text of 40 stays whole.
    const qreal room = box.width() - x - m_look.padding.right() - m_look.chevronSize * kSymbolBox - m_look.spacing;
    const VisibleText shown = elidedVisibleText(visibleText(text()), m_look.font, room);
    drawVisibleLine(p, QRectF(x, mid - fm.height() / 2, room + 1, fm.height()), shown, m_look.font, Qt::AlignLeft);
    // The chevron follows the text as drawn, after any cut, rather than sticking to the right
    // edge.
    x += drawnWidth(shown, m_look.font) + m_look.spacing;
    const qreal c = m_look.chevronSize * kSymbolBox;
    Symbols::paint(p, QRectF(x, mid - c / 2, c, c), QStringLiteral("chevron.down"), color);
}

} // namespace tolvik
