/*
 * Keeps a Kubernetes object as one immutable, shared body: its whole JSON tree plus quick access
 * to the main metadata. The body is filled in completely by the memberwise constructor or by
 * fromJson and is const from then on, so copies of the object share it. The metadata accessors
 * read the body's fields directly. The key-path reads all go through value(), which walks the tree
 * from its root, and then convert what it found.
 */
#include "kube/core/model/K8sObject.h"

#include "kube/core/model/InternetDate.h"

namespace tolvik {

// The shared body. Texts point into `raw` for decoded objects, into `storage` for
// objects made memberwise; both live as long as the body.
struct K8sObject::Data {
    // Holds an object in every body: the constructor replaces anything else with {} and fromJson
    // refuses it. That is why raw() can call asObject() without a check.
    AnyCodable raw;
    std::string storage;
    // These views point into the same body, so a Data must not be copied or moved once they are
    // set. It is created in place by make_shared, and only the pointer to it is passed on.
    std::string_view uid;
    std::string_view name;
    std::string_view ns;
    std::string_view resourceVersion;
    Timestamp creationTimestamp{};
    // The flags keep an absent field apart from an empty one: a namespace of "" is reported as an
    // empty text, a missing one as nullopt.
    bool hasNamespace = false;
    bool hasResourceVersion = false;
    bool hasCreationTimestamp = false;
};

namespace {

const AnyCodable& emptyObject() {
    static const AnyCodable empty = AnyCodable::object({});
    return empty;
}

} // namespace

K8sObject::K8sObject(std::string uid, std::string name, std::optional<std::string> ns,
                     std::optional<Timestamp> creationTimestamp, std::optional<std::string> resourceVersion,
                     AnyCodable raw) {
    auto data = std::make_shared<Data>();
    data->raw = raw.isObject() ? std::move(raw) : emptyObject();
    std::string& s = data->storage;
    s.reserve(uid.size() + name.size() + (ns ? ns->size() : 0) + (resourceVersion ? resourceVersion->size() : 0));
    s += uid;
    s += name;
    if (ns) s += *ns;
    if (resourceVersion) s += *resourceVersion;
    // Views are cut only after the last append, since growing the string could move its
    // characters. They follow the order of the appends: with uid u1, name web and namespace prod
    // the storage is u1webprod, and the views start at 0, 2 and 5.
    std::size_t at = 0;
    auto take = [&](std::size_t n) {
        std::string_view view(s.data() + at, n);
        at += n;
        return view;
    };
    data->uid = take(uid.size());
    data->name = take(name.size());
    if (ns) {
        data->ns = take(ns->size());
        data->hasNamespace = true;
    }
    if (resourceVersion) {
        data->resourceVersion = take(resourceVersion->size());
        data->hasResourceVersion = true;
    }
    if (creationTimestamp) {
        data->creationTimestamp = *creationTimestamp;
        data->hasCreationTimestamp = true;
    }
    m_data = std::move(data);
}

std::optional<K8sObject> K8sObject::fromJson(const AnyCodable& json) {
    if (!json.isObject()) return std::nullopt;
    const AnyCodable* metadata = json["metadata"];
    const AnyCodable* nameValue = metadata ? (*metadata)["name"] : nullptr;
    // The name is the one required field. Checking it here is what allows the re-read below to
    // dereference metadata and name without testing them again.
    if (!nameValue || !nameValue->isString()) return std::nullopt;

    auto data = std::make_shared<Data>();
    data->raw = json;  // shares a standalone tree; copies a nested one out
    // Re-read from the body's own tree so the texts point into memory it owns.
    const AnyCodable& meta = *data->raw["metadata"];
    data->name = meta["name"]->asString();
    // A missing uid, or one that is not a string, leaves the view empty, and id() then falls back
    // to namespace and name.
    if (const AnyCodable* uid = meta["uid"]; uid && uid->isString()) data->uid = uid->asString();
    if (const AnyCodable* ns = meta["namespace"]; ns && ns->isString()) {
        data->ns = ns->asString();
        data->hasNamespace = true;
    }
    if (const AnyCodable* created = meta["creationTimestamp"]; created && created->isString()) {
        // A time that does not parse counts as absent; the object is still made.
        if (auto when = parseInternetDateTime(created->asString())) {
            data->creationTimestamp = *when;
            data->hasCreationTimestamp = true;
        }
    }
    if (const AnyCodable* rv = meta["resourceVersion"]; rv && rv->isString()) {
        data->resourceVersion = rv->asString();
        data->hasResourceVersion = true;
    }
    return K8sObject(std::shared_ptr<const Data>(std::move(data)));
}

std::string_view K8sObject::uid() const noexcept { return m_data->uid; }
std::string_view K8sObject::name() const noexcept { return m_data->name; }

std::optional<std::string_view> K8sObject::namespaceName() const noexcept {
    if (!m_data->hasNamespace) return std::nullopt;
    return m_data->ns;
}

std::optional<K8sObject::Timestamp> K8sObject::creationTimestamp() const noexcept {
    if (!m_data->hasCreationTimestamp) return std::nullopt;
    return m_data->creationTimestamp;
}

std::optional<std::string_view> K8sObject::resourceVersion() const noexcept {
    if (!m_data->hasResourceVersion) return std::nullopt;
    return m_data->resourceVersion;
}

ObjectView K8sObject::raw() const noexcept { return m_data->raw.asObject(); }
const AnyCodable& K8sObject::rawValue() const noexcept { return m_data->raw; }

std::string K8sObject::id() const {
    // Without a uid, namespace prod and name web give prod/web. An object with no namespace keeps
    // the slash, as in /web.
    if (!m_data->uid.empty()) return std::string(m_data->uid);
    std::string id;
    id.reserve(m_data->ns.size() + 1 + m_data->name.size());
    id += m_data->ns;
    id += '/';
    id += m_data->name;
    return id;
}

bool operator==(const K8sObject& a, const K8sObject& b) noexcept {
    // Copies of one object share their body, so this settles them without comparing anything.
    // Otherwise the short fields go first and the deep comparison of the trees last. Comparing the
    // optionals makes an absent namespace differ from an empty one.
    if (a.m_data == b.m_data) return true;
    const auto& x = *a.m_data;
    const auto& y = *b.m_data;
    return x.uid == y.uid && x.name == y.name && a.namespaceName() == b.namespaceName() &&
           a.creationTimestamp() == b.creationTimestamp() && a.resourceVersion() == b.resourceVersion() &&
           x.raw == y.raw;
}

// ---- Key-path reads ----------------------------------------------------------------------

const AnyCodable* K8sObject::value(Path path) const noexcept {
    // Stays null for an empty path, which therefore finds nothing rather than the root.
    const AnyCodable* current = nullptr;
    bool first = true;
    for (std::string_view key : path) {
        if (first) {
            current = raw().find(key);
            first = false;
            continue;
        }
        // Tests the result of the previous key before going one level down. For the path status,
        // phase, a missing status or one that is a string ends the walk here. The last key's
        // result is not tested, so the value found may be of any kind.
        if (!current || !current->isObject()) return nullptr;
        const ObjectView members = current->asObject();
        if (members.empty()) return nullptr;
        current = members.find(key);
    }
    return current;
}

std::optional<std::string_view> K8sObject::string(Path path) const noexcept {
    const AnyCodable* found = value(path);
    return found ? found->stringValue() : std::nullopt;
}

std::optional<std::int64_t> K8sObject::integer(Path path) const noexcept {
    const AnyCodable* found = value(path);
    return found ? found->intValue() : std::nullopt;
}

std::optional<bool> K8sObject::boolean(Path path) const noexcept {
    const AnyCodable* found = value(path);
    return found ? found->boolValue() : std::nullopt;
}

std::optional<ObjectView> K8sObject::object(Path path) const noexcept {
    const AnyCodable* found = value(path);
    return found ? found->objectValue() : std::nullopt;
}

std::vector<ObjectView> K8sObject::objectArray(Path path) const {
    std::vector<ObjectView> result;
    const AnyCodable* found = value(path);
    if (!found || !found->isArray()) return result;
    for (const AnyCodable& item : found->asArray()) {
        // Elements that are not objects are skipped, so a position in the result need not match
        // the position in the JSON array: [1, {}] gives one entry.
        if (item.isObject()) result.push_back(item.asObject());
    }
    return result;
}

} // namespace tolvik
