// ObjectRowCells: what one row of the object list shows, worked out from the object alone.
//
// Pure functions of the object, its kind, its usage and the time: the texts of the name
// cell, the restart count and its emphasis, the node capacity fraction behind the usage
// bars and the bars' fill, the compact age, and the colours of a status tone. The row
// delegate paints what these return; the events view and the detail pane use compactAge.
//
//   compactAge(created, now);                                  // "47h", "2d"
//   capacityFraction(node, nodesRef, "cpu", K8sQuantity::cpuCores, 3.5);   // 0.875
#pragma once

#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ObjectSummary.h"
#include "kube/core/model/ResourceKind.h"

#include <QColor>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tolvik {

// The age of `date` at `now`: whole seconds (a date in the future counts as 0) as "59s",
// then whole minutes "59m", whole hours up to "47h", whole days "2d".
[[nodiscard]] std::string compactAge(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);
// The age cell: compactAge of the creation time, "—" when the object has none.
[[nodiscard]] std::string ageText(const K8sObject& object, std::chrono::system_clock::time_point now);

// First line: an event's involved object (kind "/" name), otherwise the object's name.
[[nodiscard]] std::string primaryText(const K8sObject& object, const ResourceRef& ref);
// Second line: an event's message; for other kinds the namespace when `showNamespace`;
// none when there is nothing to show.
[[nodiscard]] std::optional<std::string> secondaryText(const K8sObject& object, const ResourceRef& ref,
                                                       bool showNamespace);

// The restarts cell: the count, or "—"; orange from 5, brighter from 1, faint at 0 or none.
enum class RestartsEmphasis { faint, normal, strong };
[[nodiscard]] std::string restartsText(std::optional<std::int64_t> count);
[[nodiscard]] RestartsEmphasis restartsEmphasis(std::optional<std::int64_t> count);

// Used / capacity of a node (status.capacity[key], a quantity text read with `parse`);
// none for any other kind, or when the capacity is missing, not a string, not a quantity
// or not positive.
[[nodiscard]] std::optional<double> capacityFraction(const K8sObject& object, const ResourceRef& ref, std::string_view key,
                                                     const std::function<std::optional<double>(std::string_view)>& parse,
                                                     double used);
// The bar's fill width: the fraction of the bar (full above 1), never under 2 points.
[[nodiscard]] double usageBarFill(double fraction, double barWidth);
// Red above 0.85, orange above 0.65, green otherwise.
[[nodiscard]] QColor usageBarColor(double fraction);

// The status dot's and the status text's colours of a tone.
[[nodiscard]] QColor toneDotColor(ObjectSummary::Tone tone);
[[nodiscard]] QColor toneTextColor(ObjectSummary::Tone tone);

// Whether a row shows the namespace line: a namespaced kind listed across all namespaces.
[[nodiscard]] bool showsNamespaceLine(const ResourceRef& ref, const std::optional<std::string>& namespaceFilter);

} // namespace tolvik
