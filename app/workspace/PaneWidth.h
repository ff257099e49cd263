// PaneWidth: the width rules of the cluster pane's detail column and the divider's drag
// steps, as pure values (the pane and the divider widgets only apply them).
//
// The detail pane keeps the width the user dragged it to: a window resize only pushes it
// back inside its limits (at least 280, at most the container width less the sidebar's
// 200 and 320 for the middle column, and never less than 280), never towards 420. A
// middle column that needs more than 320 (the object list's least width: its toolbar with
// the namespace menu whole) keeps that much from a drag too; one that wants more still
// (the list with all its columns and a readable name) can ask a resize to narrow the
// detail pane further, down to 280: the pane gives way before the list's columns do.
//
//   double w = PaneWidth::clamp(420, -50, 1360);   // 470: a drag to the left widens it
//   w = PaneWidth::clamp(w, -1000, 1360, 412);      // 748: the middle column keeps 412
//   w = PaneWidth::fit(w, 980);                     // 460 in a 980-wide window
//   DividerDrag drag; drag.changed(12); drag.changed(20) /* 8 */; drag.ended();
#pragma once

namespace tolvik {

namespace PaneWidth {

inline constexpr double sidebar = 200;         // the sidebar column
inline constexpr double initialDetail = 420;   // the workspace's first detail width
inline constexpr double smallestDetail = 280;
inline constexpr double middleRoom = 320;      // kept for the middle column besides the sidebar
inline constexpr double dividerLine = 1;
inline constexpr double dividerHitWidth = 10;  // centred on the line

// The largest detail width for a container `containerWidth` wide that leaves `room` to the
// middle column (never below 280).
[[nodiscard]] double largest(double containerWidth, double room = middleRoom);
// The width after a divider drag step of `delta` (positive: to the right, narrower),
// leaving the middle column `room` (320 unless it needs more).
[[nodiscard]] double clamp(double detailWidth, double delta, double containerWidth, double room = middleRoom);
// `detailWidth` brought inside its limits for `containerWidth`, leaving the middle column
// `room` (320 unless it wants more); a width inside them is kept.
[[nodiscard]] double fit(double detailWidth, double containerWidth, double room = middleRoom);

} // namespace PaneWidth

// The divider's drag steps: each change of the drag's horizontal translation reports the
// movement since the previous change. The first change of a drag reports 0, and so does a
// change whose previous translation was exactly 0 (0 also stands for "no sample yet").
struct DividerDrag {
    double lastX = 0;

    // The delta to report for the current translation `t`.
    [[nodiscard]] double changed(double t) {
        if (lastX == 0) lastX = t;
        const double delta = t - lastX;
        lastX = t;
        return delta;
    }
    void ended() { lastX = 0; }
};

} // namespace tolvik
