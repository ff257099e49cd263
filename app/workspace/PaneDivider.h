// PaneDivider: the line between the middle column and the detail pane, and the 10-point
// band around it that the user drags to resize the detail pane.
//
// The widget is the hit band (the pane places it centred on the 1-point line, over its
// neighbours); it paints the line in its middle, shows the left-right resize cursor while
// the pointer is over it, and reports each drag step as the horizontal movement since the
// previous one (DividerDrag). It takes no keyboard input.
//
//   auto* divider = new PaneDivider([pane](double delta) { pane->clampDetailWidth(delta, pane->width()); }, pane);
#pragma once

#include "app/workspace/PaneWidth.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace tolvik {

class PaneDivider : public QWidget {
public:
    explicit PaneDivider(std::function<void(double)> onDrag, QWidget* parent = nullptr);

    // The drag's steps: `translation` is the horizontal distance from where the drag began.
    void dragChanged(double translation);
    void dragEnded();
    [[nodiscard]] double lastX() const { return m_drag.lastX; }

    // Where the line sits inside the band.
    static constexpr int lineOffset = 4;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<void(double)> m_onDrag;
    DividerDrag m_drag;
    std::optional<double> m_pressX; // global x where the drag began
};

} // namespace tolvik
