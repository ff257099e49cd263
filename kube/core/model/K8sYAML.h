// K8sYAML: objects as YAML manifest text, and manifest text back into objects.
//
// - manifest: the object as on the server, without metadata.managedFields; the top-level
//   keys in the order apiVersion, kind, metadata, spec, data, status, then the rest by
//   code point; nested keys sorted.
// - applyReadyManifest: the same without status and the server-owned metadata (uid,
//   resourceVersion, timestamps, generation, managed fields, the last-applied annotation).
// - redaction masks every value of "data" and "stringData" with eight bullets, also inside
//   every annotation that holds them (the manifest that `kubectl apply` keeps, another
//   tool's copy, a List or an array of manifests, the values themselves).
// - body / splitDocuments / parseManifest read manifests for creating objects; jsonData
//   turns one edited document into the JSON body of an update.
// - extractLastYAMLFence picks the last ```yaml block out of a text.
// "Plain values" are the YAML layer's trees (yaml::Node). Every function is pure and may
// run on any thread; failures are thrown.
//
//   std::string text = K8sYAML::manifest(secret, /*redact=*/true);
//   for (const auto& doc : K8sYAML::splitDocuments(pasted))
//       auto parsed = K8sYAML::parseManifest(doc, index);   // kind, apiVersion, name, body
#pragma once

#include "base/TolvikError.h"
#include "kube/core/model/K8sObject.h"
#include "kube/core/model/SecretValueFinder.h"
#include "kube/core/yaml/Yaml.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::K8sYAML {

class YAMLError : public TolvikError {
public:
    enum class Kind { missingField, notAMapping };

    // "Document <index+1> is missing "<field>" — every manifest needs apiVersion, kind, and metadata.name."
    static YAMLError missingField(std::size_t documentIndex, std::string field);
    // "The YAML document must be a mapping (an object manifest)."
    static YAMLError notAMapping();

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] std::size_t documentIndex() const { return m_index; }
    [[nodiscard]] const std::string& field() const { return m_field; }

private:
    YAMLError(Kind kind, std::size_t index, std::string field, std::string description);
    Kind m_kind;
    std::size_t m_index = 0;
    std::string m_field;
};

// A value of an edited document that has no JSON form (a date, binary data, a key that
// is not text, a number that is not finite).
class ConversionError : public TolvikError {
public:
    using TolvikError::TolvikError;
};

// One document of a manifest, ready to be created.
struct ParsedManifest {
    std::string kind;
    std::string apiVersion;
    std::string name;
    std::optional<std::string> namespaceName;  // metadata.namespace when it is text (even empty), a date or !!binary
    AnyCodable body;  // the whole document as an object; dates and binary keep their text

    friend bool operator==(const ParsedManifest&, const ParsedManifest&) = default;
};

// The secret mask: eight U+2022 BULLET characters.
inline constexpr std::string_view kSecretMask = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// The annotation in which `kubectl apply` keeps the whole manifest it applied, as JSON.
inline constexpr std::string_view kLastAppliedAnnotation = "kubectl.kubernetes.io/last-applied-configuration";

[[nodiscard]] std::string manifest(const K8sObject& object, bool redact);
[[nodiscard]] std::string applyReadyManifest(const K8sObject& object, bool redact);
// Every value of the "data" and "stringData" mappings replaced by the mask, and every text
// annotation replaced by redactAnnotation of it, with a finder of those values; anything
// else, and those keys when they are not string-keyed mappings, unchanged.
[[nodiscard]] yaml::Node redactSecretValues(yaml::Node mapping);
// The same on an object's JSON.
[[nodiscard]] AnyCodable redactSecretValues(const AnyCodable& object);
// The annotation `key` of an object whose values are hidden, with none of them left in it:
// - an annotation that reads as JSON has the "data" and "stringData" members of every object
//   in it masked, however deep (each value of an object, the whole member where it is text),
//   and is rewritten compact with keys in ascending order as kubectl writes it, the white
//   space around the JSON kept;
// - one that does not read as JSON is masked whole when it is the last-applied annotation
//   (kubectl writes JSON there) or reads as YAML holding a "data" or "stringData" mapping;
// - what still holds one of `values` in any spelling (SecretValueFinder) is masked whole: in a
//   JSON annotation, where one of its texts does (keys are names, not values), else anywhere.
// An annotation that holds none of them comes back byte for byte.
[[nodiscard]] std::string redactAnnotation(std::string_view key, std::string_view annotation, const SecretValueFinder& values);

// The single document of `text` as a string-keyed mapping. notAMapping for no document, a
// null one, or anything else; the YAML layer's error for a syntax error or a second document.
[[nodiscard]] yaml::Node body(std::string_view text);
// Every non-empty document; notAMapping (and nothing else) when one is not a string-keyed
// mapping; the YAML layer's error for a syntax error.
[[nodiscard]] std::vector<yaml::Node> splitDocuments(std::string_view text);
// kind, apiVersion and metadata.name must be non-empty text (missingField otherwise, in
// that order of checking). A date (a plain 2024-01-02, or one tagged !!timestamp) and
// !!binary data count as their text there and in metadata.namespace, as in the body, so the
// namespace a document is sent to is the one its body names; numbers, booleans and null do not.
[[nodiscard]] ParsedManifest parseManifest(const yaml::Node& document, std::size_t index);
// The single document as compact JSON (slashes escaped). Fails as body(), or with
// ConversionError for a value without a JSON form.
[[nodiscard]] std::string jsonData(std::string_view text);
// The text of the last block fenced by a ```yaml (or ```yml) line and a ``` line; a block
// still open at the end wins. Nothing when there is none or it is empty.
[[nodiscard]] std::optional<std::string> extractLastYAMLFence(std::string_view text);

} // namespace tolvik::K8sYAML
