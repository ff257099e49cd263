// DrainText: the drain sheet's lines, free of widgets.
//
//   label->setText(DrainText::progressLine(progress));   // "Evicting web-1 — 2/5"
#pragma once

#include "kube/client/K8sClient.h"

#include <QString>

#include <optional>

namespace tolvik::DrainText {

// The line under the progress bar for one report.
[[nodiscard]] QString progressLine(const K8sClient::DrainProgress& progress);
// The result line of a finished drain: the evicted count of the last report (0 without one).
[[nodiscard]] QString resultLine(const std::optional<K8sClient::DrainProgress>& last);
// The progress bar's total: never below 1, so an empty drain never divides by zero.
[[nodiscard]] inline int barTotal(const K8sClient::DrainProgress& progress) {
    return progress.total < 1 ? 1 : progress.total;
}

} // namespace tolvik::DrainText
