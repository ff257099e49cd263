// SortedObjectList: the live, sorted list of one kind's objects.
//
// Objects are immutable and shared (std::shared_ptr<const Obj>), so the list, the health
// maps, the issues and the views hold one copy of each object. Watch events never re-sort
// the list: a known object is replaced in place (its row does not move even when its new
// version sorts elsewhere), a new one is inserted at the first position whose element does
// not sort before it. Full sorts happen only on assign() and resort(). The rows are kept
// in chunks (ChunkedList), so an insert or removal in a list of tens of thousands shifts a
// few hundred handles, not all of those after it.
//
// Every change is announced on the ListChanges given at construction (not owned).
//
//   SortedObjectList<K8sObject> list(idOf, &changes);
//   list.assign(sortedItems);                  // reset()
//   list.upsert(obj, less);                    // inserted(i) or replaced(i)
//   list.remove(id);                           // removed(i)
#pragma once

#include "app/state/ListChanges.h"
#include "infra/ChunkedList.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvik {

template <class Obj>
class SortedObjectList {
public:
    using Ptr = std::shared_ptr<const Obj>;
    using IdOf = std::function<std::string(const Obj&)>;
    using Less = std::function<bool(const Obj&, const Obj&)>;
    using Rows = ChunkedList<Ptr>;

    SortedObjectList(IdOf idOf, ListChanges* changes) : m_idOf(std::move(idOf)), m_changes(changes) {}

    [[nodiscard]] const IdOf& idOf() const { return m_idOf; }

    [[nodiscard]] const Rows& items() const { return m_items; }
    [[nodiscard]] int size() const { return int(m_items.size()); }
    [[nodiscard]] bool empty() const { return m_items.empty(); }

    // The listed object with this identity, or null.
    [[nodiscard]] Ptr find(const std::string& id) const {
        auto it = m_byId.find(id);
        return it == m_byId.end() ? nullptr : it->second;
    }
    [[nodiscard]] bool contains(const std::string& id) const { return m_byId.count(id) != 0; }

    // A sorted list's objects, one per identity, with their index by identity: what
    // assign() builds, built where the caller likes (on the thread pool for a large list).
    struct Indexed {
        std::vector<Ptr> items;
        std::unordered_map<std::string, Ptr> byId;
    };
    // Keeps the first object of each identity (later duplicates are dropped).
    [[nodiscard]] static Indexed indexed(std::vector<Ptr> items, const IdOf& idOf) {
        Indexed out;
        out.byId.reserve(items.size());
        out.items.reserve(items.size());
        for (Ptr& p : items) {
            if (out.byId.emplace(idOf(*p), p).second) out.items.push_back(std::move(p));
        }
        return out;
    }

    // Replaces the whole list with `items`, already sorted; at most one object per identity
    // (later duplicates are dropped). Announces reset().
    void assign(std::vector<Ptr> items) { assign(indexed(std::move(items), m_idOf)); }

    // The same, with the index already built (by indexed() with this list's identities).
    void assign(Indexed list) {
        m_byId = std::move(list.byId);
        m_items.assign(std::move(list.items));
        if (m_changes) emit m_changes->reset();
    }

    void clear() { assign(std::vector<Ptr>()); }

    // Sorts again under `less` (stable). Announces resorted().
    void resort(const Less& less) {
        std::vector<Ptr> items = m_items.toVector();
        std::stable_sort(items.begin(), items.end(), [&](const Ptr& a, const Ptr& b) { return less(*a, *b); });
        m_items.assign(std::move(items));
        if (m_changes) emit m_changes->resorted();
    }

    // Puts the same objects in a new order (computed by the caller). Announces resorted().
    void reorder(std::vector<Ptr> sameObjects) {
        m_items.assign(std::move(sameObjects));
        if (m_changes) emit m_changes->resorted();
    }

    // Replaces the object of the same identity in place, or inserts it at its sorted
    // position under `less`. Returns the row.
    int upsert(Ptr object, const Less& less) {
        std::string id = m_idOf(*object);
        auto known = m_byId.find(id);
        if (known != m_byId.end()) {
            const int row = indexOf(known->second, less);
            m_items.replace(std::size_t(row), object);
            known->second = std::move(object);
            if (m_changes) emit m_changes->replaced(row);
            return row;
        }
        const int row = int(m_items.partitionPoint([&](const Ptr& e) { return less(*e, *object); }));
        m_items.insert(std::size_t(row), object);
        m_byId.emplace(std::move(id), std::move(object));
        if (m_changes) emit m_changes->inserted(row);
        return row;
    }

    // Removes the object of this identity, if listed; the others keep their order.
    // Returns whether one was removed.
    bool remove(const std::string& id, const Less& less) {
        auto known = m_byId.find(id);
        if (known == m_byId.end()) return false;
        const int row = indexOf(known->second, less);
        m_items.erase(std::size_t(row));
        m_byId.erase(known);
        if (m_changes) emit m_changes->removed(row);
        return true;
    }

private:
    // The row of a listed object: by binary search around its sort position first (exact
    // while rows have not been replaced by versions that sort elsewhere), else by a scan.
    int indexOf(const Ptr& listed, const Less& less) const {
        const std::size_t count = m_items.size();
        for (std::size_t i = m_items.partitionPoint([&](const Ptr& e) { return less(*e, *listed); });
             i < count && !less(*listed, *m_items[i]); ++i) {
            if (m_items[i] == listed) return int(i);
        }
        int row = 0;
        for (const Ptr& e : m_items) {
            if (e == listed) break;
            ++row;
        }
        return row;
    }

    IdOf m_idOf;
    ListChanges* m_changes;
    Rows m_items;
    std::unordered_map<std::string, Ptr> m_byId;
};

} // namespace tolvik
