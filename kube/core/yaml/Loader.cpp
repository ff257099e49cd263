// Loading: libyaml's event parser feeds a builder that resolves scalars, expands aliases
// within a budget, applies merge keys and rejects duplicate keys. The builder keeps its own
// stack, so deep documents never recurse here.
//
// Anchors cost nothing until an alias uses them: the anchor table does not copy what an
// anchor names but looks at it where it lies in the tree being built, and an alias copies
// it then, within the alias budget. So memory stays a small multiple of the input however
// many anchors nest.
#include "kube/core/yaml/Resolver.h"
#include "kube/core/yaml/Yaml.h"

#include <yaml.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace tolvik::yaml {
namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

[[noreturn]] void fail(std::string problem, std::string context, const yaml_mark_t& mark) {
    throw YamlError(std::move(problem), std::move(context), static_cast<int>(mark.line) + 1,
                    static_cast<int>(mark.column) + 1);
}

std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 60;
    std::string out = "\"";
    out += text.substr(0, kShown);
    if (text.size() > kShown) out += "...";
    out += "\"";
    return out;
}

struct Event {
    yaml_event_t event{};
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { yaml_event_delete(&event); }
};

// Owns a libyaml parser reading `text`; turns its failures into YamlError.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {
        if (!yaml_parser_initialize(&m_parser)) throw YamlError("out of memory", {}, 0, 0);
        yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    ~Parser() { yaml_parser_delete(&m_parser); }

    // The next event into `out` (emptied first).
    void next(Event& out) {
        yaml_event_delete(&out.event);
        if (!yaml_parser_parse(&m_parser, &out.event)) raise();
    }

private:
    [[noreturn]] void raise() const {
        const std::string problem = m_parser.problem ? m_parser.problem : "unknown error";
        const std::string context = m_parser.context ? m_parser.context : "";
        switch (m_parser.error) {
        case YAML_MEMORY_ERROR:
            throw YamlError("out of memory", {}, 0, 0);
        case YAML_READER_ERROR: {
            // Reader errors carry a byte offset instead of a mark.
            std::string text = problem;
            if (m_parser.problem_value >= 0) {
                char hex[16];
                std::snprintf(hex, sizeof hex, " #%02X", static_cast<unsigned>(m_parser.problem_value));
                text += hex;
            }
            int line = 1;
            int column = 1;
            const std::size_t end = std::min(m_parser.problem_offset, m_text.size());
            for (std::size_t i = 0; i < end; ++i) {
                const auto byte = static_cast<unsigned char>(m_text[i]);
                if (byte == '\n') {
                    ++line;
                    column = 1;
                } else if ((byte & 0xC0) != 0x80) {
                    ++column;
                }
            }
            throw YamlError(text, {}, line, column);
        }
        default:
            fail(problem, context, m_parser.problem_mark);
        }
    }

    std::string_view m_text;
    yaml_parser_t m_parser{};
};

