#include "ui-kit/Sheet.h"

#include "ui-kit/KitPaint.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace tolvik {

namespace {
constexpr int kMargin = 24;  // the least room kept between a sheet and the window's edge
constexpr qreal kCorner = 16;
const QColor kDim(0, 0, 0, 115);
const QColor kPanel(30, 30, 36);  // opaque: nothing presented beneath a sheet shows through it
const QColor kRim(255, 255, 255, 28);
const QMargins kShadowReach(48, 48, 48, 64);  // the panel's shadow around the sheet
} // namespace

// The dimming laid over lower sheets while another is stacked on them, just beneath the top
// sheet's panel.
class SheetHost::Scrim final : public QWidget {
public:
    explicit Scrim(SheetHost* host) : QWidget(host) { hide(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kDim);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

// The plate one sheet lies on, directly beneath it: its soft shadow and an opaque rounded
// panel. It follows the sheet's place and visibility and goes with it; clicks pass through.
class SheetHost::Panel final : public QWidget {
public:
    Panel(SheetHost* host, QWidget* sheet) : QWidget(host), m_sheet(sheet) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        sheet->installEventFilter(this);
        connect(sheet, &QObject::destroyed, this, &QObject::deleteLater);
        follow();
    }
    [[nodiscard]] QWidget* sheet() const { return m_sheet; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_sheet) {
            switch (event->type()) {
            case QEvent::Move: case QEvent::Resize: case QEvent::Show: case QEvent::Hide: follow(); break;
            default: break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        if (!m_sheet) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        SheetHost::paintPanel(p, QRectF(m_sheet->geometry().translated(-pos())));
    }

private:
    void follow() {
        if (!m_sheet) return;
        setGeometry(m_sheet->geometry().marginsAdded(kShadowReach));
        setVisible(m_sheet->isVisible());
    }

    QPointer<QWidget> m_sheet;
};

SheetHost::SheetHost(QWidget* host) : QWidget(host), m_scrim(new Scrim(this)) {
    setObjectName(QStringLiteral("SheetHost"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    host->installEventFilter(this);
    setGeometry(host->rect());
    hide();
}

SheetHost::~SheetHost() {
    // Dismissed sheets still waiting for their deferred delete die with the QWidget part of
    // the host, after this body: they must not call back into the list, gone by then.
    for (QObject* child : children()) disconnect(child, &QObject::destroyed, this, nullptr);
    // The sheets on show go while the list that tracks them is still alive.
    const std::vector<QPointer<QWidget>> sheets = m_sheets;
    for (const auto& sheet : sheets) delete sheet.data();
}

void SheetHost::present(QWidget* sheet) {
    sheet->setParent(this);
    sheet->installEventFilter(this);
    m_sheets.emplace_back(sheet);
    connect(sheet, &QObject::destroyed, this, [this] {
        std::erase_if(m_sheets, [](const QPointer<QWidget>& s) { return s.isNull(); });
        if (m_sheets.empty()) hide();
        relayout();
        placeScrim();
        emit countChanged();
    });
    auto* panel = new Panel(this, sheet);
    setGeometry(parentWidget()->rect());
    show();
    raise();
    relayout();
    sheet->show();
    sheet->raise();
    panel->stackUnder(sheet);
    placeScrim();
    raiseOverlays();
    // A sheet that put the focus inside itself when shown keeps its choice.
    if (!sheet->isAncestorOf(QApplication::focusWidget()) && !sheet->isAncestorOf(sheet->focusWidget())) {
        sheet->setFocus(Qt::OtherFocusReason);
        if (QWidget* next = sheet->nextInFocusChain(); next && sheet->isAncestorOf(next)) next->setFocus(Qt::TabFocusReason);
    }
    emit countChanged();
}

void SheetHost::dismiss(QWidget* sheet) {
    const auto it = std::find(m_sheets.begin(), m_sheets.end(), sheet);
    if (it == m_sheets.end()) return;
    std::vector<QPointer<QWidget>> gone(it, m_sheets.end());
    m_sheets.erase(it, m_sheets.end());
    for (auto g = gone.rbegin(); g != gone.rend(); ++g) {
        if (!*g) continue;
        (*g)->hide();
        (*g)->removeEventFilter(this);
        emit dismissed(*g);
        (*g)->deleteLater();
    }
    if (m_sheets.empty()) hide();
    else if (QWidget* top = topSheet()) top->setFocus(Qt::OtherFocusReason);
    placeScrim();
    emit countChanged();
}

void SheetHost::dismissAll() {
    if (!m_sheets.empty()) dismiss(m_sheets.front());
}

QWidget* SheetHost::topSheet() const {
    for (auto it = m_sheets.rbegin(); it != m_sheets.rend(); ++it)
        if (*it) return *it;
    return nullptr;
}

bool SheetHost::isPresenting(const QWidget* sheet) const {
    return std::any_of(m_sheets.begin(), m_sheets.end(), [sheet](const QPointer<QWidget>& s) { return s == sheet; });
}

bool SheetHost::holdsWindow() const {
    return std::any_of(m_sheets.begin(), m_sheets.end(),
                       [](const QPointer<QWidget>& s) { return s && s->property(holdsWindowProperty).toBool(); });
}

void SheetHost::keepAbove(QWidget* overlay) {
    m_overlays.emplace_back(overlay);
    raiseOverlays();
}

SheetHost* SheetHost::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* host = qobject_cast<SheetHost*>(const_cast<QWidget*>(w))) return host;
        if (auto* host = w->findChild<SheetHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
    }
    return nullptr;
}

bool SheetHost::event(QEvent* e) {
    // A sheet whose size hint changed (updateGeometry) is sized and centred again.
    if (e->type() == QEvent::LayoutRequest) relayout();
    // Escape pressed inside a sheet belongs to the sheet: no window shortcut beneath it
    // takes the key first.
    if (e->type() == QEvent::ShortcutOverride && !m_sheets.empty()) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

bool SheetHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        relayout();
    } else if (event->type() == QEvent::LayoutRequest && watched != parentWidget()) {
        relayout();  // a sheet whose content grew or shrank is centred again
    }
    return QWidget::eventFilter(watched, event);
}

void SheetHost::relayout() {
    for (const auto& sheet : m_sheets) {
        if (!sheet) continue;
        // The margin gives way to a sheet that cannot be smaller (a fixed size in a small
        // window), so that the whole sheet, corners and all, stays inside the window.
        const QSize least = sheet->minimumSize();
        const int marginX = std::clamp((width() - least.width()) / 2, 0, kMargin);
        const int marginY = std::clamp((height() - least.height()) / 2, 0, kMargin);
        const QRect area = rect().adjusted(marginX, marginY, -marginX, -marginY);
        QSize size = sheet->sizeHint().expandedTo(sheet->minimumSizeHint()).expandedTo(least);
        size = size.boundedTo(sheet->maximumSize()).boundedTo(area.size());
        // Wrapped text is as tall as the width the sheet gets makes it, not as its hint guessed.
        if (sheet->hasHeightForWidth()) {
            size.setHeight(std::min(std::max(size.height(), sheet->heightForWidth(size.width())), area.height()));
        }
        QRect r(QPoint(0, 0), size);
        r.moveCenter(rect().center());
        if (sheet->geometry() != r) sheet->setGeometry(r);
    }
    if (m_scrim->isVisible()) {
        m_scrim->setGeometry(rect());
        m_scrim->update();
    }
}

void SheetHost::placeScrim() {
    QWidget* top = topSheet();
    int shown = 0;
    for (const auto& sheet : m_sheets) shown += sheet ? 1 : 0;
    if (!top || shown < 2) {
        m_scrim->hide();
        return;
    }
    m_scrim->setGeometry(rect());
    m_scrim->show();
    // Beneath the top sheet's panel, so its shadow falls on the dimmed sheets below.
    Panel* panel = panelOf(top);
    m_scrim->stackUnder(panel ? static_cast<QWidget*>(panel) : top);
    m_scrim->update();
}

SheetHost::Panel* SheetHost::panelOf(const QWidget* sheet) const {
    for (QObject* child : children()) {
        if (auto* panel = dynamic_cast<Panel*>(child); panel && panel->sheet() == sheet) return panel;
    }
    return nullptr;
}

void SheetHost::paintPanel(QPainter& p, const QRectF& r) {
    KitPaint::shadow(p, r, kCorner, QColor(0, 0, 0, 110), 28, QPointF(0, 12));
    const QPainterPath shape = KitPaint::continuousRect(r, kCorner);
    p.fillPath(shape, kPanel);
    p.setPen(QPen(kRim, 1));
    p.drawPath(KitPaint::continuousRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kCorner));
}

