// Dumping: the tree is fed to libyaml's emitter as events, with keys sorted and strings
// that would read back as another type marked so the emitter single-quotes them.
#include "kube/core/yaml/Resolver.h"
#include "kube/core/yaml/Yaml.h"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <string_view>

namespace tolvik::yaml {
namespace {

constexpr const char* kStrTag = "tag:yaml.org,2002:str";
constexpr const char* kBinaryTag = "tag:yaml.org,2002:binary";
constexpr const char* kTimestampTag = "tag:yaml.org,2002:timestamp";

// Rank of a key's kind in the key order: non-String scalars first, collections last.
int keyRank(Node::Kind kind) {
    switch (kind) {
    case Node::Kind::Null: return 0;
    case Node::Kind::Bool: return 1;
    case Node::Kind::Int: return 2;
    case Node::Kind::Float: return 3;
    case Node::Kind::Timestamp: return 4;
    case Node::Kind::Binary: return 5;
    case Node::Kind::String: return 6;
    case Node::Kind::Sequence:
    case Node::Kind::Mapping: return 7;
    }
    return 7;
}

bool keyLess(const Node& a, const Node& b) {
    const int ra = keyRank(a.kind);
    const int rb = keyRank(b.kind);
    if (ra != rb) return ra < rb;
    switch (a.kind) {
    case Node::Kind::Bool: return a.boolean < b.boolean;
    case Node::Kind::Int: return a.integer < b.integer;
    case Node::Kind::Float:
        if (std::isnan(a.real) || std::isnan(b.real)) return !std::isnan(a.real) && std::isnan(b.real);
        return a.real < b.real;
    case Node::Kind::String:
    case Node::Kind::Timestamp:
    case Node::Kind::Binary: return a.text < b.text; // char_traits<char> compares as unsigned bytes
    default: return false;
    }
}

std::string formatFloat(double value) {
    if (std::isnan(value)) return ".nan";
    if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    std::string text(buffer, end);
    // A float needs a dot in its mantissa to read back as one.
    if (text.find('.') == std::string::npos) {
        const std::size_t e = text.find('e');
        text.insert(e == std::string::npos ? text.size() : e, ".0");
    }
    return text;
}

// Whether `text` is written as a literal block scalar, one line of YAML per line of the
// text. Only a text with a line break gains from it, and a block reads back the same only
// for a text without characters that must be escaped (control characters other than the
// line feed; non-ASCII, which is written escaped) and without a space before a line break
// or at its end. libyaml would turn a block it cannot write into double quotes; such texts
// keep the style libyaml chooses for them.
bool literalBlockHolds(std::string_view text) {
    if (text.find('\n') == std::string_view::npos || text.back() == ' ') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            if (i > 0 && text[i - 1] == ' ') return false;
        } else if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

class Emitter {
public:
    Emitter() {
        if (!yaml_emitter_initialize(&m_emitter)) throw YamlError("out of memory", {}, 0, 0);
        yaml_emitter_set_output(&m_emitter, &Emitter::write, &m_out);
        yaml_emitter_set_canonical(&m_emitter, 0);
        yaml_emitter_set_indent(&m_emitter, 2);
        yaml_emitter_set_width(&m_emitter, 80);
        yaml_emitter_set_unicode(&m_emitter, 0);
        yaml_emitter_set_break(&m_emitter, YAML_LN_BREAK);
    }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;
    ~Emitter() { yaml_emitter_delete(&m_emitter); }

    std::string run(const Node& root) {
        yaml_event_t e;
        yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
        emit(e);
        yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1);
        emit(e);
        node(root, 0);
        yaml_document_end_event_initialize(&e, 1);
        emit(e);
        yaml_stream_end_event_initialize(&e);
        emit(e);
        // A block that keeps its final line breaks makes libyaml end the stream with a
        // document end marker; without it the text reads the same and stays one document
        // when more follows.
        constexpr std::string_view kEndMarker = "\n...\n";
        if (m_out.ends_with(kEndMarker)) m_out.resize(m_out.size() - kEndMarker.size() + 1);
        return std::move(m_out);
    }

private:
    static int write(void* data, unsigned char* buffer, size_t size) {
        static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
        return 1;
    }

