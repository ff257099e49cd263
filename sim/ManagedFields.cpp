/*
 * Tracks which manager owns which fields of an object, and carries out server-side apply on that
 * basis. FieldWalker turns objects into ownership trees whose empty nodes mean "owned", and unite,
 * subtract and intersect combine such trees. resolve and removePath lead from a tree path back to
 * the value in the object. recordUpdate uses these after an ordinary write to move changed fields
 * to the writer. applyConfiguration looks for conflicts first, then merges, removes what the
 * manager no longer applies and rewrites the entries, and this order matters because each step
 * builds on the entries left by the one before.
 */
#include "sim/ManagedFields.h"

#include "sim/Patch.h"

#include <algorithm>
#include <set>

namespace tolvik::sim {

namespace {

using Path = std::vector<std::string>;
const char* const kLastApplied = "kubectl.kubernetes.io/last-applied-configuration";

// Map-typed fields (map[string]...) carry "." for the map itself; other objects are structs.
bool isMapField(const Path& path) {
    // Only the last name counts, so a member called "labels" is a map at any depth.
    if (path.empty()) return false;
    static const std::set<std::string> maps = {"labels",   "annotations", "data",        "binaryData", "stringData",
                                               "nodeSelector", "limits",  "requests",    "capacity",   "allocatable",
                                               "parameters", "matchLabels", "hard",     "used"};
    return maps.count(path.back()) > 0;
}

// Fields that are owned whole, never member by member.
bool isAtomic(const Path& path) {
    // Holds for a "selector" at any depth: it becomes a single leaf in the tree, and a merge
    // replaces it whole instead of mixing old and new members.
    return !path.empty() && path.back() == "selector";
}

// Names a list item by its merge key, as in k:{"name":"app"}. Ports also carry the protocol, with
// TCP filled in, so {"containerPort":80} gives k:{"containerPort":80,"protocol":"TCP"}. The JSON
// library sorts object members, so equal keys give equal text.
std::string itemKey(const Json& element, const std::string& mergeKey) {
    Json key = Json::object();
    if (element.is_object() && element.contains(mergeKey)) key[mergeKey] = element.at(mergeKey);
    if (mergeKey == "containerPort" || mergeKey == "port") {
        key["protocol"] = element.is_object() && element.contains("protocol") ? element.at("protocol") : Json("TCP");
    }
    return "k:" + key.dump();
}

// Through the filled-in protocol, a port without one equals the same port with TCP, while port 53
// over TCP and over UDP stay two items.
bool sameItem(const Json& a, const Json& b, const std::string& mergeKey) {
    return itemKey(a, mergeKey) == itemKey(b, mergeKey);
}

// Walks an object together with the path of member names leading to the current place. The kind
// and that path decide how a list is treated. Each method pushes and pops in balance, so the
// caller's path comes back unchanged.
class FieldWalker {
public:
    explicit FieldWalker(std::string_view kind) : m_kind(kind) {}

    Json setOf(const Json& object, Path& path) const {
        Json node = Json::object();
        if (!object.is_object()) return node;
        for (auto it = object.begin(); it != object.end(); ++it) {
            path.push_back(it.key());
            node["f:" + it.key()] = childSet(*it, path);
            path.pop_back();
        }
        return node;
    }

    // The tree below one member, where an empty result is a leaf that owns the value whole.
    // {"labels":{"app":"web"}} becomes {"f:labels":{".":{},"f:app":{}}}. Scalars, empty
    // containers, atomic fields and lists without a merge rule all end as leaves.
    Json childSet(const Json& child, Path& path) const {
        if (child.is_object() && !child.empty() && !isAtomic(path)) {
            Json sub = setOf(child, path);
            if (isMapField(path)) sub["."] = Json::object();
            return sub;
        }
        if (child.is_array() && !child.empty()) {
            std::string key = mergeKeyFor(m_kind, path);
            if (!key.empty()) {
                Json sub = Json::object();
                for (const auto& e : child) {
                    if (!e.is_object()) continue;
                    // The path does not grow for a list item, so the fields of a container are
                    // looked up under spec, containers and their own name.
                    Json item = setOf(e, path);
                    item["."] = Json::object();
                    sub[itemKey(e, key)] = std::move(item);
                }
                return sub;
            }
            if (isMergedScalarList(path)) {
                Json sub = Json::object();
                // The value is written as JSON, which keeps 1 and "1" apart and lets resolve parse
                // it back.
                for (const auto& v : child) sub["v:" + v.dump()] = Json::object();
                return sub;
            }
        }
        return Json::object();
    }

