// Manifests: rendering (plain, apply-ready, redacted), reading, splitting, parsing,
// JSON conversion and fenced blocks; the dynamic value's YAML conversions.
#include "kube/core/model/K8sYAML.h"
#include "tests/kube/core/model/ModelFixtures.h"
#include "tests/support/SecretSpellingCases.h"

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::objectFromJson;

namespace {

const std::string kMaskYaml = "\"\\u2022\\u2022\\u2022\\u2022\\u2022\\u2022\\u2022\\u2022\"";

// Catches K8sYAML::YAMLError alone, so another exception type escapes and fails the calling test.
// When nothing is thrown, ADD_FAILURE has already failed the test, and missingField is returned
// merely because the function has to return something.
K8sYAML::YAMLError::Kind yamlErrorKind(const std::function<void()>& run) {
    try {
        run();
    } catch (const K8sYAML::YAMLError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no YAMLError";
    return K8sYAML::YAMLError::Kind::missingField;
}

} // namespace

// The expected text fixes two orderings. At the top level apiVersion, kind, metadata, spec and
// status come first and the remaining keys follow alphabetically, so alpha precedes zeta although
// the input has zeta first. Below that, mapping keys are sorted, while lists keep their order (3,
// 1, 2). The text '5' and the key 'y' are quoted because, written plain, YAML 1.1 has them as a
// number and a boolean word.
TEST(K8sYAMLRender, TopLevelOrderNestedSortingAndNoManagedFields) {
    const K8sObject obj = objectFromJson(R"({"zeta":1,"status":{"phase":"Running"},"kind":"Pod","alpha":true,"apiVersion":"v1",
        "metadata":{"name":"web","uid":"u","resourceVersion":"5","managedFields":[{"manager":"kubectl"}]},
        "spec":{"b":[3,1,2],"a":{"y":"1","x":null}}})");
    EXPECT_EQ(K8sYAML::manifest(obj, false),
              "apiVersion: v1\n"
              "kind: Pod\n"
              "metadata:\n  name: web\n  resourceVersion: '5'\n  uid: u\n"
              "spec:\n  a:\n    x: null\n    'y': '1'\n  b:\n  - 3\n  - 1\n  - 2\n"
              "status:\n  phase: Running\n"
              "alpha: true\n"
              "zeta: 1\n");
    // An empty raw value renders as no text at all, not as "{}". The "x" given to the constructor
    // does not appear either, since rendering starts from the raw value.
    EXPECT_EQ(K8sYAML::manifest(K8sObject("", "x", std::nullopt, std::nullopt, std::nullopt, AnyCodable::object({})), false), "");
}

TEST(K8sYAMLRender, RedactionMasksDataAndStringDataOfAnyKind) {
    // No apiVersion is given, and none is invented in the output. The keys a, b and c stay
    // readable; masking replaces the values beneath them.
    const K8sObject secret = objectFromJson(R"({"kind":"Secret","metadata":{"name":"s"},"data":{"a":"YQ==","b":"Yg=="},"stringData":{"c":"d"},"type":"Opaque"})");
    const std::string masked = K8sYAML::manifest(secret, true);
    EXPECT_EQ(masked, "kind: Secret\nmetadata:\n  name: s\ndata:\n  a: " + kMaskYaml + "\n  b: " + kMaskYaml + "\nstringData:\n  c: " +
                          kMaskYaml + "\ntype: Opaque\n");
    const K8sObject config = objectFromJson(R"({"kind":"ConfigMap","metadata":{"name":"c"},"data":{"k":"v"}})");
    // Masking goes by the key "data", not by the kind, so a ConfigMap is masked as well when
    // redaction is asked for. The next check shows that the flag makes the difference.
    EXPECT_NE(K8sYAML::manifest(config, true).find("k: " + kMaskYaml), std::string::npos);
    EXPECT_NE(K8sYAML::manifest(config, false).find("k: v"), std::string::npos);
    // There are no entries to mask when data is itself a text, so it is rendered as written even
    // with redaction on.
    const K8sObject textData = objectFromJson(R"({"metadata":{"name":"c"},"data":"plain"})");
    EXPECT_NE(K8sYAML::manifest(textData, true).find("data: plain"), std::string::npos);

    yaml::Node plain = yaml::Node::mapping({{yaml::Node::ofString("data"), yaml::Node::mapping({{yaml::Node::ofInt(1), yaml::Node::ofString("x")}})}});
    EXPECT_EQ(K8sYAML::redactSecretValues(plain), plain);  // a mapping with a non-text key is left alone
}

