#include "app/workspace/PaneWidth.h"

#include <algorithm>

namespace tolvik::PaneWidth {

double largest(double containerWidth) {
    return std::max(containerWidth - sidebar - middleRoom, smallestDetail);
}

double clamp(double detailWidth, double delta, double containerWidth) {
    const double proposed = std::max(detailWidth - delta, smallestDetail);
    return std::min(proposed, largest(containerWidth));
}

double fit(double detailWidth, double containerWidth) {
    return clamp(detailWidth, 0, containerWidth);
}

} // namespace tolvik::PaneWidth
