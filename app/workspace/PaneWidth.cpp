/*
 * Computes the detail pane's width limits and applies them to a drag step or a resize.
 */
#include "app/workspace/PaneWidth.h"

#include <algorithm>

namespace tolvik::PaneWidth {

double largest(double containerWidth, double room) {
    return std::max(containerWidth - sidebar - std::max(room, middleRoom), smallestDetail);
}

double clamp(double detailWidth, double delta, double containerWidth, double room) {
    const double proposed = std::max(detailWidth - delta, smallestDetail);
    // The upper limit can come last because largest never returns less than smallestDetail: for a
    // container of 600, 600 - 200 - 320 = 80 becomes 280.
    return std::min(proposed, largest(containerWidth, room));
}

double fit(double detailWidth, double containerWidth, double room) {
    return std::min(std::max(detailWidth, smallestDetail), largest(containerWidth, room));
}

} // namespace tolvik::PaneWidth
