/*
 * Keeps the objects of each resource type in a sorted map and turns each write into a new
 * immutable StoredObject, a fresh resourceVersion and a ChangeEvent. A write in create, update or
 * remove adjusts the owner index, then the map, and ends in record, which appends to the bounded
 * history, trims it and calls the listeners. Reads hand out shared pointers, so a caller keeps its
 * version of an object after later writes. Writes of all types share the counter m_rv, which keeps
 * the history sorted by version; eventsSince depends on that order.
 */
#include "sim/Store.h"

#include "sim/Resources.h"

#include <algorithm>

namespace tolvik::sim {

// Both reads use m_object, because the parameter has been moved from by the time the body runs.
StoredObject::StoredObject(Json object, std::uint64_t resourceVersion)
    : m_object(std::move(object)), m_rv(resourceVersion) {
    m_name = str(m_object, {"metadata", "name"});
    m_namespace = str(m_object, {"metadata", "namespace"});
}

// An empty m_text means "not made yet", which is unambiguous because no JSON value dumps to empty
// text. The replace handler writes U+FFFD for invalid UTF-8, where the default handler would
// throw.
const std::string& StoredObject::text() const {
    if (m_text.empty()) m_text = m_object.dump(-1, ' ', false, Json::error_handler_t::replace);
    return m_text;
}

namespace {
// The compact text of an object without its top-level "apiVersion" and "kind" members, cut
// out of the object's text (a second serialisation would cost as much as the first).
std::string withoutTypeMembers(const std::string& text) {
    // One pass over the text, copying what lies between the cuts.
    // {"apiVersion":"v1","data":{},"kind":"X","metadata":{}} becomes {"data":{},"metadata":{}}.
    // The scan relies on compact text, with no space between a key and its colon.
    std::string out;
    out.reserve(text.size());
    int depth = 0;
    bool inString = false;
    std::size_t copyFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skipping the escaped character keeps \" from ending the string early. Braces and
            // brackets inside strings never reach the depth count.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
            continue;
        }
        if (c == '}' || c == ']') {
            --depth;
            continue;
        }
        if (c != '"') continue;
        // Depth 1 limits the cut to the outermost object, so the kind inside an ownerReferences
        // entry stays. The compared text includes the colon, so a string value "kind" is not taken
        // for a key.
        if (depth == 1 && (text.compare(i, 13, "\"apiVersion\":") == 0 || text.compare(i, 7, "\"kind\":") == 0)) {
            // The member runs to the end of its string value, and the comma after it.
            std::size_t j = text.find(':', i) + 1;
            if (j < text.size() && text[j] == '"') {
                for (++j; j < text.size() && text[j] != '"'; ++j)
                    if (text[j] == '\\') ++j;
                ++j;
            }
            if (j < text.size() && text[j] == ',') {
                ++j;
            } else if (!out.empty() || i > copyFrom) {
                // The last member: drop the comma before it instead.
                std::size_t k = i;
                while (k > copyFrom && text[k - 1] != ',') --k;
                if (k > copyFrom) {
                    out.append(text, copyFrom, k - 1 - copyFrom);
                    copyFrom = j;
                    i = j - 1;
                    continue;
                }
            }
            out.append(text, copyFrom, i - copyFrom);
            copyFrom = j;
            // The loop's ++i then lands on j, the first character after the cut.
            i = j - 1;
            continue;
        }
        inString = true;
    }
    out.append(text, copyFrom, std::string::npos);
    return out;
}
} // namespace

const std::string& StoredObject::itemText() const {
    if (m_itemText.empty()) m_itemText = withoutTypeMembers(text());
    return m_itemText;
}

const char* changeTypeName(ChangeType type) {
    switch (type) {
    case ChangeType::Added: return "ADDED";
    case ChangeType::Modified: return "MODIFIED";
    case ChangeType::Deleted: return "DELETED";
    }
    // Reached only by a value outside the enum.
    return "MODIFIED";
}

Store::Store() = default;
Store::~Store() = default;

// A cluster-scoped object has an empty namespace and so a key like "/n1". Collections sort by the
// bytes of the whole key: "a-b/x" comes before "a/x", since '-' sorts before '/'.
std::string Store::keyOf(std::string_view ns, std::string_view name) {
    std::string key;
    key.reserve(ns.size() + name.size() + 1);
    key.append(ns);
    key.push_back('/');
    key.append(name);
    return key;
}

// Creates the collection on first use, so only the writing methods call it. Const reads use
// findCollection, which returns null for a type that was never written.
Store::Collection& Store::collection(const ResourceType& type) {
    return m_collections[type.groupResource()];
}

const Store::Collection* Store::findCollection(const ResourceType& type) const {
    auto it = m_collections.find(type.groupResource());
    return it == m_collections.end() ? nullptr : &it->second;
}

