// Reading the metrics API's answers: the pods' or nodes' CPU and memory.
//
// The metrics poll reads every pod's usage every few seconds, and only four fields of each
// item count, so the answer is read item by item without building a tree: scratch memory
// is the size of one item, not of the answer. Pure; may run on any thread.
//
//   std::vector<ResourceUsage> pods = decodeUsage(body, true);
#pragma once

#include "kube/core/model/ResourceUsage.h"

#include <string_view>
#include <vector>

namespace tolvik {

// Items of objects, each with metadata.name; for pods metadata.namespace and the sum of
// the containers' usage, for nodes the item's usage. Of repeated keys the last holds; a
// value of another type than the one expected counts as absent (an item without a string
// name is left out); an item that is not an object makes the whole answer unreadable, and
// a text that is not JSON reads as no usage at all.
[[nodiscard]] std::vector<ResourceUsage> decodeUsage(std::string_view body, bool pods);

} // namespace tolvik
