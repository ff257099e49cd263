// SecretSpellingCases: annotations that hold a Secret's values as other writers spell them
// (Go's and Python's JSON escapes, JSON held as text inside kubectl's last-applied copy, a
// PEM without its last line break, a YAML block under another key), and annotations that
// hold none of them however spelt. Each level that shows an object is tried with them.
//
//   put a Secret with "data": secretSpellingData() and metadata.annotations {c.key: c.annotation};
//   hidden, no text shows any of c.shows; an annotation with no c.shows stays as it is.
#pragma once

#include "kube/core/model/Json.h"
#include "kube/core/model/K8sYAML.h"

#include <string>
#include <vector>

namespace tolvik::test {

struct SecretSpellingCase {
    const char* what;
    std::string key;
    std::string annotation;
    std::vector<std::string> shows;  // where the annotation spells a value; empty: it holds none
};

// The Secret's "data", as JSON: t0ken&<x>, pässwörd, grin😀42 and a PEM that ends in a line
// break, in Base64.
inline const std::string& secretSpellingData() {
    static const std::string data =
        R"({"token":"dDBrZW4mPHg+","pw":"cMOkc3N3w7ZyZA==","emoji":"Z3JpbvCfmIA0Mg==","ca.crt":)"
        R"("LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCk1JSUJzekNDQVZtZ0F3SUJBZ0lVClEyVnlkR2xtYVdOaGRHVkNiMlI1Ci0tLS0tRU5EIENFUlRJRklDQVRFLS0tLS0K"})";
    return data;
}

inline const std::vector<SecretSpellingCase>& secretSpellingCases() {
    static const std::vector<SecretSpellingCase> cases = [] {
        const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\nQ2VydGlmaWNhdGVCb2R5\n-----END CERTIFICATE-----";
        const std::string goCopy = R"({"token":"t0ken\u0026\u003cx\u003e"})";  // Go writes & < > so
        // kubectl's copy of the Secret, the given annotations in it as text.
        const auto lastApplied = [](const AnyCodable& annotations) {
            const AnyCodable metadata = AnyCodable::object({{"annotations", annotations}, {"name", AnyCodable("vault")}});
            return writeJson(AnyCodable::object({{"apiVersion", AnyCodable("v1")},
                                                 {"data", parseJson(secretSpellingData())},
                                                 {"kind", AnyCodable("Secret")},
                                                 {"metadata", metadata}}),
                             {.escapeSlashes = false}) +
                   "\n";
        };
        const std::string applied(K8sYAML::kLastAppliedAnnotation);
        const AnyCodable nested = AnyCodable(writeJson(AnyCodable::object({{"copy", AnyCodable(goCopy)}})));
        return std::vector<SecretSpellingCase>{
            {"Go's escapes in a line of text", "tool.example/log", "sent " + goCopy + " to the vault", {R"(t0ken\u0026\u003cx\u003e)"}},
            {"Python's escapes", "tool.example/settings", R"(settings = {"pw": "p\u00e4ssw\u00f6rd"})", {R"(p\u00e4ssw\u00f6rd)"}},
            {"escapes in upper-case hex, in YAML", "tool.example/settings", "pw: \"p\\u00E4ssw\\u00F6rd\"\n", {R"(p\u00E4ssw\u00F6rd)"}},
            {"a surrogate pair", "tool.example/settings", R"(emoji: "grin\ud83d\ude0042")", {R"(grin\ud83d\ude0042)"}},
            {"a Go copy inside kubectl's", applied, lastApplied(AnyCodable::object({{"tool.example/copy", AnyCodable(goCopy)}})),
             {R"(t0ken\\u0026\\u003cx\\u003e)"}},
            {"a Go copy two levels down", applied, lastApplied(AnyCodable::object({{"tool.example/state", nested}})),
             {R"(t0ken\\\\u0026\\\\u003cx\\\\u003e)"}},
            {"a PEM without its last line break", "tool.example/ca", "ca: " + pem, {pem}},
            {"the same in JSON", "tool.example/ca", writeJson(AnyCodable::object({{"ca", AnyCodable(pem)}}), {.escapeSlashes = false}),
             {R"(-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\nQ2VydGlmaWNhdGVCb2R5\n-----END CERTIFICATE-----)"}},
            {"a PEM in a YAML block under another key", "tool.example/tls",
             "tls:\n  cert: |\n    -----BEGIN CERTIFICATE-----\n    MIIBszCCAVmgAwIBAgIU\n    Q2VydGlmaWNhdGVCb2R5\n    -----END CERTIFICATE-----\n",
             {"MIIBszCCAVmgAwIBAgIU\n    Q2VydGlmaWNhdGVCb2R5"}},
            // Near misses, escapes and indentation, none of the values: as written.
            {"no value in a text", "tool.example/log",
             "seen: t0ken\\u0026\\u003cy\\u003e, p\\u00e4ssw\\u00f6rds\n  grin\\ud83d\\ude0042x\n    MIIBszCCAVmgAwIBAgIU\n", {}},
            {"no value in JSON", "tool.example/settings", R"({"note": "caf\u00e9 \u0026 more", "path": "a\/b"})", {}},
        };
    }();
    return cases;
}

} // namespace tolvik::test
