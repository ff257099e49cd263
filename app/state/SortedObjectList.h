// SortedObjectList: the live, sorted list of one kind's objects.
//
// Objects are immutable and shared (std::shared_ptr<const Obj>), so the list, the health
// maps, the issues and the views hold one copy of each object. Watch events never re-sort
// the list: a known object is replaced in place (its row does not move even when its new
// version sorts elsewhere), a new one is inserted at the first position whose element does
// not sort before it. Full sorts happen only on assign() and resort().
//
// Every change is announced on the ListChanges given at construction (not owned).
//
//   SortedObjectList<K8sObject> list(idOf, &changes);
//   list.assign(sortedItems);                  // reset()
//   list.upsert(obj, less);                    // inserted(i) or replaced(i)
//   list.remove(id);                           // removed(i)
#pragma once

#include "app/state/ListChanges.h"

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

    SortedObjectList(IdOf idOf, ListChanges* changes) : m_idOf(std::move(idOf)), m_changes(changes) {}

    [[nodiscard]] const std::vector<Ptr>& items() const { return m_items; }
    [[nodiscard]] int size() const { return int(m_items.size()); }
    [[nodiscard]] bool empty() const { return m_items.empty(); }

    // The listed object with this identity, or null.
    [[nodiscard]] Ptr find(const std::string& id) const {
        auto it = m_byId.find(id);
        return it == m_byId.end() ? nullptr : it->second;
    }
    [[nodiscard]] bool contains(const std::string& id) const { return m_byId.count(id) != 0; }

    // Replaces the whole list with `items`, already sorted; at most one object per identity
    // (later duplicates are dropped). Announces reset().
    void assign(std::vector<Ptr> items) {
        m_byId.clear();
        m_byId.reserve(items.size());
        std::vector<Ptr> unique;
        unique.reserve(items.size());
        for (Ptr& p : items) {
            if (m_byId.emplace(m_idOf(*p), p).second) unique.push_back(std::move(p));
        }
        m_items = std::move(unique);
        if (m_changes) emit m_changes->reset();
    }

    void clear() { assign({}); }

    // Sorts again under `less` (stable). Announces resorted().
    void resort(const Less& less) {
        std::stable_sort(m_items.begin(), m_items.end(), [&](const Ptr& a, const Ptr& b) { return less(*a, *b); });
        if (m_changes) emit m_changes->resorted();
    }

    // Puts the same objects in a new order (computed by the caller). Announces resorted().
    void reorder(std::vector<Ptr> sameObjects) {
        m_items = std::move(sameObjects);
        if (m_changes) emit m_changes->resorted();
    }

    // Replaces the object of the same identity in place, or inserts it at its sorted
    // position under `less`. Returns the row.
    int upsert(Ptr object, const Less& less) {
        std::string id = m_idOf(*object);
        auto known = m_byId.find(id);
        if (known != m_byId.end()) {
            const int row = indexOf(known->second, less);
            m_items[std::size_t(row)] = object;
            known->second = std::move(object);
            if (m_changes) emit m_changes->replaced(row);
            return row;
        }
        const auto at = std::partition_point(m_items.begin(), m_items.end(),
                                             [&](const Ptr& e) { return less(*e, *object); });
        const int row = int(at - m_items.begin());
        m_items.insert(at, object);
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
        m_items.erase(m_items.begin() + row);
        m_byId.erase(known);
        if (m_changes) emit m_changes->removed(row);
        return true;
    }

private:
    // The row of a listed object: by binary search around its sort position first (exact
    // while rows have not been replaced by versions that sort elsewhere), else by a scan.
    int indexOf(const Ptr& listed, const Less& less) const {
        const auto lo = std::partition_point(m_items.begin(), m_items.end(),
                                             [&](const Ptr& e) { return less(*e, *listed); });
        for (auto it = lo; it != m_items.end() && !less(*listed, **it); ++it) {
            if (*it == listed) return int(it - m_items.begin());
        }
        const auto it = std::find(m_items.begin(), m_items.end(), listed);
        return int(it - m_items.begin());
    }

    IdOf m_idOf;
    ListChanges* m_changes;
    std::vector<Ptr> m_items;
    std::unordered_map<std::string, Ptr> m_byId;
};

} // namespace tolvik
