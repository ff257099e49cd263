/*
 * Turns YAML text into one JSON value by walking libyaml's parse events with a stack of open
 * sequences and mappings. Each finished value, scalar or container, goes through one local
 * function that puts it into the container on top of the stack, or makes it the result when
 * nothing is open. Plain untagged scalars are typed by their spelling on the way, while quoted
 * ones stay strings. Parse errors and too deep nesting throw an ApiError after the parser is
 * freed.
 */
#include "sim/Yaml.h"

#include <yaml.h>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <set>

namespace tolvik::sim {

namespace {

// Tries the word lists, then integers, then floats. A spelling that fails one step goes on to the
// next, so 0xZZ and 1.30.2 both end as strings.
Json resolvePlain(const std::string& s) {
    static const std::set<std::string> nulls = {"", "~", "null", "Null", "NULL"};
    static const std::set<std::string> trues = {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"};
    static const std::set<std::string> falses = {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"};
    if (nulls.count(s)) return nullptr;
    if (trues.count(s)) return true;
    if (falses.count(s)) return false;
    // Underscores may group digits, so 1_000 is read as 1000. The stripped copy serves the number
    // tests only; the fallback returns s with its underscores.
    std::string digits;
    for (char c : s)
        if (c != '_') digits.push_back(c);
    std::string_view v = digits;
    bool negative = false;
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    // Takes the body only if the whole of it parses in the given base and fits 64 bits. Positive
    // numbers above INT64_MAX are stored unsigned, so 18446744073709551615 keeps its value.
    auto integer = [&](std::string_view body, int base) -> std::optional<Json> {
        if (body.empty()) return std::nullopt;
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), n, base);
        if (ec != std::errc() || p != body.data() + body.size()) return std::nullopt;
        if (negative) return Json(-static_cast<std::int64_t>(n));
        if (n <= static_cast<std::uint64_t>(INT64_MAX)) return Json(static_cast<std::int64_t>(n));
        return Json(n);
    };
    if (v.substr(0, 2) == "0x") {
        if (auto j = integer(v.substr(2), 16)) return *j;
    } else if (v.substr(0, 2) == "0b") {
        if (auto j = integer(v.substr(2), 2)) return *j;
    } else if (v.size() > 1 && v[0] == '0' && v.find_first_not_of("01234567") == std::string_view::npos) {
        // A leading zero means octal: 0755 gives 7*64 + 5*8 + 5 = 493. 09 has a digit that octal
        // lacks, so it goes to the decimal branch and gives 9.
        if (auto j = integer(v.substr(1), 8)) return *j;
    } else if (auto j = integer(v, 10)) {
        return *j;
    }
    if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf") return std::numeric_limits<double>::infinity();
    if (s == "-.inf" || s == "-.Inf" || s == "-.INF") return -std::numeric_limits<double>::infinity();
    // from_chars would also take words such as inf and nan, so the text must consist of number
    // characters, with a digit and a dot or exponent.
    bool floatShape = !v.empty() && v.find_first_not_of("0123456789.eE+-") == std::string_view::npos &&
                      v.find_first_of("0123456789") != std::string_view::npos &&
                      (v.find('.') != std::string_view::npos || v.find_first_of("eE") != std::string_view::npos);
    if (floatShape) {
        double d = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
        if (ec == std::errc() && p == v.data() + v.size()) return negative ? -d : d;
    }
    return s;
}

} // namespace

Json yamlToJson(std::string_view text) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // Events, not the document API: only events tell an explicit !!str from a plain scalar.
    struct Frame {
        Json value;
        std::optional<std::string> key;  // mappings: the key waiting for its value
    };
    std::vector<Frame> stack;
    std::map<std::string, Json> anchors;
    std::optional<Json> result;
    // A mapping takes its parts in turns: one value becomes the waiting key, the next is stored
    // under it. A key that is not a string is kept as its JSON text, so 8080 becomes "8080"; a
    // repeated key replaces the earlier value.
    auto place = [&](Json value) {
        if (stack.empty()) {
            if (!result) result = std::move(value);
            return;
        }
        Frame& top = stack.back();
        if (top.value.is_array()) {
            top.value.push_back(std::move(value));
        } else if (!top.key) {
            top.key = value.is_string() ? value.get<std::string>() : value.dump();
        } else {
            top.value[*top.key] = std::move(value);
            top.key.reset();
        }
    };
    bool done = false;
    while (!done) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            std::string problem = parser.problem ? parser.problem : "invalid YAML";
            std::size_t line = parser.problem_mark.line + 1;
            yaml_parser_delete(&parser);
            throw ApiError::badRequest("error converting YAML to JSON: yaml: line " + std::to_string(line) + ": " + problem);
        }
        if (stack.size() > 200) {
            yaml_event_delete(&event);
            yaml_parser_delete(&parser);
            throw ApiError::badRequest("error converting YAML to JSON: document nested too deeply");
        }
        switch (event.type) {
        case YAML_SCALAR_EVENT: {
            std::string value(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
            std::string tag = event.data.scalar.tag ? reinterpret_cast<const char*>(event.data.scalar.tag) : "";
            Json v;
            // plain_implicit is unset for quoted scalars, so '1' stays a string while a bare 1
            // becomes a number.
            if (tag == YAML_STR_TAG || tag == "!!str" || !event.data.scalar.plain_implicit) v = value;
            else v = resolvePlain(value);
            if (event.data.scalar.anchor) anchors[reinterpret_cast<const char*>(event.data.scalar.anchor)] = v;
            place(std::move(v));
            break;
        }
        case YAML_ALIAS_EVENT: {
            auto it = anchors.find(reinterpret_cast<const char*>(event.data.alias.anchor));
            place(it == anchors.end() ? Json() : it->second);
            break;
        }
        case YAML_SEQUENCE_START_EVENT:
            stack.push_back({Json::array(), std::nullopt});
            break;
        case YAML_MAPPING_START_EVENT:
            stack.push_back({Json::object(), std::nullopt});
            break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
            // The container leaves the stack before it is placed, so that place sees its parent on
            // top.
            Json value = std::move(stack.back().value);
            stack.pop_back();
            place(std::move(value));
            break;
        }
        // Stops after the first document. Empty input reaches the stream end with no value, and
        // the result is then JSON null.
        case YAML_DOCUMENT_END_EVENT:
        case YAML_STREAM_END_EVENT:
            done = true;
            break;
        default:
            break;
        }
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    return result.value_or(Json());
}

} // namespace tolvik::sim
