// AnyCodable to and from the YAML layer's value tree.
#include "kube/core/model/AnyCodable.h"

#include "kube/core/model/ValueBuilder.h"
#include "kube/core/model/YamlValues.h"
#include "kube/core/yaml/Yaml.h"

namespace tolvik {

namespace detail {

// An empty mapping passes and so becomes an empty object. One key of another kind, such as the
// integer in `{a: 1, 2: b}`, fails the whole mapping.
bool hasOnlyStringKeys(const yaml::Node& mapping) {
    for (const auto& [key, value] : mapping.entries) {
        if (key.kind != yaml::Node::Kind::String) return false;
    }
    return true;
}

namespace {

// Walks the tree depth first, feeding a single builder. Each call emits exactly one complete
// value, null included, which keeps every key paired with a value and every begin with its end.
void buildFromYaml(const yaml::Node& node, ValueBuilder& b, YamlDates dates) {
    using Kind = yaml::Node::Kind;
    switch (node.kind) {
    case Kind::Null: b.null(); return;
    case Kind::Bool: b.boolean(node.boolean); return;
    case Kind::Int: b.integer(node.integer); return;
    case Kind::Float: b.real(node.real); return;
    case Kind::String: b.string(node.text); return;
    case Kind::Timestamp:
    case Kind::Binary:
        // The mode governs binary data as well as timestamps.
        if (dates == YamlDates::keepText) b.string(node.text);
        else b.null();
        return;
    case Kind::Sequence:
        b.beginArray();
        for (const yaml::Node& item : node.items) buildFromYaml(item, b, dates);
        b.endArray();
        return;
    case Kind::Mapping:
        // Checked before beginObject, because members already handed to the builder would
        // otherwise precede the null. Only this mapping is lost; its siblings and parent are still
        // built.
        if (!hasOnlyStringKeys(node)) {
            b.null();
            return;
        }
        b.beginObject();
        for (const auto& [key, value] : node.entries) {
            b.key(key.text);
            buildFromYaml(value, b, dates);
        }
        b.endObject();
        return;
    }
}

} // namespace

AnyCodable fromYaml(const yaml::Node& node, YamlDates dates) {
    ValueBuilder builder;
    buildFromYaml(node, builder, dates);
    return builder.finish();
}

} // namespace detail

AnyCodable AnyCodable::fromYaml(const yaml::Node& node) {
    return detail::fromYaml(node, detail::YamlDates::null);
}

// Recurses through arrays and objects, copying text into new strings. A double stays a float node
// even when integral, so 3.0 does not turn into the integer 3.
yaml::Node AnyCodable::foundationValue() const {
    switch (kind()) {
    case Kind::String: return yaml::Node::ofString(std::string(asString()));
    case Kind::Int: return yaml::Node::ofInt(asInt());
    case Kind::Double: return yaml::Node::ofFloat(asDouble());
    case Kind::Bool: return yaml::Node::ofBool(asBool());
    case Kind::Null: return yaml::Node::null();
    case Kind::Array: {
        std::vector<yaml::Node> items;
        items.reserve(asArray().size());
        for (const AnyCodable& item : asArray()) items.push_back(item.foundationValue());
        return yaml::Node::sequence(std::move(items));
    }
    case Kind::Object: {
        std::vector<std::pair<yaml::Node, yaml::Node>> entries;
        entries.reserve(asObject().size());
        // The view yields keys in ascending byte order, so members built as `b`, `a` come out as
        // `a`, `b`.
        for (const ObjectMember member : asObject()) entries.emplace_back(yaml::Node::ofString(std::string(member.key)), member.value.foundationValue());
        return yaml::Node::mapping(std::move(entries));
    }
    }
    // Reached only if the tag's three kind bits hold 7, which no Kind uses.
    return yaml::Node::null();
}

} // namespace tolvik