    // Fields of `after` that are new or have another value than in `before`.
    Json changed(const Json* before, const Json& after, Path& path) const {
        Json node = Json::object();
        if (!after.is_object()) return node;
        for (auto it = after.begin(); it != after.end(); ++it) {
            path.push_back(it.key());
            // Stays null when the member is new, and then everything below it counts as changed.
            // Members that vanished are not reported at all; recordUpdate drops them by
            // intersecting with the new object.
            const Json* b = nullptr;
            if (before && before->is_object()) {
                auto found = before->find(it.key());
                if (found != before->end()) b = &*found;
            }
            const Json& a = *it;
            std::string name = "f:" + it.key();
            if (!b) {
                node[name] = childSet(a, path);
            } else if (a.is_object() && !a.empty() && !isAtomic(path) && b->is_object() && !b->empty()) {
                // Only the differing members are claimed. Adding one label gives that label, not
                // the "." of the map that was already there.
                Json sub = changed(b, a, path);
                if (!sub.empty()) node[name] = std::move(sub);
            } else if (a.is_array() && b->is_array() && !mergeKeyFor(m_kind, path).empty()) {
                std::string key = mergeKeyFor(m_kind, path);
                Json sub = Json::object();
                for (const auto& e : a) {
                    if (!e.is_object()) continue;
                    // Items are paired by key and not by position, so reordering a keyed list is
                    // no change.
                    auto match = std::find_if(b->begin(), b->end(), [&](const Json& x) { return sameItem(x, e, key); });
                    Json item;
                    if (match == b->end()) {
                        item = setOf(e, path);
                        item["."] = Json::object();
                    } else {
                        item = changed(&*match, e, path);
                    }
                    if (!item.empty()) sub[itemKey(e, key)] = std::move(item);
                }
                if (!sub.empty()) node[name] = std::move(sub);
            } else if (a.is_array() && b->is_array() && isMergedScalarList(path)) {
                Json sub = Json::object();
                // Only added values are claimed; ones that were there before stay with their
                // owners.
                for (const auto& v : a)
                    if (std::find(b->begin(), b->end(), v) == b->end()) sub["v:" + v.dump()] = Json::object();
                if (!sub.empty()) node[name] = std::move(sub);
            } else if (*b != a) {
                // Anything else is compared as a whole, so one different element in a plain list
                // claims the entire list.
                node[name] = childSet(a, path);
            }
            path.pop_back();
        }
        return node;
    }

