/*
 * Turns object trees into YAML text and pasted YAML back into objects, hiding Secret values on
 * request. Writing goes one way: the object becomes a yaml::Node tree, unwanted keys are removed,
 * redaction runs if asked for, and the top-level entries are sorted and dumped one at a time.
 * Reading loads nodes, checks their shape, then converts them to AnyCodable. Redaction exists once
 * for yaml::Node and once for AnyCodable; both first collect the values of data and stringData,
 * and both pass the annotations through redactAnnotation. No state is kept between calls.
 */
#include "kube/core/model/K8sYAML.h"

#include "kube/core/model/Json.h"
#include "kube/core/model/YamlValues.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tolvik::K8sYAML {

namespace {

using Node = yaml::Node;

// The position in this array is the sort rank, so reordering the entries reorders every rendered
// manifest.
constexpr std::array<std::string_view, 6> kTopLevelOrder = {"apiVersion", "kind", "metadata", "spec", "data", "status"};
constexpr std::array<std::string_view, 8> kServerOwnedMetadata = {
    "managedFields", "resourceVersion", "uid", "creationTimestamp", "generation", "selfLink", "deletionTimestamp", "deletionGracePeriodSeconds"};
constexpr std::string_view kLastApplied = kLastAppliedAnnotation;
constexpr std::array<std::string_view, 2> kSecretValueKeys = {"data", "stringData"};

// The guard before a nested mapping is edited or searched: a mapping with even one non-text key is
// left alone as a whole.
bool isStringMapping(const Node& node) { return node.kind == Node::Kind::Mapping && detail::hasOnlyStringKeys(node); }

// The pointer leads into mapping.entries, so removing or adding an entry of the same mapping
// afterwards makes it unusable. Callers must finish their removals first.
Node* member(Node& mapping, std::string_view key) {
    for (auto& [k, v] : mapping.entries) {
        if (k.kind == Node::Kind::String && k.text == key) return &v;
    }
    return nullptr;
}

void removeKey(Node& mapping, std::string_view key) {
    std::erase_if(mapping.entries, [key](const auto& entry) { return entry.first.kind == Node::Kind::String && entry.first.text == key; });
}

// A key outside the list gets the end position: "apiVersion" is 0, "status" is 5, and "type" is 6
// like every other unlisted key, which leaves those to the comparison by text.
std::size_t rank(std::string_view key) {
    const auto found = std::find(kTopLevelOrder.begin(), kTopLevelOrder.end(), key);
    return static_cast<std::size_t>(found - kTopLevelOrder.begin());
}

// The top-level entries in their fixed order, each dumped as a one-entry mapping.
std::string render(Node plain, bool redact) {
    if (redact) plain = redactSecretValues(std::move(plain));
    std::stable_sort(plain.entries.begin(), plain.entries.end(), [](const auto& a, const auto& b) {
        const std::size_t ra = rank(a.first.text), rb = rank(b.first.text);
        if (ra != rb) return ra < rb;
        return a.first.text < b.first.text;  // byte order: code points
    });
    std::string text;
    // One dump per entry keeps the order sorted above, whatever order the dumper gives the keys
    // inside one mapping. The entries are moved out, so plain is used up here; a tree without
    // entries gives an empty text.
    for (auto& entry : plain.entries) {
        std::vector<std::pair<Node, Node>> one;
        one.push_back(std::move(entry));
        text += yaml::dump(Node::mapping(std::move(one)));
    }
    return text;
}

// A tree with a JSON form, or ConversionError.
void checkJsonForm(const Node& node) {
    switch (node.kind) {
    case Node::Kind::Timestamp:
        throw ConversionError("The YAML cannot be sent as JSON: the date '" + node.text + "' has no JSON form; quote it to keep it as text.");
    case Node::Kind::Binary: throw ConversionError("The YAML cannot be sent as JSON: !!binary data has no JSON form.");
    case Node::Kind::Float:
        if (!std::isfinite(node.real)) throw ConversionError("The YAML cannot be sent as JSON: the number '" + node.text + "' is not finite.");
        return;
    case Node::Kind::Sequence:
        for (const Node& item : node.items) checkJsonForm(item);
        return;
    case Node::Kind::Mapping:
        for (const auto& [key, value] : node.entries) {
            // The key is checked before its value, since a JSON member name can only be a string.
            if (key.kind != Node::Kind::String) throw ConversionError("The YAML cannot be sent as JSON: the key '" + key.text + "' is not text.");
            checkJsonForm(value);
        }
        return;
    default: return;
    }
}

// The text of a String, of a date (a plain 2024-01-02 resolves to one, and it is a valid
// name) or of !!binary data: the text the body keeps for it, so that where a document is
// sent and what it says of itself never differ. Nothing for any other kind.
std::optional<std::string> textOf(const Node* node) {
    if (!node) return std::nullopt;
    switch (node->kind) {
    case Node::Kind::String:
    case Node::Kind::Timestamp:
    case Node::Kind::Binary: return node->text;
    default: return std::nullopt;
    }
}

// Treats an empty text like an absent one, which is how parseManifest reports kind: "" as a
// missing field.
std::optional<std::string> nonEmptyText(const Node* node) {
    std::optional<std::string> text = textOf(node);
    if (text && text->empty()) return std::nullopt;
    return text;
}

// The object with its member `key` replaced by `value` (added when missing).
AnyCodable withMember(const AnyCodable& object, std::string_view key, const AnyCodable& value) {
    std::vector<std::pair<std::string, AnyCodable>> out;
    for (const ObjectMember m : object.asObject()) {
        // The old member is left out here and the new one appended once after the loop, so the key
        // never occurs twice.
        if (m.key != key) out.emplace_back(std::string(m.key), m.value);
    }
    out.emplace_back(std::string(key), value);
    return AnyCodable::object(out);
}

std::string_view trimBlanks(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

bool isSecretValueKey(std::string_view key) {
    return std::find(kSecretValueKeys.begin(), kSecretValueKeys.end(), key) != kSecretValueKeys.end();
}

// The object with every member's value replaced by the mask, keys kept.
AnyCodable maskedMembers(const AnyCodable& object) {
    std::vector<std::pair<std::string, AnyCodable>> masked;
    for (const ObjectMember v : object.asObject()) masked.emplace_back(std::string(v.key), AnyCodable(kSecretMask));
    return AnyCodable::object(masked);
}

// `value` with the "data" and "stringData" members of every object in it masked, however
// deep (a List's items, an array of manifests): each value where the member is an object,
// the whole member where it is text.
AnyCodable maskSecretMembers(const AnyCodable& value) {
    // For {"items":[{"data":{"a":"eA=="}}]} the walk goes through the items member, this array
    // branch and the inner object, where data matches and only the value of "a" is replaced.
    if (const std::optional<ArrayView> items = value.arrayValue()) {
        std::vector<AnyCodable> out(items->begin(), items->end());
        for (AnyCodable& item : out) item = maskSecretMembers(item);
        return AnyCodable::array(out);
    }
    const std::optional<ObjectView> members = value.objectValue();
    if (!members) return value;
    std::vector<std::pair<std::string, AnyCodable>> out;
    out.reserve(members->size());
    for (const ObjectMember m : *members) {
        if (isSecretValueKey(m.key) && m.value.isObject()) {
            out.emplace_back(std::string(m.key), maskedMembers(m.value));
        } else if (isSecretValueKey(m.key) && m.value.isString() && !m.value.asString().empty()) {
            out.emplace_back(std::string(m.key), AnyCodable(kSecretMask));
        } else {
            out.emplace_back(std::string(m.key), maskSecretMembers(m.value));
        }
    }
    return AnyCodable::object(out);
}

// A tree that holds a non-empty "data" or "stringData" mapping at any depth: a manifest
// written as YAML.
bool holdsSecretMapping(const Node& node) {
    if (node.kind == Node::Kind::Sequence) return std::any_of(node.items.begin(), node.items.end(), holdsSecretMapping);
    if (node.kind != Node::Kind::Mapping) return false;
    return std::any_of(node.entries.begin(), node.entries.end(), [](const auto& entry) {
        const bool secretKey = entry.first.kind == Node::Kind::String && isSecretValueKey(entry.first.text);
        // An empty data mapping does not count. A data entry that is no mapping is still searched,
        // because a manifest may sit deeper inside it.
        return (secretKey && entry.second.kind == Node::Kind::Mapping && !entry.second.entries.empty()) || holdsSecretMapping(entry.second);
    });
}

// A text that reads as YAML holding a manifest's values.
bool holdsManifestValues(std::string_view text) {
    try {
        const std::optional<Node> document = yaml::loadOne(text);
        return document && holdsSecretMapping(*document);
    } catch (const TolvikError&) {
        // False does not settle the matter: redactAnnotation goes on to search the raw text for
        // the values themselves.
        return false;  // no YAML either: plain text
    }
}

// A text of `value` (a member's value or an item, however deep; keys are names, not values)
// that holds one of the Secret's values.
bool holdsAnyText(const AnyCodable& value, const SecretValueFinder& values) {
    if (value.isString()) return values.foundIn(value.asString());
    if (const std::optional<ArrayView> items = value.arrayValue()) {
        return std::any_of(items->begin(), items->end(), [&values](const AnyCodable& item) { return holdsAnyText(item, values); });
    }
    if (const std::optional<ObjectView> members = value.objectValue()) {
        for (const ObjectMember m : *members) {
            if (holdsAnyText(m.value, values)) return true;
        }
    }
    return false;
}

} // namespace

YAMLError::YAMLError(Kind kind, std::size_t index, std::string field, std::string description)
    : TolvikError(std::move(description)), m_kind(kind), m_index(index), m_field(std::move(field)) {}

YAMLError YAMLError::missingField(std::size_t documentIndex, std::string field) {
    // The description is built before field is moved into the error; the other way round it could
    // name an empty field. The index counts from 0 and the text from 1, so index 0 reads "Document
    // 1".
    std::string text = "Document " + std::to_string(documentIndex + 1) + " is missing \"" + field +
                       "\" \xE2\x80\x94 every manifest needs apiVersion, kind, and metadata.name.";
    return YAMLError(Kind::missingField, documentIndex, std::move(field), std::move(text));
}

YAMLError YAMLError::notAMapping() {
    return YAMLError(Kind::notAMapping, 0, {}, "The YAML document must be a mapping (an object manifest).");
}

std::string manifest(const K8sObject& object, bool redact) {
    Node plain = object.rawValue().foundationValue();
    // Other server-set fields such as uid, and the status, stay: this form shows the object as it
    // is.
    if (Node* metadata = member(plain, "metadata"); metadata && isStringMapping(*metadata)) removeKey(*metadata, "managedFields");
    return render(std::move(plain), redact);
}

std::string applyReadyManifest(const K8sObject& object, bool redact) {
    Node plain = object.rawValue().foundationValue();
    removeKey(plain, "status");
    if (Node* metadata = member(plain, "metadata"); metadata && isStringMapping(*metadata)) {
        // These removals must come before the annotations are looked up. Erasing shifts the
        // entries of metadata, and a pointer taken earlier could then refer to a different entry.
        for (std::string_view key : kServerOwnedMetadata) removeKey(*metadata, key);
        if (Node* annotations = member(*metadata, "annotations"); annotations && isStringMapping(*annotations)) {
            removeKey(*annotations, kLastApplied);  // an annotations mapping left empty stays
        }
    }
    return render(std::move(plain), redact);
}

Node redactSecretValues(Node mapping) {
    // The values are gathered before anything is masked, as the finder needs the real texts to
    // spot copies in the annotations. The views point into mapping itself.
    std::vector<std::string_view> values;
    for (std::string_view key : kSecretValueKeys) {
        const Node* found = member(mapping, key);
        if (!found || !isStringMapping(*found)) continue;
        for (const auto& entry : found->entries) {
            if (entry.second.kind == Node::Kind::String) values.push_back(entry.second.text);
        }
    }
    const SecretValueFinder finder(values);
    Node* metadata = member(mapping, "metadata");
    Node* annotations = metadata && isStringMapping(*metadata) ? member(*metadata, "annotations") : nullptr;
    if (annotations && isStringMapping(*annotations)) {
        for (auto& [key, value] : annotations->entries) {
            if (value.kind == Node::Kind::String) value.text = redactAnnotation(key.text, value.text, finder);
        }
    }
    // Masking comes last because it overwrites the very texts that the collected views refer to.
    // Values of every kind are replaced, not just the strings gathered above.
    for (std::string_view key : kSecretValueKeys) {
        Node* found = member(mapping, key);
        if (!found || !isStringMapping(*found)) continue;
        for (auto& entry : found->entries) entry.second = Node::ofString(std::string(kSecretMask));
    }
    return mapping;
}

// Follows the same steps as the yaml::Node form but builds a new member list, as the input is
// const. Anything that is not an object comes back as it is.
AnyCodable redactSecretValues(const AnyCodable& object) {
    const std::optional<ObjectView> members = object.objectValue();
    if (!members) return object;
    std::vector<std::string_view> values;
    for (std::string_view key : kSecretValueKeys) {
        const AnyCodable* found = object[key];
        if (!found || !found->isObject()) continue;
        for (const ObjectMember v : found->asObject()) {
            if (v.value.isString()) values.push_back(v.value.asString());
        }
    }
    const SecretValueFinder finder(values);
    std::vector<std::pair<std::string, AnyCodable>> out;
    out.reserve(members->size());
    bool changed = false;
    for (const ObjectMember m : *members) {
        out.emplace_back(std::string(m.key), m.value);
        // The reference stays good for this round only: the next emplace_back adds a new last
        // member, and this one is then no longer touched.
        AnyCodable& value = out.back().second;
        if (std::find(kSecretValueKeys.begin(), kSecretValueKeys.end(), m.key) != kSecretValueKeys.end() && value.isObject()) {
            value = maskedMembers(value);
            changed = true;
        } else if (m.key == "metadata") {
            const AnyCodable* annotations = value["annotations"];
            if (!annotations || !annotations->isObject()) continue;
            std::vector<std::pair<std::string, AnyCodable>> redacted;
            bool annotationsChanged = false;
            for (const ObjectMember a : annotations->asObject()) {
                redacted.emplace_back(std::string(a.key), a.value);
                if (!a.value.isString()) continue;
                std::string text = redactAnnotation(a.key, a.value.asString(), finder);
                // Only a text that really differs counts as a change, so that an object with
                // nothing to hide is returned itself and not rebuilt.
                if (text == a.value.asString()) continue;
                redacted.back().second = AnyCodable(text);
                annotationsChanged = true;
            }
            if (!annotationsChanged) continue;
            value = withMember(value, "annotations", AnyCodable::object(redacted));
            changed = true;
        }
    }
    return changed ? AnyCodable::object(out) : object;
}

std::string redactAnnotation(std::string_view key, std::string_view annotation, const SecretValueFinder& values) {
    const std::string mask(kSecretMask);
    constexpr std::string_view kBlank = " \t\r\n";
    const bool lastApplied = key == kLastApplied;
    const std::size_t first = annotation.find_first_not_of(kBlank);
    // Blank text holds no JSON to take apart. The last-applied annotation is masked even so, while
    // any other is returned with its blanks.
    if (first == std::string_view::npos) return lastApplied ? mask : std::string(annotation);
    // One past the last non-blank character. For a space, {"a":1} and a newline, first is 1 and
    // end is 8, so the space and the newline are put back around the rewritten JSON.
    const std::size_t end = annotation.find_last_not_of(kBlank) + 1;
    std::optional<AnyCodable> written;
    try {
        written = parseJson(annotation);
    } catch (const JsonError&) {
        // kubectl writes JSON there: any other text in its place cannot be read apart.
        if (lastApplied || holdsManifestValues(annotation) || values.foundIn(annotation)) return mask;
        return std::string(annotation);
    }
    const AnyCodable redacted = maskSecretMembers(*written);
    // Searched after masking, so values that stood only under data or stringData no longer count.
    // A copy elsewhere, say in a label's value, costs the whole annotation.
    if (holdsAnyText(redacted, values)) return mask;
    // Returning the input here keeps its spacing and key order, which writeJson would not.
    if (redacted == *written) return std::string(annotation);
    return std::string(annotation.substr(0, first)) + writeJson(redacted, {.escapeSlashes = false}) + std::string(annotation.substr(end));
}

Node body(std::string_view text) {
    std::optional<Node> document = yaml::loadOne(text);
    if (!document || !isStringMapping(*document)) throw YAMLError::notAMapping();
    // The move takes the tree out of the optional; returning *document plainly would copy it.
    return std::move(*document);
}

std::vector<Node> splitDocuments(std::string_view text) {
    std::vector<Node> documents;
    for (Node& document : yaml::loadAll(text)) {
        // Null documents, such as the gap between two --- lines, are dropped, so positions in the
        // result count only the documents kept.
        if (document.kind == Node::Kind::Null) continue;
        // One bad document fails the whole call: no partial list is returned.
        if (!isStringMapping(document)) throw YAMLError::notAMapping();
        documents.push_back(std::move(document));
    }
    return documents;
}

ParsedManifest parseManifest(const Node& document, std::size_t index) {
    ParsedManifest parsed;
    auto kind = nonEmptyText(document.find("kind"));
    if (!kind) throw YAMLError::missingField(index, "kind");
    auto apiVersion = nonEmptyText(document.find("apiVersion"));
    if (!apiVersion) throw YAMLError::missingField(index, "apiVersion");
    const Node* metadata = document.find("metadata");
    const std::optional<std::string> name = metadata && isStringMapping(*metadata) ? nonEmptyText(metadata->find("name")) : std::nullopt;
    if (!name) throw YAMLError::missingField(index, "metadata.name");
    parsed.kind = std::move(*kind);
    parsed.apiVersion = std::move(*apiVersion);
    parsed.name = *name;
    // Dereferencing metadata is fine here, since a name was found in it. Unlike the name, an empty
    // namespace is kept as "", distinct from an absent one.
    parsed.namespaceName = textOf(metadata->find("namespace"));
    parsed.body = detail::fromYaml(document, detail::YamlDates::keepText);
    return parsed;
}

std::string jsonData(std::string_view text) {
    const Node document = body(text);
    // Must run before the conversion: it rejects dates with a message, so the date option passed
    // below meets none.
    checkJsonForm(document);
    return writeJson(detail::fromYaml(document, detail::YamlDates::null));
}

std::optional<std::string> extractLastYAMLFence(std::string_view text) {
    std::optional<std::vector<std::string_view>> open, closed;
    std::size_t start = 0;
    // The bound includes text.size() so that the piece after a final newline is visited too: "a\n"
    // gives "a" and then an empty line, after which start is 3 and the loop ends.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        const std::string_view trimmed = trimBlanks(line);
        if (!open) {
            if (trimmed == "```yaml" || trimmed == "```yml") open.emplace();
        } else if (trimmed == "```") {
            // Each finished block replaces the one before, even when the new one is empty. The
            // reset is needed because an optional that was moved from still holds a value and
            // would count as open.
            closed = std::move(open);
            open.reset();
        } else {
            // Inside a block, another opening fence line is plain content; only a bare closing
            // fence ends it. Lines are kept untrimmed, as YAML depends on indentation.
            open->push_back(line);
        }
        start = end + 1;
    }
    const auto& block = open ? open : closed;
    if (!block || block->empty()) return std::nullopt;
    std::string joined;
    // Newlines go between lines only, so the lines "a: 1" and "b: 2" give "a: 1\nb: 2" with none
    // at the end.
    for (std::size_t i = 0; i < block->size(); ++i) {
        if (i) joined += '\n';
        joined += (*block)[i];
    }
    return joined;
}

} // namespace tolvik::K8sYAML