std::string_view viewOf(const yaml_char_t* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// A built value with the size it adds to the tree, which an alias to it adds again, and
// the levels of collections it holds (0 for a scalar).
struct Sized {
    Node node;
    std::size_t nodes = 1;
    std::size_t bytes = 0;
    std::size_t height = 0;
};

// What an anchor names. A scalar is kept as a copy (its text is part of the input once); a
// collection is seen through its elements, which stay where they are once it is closed:
// moving a Node (into its parent, or when the parent's vector grows) moves the vector that
// owns them, never the elements themselves. Nothing the builder has made is destroyed
// before the document ends, and no element an anchor sees is moved from (merge sources
// are kept, and anchored ones copied: see finishMapping), so the view holds.
struct Anchor {
    Node::Kind kind = Node::Kind::Null;
    Node scalar;
    std::span<const Node> items;
    std::span<const std::pair<Node, Node>> entries;
    std::size_t nodes = 1;
    std::size_t bytes = 0;
    std::size_t height = 0;

    // A copy of the named value, as an alias inserts it.
    [[nodiscard]] Sized copy() const {
        Sized out{{}, nodes, bytes, height};
        if (kind == Node::Kind::Sequence) {
            out.node.kind = kind;
            out.node.items.assign(items.begin(), items.end());
        } else if (kind == Node::Kind::Mapping) {
            out.node.kind = kind;
            out.node.entries.assign(entries.begin(), entries.end());
        } else {
            out.node = scalar;
        }
        return out;
    }
};
static_assert(std::is_nothrow_move_constructible_v<Node> &&
                  std::is_nothrow_move_constructible_v<std::pair<Node, Node>>,
              "growing a vector of nodes must move them, or anchors would see stale elements");

// Nodes and bytes of scalar text in a tree, as Sized counts them.
std::pair<std::size_t, std::size_t> measure(const Node& node) {
    if (node.isScalar()) return {1, node.text.size()};
    std::pair<std::size_t, std::size_t> total{1, 0};
    const auto add = [&](const Node& child) {
        const auto [nodes, bytes] = measure(child);
        total.first += nodes;
        total.second += bytes;
    };
    for (const Node& item : node.items) add(item);
    for (const auto& [key, value] : node.entries) {
        add(key);
        add(value);
    }
    return total;
}

// Hash of a key, consistent with Node's equality (0x10 and 16 alike; -0.0 and 0.0 alike).
std::size_t keyHash(const Node& node) {
    const auto mix = [](std::size_t seed, std::size_t value) {
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    std::size_t h = std::hash<int>{}(static_cast<int>(node.kind));
    switch (node.kind) {
    case Node::Kind::Null: return h;
    case Node::Kind::Bool: return mix(h, node.boolean ? 1 : 0);
    case Node::Kind::Int: return mix(h, std::hash<std::int64_t>{}(node.integer));
    case Node::Kind::Float:
        // NaN equals nothing, so any hash does; 0.0 == -0.0 must hash alike.
        if (std::isnan(node.real)) return h;
        return mix(h, std::hash<double>{}(node.real == 0 ? 0.0 : node.real));
    case Node::Kind::String:
    case Node::Kind::Timestamp:
    case Node::Kind::Binary: return mix(h, std::hash<std::string>{}(node.text));
    case Node::Kind::Sequence:
        for (const Node& item : node.items) h = mix(h, keyHash(item));
        return h;
    case Node::Kind::Mapping:
        for (const auto& [key, value] : node.entries) h = mix(mix(h, keyHash(key)), keyHash(value));
        return h;
    }
    return h;
}

struct RawEntry {
    Node key;
    Node value;
    bool merge = false;
    yaml_mark_t keyMark{};
};

// Keys seen in one mapping, found by hash whatever their kind.
class KeySet {
public:
    // False when an equal key is already in the set. The set refers to `key`, which must
    // outlive it.
    bool insert(const Node& key) { return m_keys.insert(Entry{&key, keyHash(key)}).second; }
    [[nodiscard]] bool contains(const Node& key) const { return m_keys.contains(Entry{&key, keyHash(key)}); }

private:
    struct Entry {
        const Node* node;
        std::size_t hash;
        bool operator==(const Entry& other) const { return hash == other.hash && *node == *other.node; }
    };
    struct EntryHash {
        std::size_t operator()(const Entry& e) const { return e.hash; }
    };
    std::unordered_set<Entry, EntryHash> m_keys;
};

// Builds the tree of one document from its events (DOCUMENT_START already read).
class DocumentBuilder {
public:
    explicit DocumentBuilder(Parser& parser) : m_parser(parser) {}

    // The document's root; nothing for an empty document. Reads up to DOCUMENT_END.
    std::optional<Node> build() {
        Event ev;
        while (true) {
            m_parser.next(ev);
            const auto& e = ev.event;
            switch (e.type) {
            case YAML_DOCUMENT_END_EVENT:
                if (!m_root) return Node{};
                return std::move(*m_root);
            case YAML_SCALAR_EVENT:
                scalar(e);
                break;
            case YAML_ALIAS_EVENT:
                alias(e);
                break;
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT:
                open(e);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                close(e);
                break;
            default:
                break;
            }
            if (m_emptyRoot) {
                m_parser.next(ev); // DOCUMENT_END
                return std::nullopt;
            }
        }
    }

private:
    struct Frame {
        Sized value;
        std::string anchor;
        yaml_mark_t start{};
        std::optional<RawEntry> pendingKey; // Mapping: key read, value not yet
        std::vector<RawEntry> entries;      // Mapping: entries before merging
    };
    static_assert(std::is_nothrow_move_constructible_v<Frame> && std::is_nothrow_move_constructible_v<RawEntry>,
                  "the builder's stack must move its frames, or anchors would see stale elements");

    void scalar(const yaml_event_t& e) {
        const auto& s = e.data.scalar;
        const std::string_view value(reinterpret_cast<const char*>(s.value), s.length);
        const std::string_view tag = viewOf(s.tag);
        if (m_stack.empty() && value.empty() && tag.empty() && !s.anchor && s.style == YAML_PLAIN_SCALAR_STYLE) {
            m_emptyRoot = true;
            return;
        }
        bool merge = false;
        Sized built{construct(value, tag, s.style == YAML_PLAIN_SCALAR_STYLE, e.start_mark, merge), 1, value.size(), 0};
        remember(s.anchor, built);
        attach(std::move(built), merge, e.start_mark);
    }

    static Node construct(std::string_view value, std::string_view tag, bool plain, const yaml_mark_t& mark,
                          bool& merge) {
        if (tag.empty() || !tag.starts_with(kTagPrefix)) {
            if (tag == "!" || !plain) return Node::ofString(std::string(value));
            merge = value == "<<";
            return detail::resolvePlain(value);
        }
        const std::string_view type = tag.substr(kTagPrefix.size());
        Node node;
        node.text = std::string(value);
        const auto mismatch = [&]() {
            fail("the value " + quoted(value) + " is not a valid !!" + std::string(type), {}, mark);
        };
        if (type == "str") {
            node.kind = Node::Kind::String;
        } else if (type == "int") {
            auto i = detail::readInt(value);
            if (!i) mismatch();
            i->text = std::move(node.text);
            return std::move(*i);
        } else if (type == "float") {
            if (const auto f = detail::readFloat(value)) {
                node.real = *f;
            } else if (const auto i = detail::readInt(value)) {
                node.real = i->kind == Node::Kind::Int ? static_cast<double>(i->integer) : i->real;
                // An integer has no negative zero; the float keeps the text's sign ("-0", "-0x0").
                if (node.real == 0 && value.starts_with('-')) node.real = -0.0;
            } else {
                mismatch();
            }
            node.kind = Node::Kind::Float;
        } else if (type == "bool") {
            const auto b = detail::readBool(value);
            if (!b) mismatch();
            node.kind = Node::Kind::Bool;
            node.boolean = *b;
        } else if (type == "null") {
            if (!detail::isNull(value)) mismatch();
        } else if (type == "timestamp") {
            if (!detail::isTimestamp(value)) mismatch();
            node.kind = Node::Kind::Timestamp;
        } else if (type == "binary") {
            if (!detail::isBase64(value)) mismatch();
            node.kind = Node::Kind::Binary;
        } else if (type == "merge") {
            merge = true;
            node.kind = Node::Kind::String;
        } else {
            return plain ? detail::resolvePlain(value) : Node::ofString(std::string(value));
        }
        return node;
    }

    void alias(const yaml_event_t& e) {
        const std::string name(viewOf(e.data.alias.anchor));
        if (m_openAnchors.contains(name)) fail("found a recursive alias *" + name, {}, e.start_mark);
        const auto it = m_anchors.find(name);
        if (it == m_anchors.end()) fail("found undefined alias *" + name, {}, e.start_mark);
        const Anchor& source = it->second;
        if (m_stack.size() + source.height > kMaxDepth) tooDeep(e.start_mark);
        spend(source.nodes, source.bytes, e.start_mark);
        attach(source.copy(), false, e.start_mark);
    }

    // Counts a copy against the alias budget.
    void spend(std::size_t nodes, std::size_t bytes, const yaml_mark_t& mark) {
        m_aliasNodes += nodes;
        m_aliasBytes += bytes;
        if (m_aliasNodes > kMaxAliasNodes) {
            fail("aliases expand to more than " + std::to_string(kMaxAliasNodes) + " nodes", {}, mark);
        }
        if (m_aliasBytes > kMaxAliasBytes) {
            fail("aliases expand to more than " + std::to_string(kMaxAliasBytes) + " bytes", {}, mark);
        }
    }

    void open(const yaml_event_t& e) {
        if (m_stack.size() >= kMaxDepth) tooDeep(e.start_mark);
        Frame frame;
        frame.start = e.start_mark;
        const bool sequence = e.type == YAML_SEQUENCE_START_EVENT;
        frame.value.node.kind = sequence ? Node::Kind::Sequence : Node::Kind::Mapping;
        const yaml_char_t* anchor = sequence ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
        if (anchor) {
            frame.anchor = std::string(viewOf(anchor));
            m_openAnchors.insert(frame.anchor);
        }
        m_stack.push_back(std::move(frame));
    }

    void close(const yaml_event_t& e) {
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        ++frame.value.height;
        if (frame.value.node.kind == Node::Kind::Mapping) finishMapping(frame);
        if (!frame.anchor.empty()) {
            m_openAnchors.erase(frame.anchor);
            const Sized& value = frame.value;
            m_anchors[frame.anchor] = Anchor{value.node.kind, {}, value.node.items, value.node.entries,
                                             value.nodes, value.bytes, value.height};
            if (const void* elements = elementsOf(value.node)) m_anchoredElements.insert(elements);
        }
        attach(std::move(frame.value), false, e.start_mark);
    }

    void remember(const yaml_char_t* anchor, const Sized& value) {
        if (!anchor) return;
        const std::string name(viewOf(anchor));
        m_openAnchors.erase(name); // the newest definition of a name is the one aliases mean
        m_anchors[name] = Anchor{value.node.kind, value.node, {}, {}, value.nodes, value.bytes, value.height};
    }

    // Where a collection's elements lie (nothing for a scalar or an empty collection).
    static const void* elementsOf(const Node& node) {
        if (node.kind == Node::Kind::Sequence) return node.items.data();
        if (node.kind == Node::Kind::Mapping) return node.entries.data();
        return nullptr;
    }

    // True when an anchor sees the elements of `node` (a collection).
    [[nodiscard]] bool anchored(const Node& node) const {
        const void* elements = elementsOf(node);
        return elements && m_anchoredElements.contains(elements);
    }

    [[noreturn]] static void tooDeep(const yaml_mark_t& mark) {
        fail("the document nests deeper than " + std::to_string(kMaxDepth) + " levels", {}, mark);
    }

    void attach(Sized child, bool merge, const yaml_mark_t& mark) {
        if (m_stack.empty()) {
            m_root = std::move(child.node);
            return;
        }
        Frame& parent = m_stack.back();
        parent.value.nodes += child.nodes;
        parent.value.bytes += child.bytes;
        parent.value.height = std::max(parent.value.height, child.height);
        if (parent.value.node.kind == Node::Kind::Sequence) {
            parent.value.node.items.push_back(std::move(child.node));
        } else if (!parent.pendingKey) {
            parent.pendingKey = RawEntry{std::move(child.node), Node{}, merge, mark};
        } else {
            parent.pendingKey->value = std::move(child.node);
            parent.entries.push_back(std::move(*parent.pendingKey));
            parent.pendingKey.reset();
        }
    }

    // Keys written in the mapping itself must be unique; merged entries fill in the keys
    // that are missing, the first source of a key winning. Nothing moves until the plan is
    // complete, because the key sets point into the entries. Merged entries move, except
    // from a source an anchor sees (`<<: &base {...}`, or a list of them): those are copied,
    // as an alias would copy them, within the same budget. The sources are kept to the end
    // of the document: anchors may see into what stays in them.
    void finishMapping(Frame& frame) {
        KeySet explicitKeys;
        bool anyMerge = false;
        for (const RawEntry& entry : frame.entries) {
            if (entry.merge) {
                anyMerge = true;
                continue;
            }
            if (!explicitKeys.insert(entry.key)) {
                const std::string problem = entry.key.isScalar() ? "found duplicate key " + quoted(entry.key.text)
                                                                  : std::string("found duplicate key");
                fail(problem, "while constructing a mapping", entry.keyMark);
            }
        }
        std::vector<std::pair<Node, Node>>& out = frame.value.node.entries;
        out.reserve(frame.entries.size());
        if (!anyMerge) {
            for (RawEntry& entry : frame.entries) out.emplace_back(std::move(entry.key), std::move(entry.value));
            return;
        }
        struct Step {
            Node* key;
            Node* value;
            bool copy;
            const yaml_mark_t* mark;
        };
        std::vector<Step> plan;
        KeySet merged;
        const auto mergeFrom = [&](Node& source, bool shared, const yaml_mark_t& mark) {
            for (auto& [key, value] : source.entries) {
                if (explicitKeys.contains(key) || !merged.insert(key)) continue;
                plan.push_back({&key, &value, shared, &mark});
            }
        };
        for (RawEntry& entry : frame.entries) {
            if (!entry.merge) {
                plan.push_back({&entry.key, &entry.value, false, &entry.keyMark});
                continue;
            }
            Node& value = entry.value;
            bool ok = value.kind == Node::Kind::Mapping;
            if (value.kind == Node::Kind::Sequence) {
                ok = true;
                for (const Node& item : value.items) ok = ok && item.kind == Node::Kind::Mapping;
            }
            if (!ok) {
                fail("expected a mapping or list of mappings for merging", "while constructing a mapping",
                     entry.keyMark);
            }
            const bool shared = anchored(value);
            if (value.kind == Node::Kind::Mapping) {
                mergeFrom(value, shared, entry.keyMark);
            } else {
                for (Node& item : value.items) mergeFrom(item, shared || anchored(item), entry.keyMark);
            }
        }
        for (const Step& step : plan) {
            if (step.copy) {
                const auto [keyNodes, keyBytes] = measure(*step.key);
                const auto [valueNodes, valueBytes] = measure(*step.value);
                spend(keyNodes + valueNodes, keyBytes + valueBytes, *step.mark);
                out.emplace_back(*step.key, *step.value);
            } else {
                out.emplace_back(std::move(*step.key), std::move(*step.value));
            }
        }
        for (RawEntry& entry : frame.entries) {
            if (entry.merge) m_mergeSources.push_back(std::move(entry.value));
        }
    }

    Parser& m_parser;
    std::vector<Frame> m_stack;
    std::optional<Node> m_root;
    bool m_emptyRoot = false;
    std::unordered_map<std::string, Anchor> m_anchors;
    std::unordered_set<const void*> m_anchoredElements; // elementsOf() every anchored collection
    std::vector<Node> m_mergeSources; // kept for the anchors that see into them
    std::unordered_set<std::string> m_openAnchors;
    std::size_t m_aliasNodes = 0;
    std::size_t m_aliasBytes = 0;
};

} // namespace

std::optional<Node> loadOne(std::string_view text) {
    Parser parser(text);
    Event ev;
    parser.next(ev); // STREAM_START
    parser.next(ev);
    if (ev.event.type != YAML_DOCUMENT_START_EVENT) return std::nullopt;
    std::optional<Node> root = DocumentBuilder(parser).build();
    parser.next(ev);
    if (ev.event.type == YAML_DOCUMENT_START_EVENT) {
        fail("but found another document", "expected a single document in the stream", ev.event.start_mark);
    }
    return root;
}

std::vector<Node> loadAll(std::string_view text) {
    Parser parser(text);
    Event ev;
    parser.next(ev); // STREAM_START
    std::vector<Node> documents;
    while (true) {
        parser.next(ev);
        if (ev.event.type != YAML_DOCUMENT_START_EVENT) return documents;
        std::optional<Node> root = DocumentBuilder(parser).build();
        documents.push_back(root ? std::move(*root) : Node{});
    }
}

} // namespace tolvik::yaml