void SheetHost::raiseOverlays() {
    std::erase_if(m_overlays, [](const QPointer<QWidget>& o) { return o.isNull(); });
    for (const auto& overlay : m_overlays) overlay->raise();
}

void SheetHost::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kDim);  // each sheet's panel paints itself
}

void SheetHost::mousePressEvent(QMouseEvent* e) {
    e->accept();  // the content beneath never sees a click while a sheet is up
}

void SheetHost::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        if (QWidget* top = topSheet(); top && !top->property(staysOnEscapeProperty).toBool()) dismiss(top);
        e->accept();
        return;
    }
    e->accept();
}

bool SheetHost::focusNextPrevChild(bool next) {
    // Tab and Backtab from inside the host go round the top sheet's own controls only.
    QWidget* top = topSheet();
    if (!top) return QWidget::focusNextPrevChild(next);
    QWidget* from = QApplication::focusWidget();
    if (!from || !top->isAncestorOf(from)) from = top;
    for (QWidget* w = from;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == from) return true;
        if (top->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

Popover::Popover(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setContentsMargins(14, 12, 14, 12);
}

void Popover::setDeleteOnClose(bool on) {
    m_deleteOnClose = on;
}

QPoint Popover::placement(const QRect& anchor, const QSize& size, const QRect& area, int gap) {
    const int areaRight = area.right() + 1, areaBottom = area.bottom() + 1;
    int x = anchor.left();
    if (x + size.width() > areaRight && anchor.right() + 1 - size.width() >= area.left())
        x = anchor.right() + 1 - size.width();
    int y = anchor.bottom() + 1 + gap;
    if (y + size.height() > areaBottom && anchor.top() - gap - size.height() >= area.top())
        y = anchor.top() - gap - size.height();
    x = std::clamp(x, area.left(), std::max(area.left(), areaRight - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), areaBottom - size.height()));
    return {x, y};
}

QRect Popover::areaFor(const QWidget* widget) {
    constexpr int margin = 8;
    const QWidget* window = widget->window();
    QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    area.adjust(margin, margin, -margin, -margin);
    if (QScreen* screen = widget->screen()) {
        const QRect onScreen = area.intersected(screen->availableGeometry());
        if (!onScreen.isEmpty()) area = onScreen;
    }
    return area;
}

void Popover::showBelow(QWidget* anchor) {
    adjustSize();
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    move(placement(anchorRect, size(), areaFor(anchor)));
    show();
    activateWindow();
}

void popupInside(QMenu* menu, const QRect& globalAnchor, const QWidget* over, int gap) {
    menu->ensurePolished();
    const QSize size = menu->sizeHint();
    menu->popup(Popover::placement(globalAnchor, size, Popover::areaFor(over), gap));
}

void popupInside(QMenu* menu, const QPoint& globalPos, const QWidget* over) {
    popupInside(menu, QRect(globalPos, QSize(0, 0)), over);
}

// ---- tooltips

namespace {

// Qt opens a tooltip this far right of and below the pointer (the arrow cursor's height).
constexpr QPoint kTipOffset(2, 16);

// Watches the application: remembers which widget asked for the last tooltip and where the
// pointer was, and moves Qt's tooltip window inside that widget's window whenever it is
// shown, moved or resized.
class TooltipKeeper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ToolTip:
            if (watched->isWidgetType()) {
                m_owner = static_cast<QWidget*>(watched);
                m_pointer = static_cast<QHelpEvent*>(event)->globalPos();
            }
            break;
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            if (watched->inherits("QTipLabel")) place(static_cast<QWidget*>(watched));
            break;
        default: break;
        }
        return false;
    }

