/*
 * Turns a metrics list into usage records, one item at a time. decodeUsage() passes a UsageReader
 * to walkListItems(), and the reader parses each item's text, extracts its fields through
 * readItem() and collects the records. The helpers return optionals, so a missing member and one
 * of the wrong type take the same path. Objects and string views point into the parser's current
 * document, so whatever is kept must be copied before the next item is parsed.
 */
#include "kube/core/model/UsageDecoding.h"

#include "kube/core/model/Json.h"
#include "kube/core/model/K8sQuantity.h"
#include "kube/core/model/ObjectDecoding.h"

#include <simdjson.h>

#include <optional>

namespace tolvik {

namespace {

namespace dom = simdjson::dom;

// The last value of `key` in `object`.
std::optional<dom::element> member(dom::object object, std::string_view key) {
    std::optional<dom::element> found;
    // Runs to the end instead of stopping at the first match, so {"cpu":"1","cpu":"2"} yields "2".
    for (dom::key_value_pair field : object) {
        if (field.key == key) found = field.value;
    }
    return found;
}

std::optional<dom::object> objectOf(std::optional<dom::element> element) {
    dom::object object;
    // get() returns an error code, which is true on failure.
    if (!element || element->get_object().get(object)) return std::nullopt;
    return object;
}

std::optional<std::string_view> stringOf(std::optional<dom::element> element) {
    std::string_view text;
    if (!element || element->get_string().get(text)) return std::nullopt;
    return text;
}

// Adds the "cpu" and "memory" quantities of a usage object to the sums.
void addUsage(std::optional<dom::element> usage, double& cores, double& bytes) {
    const auto object = objectOf(usage);
    if (!object) return;
    // A quantity that cannot be read adds 0, leaving the other containers' share of the sum
    // intact.
    if (const auto cpu = stringOf(member(*object, "cpu"))) cores += K8sQuantity::cpuCores(*cpu).value_or(0.0);
    if (const auto memory = stringOf(member(*object, "memory"))) bytes += K8sQuantity::bytes(*memory).value_or(0.0);
}

// The usage of one item; nothing when it has no string metadata.name.
std::optional<ResourceUsage> readItem(dom::object item, bool pods) {
    const auto metadata = objectOf(member(item, "metadata"));
    const auto name = metadata ? stringOf(member(*metadata, "name")) : std::nullopt;
    if (!name) return std::nullopt;
    ResourceUsage u;
    u.name = std::string(*name);
    if (pods) {
        if (const auto ns = stringOf(member(*metadata, "namespace"))) u.namespaceName = std::string(*ns);
        dom::array containers;
        if (const auto found = member(item, "containers"); found && !found->get_array().get(containers)) {
            // Checked before anything is added: one container that is not an object leaves the pod
            // listed with zero usage, not a partial sum. It also makes value_unsafe() below valid.
            bool allObjects = true;
            for (dom::element c : containers) allObjects = allObjects && c.is_object();
            if (allObjects) {
                for (dom::element c : containers) {
                    addUsage(member(c.get_object().value_unsafe(), "usage"), u.cpuCores, u.memoryBytes);
                }
            }
        }
    } else {
        addUsage(member(item, "usage"), u.cpuCores, u.memoryBytes);
    }
    return u;
}

// Parses each item on its own with one parser, whose buffers grow to the largest item.
class UsageReader final : public ListItemReader {
public:
    explicit UsageReader(bool pods) : m_pods(pods) {}

    void restart() override {
        m_usage.clear();
        m_allObjects = true;
    }

    void item(std::string_view text) override {
        dom::element element;
        // simdjson reads slightly past the end of its input; the true lets it copy the text into a
        // padded buffer when needed.
        if (m_parser.parse(text.data(), text.size(), true).get(element)) {
            throw JsonError("The data is not valid JSON.");
        }
        if (!m_allObjects) return;  // still parsed: a fault anywhere makes the answer unreadable
        dom::object object;
        if (element.get_object().get(object)) {
            // Drops what was collected and blocks later additions, so an object, a 5 and another
            // object give an empty result.
            m_allObjects = false;
            m_usage.clear();
            return;
        }
        if (auto u = readItem(object, m_pods)) m_usage.push_back(std::move(*u));
    }

    std::vector<ResourceUsage> take() { return std::move(m_usage); }

private:
    const bool m_pods;
    dom::parser m_parser;
    std::vector<ResourceUsage> m_usage;
    bool m_allObjects = true;
};

} // namespace

std::vector<ResourceUsage> decodeUsage(std::string_view body, bool pods) {
    UsageReader reader(pods);
    try {
        walkListItems(body, reader);
    } catch (const JsonError&) {
        // Items read before the fault are discarded too, so the caller sees the same empty result
        // as for an empty list.
        return {};
    }
    return reader.take();
}

} // namespace tolvik
