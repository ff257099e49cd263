// WindowOps: the window operations of the hidden title bar, behind one seam.
//
// The window is frameless, so its strip moves, resizes, minimises, zooms and closes it by
// asking the window system (QWindow::startSystemMove/startSystemResize on X11 and Wayland).
// Views call WindowOps::current(); tests put a recording one in effect with an Override.
//
// A double click on the strip does what the user's title-bar setting says
// (doubleClickAction): "Minimize" minimises, "None" does nothing, anything else or no
// setting zooms. Linux desktops have no portable form of that setting, so the app reads
// none and zooms.
//
//   WindowOps::current().startMove(window());
//   WindowOps::current().performDoubleClickAction(window());
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace tolvik {

enum class DoubleClickAction { zoom, minimize, none };

// The action for the system's title-bar double-click setting (no value: zoom).
[[nodiscard]] DoubleClickAction doubleClickAction(const std::optional<QString>& setting);

class WindowOps {
public:
    WindowOps() = default;
    virtual ~WindowOps();
    WindowOps(const WindowOps&) = delete;
    WindowOps& operator=(const WindowOps&) = delete;

    // Lets the window follow the pointer until the button is released.
    virtual void startMove(QWidget* window);
    // Resizes the window from the given edges while the button is held.
    virtual void startResize(QWidget* window, Qt::Edges edges);
    virtual void minimize(QWidget* window);
    // Maximises a normal window and restores a maximised one.
    virtual void toggleZoom(QWidget* window);
    virtual void close(QWidget* window);
    // The user's title-bar double-click setting; none on Linux.
    [[nodiscard]] virtual std::optional<QString> doubleClickSetting() const;

    // Reads the setting now and acts on `window`.
    void performDoubleClickAction(QWidget* window);

    [[nodiscard]] static WindowOps& current();

    class Override {
    public:
        explicit Override(WindowOps& ops);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        WindowOps* m_previous;
    };
};

} // namespace tolvik
