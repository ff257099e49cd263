// WindowOps: the window operations of the hidden title bar, behind one seam.
//
// The window is frameless, so its strip moves, resizes, minimises, zooms and closes it by
// asking the window system (QWindow::startSystemMove/startSystemResize on X11 and Wayland).
// Where the system declines (no cooperating window manager, as on a bare X server), the
// window follows the pointer itself until the button is released, and zooming sets it to
// its screen's available area and back. Views call WindowOps::current(); tests put a
// recording one in effect with an Override.
//
// A double click on the strip does what the user's title-bar setting says
// (doubleClickAction): "Minimize" minimises, "None" does nothing, anything else or no
// setting zooms. The setting is the desktop's, as last read by the DesktopPreferences the
// app hands over; each press on the strip has it read again for the next double click, so
// a double click never waits for it.
//
//   WindowOps::current().startMove(window(), event->globalPosition());
//   WindowOps::current().performDoubleClickAction(window());
#pragma once

#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>

class QWidget;
class QWindow;

namespace tolvik {

class DesktopPreferences;

enum class DoubleClickAction { zoom, minimize, none };

// The action for the system's title-bar double-click setting (no value: zoom).
[[nodiscard]] DoubleClickAction doubleClickAction(const std::optional<QString>& setting);

// The geometry of a window that was at `start` once the pointer has moved by `delta` while
// resizing from `edges`: those edges follow the pointer, the others stay, and the size is
// kept within `minimum` and `maximum` by stopping the moving edges.
[[nodiscard]] QRect resizedGeometry(const QRect& start, Qt::Edges edges, QPoint delta, QSize minimum, QSize maximum);

class WindowOps {
public:
    WindowOps() = default;
    virtual ~WindowOps();
    WindowOps(const WindowOps&) = delete;
    WindowOps& operator=(const WindowOps&) = delete;

    // Lets the window follow the pointer, pressed at `pointer` (global), until the button
    // is released.
    virtual void startMove(QWidget* window, QPointF pointer);
    // Resizes the window from the given edges, pressed at `pointer` (global), while the
    // button is held.
    virtual void startResize(QWidget* window, Qt::Edges edges, QPointF pointer);
    virtual void minimize(QWidget* window);
    // Maximises a normal window and restores a maximised one.
    virtual void toggleZoom(QWidget* window);
    virtual void close(QWidget* window);
    // The user's title-bar double-click setting as last read; none when never read.
    [[nodiscard]] virtual std::optional<QString> doubleClickSetting() const;
    // A press on the strip: the setting is read again, for the double click to come.
    virtual void titlebarPressed();

    // Acts on `window` by the setting as last read.
    void performDoubleClickAction(QWidget* window);

    // Where the title-bar setting comes from (observed; null: no setting).
    void followDesktop(DesktopPreferences* desktop);

    // The ops in effect, and the real ones beneath any override.
    [[nodiscard]] static WindowOps& current();
    [[nodiscard]] static WindowOps& system();

    class Override {
    public:
        explicit Override(WindowOps& ops);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        WindowOps* m_previous;
    };

protected:
    // The window system's own move and resize: false when it declines them.
    virtual bool systemMove(QWindow* window);
    virtual bool systemResize(QWindow* window, Qt::Edges edges);
    // Whether a window manager sizes the window when it is maximised; false once the window
    // system has declined a move or resize.
    [[nodiscard]] virtual bool hasWindowManager() const;

private:
    void followPointer(QWidget* window, Qt::Edges edges, QPointF pointer);

    QPointer<DesktopPreferences> m_desktop;
    bool m_systemDeclined = false;
};

} // namespace tolvik