    // Server-side apply's merge: maps member by member, keyed lists item by item, the rest replaced.
    Json merge(Json live, const Json& config, Path& path) const {
        // A live value that is not an object cannot take members, so the merge starts from an
        // empty one.
        if (!live.is_object()) live = Json::object();
        for (auto it = config.begin(); it != config.end(); ++it) {
            path.push_back(it.key());
            const Json& c = *it;
            auto existing = live.find(it.key());
            std::string key = mergeKeyFor(m_kind, path);
            // An explicit null in the configuration deletes the live member. A member that is
            // merely absent stays here, and applyConfiguration decides later whether it goes.
            if (c.is_null()) {
                live.erase(it.key());
            } else if (c.is_object() && !isAtomic(path) && existing != live.end() && existing->is_object()) {
                *existing = merge(*existing, c, path);
            } else if (c.is_array() && !key.empty() && existing != live.end() && existing->is_array()) {
                // Live items keep their order and new ones go to the end. The search runs over the
                // growing copy, so two configured items with the same key end up as one.
                Json out = *existing;
                for (const auto& e : c) {
                    auto match = std::find_if(out.begin(), out.end(), [&](const Json& x) { return sameItem(x, e, key); });
                    if (match != out.end()) *match = merge(*match, e, path);
                    else out.push_back(e);
                }
                *existing = std::move(out);
            } else if (c.is_array() && isMergedScalarList(path) && existing != live.end() && existing->is_array()) {
                for (const auto& v : c)
                    if (std::find(existing->begin(), existing->end(), v) == existing->end()) existing->push_back(v);
            } else {
                // Reached by scalars, atomic fields, plain lists, new members and members whose
                // live type differs: the configured value replaces the live one.
                live[it.key()] = c;
            }
            path.pop_back();
        }
        return live;
    }

private:
    std::string_view m_kind;
};

// Joins two trees. Where one side has a leaf and the other has members, the members are kept.
Json unite(const Json& a, const Json& b) {
    Json out = a;
    for (auto it = b.begin(); it != b.end(); ++it) {
        auto existing = out.find(it.key());
        if (existing == out.end()) out[it.key()] = *it;
        else *existing = unite(*existing, *it);
    }
    return out;
}

// Takes b's leaves out of a; {a, b} minus {b} under f:spec leaves f:spec with a alone. A leaf is
// removed only by a leaf, so a field owned whole survives when b holds just members below it, and
// the other way round. Branches that become empty are left out, since an empty node would read as
// an owned leaf.
Json subtract(const Json& a, const Json& b) {
    Json out = Json::object();
    for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end()) {
            out[it.key()] = *it;
        } else if (it->empty()) {
            if (!other->empty()) out[it.key()] = *it;
        } else if (other->empty()) {
            out[it.key()] = *it;
        } else {
            Json sub = subtract(*it, *other);
            if (!sub.empty()) out[it.key()] = std::move(sub);
        }
    }
    return out;
}

// The order of the arguments matters. A leaf of a stays if b has the name in any form, but members
// of a are dropped when b has only a leaf there.
Json intersect(const Json& a, const Json& b) {
    Json out = Json::object();
    for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end()) continue;
        if (it->empty()) {
            out[it.key()] = Json::object();
        } else if (!other->empty()) {
            Json sub = intersect(*it, *other);
            if (!sub.empty()) out[it.key()] = std::move(sub);
        }
    }
    return out;
}

// Collects the path to each empty node, "." nodes included: the labels example gives f:labels/.
// and f:labels/f:app. The prefix is restored before returning.
void leaves(const Json& set, Path& prefix, std::vector<Path>& out) {
    for (auto it = set.begin(); it != set.end(); ++it) {
        prefix.push_back(it.key());
        if (it->empty()) out.push_back(prefix);
        else leaves(*it, prefix, out);
        prefix.pop_back();
    }
}

// Resolves one FieldsV1 path step by step; nullptr when absent.
const Json* resolve(const Json& root, const Path& path) {
    const Json* node = &root;
    for (const auto& step : path) {
        // "." stands for the item or map itself, so the walk stays where it is.
        if (step == ".") continue;
        if (step.rfind("f:", 0) == 0) {
            if (!node->is_object()) return nullptr;
            auto it = node->find(step.substr(2));
            if (it == node->end()) return nullptr;
            node = &*it;
        } else if (step.rfind("k:", 0) == 0) {
            if (!node->is_array()) return nullptr;
            Json key = Json::parse(step.substr(2), nullptr, false);
            const Json* found = nullptr;
            for (const auto& e : *node) {
                if (!e.is_object()) continue;
                bool all = true;
                for (auto k = key.begin(); k != key.end() && all; ++k) {
                    auto v = e.find(k.key());
                    // A port stored without a protocol matches a key that says TCP, the
                    // counterpart of the default that itemKey fills in.
                    if (v == e.end()) all = (k.key() == "protocol" && *k == "TCP");
                    else all = *v == *k;
                }
                if (all) {
                    found = &e;
                    break;
                }
            }
            if (!found) return nullptr;
            node = found;
        } else if (step.rfind("v:", 0) == 0) {
            if (!node->is_array()) return nullptr;
            Json value = Json::parse(step.substr(2), nullptr, false);
            // Compares parsed values, not text or position, so the path still finds its element
            // after the list was reordered.
            auto it = std::find(node->begin(), node->end(), value);
            if (it == node->end()) return nullptr;
            node = &*it;
        } else {
            return nullptr;
        }
    }
    return node;
}

