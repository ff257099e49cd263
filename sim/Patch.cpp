/*
 * Applies the patch formats of the API to a JSON object: merge patch, JSON patch and the strategic
 * merge used for Kubernetes objects. Each entry point leaves its target untouched and returns a
 * new value, and malformed input surfaces as an ApiError. Strategic merging recurses through maps
 * and lists while keeping the path of field names walked so far, because that path decides whether
 * a list is merged by a key field, united as a set or replaced whole. Ordering directives are
 * applied last, once the lists of a map have their final members.
 */
#include "sim/Patch.h"

#include <algorithm>
#include <optional>

namespace tolvik::sim {

Json mergePatch(const Json& target, const Json& patch) {
    // With target {"a":1,"b":2} and patch {"b":null,"c":3} the result is {"a":1,"c":3}: null
    // removes a key, and arrays are replaced whole.
    Json out = target;
    out.merge_patch(patch);
    return out;
}

Json jsonPatch(const Json& target, const Json& operations) {
    if (!operations.is_array()) {
        throw ApiError::badRequest("json: cannot unmarshal " + std::string(operations.type_name()) +
                                   " into Go value of type jsonpatch.Patch");
    }
    try {
        // The library works on a copy, so when a later operation fails, the effects of the earlier
        // ones are discarded with it. A failed "test" operation also ends up in the handler below.
        return target.patch(operations);
    } catch (const nlohmann::json::exception& e) {
        // For example "[json.exception.out_of_range.403] key 'x' not found" is cut to "key 'x' not
        // found"; text without that prefix is passed on unchanged.
        std::string detail = e.what();
        // nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
        if (auto close = detail.find("] "); detail.rfind("[json.exception", 0) == 0 && close != std::string::npos)
            detail = detail.substr(close + 2);
        ApiError error(422, "Invalid", "the server rejected our request due to an error in our request",
                       Json{{"causes", Json::array({Json{{"message", detail}}})}});
        throw error;
    }
}

// Returns the field that identifies an element of the list at this path, or an empty string when
// the list has none. Except for ports and addresses, the last path segment alone decides, so "env"
// gets the same key at whatever depth it occurs.
std::string mergeKeyFor(std::string_view kind, const std::vector<std::string>& path) {
    if (path.empty()) return {};
    const std::string& field = path.back();
    if (field == "containers" || field == "initContainers" || field == "ephemeralContainers" ||
        field == "volumes" || field == "env" || field == "imagePullSecrets" || field == "resourceClaims" ||
        field == "schedulingGates")
        return "name";
    if (field == "volumeMounts") return "mountPath";
    if (field == "volumeDevices") return "devicePath";
    if (field == "ownerReferences") return "uid";
    if (field == "conditions") return "type";
    if (field == "taints") return "key";
    if (field == "hostAliases") return "ip";
    if (field == "topologySpreadConstraints") return "topologyKey";
    if (field == "addresses" && path.size() == 2 && path[0] == "status") return "type";
    // Ports are keyed by "port" directly under a Service's spec and by "containerPort" anywhere
    // below a container list. Other ports lists fall through to the empty key and are replaced
    // whole.
    if (field == "ports") {
        if (kind == "Service" && path.size() == 2 && path[0] == "spec") return "port";
        for (const auto& p : path)
            if (p == "containers" || p == "initContainers" || p == "ephemeralContainers") return "containerPort";
    }
    return {};
}

bool isMergedScalarList(const std::vector<std::string>& path) {
    return !path.empty() && path.back() == "finalizers";
}

namespace {

constexpr std::string_view kSetOrder = "$setElementOrder/";
constexpr std::string_view kDeleteFromList = "$deleteFromPrimitiveList/";

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

class StrategicMerger {
public:
    explicit StrategicMerger(std::string_view kind) : m_kind(kind) {}

