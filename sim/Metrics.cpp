/*
 * Builds the JSON answers of the metrics API as text, from the pods and nodes in the store. Lists
 * go through listText, which filters by label and calls an item writer for each match; single
 * reads call the same item writers directly, so both give the same members. An item writer refuses
 * a pod that is not Running or a node that is not Ready. Usage comes from m_fixed when a value was
 * set for that container or node, and otherwise from a hash of its name, scaled by a slow drift.
 * The head helpers leave JSON open, and their callers close it.
 */
#include "sim/Metrics.h"

#include "sim/Resources.h"
#include "sim/Selectors.h"

#include <QDateTime>

#include <cmath>
#include <optional>
#include <string_view>

namespace tolvik::sim {

namespace {

// Xors in each byte and then multiplies, letting the unsigned arithmetic wrap. Unlike std::hash,
// the result is the same on every platform and run, so a container keeps its base usage across
// restarts.
std::uint64_t hashOf(const std::string& s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// A slow wobble of +-15% so that repeated reads differ as on a live cluster.
double drift(std::uint64_t seed) {
    // Time moves in steps of 15 seconds, so reads within one step agree. The seed adds a phase of
    // 0 to 6.27, nearly a full turn of the sine, so different names do not rise and fall together.
    // One wave takes about nine steps, or 135 seconds.
    double t = static_cast<double>(QDateTime::currentSecsSinceEpoch() / 15);
    return 1.0 + 0.15 * std::sin(t * 0.7 + static_cast<double>(seed % 628) / 100.0);
}

// The cast cuts off fractions of a nanocore: 0.25 cores become "250000000n".
std::string nanocores(double cores) {
    return std::to_string(static_cast<std::int64_t>(cores * 1e9)) + "n";
}

// Whole kibibytes, rounded down: 16 MiB, or 16777216 bytes, become "16384Ki".
std::string kibibytes(double bytes) {
    return std::to_string(static_cast<std::int64_t>(bytes / 1024.0)) + "Ki";
}

} // namespace

MetricsService::MetricsService(ResourceRegistry& registry, Store& store) : m_registry(registry), m_store(store) {}

// The key is "namespace/pod/container", the form appendPodItem looks up. The quantities are kept
// as given and written out unparsed, without drift; a second call replaces the first.
void MetricsService::setContainerUsage(const std::string& ns, const std::string& pod, const std::string& container,
                                       const std::string& cpu, const std::string& memory) {
    m_fixed[ns + "/" + pod + "/" + container] = {cpu, memory};
}

// The leading slash keeps node keys apart from container keys, which start with a namespace.
void MetricsService::setNodeUsage(const std::string& node, const std::string& cpu, const std::string& memory) {
    m_fixed["/" + node] = {cpu, memory};
}

namespace {

// Writes JSON text as the server's other answers do (invalid UTF-8 replaced).
void appendJson(std::string& out, const Json& value) {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The name goes out unescaped, so it must be plain text such as a literal; the value is quoted and
// escaped by appendJson.
void appendMember(std::string& out, std::string_view name, const std::string& value) {
    out += '"';
    out += name;
    out += "\":";
    appendJson(out, value);
}

void appendUsage(std::string& out, const std::string& cpu, const std::string& memory) {
    out += "\"usage\":{";
    appendMember(out, "cpu", cpu);
    out += ',';
    appendMember(out, "memory", memory);
    out += '}';
}

// The name comes first in any case, so each later member can start with its own comma. The
// creationTimestamp is the time of the reading, not that of the pod or node.
void appendMetadata(std::string& out, const ObjectPtr& object, bool namespaced, const std::string& now) {
    out += "\"metadata\":{";
    appendMember(out, "name", object->name());
    if (namespaced) {
        out += ',';
        appendMember(out, "namespace", object->namespaceName());
    }
    out += ',';
    appendMember(out, "creationTimestamp", now);
    if (const Json* labels = at(object->json(), {"metadata", "labels"})) {
        out += ",\"labels\":";
        appendJson(out, *labels);
    }
    out += '}';
}

// Opens a list of `kind`; its items follow, then "]}".
std::string listHead(std::string_view kind) {
    std::string out = "{\"kind\":\"";
    out += kind;
    out += "\",\"apiVersion\":\"metrics.k8s.io/v1beta1\",\"metadata\":{},\"items\":[";
    return out;
}

// Opens a single item of `kind`; its members follow, then "}".
std::string itemHead(std::string_view kind) {
    std::string out = "{\"kind\":\"";
    out += kind;
    out += "\",\"apiVersion\":\"metrics.k8s.io/v1beta1\",";
    return out;
}

} // namespace

// The items are written as text straight from the stored objects: a list of every pod's
// usage is answered on the server's one thread, and a tree of tens of thousands of items
// held up every other answer (a list being sent among them) for over a second.
bool MetricsService::appendPodItem(std::string& out, const ObjectPtr& podObject, const std::string& now) const {
    const Json& pod = podObject->json();
    // Tested before the first append, since a refusal must leave `out` untouched.
    if (str(pod, {"status", "phase"}) != "Running") return false;
    appendMetadata(out, podObject, true, now);
    out += ',';
    appendMember(out, "timestamp", now);
    out += ",\"window\":\"30s\",\"containers\":[";
    if (const Json* cs = at(pod, {"spec", "containers"}); cs && cs->is_array()) {
        bool first = true;
        for (const auto& c : *cs) {
            std::string name = str(c, {"name"});
            const std::string key = podObject->namespaceName() + "/" + podObject->name() + "/" + name;
            if (!first) out += ',';
            first = false;
            out += '{';
            appendMember(out, "name", name);
            out += ',';
            if (auto fixed = m_fixed.find(key); fixed != m_fixed.end()) {
                appendUsage(out, fixed->second.first, fixed->second.second);
            } else {
                // Before drift this gives 0.002 to 0.181 cores and 16 to 255 MiB; a seed with seed
                // % 180 == 48 gives 0.05 cores. The shifts take other bits of the hash, so CPU and
                // memory do not follow each other.
                std::uint64_t seed = hashOf(key);
                double cores = (0.002 + static_cast<double>(seed % 180) / 1000.0) * drift(seed);
                double bytes = (16.0 + static_cast<double>((seed >> 8) % 240)) * 1024 * 1024 * drift(seed >> 3);
                appendUsage(out, nanocores(cores), kibibytes(bytes));
            }
            out += '}';
        }
    }
    out += ']';
    return true;
}

bool MetricsService::appendNodeItem(std::string& out, const ObjectPtr& nodeObject, const std::string& now) const {
    const Json& node = nodeObject->json();
    bool ready = false;
    if (const Json* conds = at(node, {"status", "conditions"}); conds && conds->is_array())
        for (const auto& c : *conds)
            if (str(c, {"type"}) == "Ready" && str(c, {"status"}) == "True") ready = true;
    if (!ready) return false;
    appendMetadata(out, nodeObject, false, now);
    out += ',';
    appendMember(out, "timestamp", now);
    out += ",\"window\":\"20.05s\",";
    if (auto fixed = m_fixed.find("/" + nodeObject->name()); fixed != m_fixed.end()) {
        appendUsage(out, fixed->second.first, fixed->second.second);
    } else {
        // Nodes get 0.2 to 1.099 cores and 1.0 to 3.9 GiB before drift. The hash takes the bare
        // name, without the slash used for the m_fixed key.
        std::uint64_t seed = hashOf(nodeObject->name());
        double cores = (0.2 + static_cast<double>(seed % 900) / 1000.0) * drift(seed);
        double bytes = (1.0 + static_cast<double>((seed >> 8) % 30) / 10.0) * 1024 * 1024 * 1024 * drift(seed >> 5);
        appendUsage(out, nanocores(cores), kibibytes(bytes));
    }
    return true;
}

std::string MetricsService::listText(std::string_view kind, const std::vector<ObjectPtr>& objects,
                                     const LabelSelector& labels, AppendItem appendItem) const {
    // One time for the whole list, so all its items carry the same timestamp.
    const std::string now = nowRfc3339();
    std::string out = listHead(kind);
    const char* separator = "{";
    for (const auto& o : objects) {
        if (!labels.matches(o->json())) continue;
        // The mark lies before the separator, so a refused item takes its opening brace or comma
        // with it. The separator changes only after an accepted item: refused, A, refused, B gives
        // [{A},{B}].
        const std::size_t mark = out.size();
        out += separator;
        if (!(this->*appendItem)(out, o, now)) {
            out.resize(mark);
            continue;
        }
        out += '}';
        separator = ",{";
    }
    out += "]}";
    return out;
}

std::string MetricsService::podMetricsList(const std::string& ns, const LabelSelector& labels) const {
    const ResourceType* pods = m_registry.find("", "v1", "pods");
    return listText("PodMetricsList", m_store.list(*pods, ns), labels, &MetricsService::appendPodItem);
}

std::string MetricsService::nodeMetricsList(const LabelSelector& labels) const {
    const ResourceType* nodes = m_registry.find("", "v1", "nodes");
    return listText("NodeMetricsList", m_store.list(*nodes), labels, &MetricsService::appendNodeItem);
}

// A missing pod and one that is not Running both give nullopt, so the caller cannot tell them
// apart. The null test must come first, as appendPodItem dereferences the pointer.
std::optional<std::string> MetricsService::podMetrics(const std::string& ns, const std::string& name) const {
    const ResourceType* pods = m_registry.find("", "v1", "pods");
    ObjectPtr p = m_store.get(*pods, ns, name);
    std::string out = itemHead("PodMetrics");
    if (!p || !appendPodItem(out, p, nowRfc3339())) return std::nullopt;
    return out + '}';
}

std::optional<std::string> MetricsService::nodeMetrics(const std::string& name) const {
    const ResourceType* nodes = m_registry.find("", "v1", "nodes");
    ObjectPtr n = m_store.get(*nodes, "", name);
    std::string out = itemHead("NodeMetrics");
    if (!n || !appendNodeItem(out, n, nowRfc3339())) return std::nullopt;
    return out + '}';
}

} // namespace tolvik::sim