// Removes the node a path names; "." at the end removes the item or map that holds it.
void removePath(Json& root, Path path) {
    if (path.empty()) return;
    if (path.back() == ".") path.pop_back();
    if (path.empty()) return;
    Path parentPath(path.begin(), path.end() - 1);
    // Dropping const is allowed because the pointer leads into `root`, which this function
    // received as mutable.
    Json* parent = const_cast<Json*>(resolve(root, parentPath));
    if (!parent) return;
    const std::string& last = path.back();
    if (last.rfind("f:", 0) == 0 && parent->is_object()) {
        parent->erase(last.substr(2));
    } else if (parent->is_array()) {
        // List elements are named by key or value, so the element is resolved first and then found
        // again by its address to get the iterator that erase needs.
        const Json* target = resolve(root, path);
        if (!target) return;
        for (auto it = parent->begin(); it != parent->end(); ++it) {
            if (&*it == target) {
                parent->erase(it);
                break;
            }
        }
    }
}

// Gives the readable form used in conflict messages, such as .spec.containers[name="app"].image,
// or [="x"] after the name of a list of plain values.
std::string describePath(const Path& path) {
    std::string out;
    for (const auto& step : path) {
        if (step == ".") continue;
        if (step.rfind("f:", 0) == 0) {
            out += "." + step.substr(2);
        } else if (step.rfind("k:", 0) == 0) {
            Json key = Json::parse(step.substr(2), nullptr, false);
            std::string inner;
            for (auto k = key.begin(); k != key.end(); ++k) inner += (inner.empty() ? "" : ",") + k.key() + "=" + k->dump();
            out += "[" + inner + "]";
        } else if (step.rfind("v:", 0) == 0) {
            out += "[=" + step.substr(2) + "]";
        }
    }
    return out;
}

// Leaves only the fields that can have an owner in a request to this subresource. Identity and
// bookkeeping members are taken out, so no manager ends up owning a name or a uid.
Json stripServerFields(const Json& object, std::string_view subresource, bool statusSeparate) {
    Json copy = object;
    if (!copy.is_object()) return Json::object();
    copy.erase("apiVersion");
    copy.erase("kind");
    if (auto md = copy.find("metadata"); md != copy.end() && md->is_object()) {
        for (const char* k : {"name", "namespace", "uid", "resourceVersion", "generation", "creationTimestamp",
                              "managedFields", "deletionTimestamp", "deletionGracePeriodSeconds", "selfLink"})
            md->erase(k);
        // An empty metadata object left behind would turn into a leaf and be owned as a field.
        if (md->empty()) copy.erase("metadata");
    }
    // A write to "status" can own nothing outside it. For other requests status is left out only
    // when statusSeparate says so.
    if (subresource == "status") {
        Json only = Json::object();
        if (copy.contains("status")) only["status"] = copy["status"];
        return only;
    }
    if (statusSeparate) copy.erase("status");
    return copy;
}

Json managedList(const Json& object) {
    const Json* mf = at(object, {"metadata", "managedFields"});
    return mf && mf->is_array() ? *mf : Json::array();
}

