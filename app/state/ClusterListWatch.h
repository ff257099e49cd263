// ClusterListWatch: the list-then-watch plan of one collection read through a ClusterApi.
//
// The session's object list and its health watches follow their collections the same way:
// each takes this plan, fills in its own callbacks (listed, listFailed, apply) and runs it
// in a TaskSlot it owns.
//
//   ClusterListWatch plan = clusterListWatch(api, ResourceKinds::ref(ResourceKind::nodes), std::nullopt);
//   plan.listed = [](ClusterApi::ListPage&& page, bool relist) { ... };
//   plan.apply = [](WatchEvent&& event) { ... };
//   m_slot.start([plan](CancelToken t) { return runListWatch(plan, t); });
#pragma once

#include "app/state/ClusterApi.h"
#include "app/state/ListWatchLoop.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tolvik {

using ClusterListWatch = ListWatchPlan<ClusterApi::ListPage, WatchEvent>;

// Lists the collection (the namespace only for a namespaced kind) and watches it from the
// list's resourceVersion; an expired resume point is recognised by ClusterApi::isExpired.
[[nodiscard]] ClusterListWatch clusterListWatch(std::shared_ptr<ClusterApi> api, ResourceRef ref,
                                                std::optional<std::string> ns);

// After a list this long, the objects it replaced and the copies that gave way to objects
// already held are released: the freed memory is given back to the system.
void releaseFreedMemoryAfter(std::size_t listed);

} // namespace tolvik