// `kubectl apply` keeps the whole manifest it applied, Secret values included, in an annotation.
TEST(K8sYAMLRender, RedactionMasksTheValuesInTheLastAppliedManifest) {
    const std::string mask(K8sYAML::kSecretMask);
    struct Case {
        std::string annotation;
        std::string redacted;
    };
    // As soon as one value is masked, the JSON is written anew, compact and with sorted keys: in
    // the List case "items" moves ahead of "kind". Blanks around the outermost value survive, as
    // the case with a leading and a trailing space shows. When nothing needs masking the original
    // text is returned, inner spacing included. Text that does not parse, such as the case lacking
    // its last brace or the empty one, becomes the mask alone.
    const Case cases[] = {
        // Compact, keys in order, slashes as written, the final line break kept.
        {R"({"apiVersion":"v1","data":{"token":"dG9rZW4="},"kind":"Secret","metadata":{"annotations":{"a/b":"c"},"name":"s"},"stringData":{"stripe-key":"sk_live_abc"},"type":"Opaque"})"
         "\n",
         R"({"apiVersion":"v1","data":{"token":")" + mask + R"("},"kind":"Secret","metadata":{"annotations":{"a/b":"c"},"name":"s"},"stringData":{"stripe-key":")" +
             mask + R"("},"type":"Opaque"})" "\n"},
        {R"( {"stringData": {"k": "v", "l": "w"}} )", R"( {"stringData":{"k":")" + mask + R"(","l":")" + mask + R"("}} )"},
        // However deep, and values written as text.
        {R"({"kind":"List","items":[{"kind":"Secret","data":{"k":"dg=="}},{"kind":"ConfigMap","data":{}}]})",
         R"({"items":[{"data":{"k":")" + mask + R"("},"kind":"Secret"},{"data":{},"kind":"ConfigMap"}],"kind":"List"})"},
        {R"([{"data":{"k":"v"}}])", R"([{"data":{"k":")" + mask + R"("}}])"},
        {R"({ "kind" : "Secret", "stringData" : "{\"k\":\"v\"}" })", R"({"kind":"Secret","stringData":")" + mask + R"("})"},
        // Nothing to mask: the text as it is.
        {R"({ "kind" : "Secret", "data" : {}, "stringData" : "" })", R"({ "kind" : "Secret", "data" : {}, "stringData" : "" })"},
        {R"([ {"kind": "Secret"} ])", R"([ {"kind": "Secret"} ])"},
        // Not JSON: masked whole.
        {"stringData:\n  stripe-key: sk_live_abc\n", mask},
        {R"({"data":{"token":"dG9rZW4="})", mask},
        {"", mask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.annotation);
        // No Secret is involved in this call, so the result depends on the annotation key and the
        // shape of its text, not on a comparison with known values.
        EXPECT_EQ(K8sYAML::redactAnnotation(K8sYAML::kLastAppliedAnnotation, c.annotation, {}), c.redacted);
    }

    // A raw literal, so the backslashes stay in the text. Spliced into the JSON below, \" and \n
    // are escapes of a JSON string, and parsing turns them into the quotes and final line break of
    // the manifest that the annotation holds.
    const std::string applied = R"({\"data\":{\"token\":\"dG9rZW4=\"},\"stringData\":{\"stripe-key\":\"sk_live_abc\"}}\n)";
    const K8sObject secret = objectFromJson(R"({"kind":"Secret","metadata":{"name":"s","annotations":{"note":"keep",
        "kubectl.kubernetes.io/last-applied-configuration":")" + applied + R"("}},"data":{"token":"dG9rZW4="}})");
    // Both ways out are covered: the rendered manifest and the redacted value written as JSON.
    // Besides the absence of both values, the key "stripe-key" and the unrelated note must
    // survive, so an implementation that dropped the annotations or masked them all would fail.
    for (const std::string& text : {K8sYAML::manifest(secret, true), writeJson(K8sYAML::redactSecretValues(secret.rawValue()))}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find("dG9rZW4="), std::string::npos);
        EXPECT_EQ(text.find("sk_live_abc"), std::string::npos);
        EXPECT_NE(text.find("stripe-key"), std::string::npos);
        EXPECT_NE(text.find("keep"), std::string::npos);
    }
    // Counterpart of the loop above: without redaction the value does appear, which proves that
    // its absence there comes from masking and not from a fixture that never held it.
    for (const std::string& text : {K8sYAML::manifest(secret, false), writeJson(secret.rawValue())}) {
        EXPECT_NE(text.find("sk_live_abc"), std::string::npos);
    }
    // An annotation that is not text is no manifest.
    const K8sObject odd = objectFromJson(R"({"metadata":{"name":"s","annotations":{"kubectl.kubernetes.io/last-applied-configuration":5}}})");
    EXPECT_EQ(K8sYAML::redactSecretValues(odd.rawValue()), odd.rawValue());
}

