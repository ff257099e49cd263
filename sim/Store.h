// Store: the objects of the local API server, one global resourceVersion counter, and a
// bounded history of changes for watches.
//
// Objects are immutable once stored (StoredObject); each write stores a new one and emits a
// ChangeEvent to every listener, synchronously. The compact JSON text of each object is
// made once and cached, so lists and watch events are concatenations of cached texts.
// Collections are keyed by group and plural ("deployments.apps"), so custom resources
// survive updates of their definition.
//
//   auto obj = store.create(*pods, podJson);      // sets metadata.resourceVersion
//   for (const auto& p : store.list(*pods, "default")) ...
//
// The store knows nothing of HTTP, validation or metadata defaults; see ObjectService.
#pragma once

#include "sim/Json.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvik::sim {

struct ResourceType;

class StoredObject {
public:
    StoredObject(Json object, std::uint64_t resourceVersion);
    [[nodiscard]] const Json& json() const { return m_object; }
    // Compact JSON text, made on first use.
    [[nodiscard]] const std::string& text() const;
    // The text as a list item of a built-in kind carries it: without kind and apiVersion.
    [[nodiscard]] const std::string& itemText() const;
    [[nodiscard]] std::uint64_t resourceVersion() const { return m_rv; }
    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] const std::string& namespaceName() const { return m_namespace; }

private:
    Json m_object;
    std::uint64_t m_rv;
    std::string m_name;
    std::string m_namespace;
    mutable std::string m_text;
    mutable std::string m_itemText;
};

using ObjectPtr = std::shared_ptr<const StoredObject>;

enum class ChangeType { Added, Modified, Deleted };
[[nodiscard]] const char* changeTypeName(ChangeType type);

struct ChangeEvent {
    std::uint64_t resourceVersion = 0;
    ChangeType type = ChangeType::Added;
    std::string collection;       // group resource, "pods" or "deployments.apps"
    const ResourceType* resource = nullptr;
    ObjectPtr object;             // the new state; for Deleted the last state at the deletion's version
    ObjectPtr previous;           // the state before (null for Added)
};

class Store {
public:
    using Listener = std::function<void(const ChangeEvent&)>;

    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    [[nodiscard]] std::uint64_t resourceVersion() const { return m_rv; }

    [[nodiscard]] ObjectPtr get(const ResourceType& type, std::string_view ns, std::string_view name) const;
    // Objects of a namespace (all namespaces when `ns` is empty), ordered by namespace and name.
    [[nodiscard]] std::vector<ObjectPtr> list(const ResourceType& type, std::string_view ns = {}) const;
    [[nodiscard]] std::size_t count(const ResourceType& type) const;
    // Visits objects in order starting after `afterKey` ("namespace/name"; empty: from the start).
    // The visitor returns false to stop.
    void scan(const ResourceType& type, std::string_view ns, std::string_view afterKey,
              const std::function<bool(const std::string& key, const ObjectPtr&)>& visit) const;
    // Objects of `type` whose metadata.ownerReferences name `ownerUid`, ordered by namespace
    // and name, within one namespace (every namespace when `ns` is empty). Kept as an index,
    // so the garbage collector's work grows with the dependents, not with the store.
    [[nodiscard]] std::vector<ObjectPtr> dependents(const ResourceType& type, std::string_view ownerUid,
                                                    std::string_view ns = {}) const;

    // Writes. The object must carry metadata.name (and metadata.namespace when namespaced);
    // the store sets metadata.resourceVersion. create() requires absence, update() presence.
    ObjectPtr create(const ResourceType& type, Json object);
    ObjectPtr update(const ResourceType& type, Json object);
    ObjectPtr remove(const ResourceType& type, std::string_view ns, std::string_view name);

    // Events with a resourceVersion above `since`, oldest first; false when some of them are
    // no longer kept (the caller answers 410 Expired).
    bool eventsSince(std::uint64_t since, const std::function<void(const ChangeEvent&)>& visit) const;
    [[nodiscard]] std::uint64_t compactedThrough() const { return m_compacted; }
    void setHistoryLimit(std::size_t limit);
    // Forgets every kept event (as an etcd compaction would), so older versions expire.
    void compact();

    int subscribe(Listener listener);
    void unsubscribe(int id);

    static std::string keyOf(std::string_view ns, std::string_view name);

private:
    using Collection = std::map<std::string, ObjectPtr, std::less<>>;
    Collection& collection(const ResourceType& type);
    const Collection* findCollection(const ResourceType& type) const;
    void record(ChangeEvent event);
    // Moves `key` of `collection` in the dependents index from the owners of `before` to
    // those of `after` (either may be null).
    void indexOwners(const std::string& collection, const std::string& key, const Json* before, const Json* after);

    std::uint64_t m_rv = 1;
    std::uint64_t m_compacted = 0;
    std::size_t m_historyLimit = 100000;
    std::unordered_map<std::string, Collection> m_collections;
    std::deque<ChangeEvent> m_history;
    // owner uid -> collection -> keys of its dependents
    std::unordered_map<std::string, std::map<std::string, std::set<std::string, std::less<>>, std::less<>>> m_dependents;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
};

} // namespace tolvik::sim
