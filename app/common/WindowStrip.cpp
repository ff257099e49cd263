/*
 * Draws and runs the window's own button row: a menu button plus minimise, zoom and close, above a
 * TitlebarProxy that takes presses on the space between them. Clicks go to whichever WindowOps is
 * current and act on the strip's top-level window. The menu is supplied through setMenu; openMenu
 * places it and holds its button down until the menu hides. Free functions beside the classes tell
 * which edges a point would resize and store a title row height on a screen widget.
 */
#include "app/common/WindowStrip.h"

#include "app/common/TitlebarProxy.h"
#include "app/common/WindowOps.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tolvik {

Qt::Edges resizeEdges(QPoint pos, QSize size, int border) {
    const int w = size.width(), h = size.height();
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= w || pos.y() >= h) return {};
    // Corners reach twice as far along each edge as the border is deep, which makes diagonal
    // resizing easier to hit. With size 800 × 600 and border 6, the point (10, 3) gives left and
    // top, (10, 300) gives nothing, and (100, 3) gives top alone.
    const int corner = 2 * border;
    const bool nearLeft = pos.x() < border, nearRight = pos.x() >= w - border;
    const bool nearTop = pos.y() < border, nearBottom = pos.y() >= h - border;
    const bool cornerLeft = pos.x() < corner, cornerRight = pos.x() >= w - corner;
    const bool cornerTop = pos.y() < corner, cornerBottom = pos.y() >= h - corner;
    Qt::Edges edges;
    if (nearLeft || (cornerLeft && (nearTop || nearBottom))) edges |= Qt::LeftEdge;
    if (nearRight || (cornerRight && (nearTop || nearBottom))) edges |= Qt::RightEdge;
    if (nearTop || (cornerTop && (nearLeft || nearRight))) edges |= Qt::TopEdge;
    if (nearBottom || (cornerBottom && (nearLeft || nearRight))) edges |= Qt::BottomEdge;
    return edges;
}

namespace {
const char* const titleRowProperty = "tolvikTitleRowHeight";
// The room kept between a pop-up and the window's edges (its resize band).
constexpr int kInside = 6;
} // namespace

void markTitleRow(QWidget* screen, int rowHeight) {
    screen->setProperty(titleRowProperty, rowHeight);
}

int titleRowHeight(const QWidget* screen) {
    // A null screen and one that was never marked both get the strip's own height.
    const QVariant marked = screen ? screen->property(titleRowProperty) : QVariant();
    return marked.isValid() ? marked.toInt() : WindowStrip::height;
}

WindowButton::WindowButton(Kind kind, QWidget* parent) : QToolButton(parent), m_kind(kind) {
    setFixedSize(26, 26);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAutoRaise(true);
}

void WindowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool hot = underMouse() || isDown();
    // The white disc grows more opaque from rest (18) to hover (34) to pressed (46); the close
    // button swaps it for red in the last two states.
    QColor fill(255, 255, 255, isDown() ? 46 : hot ? 34 : 18);
    if (m_kind == Kind::close && hot) fill = QColor(224, 72, 72, isDown() ? 255 : 220);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);

    QPen pen(QColor(235, 235, 240, isEnabled() ? 230 : 110), 1.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    const qreal s = 4.5;
    switch (m_kind) {
    case Kind::menu:
        for (int i = -1; i <= 1; ++i) p.drawLine(QPointF(c.x() - s, c.y() + i * 3.5), QPointF(c.x() + s, c.y() + i * 3.5));
        break;
    case Kind::minimize:
        p.drawLine(QPointF(c.x() - s, c.y() + 0.5), QPointF(c.x() + s, c.y() + 0.5));
        break;
    case Kind::zoom: {
        const QWidget* w = window();
        if (w && w->isMaximized()) {
            // While maximised, the glyph is a 6.5-pixel square in front, with only the top and
            // right sides of a second one showing behind it. Otherwise it is a single 8-pixel
            // square.
            p.drawRect(QRectF(c.x() - s + 0.5, c.y() - s + 2.5, 2 * s - 2.5, 2 * s - 2.5));
            p.drawPolyline(QPolygonF({QPointF(c.x() - s + 2.5, c.y() - s + 0.5), QPointF(c.x() + s, c.y() - s + 0.5),
                                      QPointF(c.x() + s, c.y() + s - 2)}));
        } else {
            p.drawRect(QRectF(c.x() - s + 0.5, c.y() - s + 0.5, 2 * s - 1, 2 * s - 1));
        }
        break;
    }
    case Kind::close:
        p.drawLine(QPointF(c.x() - s + 0.5, c.y() - s + 0.5), QPointF(c.x() + s - 0.5, c.y() + s - 0.5));
        p.drawLine(QPointF(c.x() + s - 0.5, c.y() - s + 0.5), QPointF(c.x() - s + 0.5, c.y() + s - 0.5));
        break;
    }
}

