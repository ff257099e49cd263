/*
 * Carries out window operations by asking the window system first and doing the work itself when
 * refused. startMove and startResize try systemMove or systemResize; a refusal sets
 * m_systemDeclined and installs a PointerFollower, which repositions the window on mouse moves
 * while the left button is held. toggleZoom reads the same flag to decide whether it must set the
 * geometry itself. Callers reach the object in effect through current(), which an Override
 * replaces for its lifetime.
 */
#include "app/common/WindowOps.h"

#include "app/common/DesktopPreferences.h"

#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace tolvik {

namespace {

WindowOps*& overridden() {
    static WindowOps* ops = nullptr;
    return ops;
}

// Kept as a dynamic property on the window itself, so each window remembers its own place and the
// entry goes away with it.
const char* const normalGeometryProperty = "tolvikNormalGeometry";

// Moves or resizes a window after the pointer while the left button is held, for window
// systems that will not do it. Watches the window's QWindow (which sees every mouse event
// before its widgets do) and removes itself when the button is released.
class PointerFollower final : public QObject {
public:
    // The start rectangle must match the call that later uses it: move() takes a position that
    // includes any window frame, as pos() reports it, while setGeometry() takes the area without
    // the frame, as geometry() does.
    PointerFollower(QWidget* window, Qt::Edges edges, QPointF pointer)
        : QObject(window),
          m_window(window),
          m_handle(window->windowHandle()),
          m_edges(edges),
          m_pointer(pointer),
          m_start(edges ? window->geometry() : QRect(window->pos(), window->size())) {
        if (m_handle) m_handle->installEventFilter(this);
    }

    void end() {
        if (m_handle) m_handle->removeEventFilter(this);
        deleteLater(); // it may be inside its own event filter
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (!(e->buttons() & Qt::LeftButton)) { // the release went elsewhere
                end();
                return false;
            }
            follow(e->globalPosition());
            // Moves are swallowed while following, so the widgets below do not also react to the
            // drag. The release is passed on, because the pressed widget needs it to clear its own
            // state.
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) end();
            return false;
        default:
            return false;
        }
    }

private:
    void follow(QPointF pointer) {
        // The offset is taken from the press, not from the last event, so rounding does not add up
        // and a size held at its limit starts changing again only when the pointer comes back to
        // that point.
        const QPoint delta = (pointer - m_pointer).toPoint();
        if (!m_edges) m_window->move(m_start.topLeft() + delta);
        else m_window->setGeometry(resizedGeometry(m_start, m_edges, delta, m_window->minimumSize(), m_window->maximumSize()));
    }

    QWidget* m_window; // not owned: the follower is its child
    QPointer<QWindow> m_handle;
    Qt::Edges m_edges;
    QPointF m_pointer;
    QRect m_start;
};

// One pointer, so at most one window follows it.
QPointer<PointerFollower>& activeFollower() {
    // Becomes null by itself when the follower is deleted, whether through end() or together with
    // its parent window, so followPointer cannot call end() on a dead object.
    static QPointer<PointerFollower> follower;
    return follower;
}

} // namespace

DoubleClickAction doubleClickAction(const std::optional<QString>& setting) {
    // An empty optional compares unequal to both strings and so falls through to zoom; the
    // comparison is case-sensitive.
    if (setting == QStringLiteral("Minimize")) return DoubleClickAction::minimize;
    if (setting == QStringLiteral("None")) return DoubleClickAction::none;
    return DoubleClickAction::zoom;
}

QRect resizedGeometry(const QRect& start, Qt::Edges edges, QPoint delta, QSize minimum, QSize maximum) {
    const int minW = std::max(minimum.width(), 1), minH = std::max(minimum.height(), 1);
    // The maximum is raised to at least the minimum, since std::clamp needs its lower bound not to
    // exceed its upper one.
    const int maxW = std::max(maximum.width(), minW), maxH = std::max(maximum.height(), minH);
    int left = start.left(), top = start.top();
    // Computed from the width because QRect::right() gives the last column inside, one less than
    // this.
    int right = start.left() + start.width(), bottom = start.top() + start.height(); // one past the edge
    // The opposite edge stays fixed and sets the limits. With left 100, width 400, minimum 200 and
    // a delta of 350, right is 500 and left stops at 300 instead of 450, leaving a width of 200.
    if (edges & Qt::LeftEdge) left = std::clamp(left + delta.x(), right - maxW, right - minW);
    if (edges & Qt::RightEdge) right = std::clamp(right + delta.x(), left + minW, left + maxW);
    if (edges & Qt::TopEdge) top = std::clamp(top + delta.y(), bottom - maxH, bottom - minH);
    if (edges & Qt::BottomEdge) bottom = std::clamp(bottom + delta.y(), top + minH, top + maxH);
    return QRect(left, top, right - left, bottom - top);
}

