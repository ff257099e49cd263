/*
 * Binds one collection's list and watch calls into a plan, and requests a memory release after
 * long lists.
 */
#include "app/state/ClusterListWatch.h"

#include "infra/MemoryRelease.h"

namespace tolvik {

namespace {
constexpr std::size_t kLargeList = 1000;
} // namespace

ClusterListWatch clusterListWatch(std::shared_ptr<ClusterApi> api, ResourceRef ref, std::optional<std::string> ns) {
    ClusterListWatch plan;
    // Capturing the shared_ptr by value keeps the API alive as long as the plan.
    plan.list = [api, ref, ns](CancelToken t) { return api->list(ref, ns, std::nullopt, t); };
    plan.watch = [api, ref, ns](const ClusterApi::ListPage& page, CancelToken) {
        return api->watch(ref, ns, page.resourceVersion);
    };
    plan.isExpired = &ClusterApi::isExpired;
    return plan;
}

void releaseFreedMemoryAfter(std::size_t listed) {
    // Inclusive bound: 999 objects request nothing, 1000 do.
    if (listed >= kLargeList) releaseFreeMemorySoon();
}

} // namespace tolvik
