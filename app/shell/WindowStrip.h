// WindowStrip: the title bar of the frameless window: a transparent strip across the top
// that drags and zooms the window (a TitlebarProxy behind it), with the app's menu button
// and the window's own minimise, maximise and close buttons at its right end, as Linux
// desktops place them. The buttons act through WindowOps; the menu button opens the menu
// it is given. Texts (tooltips, accessible names) follow the language in effect.
//
// The window owns the strip and keeps it above its content, over the top `height` pixels;
// the content leaves that band free, the backdrop runs beneath it.
//
//   auto* strip = new WindowStrip(window);
//   strip->setMenu(menu);
//   strip->setGeometry(0, 0, window->width(), WindowStrip::height);
#pragma once

#include <QPoint>
#include <QSize>
#include <QToolButton>
#include <QWidget>

class QMenu;

namespace tolvik {

// The edges of a frameless window of `size` that a press at `pos` (window coordinates)
// resizes: those within `border` pixels, and both edges of a corner within twice that
// along either side. Nothing away from the edges or outside the window.
[[nodiscard]] Qt::Edges resizeEdges(QPoint pos, QSize size, int border = 6);

// One round button of the strip, drawn by the app (no icon theme needed).
class WindowButton : public QToolButton {
    Q_OBJECT
public:
    enum class Kind { menu, minimize, zoom, close };
    WindowButton(Kind kind, QWidget* parent);
    [[nodiscard]] Kind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Kind m_kind;
};

class WindowStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 38;

    explicit WindowStrip(QWidget* window);

    void setMenu(QMenu* menu);

    [[nodiscard]] WindowButton* menuButton() const { return m_menu; }
    [[nodiscard]] WindowButton* minimizeButton() const { return m_minimize; }
    [[nodiscard]] WindowButton* zoomButton() const { return m_zoom; }
    [[nodiscard]] WindowButton* closeButton() const { return m_close; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();

    WindowButton* m_menu;
    WindowButton* m_minimize;
    WindowButton* m_zoom;
    WindowButton* m_close;
};

} // namespace tolvik