    // nullopt: the map is deleted ("$patch": "delete").
    std::optional<Json> mergeMap(Json original, const Json& patch, std::vector<std::string>& path) {
        if (!original.is_object()) original = Json::object();
        if (auto it = patch.find("$patch"); it != patch.end()) {
            // A directive that is not a string becomes empty here and is therefore rejected as
            // unknown below.
            std::string directive = it->is_string() ? it->get<std::string>() : std::string();
            if (directive == "delete") return std::nullopt;
            // Nothing of the original survives a replace. Nulls in the patch are kept as values on
            // this route, since strip drops only the '$' keys.
            if (directive == "replace") return strip(patch);
            if (directive != "merge") throw ApiError::badRequest("Unknown patch type: " + directive);
        }
        // Pruning comes before the patch fields are applied, so it affects only old keys: original
        // {"type":"A","x":1} with $retainKeys ["type"] keeps just "type", and the fields in the
        // patch are then added.
        if (auto it = patch.find("$retainKeys"); it != patch.end()) {
            if (!it->is_array()) throw ApiError::badRequest("invalid type for $retainKeys: must be an array");
            std::vector<std::string> keep;
            for (const auto& k : *it)
                if (k.is_string()) keep.push_back(k.get<std::string>());
            // erase returns the iterator to the next entry, so the loop advances by itself only
            // when the key is kept.
            for (auto o = original.begin(); o != original.end();) {
                if (std::find(keep.begin(), keep.end(), o.key()) == keep.end()) o = original.erase(o);
                else ++o;
            }
        }
        // Orders are collected first and applied after the loop, because a list may still gain or
        // lose elements while the other keys are processed. The pointers refer into patch, which
        // outlives this call.
        std::vector<std::pair<std::string, const Json*>> orders;
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            const std::string& key = it.key();
            if (key == "$patch" || key == "$retainKeys") continue;
            if (startsWith(key, kSetOrder)) {
                orders.emplace_back(key.substr(kSetOrder.size()), &*it);
                continue;
            }
            if (startsWith(key, kDeleteFromList)) {
                std::string list = key.substr(kDeleteFromList.size());
                auto target = original.find(list);
                if (target != original.end() && target->is_array() && it->is_array()) {
                    Json kept = Json::array();
                    for (const auto& v : *target)
                        if (std::find(it->begin(), it->end(), v) == it->end()) kept.push_back(v);
                    *target = std::move(kept);
                }
                continue;
            }
            if (!key.empty() && key[0] == '$') continue;
            if (it->is_null()) {
                original.erase(key);
                continue;
            }
            // The field name must be on the path before descending, since mergeKeyFor and
            // isMergedScalarList look at its last segment. It is popped again so that sibling
            // fields see their parent's path.
            path.push_back(key);
            auto existing = original.find(key);
            if (it->is_object()) {
                Json base = existing != original.end() && existing->is_object() ? *existing : Json::object();
                auto merged = mergeMap(std::move(base), *it, path);
                if (merged) original[key] = std::move(*merged);
                else original.erase(key);
            } else if (it->is_array()) {
                Json base = existing != original.end() && existing->is_array() ? *existing : Json::array();
                original[key] = mergeList(std::move(base), *it, path);
            } else {
                original[key] = *it;
            }
            path.pop_back();
        }
        for (const auto& [list, order] : orders) {
            path.push_back(list);
            auto target = original.find(list);
            if (target != original.end() && target->is_array() && order->is_array())
                *target = reorder(*target, *order, mergeKeyFor(m_kind, path));
            path.pop_back();
        }
        return original;
    }

private:
    Json mergeList(Json original, const Json& patch, std::vector<std::string>& path) {
        std::string key = mergeKeyFor(m_kind, path);
        bool scalarSet = isMergedScalarList(path);
        // A {"$patch": "replace"} element replaces the whole list with the other elements.
        for (const auto& e : patch) {
            if (e.is_object() && e.value("$patch", "") == "replace") {
                Json out = Json::array();
                for (const auto& x : patch)
                    if (!(x.is_object() && x.contains("$patch"))) out.push_back(strip(x));
                return out;
            }
        }
        // Without a merge key the patch list wins entirely, minus its directives.
        if (key.empty() && !scalarSet) return strip(patch);
        // A scalar set only grows here: ["a","b"] patched with ["b","c"] gives ["a","b","c"].
        // Removal takes a $deleteFromPrimitiveList entry in the enclosing map.
        if (scalarSet) {
            for (const auto& v : patch)
                if (std::find(original.begin(), original.end(), v) == original.end()) original.push_back(v);
            return original;
        }
        for (const auto& e : patch) {
            if (!e.is_object()) {
                if (std::find(original.begin(), original.end(), e) == original.end()) original.push_back(e);
                continue;
            }
            auto keyValue = e.find(key);
            std::string directive = e.value("$patch", "");
            if (directive == "delete") {
                if (keyValue == e.end()) continue;
                Json kept = Json::array();
                // Every element with the same key value is dropped, not just the first. Survivors
                // are moved out, which is fine because original is overwritten right after.
                for (auto& o : original)
                    if (!(o.is_object() && o.contains(key) && o[key] == *keyValue)) kept.push_back(std::move(o));
                original = std::move(kept);
                continue;
            }
            // Stays at the end when the patch element lacks the merge key, so such an element is
            // appended. The search runs against the current list, so a second patch element with
            // the same key merges into the result of the first.
            auto match = original.end();
            if (keyValue != e.end()) {
                match = std::find_if(original.begin(), original.end(), [&](const Json& o) {
                    return o.is_object() && o.contains(key) && o.at(key) == *keyValue;
                });
            }
            if (match != original.end()) {
                auto merged = mergeMap(*match, e, path);
                if (merged) *match = std::move(*merged);
                else original.erase(match);
            } else {
                // Merging into an empty object, rather than copying the element, keeps its
                // directives and null fields out of the stored list.
                auto merged = mergeMap(Json::object(), e, path);
                if (merged) original.push_back(std::move(*merged));
            }
        }
        return original;
    }