ObjectPtr Store::get(const ResourceType& type, std::string_view ns, std::string_view name) const {
    const Collection* c = findCollection(type);
    if (!c) return nullptr;
    auto it = c->find(keyOf(type.namespaced ? ns : std::string_view(), name));
    return it == c->end() ? nullptr : it->second;
}

void Store::scan(const ResourceType& type, std::string_view ns, std::string_view afterKey,
                 const std::function<bool(const std::string&, const ObjectPtr&)>& visit) const {
    const Collection* c = findCollection(type);
    if (!c) return;
    // The trailing slash keeps namespace "dev" from matching keys of "dev2". An empty prefix means
    // the whole collection.
    std::string prefix = ns.empty() || !type.namespaced ? std::string() : std::string(ns) + "/";
    // upper_bound excludes afterKey itself and works even if that object has been deleted since.
    // With a namespace given, afterKey must lie in it, as the first key outside the prefix ends
    // the loop.
    auto it = afterKey.empty() ? c->lower_bound(prefix) : c->upper_bound(afterKey);
    for (; it != c->end(); ++it) {
        if (!prefix.empty() && it->first.compare(0, prefix.size(), prefix) != 0) break;
        if (!visit(it->first, it->second)) break;
    }
}

std::vector<ObjectPtr> Store::list(const ResourceType& type, std::string_view ns) const {
    std::vector<ObjectPtr> out;
    scan(type, ns, {}, [&](const std::string&, const ObjectPtr& o) {
        out.push_back(o);
        return true;
    });
    return out;
}

namespace {
// The uids an object's ownerReferences name.
std::set<std::string> ownerUids(const Json* object) {
    // A set drops repeated uids and lets indexOwners compare the old and new owners by lookup.
    std::set<std::string> uids;
    if (!object) return uids;
    const Json* refs = at(*object, {"metadata", "ownerReferences"});
    if (!refs || !refs->is_array()) return uids;
    for (const auto& ref : *refs)
        if (std::string uid = str(ref, {"uid"}); !uid.empty()) uids.insert(std::move(uid));
    return uids;
}
} // namespace

// Only the difference is touched. If the owners go from A and B to B and C, the key leaves A,
// stays under B and is added under C.
void Store::indexOwners(const std::string& collection, const std::string& key, const Json* before, const Json* after) {
    std::set<std::string> was = ownerUids(before);
    std::set<std::string> is = ownerUids(after);
    for (const auto& uid : was) {
        if (is.count(uid)) continue;
        auto owner = m_dependents.find(uid);
        if (owner == m_dependents.end()) continue;
        auto keys = owner->second.find(collection);
        if (keys == owner->second.end()) continue;
        keys->second.erase(key);
        // Emptied levels are removed, so uids of former owners don't pile up. The inner entry goes
        // first, because the test on the next line looks at what is left of the owner.
        if (keys->second.empty()) owner->second.erase(keys);
        if (owner->second.empty()) m_dependents.erase(owner);
    }
    for (const auto& uid : is)
        if (!was.count(uid)) m_dependents[uid][collection].insert(key);
}

std::vector<ObjectPtr> Store::dependents(const ResourceType& type, std::string_view ownerUid, std::string_view ns) const {
    std::vector<ObjectPtr> out;
    auto owner = m_dependents.find(std::string(ownerUid));
    if (owner == m_dependents.end()) return out;
    auto keys = owner->second.find(type.groupResource());
    const Collection* c = findCollection(type);
    if (keys == owner->second.end() || !c) return out;
    std::string prefix = ns.empty() || !type.namespaced ? std::string() : std::string(ns) + "/";
    // The index holds the same keys as the collection, so the prefix walk matches the one in scan
    // and gives the same order.
    for (auto it = keys->second.lower_bound(prefix); it != keys->second.end(); ++it) {
        if (!prefix.empty() && it->compare(0, prefix.size(), prefix) != 0) break;
        if (auto found = c->find(*it); found != c->end()) out.push_back(found->second);
    }
    return out;
}

std::size_t Store::count(const ResourceType& type) const {
    const Collection* c = findCollection(type);
    return c ? c->size() : 0;
}

