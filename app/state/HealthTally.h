// HealthTally: every object of one cluster-wide kind, and which of them are unhealthy.
//
// Kept per event rather than recounted: the count and the ordered list of unhealthy
// objects always equal a full recount of the map, at the cost of one map update per event.
// Objects are shared with the rest of the session, never copied.
//
//   HealthTally<K8sObject> pods({idOf, isUnhealthy, namespaceAndName});
//   pods.upsert(obj);  pods.badCount();  pods.badInOrder();
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tolvik {

template <class Obj>
class HealthTally {
public:
    using Ptr = std::shared_ptr<const Obj>;
    struct Rules {
        std::function<std::string(const Obj&)> id;
        std::function<bool(const Obj&)> isBad;
        // The order of the unhealthy list: (namespace, name); the namespace is empty when none.
        std::function<std::pair<std::string, std::string>(const Obj&)> order;
    };

    explicit HealthTally(Rules rules) : m_rules(std::move(rules)) {}

    [[nodiscard]] const Rules& rules() const { return m_rules; }

    // Replaces every object (a fresh list).
    void assign(const std::vector<Ptr>& items) {
        m_objects.clear();
        m_bad.clear();
        m_objects.reserve(items.size());
        for (const Ptr& p : items) upsert(p);
    }

    // Stores the object under its identity, inserting or replacing.
    void upsert(const Ptr& object) {
        std::string id = m_rules.id(*object);
        auto [it, inserted] = m_objects.try_emplace(id, object);
        if (!inserted) {
            forgetBad(id, *it->second);
            it->second = object;
        }
        if (m_rules.isBad(*object)) m_bad.emplace(keyOf(id, *object), object);
    }

    void remove(const std::string& id) {
        auto it = m_objects.find(id);
        if (it == m_objects.end()) return;
        forgetBad(id, *it->second);
        m_objects.erase(it);
    }

    [[nodiscard]] int badCount() const { return int(m_bad.size()); }
    [[nodiscard]] const std::unordered_map<std::string, Ptr>& objects() const { return m_objects; }

    // The unhealthy objects by namespace, then name.
    [[nodiscard]] std::vector<Ptr> badInOrder() const {
        std::vector<Ptr> out;
        out.reserve(m_bad.size());
        for (const auto& [key, p] : m_bad) out.push_back(p);
        return out;
    }

private:
    using Key = std::tuple<std::string, std::string, std::string>; // namespace, name, identity

    Key keyOf(const std::string& id, const Obj& o) const {
        auto [ns, name] = m_rules.order(o);
        return {std::move(ns), std::move(name), id};
    }
    void forgetBad(const std::string& id, const Obj& old) {
        if (m_rules.isBad(old)) m_bad.erase(keyOf(id, old));
    }

    Rules m_rules;
    std::unordered_map<std::string, Ptr> m_objects;
    std::map<Key, Ptr> m_bad;
};

} // namespace tolvik
