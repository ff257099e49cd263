// Table answers (meta.k8s.io/v1 Table) for kubectl's human-readable output: the columns the
// API server prints for each built-in kind, and a CRD's additionalPrinterColumns.
//
//   Json table = makeTable(type, objects, {.includeObject = TableObject::Metadata}, rv, "");
#pragma once

#include "sim/Json.h"
#include "sim/Store.h"

#include <string>
#include <vector>

namespace tolvik::sim {

struct ResourceType;

enum class TableObject { None, Metadata, Object };

struct TableOptions {
    TableObject includeObject = TableObject::Metadata;
};

[[nodiscard]] Json columnDefinitions(const ResourceType& type);
[[nodiscard]] Json tableRow(const ResourceType& type, const Json& object, const TableOptions& options);
[[nodiscard]] Json makeTable(const ResourceType& type, const std::vector<ObjectPtr>& objects,
                             const TableOptions& options, const std::string& resourceVersion,
                             const std::string& continueToken);
// "5m12s", "3h", "2d4h" as the server prints ages.
[[nodiscard]] std::string humanDuration(std::int64_t seconds);

} // namespace tolvik::sim
