/*
 * Maps object ids to weak handles on the version made last; share() looks there before making an
 * object, and sweep() drops the expired entries.
 */
#include "app/state/SharedObjects.h"

#include <algorithm>

namespace tolvik {

SharedObjects::ObjectPtr SharedObjects::share(K8sObject&& object) {
    const std::optional<std::string_view> version = object.resourceVersion();
    // Without a version two copies cannot be told to be the same state.
    if (!version || version->empty()) return std::make_shared<const K8sObject>(std::move(object));
    std::string id = object.id();
    auto it = m_byId.find(id);
    if (it != m_byId.end()) {
        // An expired handle or a differing version falls through, and the new object takes over
        // the entry.
        if (ObjectPtr held = it->second.lock(); held && held->resourceVersion() == version) return held;
    }
    auto made = std::make_shared<const K8sObject>(std::move(object));
    if (it != m_byId.end()) {
        it->second = made;
    } else {
        m_byId.emplace(std::move(id), made);
        // `made` keeps the new entry from expiring before the sweep.
        if (m_byId.size() >= m_sweepAt) sweep();
    }
    return made;
}

std::vector<SharedObjects::ObjectPtr> SharedObjects::shareAll(std::vector<K8sObject> objects) {
    std::vector<ObjectPtr> out;
    out.reserve(objects.size());
    m_byId.reserve(m_byId.size() + objects.size());
    for (K8sObject& o : objects) out.push_back(share(std::move(o)));
    return out;
}

void SharedObjects::sweep() {
    std::erase_if(m_byId, [](const auto& entry) { return entry.second.expired(); });
    // With 3000 live entries the next sweep comes at 6000, with 100 at 1024.
    m_sweepAt = std::max<std::size_t>(1024, m_byId.size() * 2);
}

} // namespace tolvik
