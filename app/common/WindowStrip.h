// WindowStrip: the app's menu button and the window's own minimise, maximise and close
// buttons, at the trailing end of the screen's top row, which is the frameless window's
// title bar (the landing screen's top bar, the workspace's tab strip). The strip is
// transparent; the gaps between its buttons drag and zoom the window like the rest of the
// row (a TitlebarProxy behind them). The buttons act through WindowOps; the menu button
// opens the menu it is given, placed inside the window. Texts (tooltips, accessible names)
// follow the language in effect.
//
// The window owns the strip and keeps it above everything, `width` wide at its trailing
// end and as high as the front screen's title row (titleRowHeight). A screen whose top row
// is the title bar says how high the row is (markTitleRow) and leaves `width` free at its
// trailing end.
//
//   auto* strip = new WindowStrip(window);
//   strip->setMenu(menu);
//   strip->setGeometry(window->width() - WindowStrip::width, 0, WindowStrip::width, titleRowHeight(screen));
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QToolButton>
#include <QWidget>

class QMenu;

namespace tolvik {

// The edges of a frameless window of `size` that a press at `pos` (window coordinates)
// resizes: those within `border` pixels, and both edges of a corner within twice that
// along either side. Nothing away from the edges or outside the window.
[[nodiscard]] Qt::Edges resizeEdges(QPoint pos, QSize size, int border = 6);

// Marks `screen` as one whose top row, `rowHeight` high, is the window's title bar.
void markTitleRow(QWidget* screen, int rowHeight);
// The height of the title row of `screen` (null: none): what it marked, else the strip's
// own height.
[[nodiscard]] int titleRowHeight(const QWidget* screen);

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
    // The height of the strip over a screen without a title row (the first-run tour).
    static constexpr int height = 44;
    // The room a title row leaves free at its trailing end.
    static constexpr int width = 146;

    explicit WindowStrip(QWidget* window);

    void setMenu(QMenu* menu);
    // Where the menu opens (global), for a menu of `size`: under the menu button, inside the window.
    [[nodiscard]] QPoint menuPosition(QSize size) const;

    [[nodiscard]] WindowButton* menuButton() const { return m_menu; }
    [[nodiscard]] WindowButton* minimizeButton() const { return m_minimize; }
    [[nodiscard]] WindowButton* zoomButton() const { return m_zoom; }
    [[nodiscard]] WindowButton* closeButton() const { return m_close; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();
    void openMenu();

    QPointer<QMenu> m_popup;
    WindowButton* m_menu;
    WindowButton* m_minimize;
    WindowButton* m_zoom;
    WindowButton* m_close;
};

} // namespace tolvik