WindowOps::~WindowOps() = default;

void WindowOps::startMove(QWidget* window, QPointF pointer) {
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!handle) return;
    if (systemMove(handle)) return;
    // Stays set for the life of this object, so later zooms also place the window themselves.
    m_systemDeclined = true;
    followPointer(window, {}, pointer);
}

void WindowOps::startResize(QWidget* window, Qt::Edges edges, QPointF pointer) {
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!handle || !edges) return;
    if (systemResize(handle, edges)) return;
    m_systemDeclined = true;
    followPointer(window, edges, pointer);
}

void WindowOps::followPointer(QWidget* window, Qt::Edges edges, QPointF pointer) {
    // A follower whose release never arrived may still be active; it is ended first so that two do
    // not move windows at once.
    if (PointerFollower* previous = activeFollower()) previous->end();
    activeFollower() = new PointerFollower(window, edges, pointer);
}

bool WindowOps::systemMove(QWindow* window) { return window->startSystemMove(); }

bool WindowOps::systemResize(QWindow* window, Qt::Edges edges) { return window->startSystemResize(edges); }

bool WindowOps::hasWindowManager() const { return !m_systemDeclined; }

void WindowOps::minimize(QWidget* window) {
    if (window) window->showMinimized();
}

void WindowOps::toggleZoom(QWidget* window) {
    if (!window) return;
    // Without a window manager, maximising only changes the reported state: the window
    // takes its screen's available area itself, and its earlier place back.
    const bool placesItself = !hasWindowManager();
    if (window->isMaximized()) {
        window->showNormal();
        const QVariant normal = window->property(normalGeometryProperty);
        // Runs after showNormal(), so the saved place is the last geometry applied. A window that
        // was never zoomed here has no saved value and is left where it is.
        if (placesItself && normal.isValid()) window->setGeometry(normal.toRect());
        return;
    }
    window->setProperty(normalGeometryProperty, window->geometry());
    // Placed first: setting a window's geometry takes back its maximised state.
    if (placesItself) {
        if (const QScreen* screen = window->screen()) window->setGeometry(screen->availableGeometry());
    }
    window->showMaximized();
}

void WindowOps::close(QWidget* window) {
    if (window) window->close();
}

std::optional<QString> WindowOps::doubleClickSetting() const {
    // Without a desktop object, or after it has been destroyed, there is no setting, which
    // doubleClickAction turns into zoom.
    return m_desktop ? m_desktop->titlebarDoubleClick() : std::nullopt;
}

void WindowOps::titlebarPressed() {
    if (m_desktop) m_desktop->refreshTitlebarDoubleClick();
}

void WindowOps::followDesktop(DesktopPreferences* desktop) {
    m_desktop = desktop;
}

void WindowOps::performDoubleClickAction(QWidget* window) {
    if (!window) return;
    switch (doubleClickAction(doubleClickSetting())) {
    case DoubleClickAction::zoom: toggleZoom(window); break;
    case DoubleClickAction::minimize: minimize(window); break;
    case DoubleClickAction::none: break;
    }
}

WindowOps& WindowOps::system() {
    static WindowOps real;
    return real;
}

WindowOps& WindowOps::current() {
    return overridden() ? *overridden() : system();
}

// Overrides nest: each remembers the one before it and puts it back, so they must end in reverse
// order of creation. The given object is not owned and must outlive the override.
WindowOps::Override::Override(WindowOps& ops) : m_previous(overridden()) {
    overridden() = &ops;
}

WindowOps::Override::~Override() {
    overridden() = m_previous;
}

} // namespace tolvik