    // Hands the event to libyaml, which owns it from here on.
    void emit(yaml_event_t& e) {
        if (!yaml_emitter_emit(&m_emitter, &e)) {
            const char* problem = m_emitter.problem;
            throw YamlError(problem ? problem : "the emitter failed", {}, 0, 0);
        }
    }

    void scalar(const std::string& text, const char* tag, bool plainImplicit, bool quotedImplicit,
                yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE) {
        yaml_event_t e;
        if (!yaml_scalar_event_initialize(&e, nullptr, reinterpret_cast<const yaml_char_t*>(tag),
                                          reinterpret_cast<const yaml_char_t*>(text.data()),
                                          static_cast<int>(text.size()), plainImplicit, quotedImplicit, style)) {
            // libyaml refuses text that is not UTF-8 (and fails only for that or memory).
            throw YamlError("cannot write text that is not valid UTF-8", {}, 0, 0);
        }
        emit(e);
    }

    void plain(const std::string& text) { scalar(text, nullptr, true, false); }

    // `depth` counts the collections around `n`; the loader counts levels the same way.
    // Keys are written as libyaml chooses.
    void node(const Node& n, std::size_t depth, bool isKey = false) {
        if (!n.isScalar() && depth >= kMaxDepth) {
            throw YamlError("the tree nests deeper than " + std::to_string(kMaxDepth) + " levels", {}, 0, 0);
        }
        switch (n.kind) {
        case Node::Kind::Null: plain("null"); return;
        case Node::Kind::Bool: plain(n.boolean ? "true" : "false"); return;
        case Node::Kind::Int: {
            char buffer[32];
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n.integer);
            (void)ec;
            plain(std::string(buffer, end));
            return;
        }
        case Node::Kind::Float: plain(formatFloat(n.real)); return;
        case Node::Kind::String:
            if (!isKey && literalBlockHolds(n.text)) {
                scalar(n.text, nullptr, true, true, YAML_LITERAL_SCALAR_STYLE);
            } else if (detail::needsQuotes(n.text)) {
                scalar(n.text, kStrTag, false, true);
            } else {
                scalar(n.text, nullptr, true, true);
            }
            return;
        case Node::Kind::Timestamp:
            if (!detail::isTimestamp(n.text)) {
                throw YamlError("cannot write \"" + n.text + "\" as a timestamp", {}, 0, 0);
            }
            // Plain, or, where libyaml will not write it plain (it quotes any text with a tab),
            // quoted with its !!timestamp tag, or it would read back as a String. libyaml
            // writes a tag only when neither implicit flag is set, hence the choice here.
            if (n.text.find('\t') == std::string::npos) {
                plain(n.text);
            } else {
                scalar(n.text, kTimestampTag, false, false);
            }
            return;
        case Node::Kind::Binary:
            if (!detail::isBase64(n.text)) throw YamlError("cannot write binary data that is not Base64", {}, 0, 0);
            scalar(n.text, kBinaryTag, false, false);
            return;
        case Node::Kind::Sequence: {
            yaml_event_t e;
            yaml_sequence_start_event_initialize(&e, nullptr, nullptr, 1, YAML_ANY_SEQUENCE_STYLE);
            emit(e);
            for (const Node& item : n.items) node(item, depth + 1);
            yaml_sequence_end_event_initialize(&e);
            emit(e);
            return;
        }
        case Node::Kind::Mapping: {
            yaml_event_t e;
            yaml_mapping_start_event_initialize(&e, nullptr, nullptr, 1, YAML_ANY_MAPPING_STYLE);
            emit(e);
            std::vector<std::size_t> order(n.entries.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return keyLess(n.entries[a].first, n.entries[b].first);
            });
            for (std::size_t i : order) {
                node(n.entries[i].first, depth + 1, /*isKey=*/true);
                node(n.entries[i].second, depth + 1);
            }
            yaml_mapping_end_event_initialize(&e);
            emit(e);
            return;
        }
        }
    }

    yaml_emitter_t m_emitter{};
    std::string m_out;
};

} // namespace

std::string dump(const Node& node) { return Emitter().run(node); }

} // namespace tolvik::yaml