private:
    void place(QWidget* tip) {
        if (!tip->isVisible()) return;
        const QWidget* over = m_owner ? m_owner.data() : QApplication::activeWindow();
        if (!over) return;
        // A tip placed without a help event (shown from code) is taken as Qt placed it.
        const QPoint pointer = m_owner ? m_pointer : tip->pos() - kTipOffset;
        const QPoint at = tooltipPlacement(pointer, tip->size(), Popover::areaFor(over));
        if (at != tip->pos()) tip->move(at);
    }

    QPointer<QWidget> m_owner;
    QPoint m_pointer;
};

} // namespace

QPoint tooltipPlacement(const QPoint& pointer, const QSize& size, const QRect& area) {
    // The pointer as a popover's anchor: a tip under it, its left edge where Qt puts it.
    const QRect anchor(pointer + QPoint(kTipOffset.x(), 0), QSize(1, kTipOffset.y()));
    return Popover::placement(anchor, size, area, 0);
}

void keepTooltipsInside(QApplication& app) {
    static const char* const kKeeper = "tolvikTooltipKeeper";
    if (app.property(kKeeper).toBool()) return;
    app.setProperty(kKeeper, true);
    app.installEventFilter(new TooltipKeeper(&app));
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(KitPaint::continuousRect(r, 12), kPanel);
    p.setPen(QPen(kRim, 1));
    p.drawPath(KitPaint::continuousRect(r, 12));
}

void Popover::closeEvent(QCloseEvent* e) {
    QFrame::closeEvent(e);
    // A shown popover goes through hideEvent; one closed while hidden (never shown) has no
    // hide to come.
    if (!e->isAccepted() || isVisible()) return;
    // One stepped aside is closed while hidden: it ends here, as a hide would end it.
    if (m_steppedAside) {
        m_steppedAside = false;
        emit closed();
    }
    if (m_deleteOnClose) deleteLater();
}

void Popover::stepAside() {
    if (m_steppedAside || !isVisible()) return;
    m_steppedAside = true;
    hide();
}

void Popover::comeBack() {
    if (!m_steppedAside) return;
    m_steppedAside = false;
    show();  // a hidden window keeps its place
    activateWindow();
}

void Popover::hideEvent(QHideEvent* e) {
    QFrame::hideEvent(e);
    if (m_steppedAside) return;
    emit closed();
    if (m_deleteOnClose) deleteLater();
}

} // namespace tolvik