WindowStrip::WindowStrip(QWidget* window)
    : QWidget(window),
      m_menu(new WindowButton(WindowButton::Kind::menu, this)),
      m_minimize(new WindowButton(WindowButton::Kind::minimize, this)),
      m_zoom(new WindowButton(WindowButton::Kind::zoom, this)),
      m_close(new WindowButton(WindowButton::Kind::close, this)) {
    setObjectName(QStringLiteral("WindowStrip"));
    // The buttons already exist at this point, so it is the proxy's own lower() that puts it
    // beneath them and leaves their clicks alone. The strip owns it as its parent.
    new TitlebarProxy(this);
    auto* row = new QHBoxLayout(this);
    // 12 + 26 + 10 + 3 × 26 + 2 × 6 + 8 = width; the buttons sit on the row's centre line.
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(6);
    row->addWidget(m_menu);
    // Adds to the row's spacing of 6, giving the gap of 10 after the menu button.
    row->addSpacing(4);
    row->addWidget(m_minimize);
    row->addWidget(m_zoom);
    row->addWidget(m_close);

    connect(m_menu, &QToolButton::clicked, this, &WindowStrip::openMenu);
    // Both the operations object and the top-level window are looked up at click time, so an
    // override or a new parent set after construction is respected.
    connect(m_minimize, &QToolButton::clicked, this, [this] { WindowOps::current().minimize(this->window()); });
    connect(m_zoom, &QToolButton::clicked, this, [this] { WindowOps::current().toggleZoom(this->window()); });
    connect(m_close, &QToolButton::clicked, this, [this] { WindowOps::current().close(this->window()); });
    retranslate();
}

void WindowStrip::setMenu(QMenu* menu) {
    // Drops the link to the earlier menu, so its hiding can no longer release the button. Passing
    // null leaves openMenu with nothing to show.
    if (m_popup) disconnect(m_popup, nullptr, this, nullptr);
    m_popup = menu;
    if (menu) connect(menu, &QMenu::aboutToHide, this, [this] { m_menu->setDown(false); });
}

QPoint WindowStrip::menuPosition(QSize size) const {
    const QWidget* w = window();
    // The anchor and the bounds are both in global coordinates. A window of 800 × 600 at (100, 50)
    // gives bounds of 788 × 588 at (106, 56).
    const QRect inside = QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).adjusted(kInside, kInside, -kInside, -kInside);
    return Popover::placement(QRect(m_menu->mapToGlobal(QPoint(0, 0)), m_menu->size()), size, inside, 4);
}

void WindowStrip::openMenu() {
    if (!m_popup) return;
    // Polished before its size is asked for, because the style can change the size hint that the
    // placement depends on.
    m_popup->ensurePolished();
    const QPoint at = menuPosition(m_popup->sizeHint());
    // popup() returns at once rather than waiting for the menu to close, so the button is released
    // by the aboutToHide connection made in setMenu.
    m_menu->setDown(true);
    m_popup->popup(at);
}

void WindowStrip::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    else if (e->type() == QEvent::WindowStateChange) m_zoom->update();
    QWidget::changeEvent(e);
}

void WindowStrip::retranslate() {
    // Runs at construction and again on each language change, so a new button needs an entry here
    // to get its tooltip and accessible name.
    const std::pair<WindowButton*, const char*> texts[] = {
        {m_menu, "Menu"}, {m_minimize, "Minimize"}, {m_zoom, "Maximize"}, {m_close, "Close"}};
    for (const auto& [button, key] : texts) {
        button->setToolTip(plainToolTip(l10n(key)));
        button->setAccessibleName(l10n(key));
    }
}

} // namespace tolvik