    // Puts the elements named in order first and the remaining ones after them in their existing
    // sequence: [a,b,c] with order [c,a] becomes [c,a,b]. Entries of order that match nothing are
    // skipped, so elements are neither added nor lost.
    static Json reorder(const Json& list, const Json& order, const std::string& key) {
        auto identity = [&](const Json& element) -> Json {
            // Objects compare by merge key alone, so an order entry such as {"name":"x"} finds the
            // full element; scalars compare by value.
            if (!key.empty() && element.is_object()) return element.contains(key) ? element.at(key) : Json();
            return element;
        };
        Json out = Json::array();
        // Marks elements already placed, so duplicates are matched one for one and none is emitted
        // twice.
        std::vector<bool> used(list.size(), false);
        for (const auto& o : order) {
            Json wanted = identity(o);
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (!used[i] && identity(list[i]) == wanted) {
                    out.push_back(list[i]);
                    used[i] = true;
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!used[i]) out.push_back(list[i]);
        return out;
    }

    // Removes directives from a value that is stored as it is.
    static Json strip(const Json& value) {
        if (value.is_object()) {
            Json out = Json::object();
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!it.key().empty() && it.key()[0] == '$') continue;
                out[it.key()] = strip(*it);
            }
            return out;
        }
        if (value.is_array()) {
            Json out = Json::array();
            for (const auto& v : value) out.push_back(strip(v));
            return out;
        }
        return value;
    }

    // Only a view: the caller's string has to outlive the merger.
    std::string_view m_kind;
};

} // namespace

Json strategicMerge(const Json& target, const Json& patch, std::string_view kind) {
    if (!patch.is_object()) {
        throw ApiError::badRequest("json: cannot unmarshal " + std::string(patch.type_name()) +
                                   " into Go value of type map[string]interface {}");
    }
    StrategicMerger merger(kind);
    std::vector<std::string> path;
    auto merged = merger.mergeMap(target, patch, path);
    // A top-level "$patch": "delete" yields an empty object rather than an error.
    return merged ? *merged : Json::object();
}

} // namespace tolvik::sim