// Other tools keep copies of what they applied too, in shapes of their own; an annotation
// that holds none of the Secret's values is its business and stays as written.
TEST(K8sYAMLRender, RedactionTakesTheValuesOutOfEveryAnnotation) {
    const std::string mask(K8sYAML::kSecretMask);
    // password: "hunter2", path: "a/b"
    const std::string data = R"({"password":"aHVudGVyMg==","path":"YS9i"})";
    struct Case {
        std::string annotation;
        std::string redacted;  // empty: the annotation as it is
    };
    // A copy is masked for its shape even if its values are not this Secret's: "b2xk" decodes to
    // "old", which matches neither entry, yet it sits under "data". Free text is masked for
    // containing a value, in base64 or decoded, and then as a whole. The match has to stand apart
    // from neighbouring letters: "password=hunter2" counts, "hunter2x" and "xhunter2" do not.
    const Case cases[] = {
        // Another tool's JSON copy: its values masked, the rest kept.
        {R"({"kind":"Secret","data":{"password":"b2xk"}})", R"({"data":{"password":")" + mask + R"("},"kind":"Secret"})"},
        // A YAML copy cannot be rewritten as it was written: masked whole.
        {"kind: Secret\nstringData:\n  password: old-value\n", mask},
        // The values themselves, as written, decoded, or in a JSON string's spelling.
        {"login with hunter2 today", mask},
        {"aHVudGVyMg==", mask},
        {R"({"note":"a\/b"})", mask},
        {"password=hunter2", mask},
        // No value: byte for byte.
        {"hunter2x and xhunter2", ""},
        {R"({ "replicas" : 3 })", ""},
        {"deployed-by: ci\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.annotation);
        // Cutting off the brackets leaves the annotation as a quoted, escaped JSON string. Spliced
        // in unescaped, the quotes and line breaks found in several cases would break the
        // surrounding document.
        const std::string quoted = writeJson(AnyCodable::array({AnyCodable(c.annotation)}));  // ["…"]
        const K8sObject secret = objectFromJson(R"({"kind":"Secret","metadata":{"name":"s","annotations":{"tool.example/copy":)" +
                                                quoted.substr(1, quoted.size() - 2) + R"(}},"data":)" + data + "}");
        // An empty "redacted" stands for "unchanged". This also fits the case with an empty
        // annotation, where the expected text is empty either way. Under kLastAppliedAnnotation
        // the same empty text becomes the mask.
        const std::string expected = c.redacted.empty() ? c.annotation : c.redacted;
        const AnyCodable redacted = K8sYAML::redactSecretValues(secret.rawValue());
        EXPECT_EQ((*(*redacted["metadata"])["annotations"])["tool.example/copy"]->asString(), expected);
        // Searches the whole manifest, so the encoded password must be gone from the Secret's own
        // data as well as from the annotation.
        EXPECT_EQ(K8sYAML::manifest(secret, true).find("aHVudGVyMg=="), std::string::npos);
        // The overload for yaml::Node must give the same text as the one for AnyCodable; a change
        // to one that is not made to the other shows up here.
        const yaml::Node plain = K8sYAML::redactSecretValues(secret.rawValue().foundationValue());
        EXPECT_EQ(plain.find("metadata")->find("annotations")->find("tool.example/copy")->text, expected);
    }
}

// Other writers spell a value otherwise: Go's and Python's escapes, JSON held as text in
// kubectl's copy, a PEM without its last line break, a YAML block under another key.
TEST(K8sYAMLRender, RedactionFindsTheValuesInEverySpelling) {
    // The cases come from a shared table. An empty "shows" marks an annotation that reveals no
    // value and must come back unchanged; for the others the whole annotation is expected to
    // become the mask, with no part of it kept.
    for (const test::SecretSpellingCase& c : test::secretSpellingCases()) {
        SCOPED_TRACE(c.what);
        const AnyCodable annotations = AnyCodable::object({{c.key, AnyCodable(c.annotation)}});
        // The annotation key goes through writeJson together with its text, so both are escaped.
        // The data comes from the fixture as finished JSON and is spliced in as it is.
        const K8sObject secret = objectFromJson(R"({"kind":"Secret","metadata":{"name":"s","annotations":)" + writeJson(annotations) +
                                                R"(},"data":)" + test::secretSpellingData() + "}");
        const std::string expected = c.shows.empty() ? c.annotation : std::string(K8sYAML::kSecretMask);
        const AnyCodable redacted = K8sYAML::redactSecretValues(secret.rawValue());
        EXPECT_EQ((*(*redacted["metadata"])["annotations"])[c.key]->asString(), expected);
        const yaml::Node plain = K8sYAML::redactSecretValues(secret.rawValue().foundationValue());
        EXPECT_EQ(plain.find("metadata")->find("annotations")->find(c.key)->text, expected);
        // Round trip without redaction: rendered to YAML and read back, the annotation has to be
        // exactly the original text. This covers the emitter's quoting of unusual spellings, which
        // the redaction checks above do not exercise.
        EXPECT_EQ(K8sYAML::body(K8sYAML::manifest(secret, false)).find("metadata")->find("annotations")->find(c.key)->text, c.annotation);
    }
}

// Status and the metadata the API server fills in are dropped, along with the last-applied
// annotation. A resourceVersion left in, for instance, would make an apply fail with a conflict
// once the live object had moved on. What the user may have set stays: labels, finalizers,
// ownerReferences and other annotations.
TEST(K8sYAMLRender, ApplyReadyStripsServerOwnedFields) {
    const K8sObject obj = objectFromJson(R"({"apiVersion":"apps/v1","kind":"Deployment","status":{"replicas":1},
        "metadata":{"name":"web","namespace":"shop","uid":"u","resourceVersion":"9","creationTimestamp":"2024-05-01T12:00:00Z",
          "generation":3,"selfLink":"/x","deletionTimestamp":"2024-05-02T12:00:00Z","deletionGracePeriodSeconds":30,
          "managedFields":[{}],"labels":{"app":"web"},"finalizers":["f"],"ownerReferences":[{"kind":"X","name":"o"}],
          "annotations":{"kubectl.kubernetes.io/last-applied-configuration":"{}","note":"keep"}},
        "spec":{"replicas":1}})");
    EXPECT_EQ(K8sYAML::applyReadyManifest(obj, false),
              "apiVersion: apps/v1\nkind: Deployment\n"
              "metadata:\n  annotations:\n    note: keep\n  finalizers:\n  - f\n  labels:\n    app: web\n  name: web\n  namespace: shop\n"
              "  ownerReferences:\n  - kind: X\n    name: o\n"
              "spec:\n  replicas: 1\n");
    // Removing the last remaining annotation leaves an empty mapping, rendered as "{}"; the
    // annotations key itself is not removed.
    const K8sObject onlyLastApplied = objectFromJson(R"({"metadata":{"name":"x","annotations":{"kubectl.kubernetes.io/last-applied-configuration":"{}"}}})");
    EXPECT_EQ(K8sYAML::applyReadyManifest(onlyLastApplied, false), "metadata:\n  annotations: {}\n  name: x\n");
    // Annotations that are a text instead of a mapping pass through stripping untouched. The
    // second argument turns on masking in the same call, so both steps apply to one manifest.
    const K8sObject odd = objectFromJson(R"({"metadata":{"name":"x","annotations":"text"},"data":{"k":"v"}})");
    EXPECT_EQ(K8sYAML::applyReadyManifest(odd, true), "metadata:\n  annotations: text\n  name: x\ndata:\n  k: " + kMaskYaml + "\n");
}