ObjectPtr Store::create(const ResourceType& type, Json object) {
    std::string ns = type.namespaced ? str(object, {"metadata", "namespace"}) : std::string();
    std::string key = keyOf(ns, str(object, {"metadata", "name"}));
    auto& c = collection(type);
    // The version is kept twice: as a decimal string in metadata, where clients read it, and as a
    // number in the StoredObject. The key above must be built before the object is moved from.
    std::uint64_t rv = ++m_rv;
    ensure(object, {"metadata"})["resourceVersion"] = std::to_string(rv);
    auto stored = std::make_shared<const StoredObject>(std::move(object), rv);
    auto& slot = c[key];
    // The slot is null for a new key. This must run before the slot is overwritten, while the
    // earlier owners can still be read from it.
    indexOwners(type.groupResource(), key, slot ? &slot->json() : nullptr, &stored->json());
    slot = stored;
    record({rv, ChangeType::Added, type.groupResource(), &type, stored, nullptr});
    return stored;
}

ObjectPtr Store::update(const ResourceType& type, Json object) {
    std::string ns = type.namespaced ? str(object, {"metadata", "namespace"}) : std::string();
    std::string key = keyOf(ns, str(object, {"metadata", "name"}));
    auto& c = collection(type);
    auto it = c.find(key);
    // Holding the old pointer keeps the previous state alive for the event after the map entry is
    // replaced. Without an earlier object the event is reported as Added.
    ObjectPtr previous = it == c.end() ? nullptr : it->second;
    std::uint64_t rv = ++m_rv;
    ensure(object, {"metadata"})["resourceVersion"] = std::to_string(rv);
    auto stored = std::make_shared<const StoredObject>(std::move(object), rv);
    indexOwners(type.groupResource(), key, previous ? &previous->json() : nullptr, &stored->json());
    c[key] = stored;
    record({rv, previous ? ChangeType::Modified : ChangeType::Added, type.groupResource(), &type, stored, previous});
    return stored;
}

ObjectPtr Store::remove(const ResourceType& type, std::string_view ns, std::string_view name) {
    auto& c = collection(type);
    auto it = c.find(keyOf(type.namespaced ? ns : std::string_view(), name));
    if (it == c.end()) return nullptr;
    ObjectPtr previous = it->second;
    // Has to come before the erase, which destroys the key that it->first refers to.
    indexOwners(type.groupResource(), it->first, &previous->json(), nullptr);
    c.erase(it);
    std::uint64_t rv = ++m_rv;
    // A deletion takes a version of its own. Stored objects can't change, so the last state is
    // copied and the copy is stamped with that version.
    Json last = previous->json();
    ensure(last, {"metadata"})["resourceVersion"] = std::to_string(rv);
    auto stored = std::make_shared<const StoredObject>(std::move(last), rv);
    record({rv, ChangeType::Deleted, type.groupResource(), &type, stored, previous});
    return stored;
}

void Store::record(ChangeEvent event) {
    m_history.push_back(event);
    while (m_history.size() > m_historyLimit) {
        // Remembers the newest version dropped. With a limit of 2 and events 2, 3 and 4, event 2
        // goes and m_compacted becomes 2.
        m_compacted = m_history.front().resourceVersion;
        m_history.pop_front();
    }
    // Listeners may subscribe or unsubscribe while being called: walk a snapshot of the ids.
    std::vector<int> ids;
    ids.reserve(m_listeners.size());
    for (const auto& [id, _] : m_listeners) ids.push_back(id);
    for (int id : ids) {
        auto it = m_listeners.find(id);
        if (it != m_listeners.end()) {
            // The copy keeps the function alive if the listener unsubscribes itself during the
            // call. A listener removed before its turn is skipped by the lookup above, and one
            // added meanwhile first hears the next event.
            Listener listener = it->second;
            listener(event);
        }
    }
}

bool Store::eventsSince(std::uint64_t since, const std::function<void(const ChangeEvent&)>& visit) const {
    // Equality is fine: with events up to 2 dropped, a caller that has seen 2 still gets 3
    // onwards. The visitor must not write to the store, as appending to the deque invalidates the
    // iterator.
    if (since < m_compacted) return false;
    auto it = std::upper_bound(m_history.begin(), m_history.end(), since,
                               [](std::uint64_t rv, const ChangeEvent& e) { return rv < e.resourceVersion; });
    for (; it != m_history.end(); ++it) visit(*it);
    return true;
}

void Store::setHistoryLimit(std::size_t limit) {
    // A limit of 0 is raised to 1, so the latest event is always kept after a write.
    m_historyLimit = std::max<std::size_t>(limit, 1);
    while (m_history.size() > m_historyLimit) {
        m_compacted = m_history.front().resourceVersion;
        m_history.pop_front();
    }
}

void Store::compact() {
    m_history.clear();
    // A caller already at the current version still gets true and no events; an older one gets
    // false.
    m_compacted = m_rv;
}

int Store::subscribe(Listener listener) {
    // Ids only grow and m_listeners is ordered by id, so listeners are called in the order they
    // subscribed.
    int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void Store::unsubscribe(int id) {
    m_listeners.erase(id);
}

} // namespace tolvik::sim