// An entry without a subresource reads as "", which is what requests to the main resource pass.
// The apiVersion takes no part, so a manager keeps one entry when it changes versions.
bool sameEntry(const Json& e, const std::string& manager, const std::string& operation, const std::string& subresource) {
    return str(e, {"manager"}) == manager && str(e, {"operation"}) == operation &&
           str(e, {"subresource"}) == subresource;
}

Json makeEntry(const std::string& manager, const std::string& operation, const std::string& apiVersion,
               const std::string& subresource, Json fields) {
    Json e = {{"manager", manager},     {"operation", operation},    {"apiVersion", apiVersion},
              {"time", nowRfc3339()},   {"fieldsType", "FieldsV1"}, {"fieldsV1", std::move(fields)}};
    if (!subresource.empty()) e["subresource"] = subresource;
    return e;
}

// An empty list removes the member instead of storing [].
void storeManaged(Json& object, Json entries) {
    Json& md = ensure(object, {"metadata"});
    if (entries.empty()) md.erase("managedFields");
    else md["managedFields"] = std::move(entries);
}

} // namespace

Json fieldSetOf(const Json& object, std::string_view kind, std::string_view subresource, bool statusSeparate) {
    FieldWalker walker(kind);
    Path path;
    return walker.setOf(stripServerFields(object, subresource, statusSeparate), path);
}

// Settles ownership in newObject after an ordinary write; previous is null for a create, and then
// the writer owns every field that can be owned. When replicas goes from 2 to 3, f:replicas leaves
// the entries of others and joins the writer's Update entry.
void recordUpdate(Json& newObject, const Json* previous, const std::string& manager, const std::string& apiVersion,
                  const std::string& subresource, std::string_view kind, bool statusSeparate) {
    FieldWalker walker(kind);
    Path path;
    // A request that rewrote managedFields itself (as kubectl does when it moves ownership from
    // client-side to server-side apply) starts from what it wrote.
    Json entries = managedList(newObject);
    if (previous) {
        Json before = managedList(*previous);
        const Json* sent = at(newObject, {"metadata", "managedFields"});
        // Only a missing member falls back to the stored entries. An empty list counts as sent and
        // clears the earlier ownership.
        if (!sent) entries = before;
    }
    Json beforeFields = previous ? stripServerFields(*previous, subresource, statusSeparate) : Json::object();
    Json afterFields = stripServerFields(newObject, subresource, statusSeparate);
    Json changed = walker.changed(previous ? &beforeFields : nullptr, afterFields, path);
    Json allAfter = fieldSetOf(newObject, kind, subresource, statusSeparate);
    // allAfter covers what this request can write, while other managers may own fields outside
    // that, such as status, so their entries are checked against the complete object.
    Json fullAfter = fieldSetOf(newObject, kind, "", false);

    Json out = Json::array();
    bool found = false;
    for (auto& e : entries) {
        Json fields = e.contains("fieldsV1") ? e["fieldsV1"] : Json::object();
        if (sameEntry(e, manager, "Update", subresource)) {
            found = true;
            // The writer keeps what it had and gains what it changed, less the fields that are no
            // longer in the object.
            Json mine = intersect(unite(fields, changed), allAfter);
            // A write that changes nothing leaves the time and version of the entry alone.
            if (!changed.empty()) {
                e["time"] = nowRfc3339();
                e["apiVersion"] = apiVersion;
            }
            e["fieldsV1"] = mine;
            if (!mine.empty()) out.push_back(e);
            continue;
        }
        // Others lose the fields this write changed or removed, and an entry with none left
        // disappears. The same manager's Apply entry counts as another here.
        Json theirs = intersect(subtract(fields, changed), fullAfter);
        if (theirs.empty()) continue;
        e["fieldsV1"] = theirs;
        out.push_back(e);
    }
    // A writer without an entry gets one only if it changed something.
    if (!found && !changed.empty()) out.push_back(makeEntry(manager, "Update", apiVersion, subresource, changed));
    storeManaged(newObject, std::move(out));
}