TEST(K8sYAMLRead, SplitDocuments) {
    // The stream holds five documents, of which three carry no content: the empty one, the one
    // with just a comment, and the explicit null. They are skipped, which leaves a: 1 and b: 2 at
    // positions 0 and 1.
    const auto docs = K8sYAML::splitDocuments("a: 1\n---\n---\n# only a comment\n---\nb: 2\n...\n---\nnull\n");
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].find("a")->integer, 1);
    EXPECT_EQ(docs[1].find("b")->integer, 2);
    EXPECT_TRUE(K8sYAML::splitDocuments("").empty());
    // A single document of the wrong shape fails the whole call, even after a valid one. Two error
    // types with similar names are kept apart here: K8sYAML::YAMLError for well-formed YAML that
    // is not a mapping with text keys, and yaml::YamlError for text that cannot be parsed, such as
    // the unclosed bracket below.
    EXPECT_EQ(yamlErrorKind([] { (void)K8sYAML::splitDocuments("a: 1\n---\n- x\n"); }), K8sYAML::YAMLError::Kind::notAMapping);
    EXPECT_EQ(yamlErrorKind([] { (void)K8sYAML::splitDocuments("a: 1\n---\n1: x\n"); }), K8sYAML::YAMLError::Kind::notAMapping);
    EXPECT_EQ(yamlErrorKind([] { (void)K8sYAML::splitDocuments("plain scalar\n"); }), K8sYAML::YAMLError::Kind::notAMapping);
    EXPECT_THROW((void)K8sYAML::splitDocuments("a: 1\n---\nb: [\n"), yaml::YamlError);
    try {
        (void)K8sYAML::splitDocuments("a: 1\n---\n- x\n");
    } catch (const TolvikError& e) {
        EXPECT_EQ(e.description(), "The YAML document must be a mapping (an object manifest).");
    }
}

