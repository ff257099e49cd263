// SharedObjects: one handle per object version across a session's lists.
//
// The object list and the pod and node health watches list and watch overlapping
// collections, and each answer is decoded on its own. Handing every decoded object through
// here makes the second copy of a version already held (same id, same resourceVersion)
// give way to the first, so the list, the health maps and the issues hold each object once.
// Only weak references are kept: an object lives as long as some list holds it.
//
//   ObjectPtr p = objects.share(std::move(decoded));
#pragma once

#include "kube/core/model/K8sObject.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvik {

class SharedObjects {
public:
    using ObjectPtr = std::shared_ptr<const K8sObject>;

    [[nodiscard]] ObjectPtr share(K8sObject&& object);
    [[nodiscard]] std::vector<ObjectPtr> shareAll(std::vector<K8sObject> objects);
    [[nodiscard]] std::size_t trackedCount() const { return m_byId.size(); }

private:
    void sweep();

    std::unordered_map<std::string, std::weak_ptr<const K8sObject>> m_byId;
    std::size_t m_sweepAt = 1024;
};

} // namespace tolvik