// Returns the merged object and leaves `live` untouched. A null live means a create, which has no
// entries and so no conflicts. Throws a 409 ApiError when others own differing fields and neither
// force nor the kubectl takeover applies.
Json applyConfiguration(const Json* live, const Json& config, const std::string& manager, bool force,
                        const std::string& apiVersion, std::string_view kind, bool statusSeparate) {
    FieldWalker walker(kind);
    Path path;
    // Everything the configuration names is owned by the applier, whether or not its value
    // changes.
    Json applied = fieldSetOf(config, kind, "", statusSeparate);
    Json entries = live ? managedList(*live) : Json::array();
    Json base = live ? *live : Json::object();

    // Conflicts: fields this apply sets to another value than the live one, owned by others.
    std::vector<std::pair<std::string, std::vector<std::string>>> conflicts;  // manager -> paths
    // Pairs the index of an entry with the fields it would lose; it runs parallel to `conflicts`
    // and is used once the apply goes ahead.
    std::vector<std::pair<std::size_t, Json>> lost;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Json& e = entries[i];
        if (sameEntry(e, manager, "Apply", "")) continue;
        if (!str(e, {"subresource"}).empty()) continue;
        Json shared = intersect(applied, e.value("fieldsV1", Json::object()));
        std::vector<Path> paths;
        Path prefix;
        leaves(shared, prefix, paths);
        Json differing = Json::object();
        std::vector<std::string> described;
        for (const auto& p : paths) {
            // Sharing a map or an item as such is no conflict, only differing values inside it
            // are.
            if (p.back() == ".") continue;
            const Json* mine = resolve(config, p);
            const Json* theirs = resolve(base, p);
            // Equal values are no conflict either: both managers then own the field together.
            if (!mine || !theirs || *mine == *theirs) continue;
            described.push_back(describePath(p));
            Json* node = &differing;
            // Rebuilds the path as a tree, creating each step on the way. The last node stays
            // null, which counts as empty and so works as a leaf in subtract.
            for (const auto& step : p) node = &(*node)[step];
        }
        if (described.empty()) continue;
        // Joins manager and version into one text with a separator character; the error message
        // below splits it there again.
        conflicts.emplace_back(str(e, {"manager"}) + "\x1f" + str(e, {"apiVersion"}), described);
        lost.emplace_back(i, differing);
    }
    // kubectl moving from client-side to server-side apply: fields its last applied
    // configuration set are taken over without a conflict, as the API server does.
    if (!conflicts.empty() && !force && manager == "kubectl" && live) {
        std::string annotation = str(*live, {"metadata", "annotations", kLastApplied});
        // Broken JSON does not throw here but fails the object test, and the conflict then stands.
        Json lastApplied = annotation.empty() ? Json() : Json::parse(annotation, nullptr, false);
        if (lastApplied.is_object()) {
            Json allowed = fieldSetOf(lastApplied, kind, "", statusSeparate);
            bool covered = true;
            for (const auto& [index, fields] : lost) {
                (void)index;
                // One differing field outside the last applied configuration is enough to keep the
                // conflict.
                if (!subtract(fields, allowed).empty()) covered = false;
            }
            if (covered) force = true;
        }
    }
    if (!conflicts.empty() && !force) {
        // Counts fields, not managers. A single conflict is told in one line ending in the path;
        // several are listed path by path under each manager.
        std::size_t total = 0;
        for (const auto& c : conflicts) total += c.second.size();
        std::string message = "Apply failed with " + std::to_string(total) + (total == 1 ? " conflict: " : " conflicts: ");
        Json causes = Json::array();
        bool first = true;
        for (const auto& [who, paths] : conflicts) {
            auto sep = who.find('\x1f');
            std::string mgr = who.substr(0, sep);
            std::string ver = who.substr(sep + 1);
            std::string head = std::string(paths.size() == 1 ? "conflict" : "conflicts") + " with \"" + mgr +
                               "\" using " + ver;
            if (!first) message += "\n";
            first = false;
            if (total == 1) {
                message += head + ": " + paths.front();
            } else {
                message += head + ":";
                for (const auto& p : paths) message += "\n- " + p;
            }
            for (const auto& p : paths)
                causes.push_back({{"reason", "FieldManagerConflict"},
                                  {"message", "conflict with \"" + mgr + "\" using " + ver},
                                  {"field", p}});
        }
        throw ApiError(409, "Conflict", message, Json{{"causes", causes}});
    }
    // Reached only without conflicts or with force. The overridden fields must leave their old
    // owners before othersOwn is built, or those managers would still count as owners.
    for (const auto& [index, fields] : lost) {
        entries[index]["fieldsV1"] = subtract(entries[index].value("fieldsV1", Json::object()), fields);
    }

    Json result = walker.merge(base, config, path);
    // Fields this manager applied before and no longer applies, owned by nobody else, go away.
    Json previousApplied = Json::object();
    for (const auto& e : entries)
        if (sameEntry(e, manager, "Apply", "")) previousApplied = e.value("fieldsV1", Json::object());
    Json othersOwn = Json::object();
    for (const auto& e : entries)
        if (!sameEntry(e, manager, "Apply", "")) othersOwn = unite(othersOwn, e.value("fieldsV1", Json::object()));
    // If the manager applied a, b and c before and now applies only a, while another manager owns
    // b, then only c is dropped.
    Json dropped = subtract(subtract(previousApplied, applied), othersOwn);
    std::vector<Path> paths;
    Path prefix;
    leaves(dropped, prefix, paths);
    // Whole items first ("." leaves), then single fields.
    std::stable_partition(paths.begin(), paths.end(), [](const Path& p) { return p.back() == "."; });
    for (const auto& p : paths) removePath(result, p);

    // Taken after the removals, so fields that went away also vanish from the other managers'
    // entries.
    Json fullAfter = fieldSetOf(result, kind, "", false);
    Json out = Json::array();
    bool placed = false;
    for (auto& e : entries) {
        if (sameEntry(e, manager, "Apply", "")) {
            placed = true;
            // The applier's entry is replaced, not merged, because the new configuration alone
            // defines what it owns. It keeps its place in the list, while a first apply goes to
            // the front.
            out.push_back(makeEntry(manager, "Apply", apiVersion, "", applied));
            continue;
        }
        Json fields = intersect(e.value("fieldsV1", Json::object()), fullAfter);
        if (fields.empty()) continue;
        e["fieldsV1"] = std::move(fields);
        out.push_back(e);
    }
    if (!placed) out.insert(out.begin(), makeEntry(manager, "Apply", apiVersion, "", applied));
    storeManaged(result, std::move(out));
    // kubectl's server-side apply keeps an existing last-applied annotation in step.
    if (manager == "kubectl" && !str(result, {"metadata", "annotations", kLastApplied}).empty()) {
        // The annotation is taken out of the copy before it is dumped, so the stored text never
        // contains an older version of itself.
        Json applied = config;
        if (Json* annotations = const_cast<Json*>(at(applied, {"metadata", "annotations"})); annotations && annotations->is_object()) {
            annotations->erase(kLastApplied);
            if (annotations->empty()) applied["metadata"].erase("annotations");
        }
        result["metadata"]["annotations"][kLastApplied] = applied.dump();
    }
    return result;
}

// Takes the part before the first slash, so "kubectl/x (linux)" gives "kubectl"; without a slash
// the whole text is used. Trailing spaces go, the name is cut at 128 bytes, and an empty one
// becomes "unknown".
std::string managerFromUserAgent(std::string_view userAgent) {
    auto slash = userAgent.find('/');
    std::string_view name = userAgent.substr(0, slash);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty()) return "unknown";
    return std::string(name.substr(0, 128));
}

} // namespace tolvik::sim