TEST(K8sYAMLRead, BodyOfOneDocument) {
    EXPECT_EQ(K8sYAML::body("kind: Pod\n").find("kind")->text, "Pod");
    // Empty input, a lone comment and null are errors here, although splitDocuments skips them: a
    // caller of body expects one object and has to get one.
    for (const char* text : {"", "# nothing\n", "null\n", "- a\n", "x\n", "? [a]\n: b\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(yamlErrorKind([text] { (void)K8sYAML::body(text); }), K8sYAML::YAMLError::Kind::notAMapping);
    }
    // A second document is reported by the YAML loader, hence yaml::YamlError with a problem and a
    // context, not YAMLError with a kind.
    try {
        (void)K8sYAML::body("a: 1\n---\nb: 2\n");
        ADD_FAILURE();
    } catch (const yaml::YamlError& e) {
        EXPECT_EQ(e.problem(), "but found another document");
        EXPECT_EQ(e.context(), "expected a single document in the stream");
    }
    EXPECT_THROW((void)K8sYAML::body("a: [\n"), yaml::YamlError);
}

TEST(K8sYAMLRead, ParseManifest) {
    const auto docs = K8sYAML::splitDocuments(
        "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cfg\n  namespace: ''\n"
        "data:\n  when: 2024-05-01\n  blob: !!binary aGVsbG8=\n  n: 2.0\n  odd: {1: x}\n");
    // The second argument is the zero-based position of the document. It matters for error
    // messages, which count from one: the failing cases below pass 1 and expect "Document 2".
    const K8sYAML::ParsedManifest parsed = K8sYAML::parseManifest(docs.at(0), 0);
    EXPECT_EQ(parsed.kind, "ConfigMap");
    EXPECT_EQ(parsed.apiVersion, "v1");
    EXPECT_EQ(parsed.name, "cfg");
    // An explicitly empty namespace remains an empty string, distinct from nullopt, which stands
    // for a namespace that is absent or not text.
    EXPECT_EQ(parsed.namespaceName, "");
    const AnyCodable& data = *parsed.body["data"];
    // Dates and binary data keep the user's text instead of turning into null.
    EXPECT_EQ(data["when"]->stringValue(), "2024-05-01");
    EXPECT_EQ(data["blob"]->stringValue(), "aGVsbG8=");
    // 2.0 stays a floating-point value and is not reduced to the integer 2. The mapping with the
    // integer key 1 has no JSON form and becomes null without an error.
    EXPECT_EQ(data["n"]->kind(), JsonKind::Double);
    EXPECT_TRUE(data["odd"]->isNull());
    // A namespace of the wrong type yields nullopt, whereas a name of the wrong type throws, as
    // the cases below show: the namespace is optional, the name is not.
    EXPECT_EQ(K8sYAML::parseManifest(K8sYAML::body("kind: A\napiVersion: v\nmetadata: {name: n, namespace: 5}\n"), 0).namespaceName, std::nullopt);

    struct Case {
        const char* yaml;
        const char* field;
    };
    // A required field counts as missing when it is absent, is not text or, as shown for kind, is
    // empty. One field is reported at a time: the fourth case lacks both apiVersion and
    // metadata.name and names apiVersion. Metadata that is a list is reported as a missing
    // metadata.name.
    const Case cases[] = {
        {"apiVersion: v1\nmetadata: {name: a}\n", "kind"},
        {"kind: 5\napiVersion: v1\nmetadata: {name: a}\n", "kind"},
        {"kind: ''\napiVersion: v1\nmetadata: {name: a}\n", "kind"},
        {"kind: Pod\nmetadata: {}\n", "apiVersion"},
        {"kind: Pod\napiVersion: v1\n", "metadata.name"},
        {"kind: Pod\napiVersion: v1\nmetadata: {name: 5}\n", "metadata.name"},
        {"kind: Pod\napiVersion: v1\nmetadata: [a]\n", "metadata.name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        try {
            (void)K8sYAML::parseManifest(K8sYAML::body(c.yaml), 1);
            ADD_FAILURE();
        } catch (const K8sYAML::YAMLError& e) {
            EXPECT_EQ(e.field(), c.field);
            // The escaped bytes are the UTF-8 form of the dash in the message, which keeps the
            // test independent of the source file's encoding.
            EXPECT_EQ(e.description(), std::string("Document 2 is missing \"") + c.field +
                                           "\" \xE2\x80\x94 every manifest needs apiVersion, kind, and metadata.name.");
        }
    }
}

// A plain date resolves to a timestamp, yet as a name it is the text written, as in the
// body: the document keeps its name and goes to the namespace it names.
TEST(K8sYAMLRead, ParseManifestReadsADateAsItsText) {
    struct Case {
        const char* yaml;
        const char* kind;
        const char* apiVersion;
        const char* name;
        std::optional<std::string> namespaceName;
    };
    // The dates appear plain, with an explicit !!timestamp tag and with a time of day. In each
    // form the text as typed is expected, not a normalised date: 2024-01-02T10:00:00Z keeps its T
    // and Z.
    const Case cases[] = {
        {"apiVersion: v1\nkind: ConfigMap\nmetadata: {name: cfg, namespace: 2024-01-02}\n", "ConfigMap", "v1", "cfg", "2024-01-02"},
        {"apiVersion: v1\nkind: ConfigMap\nmetadata: {name: 2024-01-02}\n", "ConfigMap", "v1", "2024-01-02", std::nullopt},
        {"apiVersion: 2024-01-03\nkind: 2024-01-02\nmetadata: {name: !!timestamp 2024-01-04, namespace: 2024-01-02T10:00:00Z}\n",
         "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-02T10:00:00Z"},
        // Other kinds stay what they were: not text.
        {"apiVersion: v1\nkind: ConfigMap\nmetadata: {name: cfg, namespace: true}\n", "ConfigMap", "v1", "cfg", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        const K8sYAML::ParsedManifest parsed = K8sYAML::parseManifest(K8sYAML::body(c.yaml), 0);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.apiVersion, c.apiVersion);
        EXPECT_EQ(parsed.name, c.name);
        EXPECT_EQ(parsed.namespaceName, c.namespaceName);
        // The separate fields and the body are two readings of the same node. If they differed, a
        // document could be addressed by one name while its content carried another.
        const AnyCodable& metadata = *parsed.body["metadata"];
        EXPECT_EQ(metadata["name"]->stringValue(), c.name);
        if (c.namespaceName) {
            EXPECT_EQ(metadata["namespace"]->stringValue(), *c.namespaceName);
        }
    }
}

// However metadata.namespace is written, the namespace a document is sent to is the one its
// body names: text of any form, a date and !!binary data (whose text the body keeps) name
// it; a number, a boolean or null names none, and the body holds no text there either.
TEST(K8sYAMLRead, ParseManifestSendsADocumentToTheNamespaceItsBodyNames) {
    struct Case {
        const char* value;  // metadata.namespace as written
        std::optional<std::string> namespaceName;
    };
    // The tag decides, not the look of the value: "!!str 5" is text and names a namespace, "!!int
    // 5" does not. Unknown and local tags leave a scalar as text. The !!binary block loses its
    // four spaces of indentation but keeps its line breaks, giving "aGVs\nbG8=\n".
    const Case cases[] = {
        {"team-a", "team-a"},
        {"'team-a'", "team-a"},
        {"\"team-a\"", "team-a"},
        {"!!str team-a", "team-a"},
        {"!!str 5", "5"},
        {"! team-a", "team-a"},
        {"!local team-a", "team-a"},
        {"!<tag:example.com,2000:ns> team-a", "team-a"},
        {"!!binary aGVsbG8=", "aGVsbG8="},
        {"!!binary |\n    aGVs\n    bG8=", "aGVs\nbG8=\n"},
        {"!!timestamp 2024-01-02", "2024-01-02"},
        {"!!int 5", std::nullopt},
        {"!!bool true", std::nullopt},
        {"!!null ''", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The namespace comes last so that a block value can run over several lines. The line
        // break appended here is also the final one of the !!binary block case.
        const std::string yaml = std::string("apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cfg\n  namespace: ") + c.value + "\n";
        const K8sYAML::ParsedManifest parsed = K8sYAML::parseManifest(K8sYAML::body(yaml), 0);
        EXPECT_EQ(parsed.namespaceName, c.namespaceName);
        // The view points into parsed.body, which lives until the end of the iteration; it is
        // copied to a std::string for the comparison with namespaceName.
        const std::optional<std::string_view> inBody = (*parsed.body["metadata"])["namespace"]->stringValue();
        EXPECT_EQ(inBody ? std::optional<std::string>(*inBody) : std::nullopt, parsed.namespaceName);
    }
    // The same holds for the kind, apiVersion and name.
    const K8sYAML::ParsedManifest binary = K8sYAML::parseManifest(
        K8sYAML::body("apiVersion: !!binary djE=\nkind: !!binary UG9k\nmetadata: {name: !!binary d2Vi}\n"), 0);
    // The base64 text is kept as written and not decoded: "djE=" would decode to "v1", but the
    // fields and the body both hold "djE=".
    EXPECT_EQ(binary.apiVersion, "djE=");
    EXPECT_EQ(binary.kind, "UG9k");
    EXPECT_EQ(binary.name, "d2Vi");
    EXPECT_EQ((*binary.body["metadata"])["name"]->stringValue(), "d2Vi");
}

TEST(K8sYAMLRead, JsonData) {
    // The JSON has sorted keys at both levels and slashes escaped as \/. YAML 1.1 words are
    // resolved on the way: yes becomes true and ~ becomes null, while the quoted 'x' stays text.
    EXPECT_EQ(K8sYAML::jsonData("kind: Pod\nmetadata:\n  name: web\n  labels: {a/b: 'x'}\nspec:\n  n: 2.5\n  i: 3\n  ok: yes\n  none: ~\n"),
              R"({"kind":"Pod","metadata":{"labels":{"a\/b":"x"},"name":"web"},"spec":{"i":3,"n":2.5,"none":null,"ok":true}})");
    // JSON has no form for these values, and jsonData refuses them instead of substituting
    // something. parseManifest is more lenient: there a date or binary value turns into its text
    // and a mapping with a non-text key into null.
    for (const char* text : {"when: 2024-05-01\n", "blob: !!binary aGVsbG8=\n", "n: .inf\n", "n: .nan\n", "m: {1: a}\n"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)K8sYAML::jsonData(text), K8sYAML::ConversionError);
    }
    EXPECT_THROW((void)K8sYAML::jsonData("- a\n"), K8sYAML::YAMLError);
    EXPECT_THROW((void)K8sYAML::jsonData("a: 1\n---\nb: 1\n"), yaml::YamlError);
}

// A value of several lines is edited as its lines: a line typed between two of them in the
// YAML is one more line of the value that is sent.
TEST(K8sYAMLRead, ALineInsertedInABlockIsOneMoreLineOfTheValue) {
    std::string ini;
    for (int i = 0; i < 4; ++i) ini += "setting_0000" + std::to_string(i) + " = value number " + std::to_string(i) + " with some words\n";
    // config.ini ends with one line break and kept.txt with three. The two need different handling
    // of trailing line breaks in a YAML block, so an emitter that treated them alike would lose or
    // add some.
    const K8sObject config = objectFromJson(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"cm-big"},"data":{"config.ini":)" +
                                            writeJson(AnyCodable(ini)) + R"(,"kept.txt":"kept\n\n\n"},"immutable":false})");
    const std::string draft = K8sYAML::manifest(config, false);
    // Four spaces are the indentation of a block under data and config.ini. Finding this whole
    // line in the draft shows that the value is written line by line, not quoted or folded.
    const std::string first = "    setting_00000 = value number 0 with some words\n";
    const std::size_t at = draft.find(first);
    ASSERT_NE(at, std::string::npos) << draft;
    // Unchanged, the draft sends the values as they are, the final line breaks included.
    EXPECT_EQ(parseJson(K8sYAML::jsonData(draft)), config.rawValue());

    std::string edited = draft;
    // The new line carries the block's indentation, as a user would type it. With less, it would
    // end the block and no longer belong to the value.
    edited.insert(at + first.size(), "    new_setting = 1\n");
    const AnyCodable sent = parseJson(K8sYAML::jsonData(edited));
    std::string expected = ini;
    // The same insertion made in the plain value: behind the first line break and without
    // indentation, which belongs to the YAML and not to the value.
    expected.insert(ini.find('\n') + 1, "new_setting = 1\n");
    EXPECT_EQ((*sent["data"])["config.ini"]->stringValue(), expected) << edited;
    EXPECT_EQ((*sent["data"])["kept.txt"]->stringValue(), "kept\n\n\n");
}

