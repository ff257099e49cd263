// StillPointer: tells a window what now lies under a pointer that has not moved, after the
// content under it moved (a scroll, a reflow, items that came or went).
//
// Qt tells widgets of the pointer only when the pointer moves: a widget that a scroll moves
// under a still pointer gets no Enter, the one it moved away from no Leave, and neither a
// mouse move, so a hover kept from those events stays on the widget that left.
// contentMovedUnderPointer() asks for the window to be told once the event loop turns (many
// asks in one turn are one), as Qt tells it when the pointer moves: Leave and Enter where
// the widget under the pointer changed, then a mouse move to that widget. Nothing is sent
// while a mouse button is held (the widget it went down on keeps the pointer), while a popup
// is open, or while the pointer is not over the window.
//
//   connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
//           [this] { contentMovedUnderPointer(this); });
#pragma once

class QWidget;

namespace tolvik {

// Content of `widget`'s window moved: the widgets under the pointer are told again.
void contentMovedUnderPointer(QWidget* widget);

} // namespace tolvik
