// TitlebarProxy: the empty background of a bar in the window's top strip that acts as the
// title bar: dragging it moves the window, a double click does the title-bar action.
//
// The landing screen's top bar and the workspace's tab strip place one behind their
// content (as the bottom child, covering the bar); clicks on their buttons never reach
// it. A drag starts the window's move once the pointer passes the drag distance, so a
// double click stays a double click; each press has the title-bar setting read again.
//
//   auto* proxy = new TitlebarProxy(topBar);   // then keep it sized to the bar, lowered
#pragma once

#include <QPointF>
#include <QWidget>

#include <optional>

namespace tolvik {

class TitlebarProxy : public QWidget {
    Q_OBJECT
public:
    // Covers `parent` and follows its size, beneath its other children.
    explicit TitlebarProxy(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    std::optional<QPointF> m_pressedAt; // global
};

} // namespace tolvik
