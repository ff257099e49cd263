// Node builders, look-up and value equality; YamlError's description.
#include "kube/core/yaml/Yaml.h"

namespace tolvik::yaml {

// Looks up, builds and compares tree nodes, and words the text of a YamlError. Look-up scans the
// entries in order and returns a pointer into the node itself, valid while its entries stay
// unchanged; an Int key 1 is passed over when "1" is asked for. Each builder sets the kind
// together with the one field that kind uses, and comparison relies on that pairing.
const Node* Node::find(std::string_view key) const {
    if (kind != Kind::Mapping) return nullptr;
    for (const auto& [k, v] : entries) {
        if (k.kind == Kind::String && k.text == key) return &v;
    }
    return nullptr;
}

Node Node::ofBool(bool value) {
    Node n;
    n.kind = Kind::Bool;
    n.boolean = value;
    return n;
}

Node Node::ofInt(std::int64_t value) {
    Node n;
    n.kind = Kind::Int;
    n.integer = value;
    return n;
}

Node Node::ofFloat(double value) {
    Node n;
    n.kind = Kind::Float;
    n.real = value;
    return n;
}

Node Node::ofString(std::string value) {
    Node n;
    n.kind = Kind::String;
    n.text = std::move(value);
    return n;
}

Node Node::sequence(std::vector<Node> items) {
    Node n;
    n.kind = Kind::Sequence;
    n.items = std::move(items);
    return n;
}

Node Node::mapping(std::vector<std::pair<Node, Node>> entries) {
    Node n;
    n.kind = Kind::Mapping;
    n.entries = std::move(entries);
    return n;
}

// Int 1 and Float 1.0 differ, as the kinds are compared first. Collections compare in order, so
// mappings with the same entries in another order are unequal.
bool operator==(const Node& a, const Node& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Node::Kind::Null: return true;
    case Node::Kind::Bool: return a.boolean == b.boolean;
    case Node::Kind::Int: return a.integer == b.integer;
    // NaN equals nothing, so a tree holding .nan differs even from its own copy.
    case Node::Kind::Float: return a.real == b.real;
    case Node::Kind::String:
    case Node::Kind::Timestamp:
    case Node::Kind::Binary: return a.text == b.text;
    case Node::Kind::Sequence: return a.items == b.items;
    case Node::Kind::Mapping: return a.entries == b.entries;
    }
    return false;
}

namespace {
std::string describeError(const std::string& problem, const std::string& context, int line, int column) {
    std::string text = context.empty() ? problem : context + ", " + problem;
    // A line of 0 means the position is unknown, and then the suffix is left out.
    if (line > 0) {
        text += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
    }
    return text;
}
} // namespace

// The base class is initialised first, so describeError still sees both strings whole before they
// are moved into the members.
YamlError::YamlError(std::string problem, std::string context, int line, int column)
    : TolvikError(describeError(problem, context, line, column)),
      m_problem(std::move(problem)),
      m_context(std::move(context)),
      m_line(line),
      m_column(column) {}

} // namespace tolvik::yaml