TEST(K8sYAMLFence, LastYamlBlock) {
    struct Case {
        const char* text;
        std::optional<std::string> block;
    };
    // The last yaml or yml block wins. The line break before a closing fence is not part of the
    // result, but an unclosed block runs to the end of the text and keeps its own, hence "b: 2\n".
    // Blanks around a fence are tolerated, while capitals, a space before the language or a
    // carriage return after it prevent a match. Inside an open block "```json" is ordinary
    // content. An empty block gives nullopt, not an empty string.
    const Case cases[] = {
        {"intro\n```yaml\na: 1\n```\nmore\n```yml\nb: 2\n  c: 3\n```\n", "b: 2\n  c: 3"},
        {"```yaml\na: 1\n```\n```yml\nb: 2\n", "b: 2\n"},
        {"  ```yaml\t\na: 1\n\t```  \n", "a: 1"},
        {"```YAML\na: 1\n```\n", std::nullopt},
        {"``` yaml\na: 1\n```\n", std::nullopt},
        {"```yaml\n```\n", std::nullopt},
        {"```yaml\n```json\nx\n```\n", "```json\nx"},
        {"```yaml\r\na: 1\r\n```\r\n", std::nullopt},
        {"```yaml\na: 1\r\n```", "a: 1\r"},
        {"no fences", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(K8sYAML::extractLastYAMLFence(c.text), c.block);
    }
}

TEST(AnyCodableYaml, ConversionKeepsYamlTypes) {
    // Dates, binary data and mappings with a non-text key become null here, unlike in
    // parseManifest, which keeps the first two as text. The hexadecimal 0x10 is read as 16, and
    // 18446744073709551615, beyond the range of a signed 64-bit integer, falls back to a double.
    const AnyCodable v = AnyCodable::fromYaml(*yaml::loadOne("f: 2.0\nb: yes\nd: 2024-05-01\nbin: !!binary aGVsbG8=\ni: 0x10\nl: [1, a]\nm: {1: a}\nbig: 18446744073709551615\n"));
    EXPECT_EQ(v["f"]->kind(), JsonKind::Double);
    EXPECT_EQ(v["f"]->asDouble(), 2.0);
    EXPECT_EQ(v["b"]->boolValue(), true);
    EXPECT_TRUE(v["d"]->isNull());
    EXPECT_TRUE(v["bin"]->isNull());
    EXPECT_EQ(v["i"]->intValue(), 16);
    EXPECT_EQ(v["l"]->asArray().size(), 2u);
    EXPECT_TRUE(v["m"]->isNull());
    EXPECT_EQ(v["big"]->kind(), JsonKind::Double);
    // Converting to YAML nodes and back gives an equal value. The nulls that replaced unsupported
    // values are already part of v, so nothing further is lost.
    EXPECT_EQ(AnyCodable::fromYaml(v.foundationValue()), v);
    // The emitter quotes text that would otherwise be read as another type: the key 'n' is a
    // boolean word in YAML 1.1 and '123' would become a number. The real null stays unquoted.
    EXPECT_EQ(yaml::dump(AnyCodable::object({{"n", nullptr}, {"s", "123"}}).foundationValue()), "'n': null\ns: '123'\n");
}
