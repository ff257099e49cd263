/*
 * Parses label selectors (from query text or from a JSON selector object) and field selectors
 * (from query text) into lists of requirements, then tests JSON objects against them. Label text
 * is first cut into tokens, then read left to right by a parser that checks keys and values as it
 * goes, so a bad selector ends in an ApiError and not in a partial result. Requirements are joined
 * by AND, so a selector with none matches every object. Field selectors are also checked against
 * the resource type, which decides the field names that may be queried. The formatting functions
 * at the end turn label maps and JSON selectors back into display text.
 */
#include "sim/Selectors.h"

#include "sim/Resources.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace tolvik::sim {

namespace {

// Characters that may run together in one word. '/' is included so that a prefixed key such as
// example.com/app stays a single token; validName rejects it later in the name part and in values.
// The cast matters because isalnum is undefined for negative char values.
bool isLabelChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '/';
}

// One lexical unit of a label selector. The text keeps the spelling from the input, which
// unexpected() quotes in its error messages.
struct Token {
    enum Kind { Identifier, Equals, DoubleEquals, NotEquals, Bang, In, NotIn, Open, Close, Comma, Greater, Less, End };
    Kind kind;
    std::string text;
};

// Cuts label selector text into tokens and drops whitespace, so "app = web" and "app=web" give the
// same list. The list always ends with an End token, which lets the parser look at the current
// token without checking the size, as long as it never steps past End.
std::vector<Token> lex(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '=') {
            // Looks one character ahead so that "==" becomes one token and not two Equals. The
            // size check covers a '=' that ends the text, as in "app=".
            if (i + 1 < text.size() && text[i + 1] == '=') {
                tokens.push_back({Token::DoubleEquals, "=="});
                i += 2;
            } else {
                tokens.push_back({Token::Equals, "="});
                ++i;
            }
            continue;
        }
        if (c == '!') {
            if (i + 1 < text.size() && text[i + 1] == '=') {
                tokens.push_back({Token::NotEquals, "!="});
                i += 2;
            } else {
                tokens.push_back({Token::Bang, "!"});
                ++i;
            }
            continue;
        }
        if (c == '(') { tokens.push_back({Token::Open, "("}); ++i; continue; }
        if (c == ')') { tokens.push_back({Token::Close, ")"}); ++i; continue; }
        if (c == ',') { tokens.push_back({Token::Comma, ","}); ++i; continue; }
        if (c == '>') { tokens.push_back({Token::Greater, ">"}); ++i; continue; }
        if (c == '<') { tokens.push_back({Token::Less, "<"}); ++i; continue; }
        if (isLabelChar(c)) {
            // Takes the longest run of label characters, then compares the whole word with the
            // keywords. "in" is an operator, while "index" stays an identifier.
            std::size_t start = i;
            while (i < text.size() && isLabelChar(text[i])) ++i;
            std::string word(text.substr(start, i - start));
            if (word == "in") tokens.push_back({Token::In, word});
            else if (word == "notin") tokens.push_back({Token::NotIn, word});
            else tokens.push_back({Token::Identifier, word});
            continue;
        }
        throw ApiError::badRequest("found '" + std::string(1, c) + "', expected: !, identifier, or 'end of string'");
    }
    tokens.push_back({Token::End, ""});
    return tokens;
}

// Rule shared by the name part of keys and by non-empty values: 1 to 63 characters, alphanumeric
// at both ends, with '-', '_' and '.' allowed in between. "a" and "my.app_1" pass; "-a", "a." and
// "a/b" fail. The empty check must come first, since front() and back() need at least one
// character.
bool validName(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    if (!std::isalnum(static_cast<unsigned char>(name.front())) || !std::isalnum(static_cast<unsigned char>(name.back())))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// Splits at the first '/' only. In "a/b/c" the name part is "b/c", which validName rejects because
// of the slash, so a key holds at most one. "/app" fails on the empty prefix and "app/" on the
// empty name.
void checkKey(const std::string& key) {
    auto slash = key.find('/');
    std::string_view name = key;
    if (slash != std::string::npos) {
        std::string_view prefix(key.data(), slash);
        name = std::string_view(key).substr(slash + 1);
        if (prefix.empty() || prefix.size() > 253) {
            throw ApiError::badRequest("unable to parse requirement: <nil>: Invalid value: \"" + key +
                                       "\": prefix part must be non-empty");
        }
    }
    if (!validName(name)) {
        throw ApiError::badRequest(
            "unable to parse requirement: <nil>: Invalid value: \"" + key +
            "\": name part must consist of alphanumeric characters, '-', '_' or '.', and must start and end "
            "with an alphanumeric character (e.g. 'MyName',  or 'my.name',  or '123-abc', regex used for "
            "validation is '([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]')");
    }
}

// An empty value is legal, because "app=" asks for a label that is present but empty.
void checkValue(const std::string& value) {
    if (value.empty()) return;
    if (!validName(value)) {
        throw ApiError::badRequest(
            "unable to parse requirement: <nil>: Invalid value: \"" + value +
            "\": a valid label must be an empty string or consist of alphanumeric characters, '-', '_' or '.', "
            "and must start and end with an alphanumeric character (e.g. 'MyValue',  or 'my_value',  or "
            "'12345', regex used for validation is '(([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9])?')");
    }
}

// Marked noreturn because parse relies on it to leave: the code after such a call assumes that the
// token was acceptable.
[[noreturn]] void unexpected(const Token& t, const char* expected) {
    std::string found = t.kind == Token::End ? "" : t.text;
    throw ApiError::badRequest("found '" + found + "', expected: " + expected);
}

// Accepts a whole signed 64-bit decimal and nothing else. "-5" gives -5; "5.0" and "5x" fail
// because from_chars stops before the end, an empty string fails as having no digits, and
// 9223372036854775808 fails as out of range.
std::optional<std::int64_t> toInt(std::string_view s) {
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

// Reads one requirement per pass of the loop, separated by commas, for example "app=web,tier in
// (a,b),!old". Each ++i happens only after the current token is known not to be End, which keeps
// the index inside the vector.
LabelSelector LabelSelector::parse(std::string_view text) {
    LabelSelector selector;
    auto tokens = lex(text);
    std::size_t i = 0;
    // Blank text lexes to End alone and gives the selector without requirements, which matches
    // everything. This has to be decided before the loop, where End in place of a key is an error.
    if (tokens[0].kind == Token::End) return selector;
    while (true) {
        Requirement r;
        if (tokens[i].kind == Token::Bang) {
            ++i;
            if (tokens[i].kind != Token::Identifier) unexpected(tokens[i], "identifier after '!'");
            r.key = tokens[i++].text;
            checkKey(r.key);
            r.op = Op::DoesNotExist;
        } else {
            if (tokens[i].kind != Token::Identifier) unexpected(tokens[i], "!, identifier, or 'end of string'");
            r.key = tokens[i++].text;
            checkKey(r.key);
            // The reference stays valid while i moves on, because the token vector is not changed
            // after lexing.
            const Token& op = tokens[i];
            switch (op.kind) {
            // A bare key, as in "app" or "app,tier". The Comma or End is left in place for the
            // check after the switch.
            case Token::Comma:
            case Token::End:
                r.op = Op::Exists;
                break;
            case Token::Equals:
            case Token::DoubleEquals:
            case Token::NotEquals: {
                r.op = op.kind == Token::NotEquals ? Op::NotEquals : Op::Equals;
                ++i;
                if (tokens[i].kind == Token::Identifier) {
                    r.values.push_back(tokens[i++].text);
                } else if (tokens[i].kind == Token::Comma || tokens[i].kind == Token::End) {
                    r.values.emplace_back();
                } else {
                    unexpected(tokens[i], "identifier");
                }
                checkValue(r.values.back());
                break;
            }
            case Token::Greater:
            case Token::Less: {
                r.op = op.kind == Token::Greater ? Op::GreaterThan : Op::LessThan;
                ++i;
                // The bound must be an integer here, so "cpu>abc" fails while parsing and not
                // silently at match time. The kind is tested first, and checkValue is not used,
                // which leaves negative bounds such as "-5" allowed.
                if (tokens[i].kind != Token::Identifier || !toInt(tokens[i].text)) unexpected(tokens[i], "integer");
                r.values.push_back(tokens[i++].text);
                break;
            }
            case Token::In:
            case Token::NotIn: {
                r.op = op.kind == Token::In ? Op::In : Op::NotIn;
                ++i;
                if (tokens[i].kind != Token::Open) unexpected(tokens[i], "'('");
                ++i;
                while (true) {
                    if (tokens[i].kind == Token::Identifier) {
                        r.values.push_back(tokens[i++].text);
                        checkValue(r.values.back());
                    } else if (tokens[i].kind == Token::Comma || tokens[i].kind == Token::Close) {
                        r.values.emplace_back();
                    } else {
                        unexpected(tokens[i], "',', ')' or identifier");
                    }
                    if (tokens[i].kind == Token::Comma) {
                        ++i;
                        continue;
                    }
                    if (tokens[i].kind == Token::Close) {
                        ++i;
                        break;
                    }
                    unexpected(tokens[i], "',' or ')'");
                }
                break;
            }
            default:
                unexpected(op, "in, notin, =, ==, !=, gt, lt");
            }
        }
        selector.m_requirements.push_back(std::move(r));
        // Only End or a Comma may follow a requirement. After a Comma the loop expects another
        // key, so the trailing comma in "app=web," is an error.
        if (tokens[i].kind == Token::End) break;
        if (tokens[i].kind != Token::Comma) unexpected(tokens[i], "',' or 'end of string'");
        ++i;
    }
    return selector;
}

// Builds the same requirements from the JSON form with matchLabels and matchExpressions. Each
// matchLabels entry becomes an Equals with exactly one value, and both parts add to one AND list.
// Input that is not an object gives an empty selector, which matches everything. Keys and values
// are taken as they are, without the checks that parse makes.
LabelSelector LabelSelector::fromObject(const Json& selector) {
    LabelSelector out;
    if (!selector.is_object()) return out;
    if (const Json* ml = at(selector, {"matchLabels"}); ml && ml->is_object()) {
        for (auto it = ml->begin(); it != ml->end(); ++it)
            out.m_requirements.push_back({it.key(), Op::Equals, {it->is_string() ? it->get<std::string>() : ""}});
    }
    if (const Json* me = at(selector, {"matchExpressions"}); me && me->is_array()) {
        for (const auto& e : *me) {
            Requirement r;
            r.key = str(e, {"key"});
            std::string op = str(e, {"operator"});
            if (op == "In") r.op = Op::In;
            else if (op == "NotIn") r.op = Op::NotIn;
            else if (op == "Exists") r.op = Op::Exists;
            else if (op == "DoesNotExist") r.op = Op::DoesNotExist;
            else continue;
            if (const Json* vals = at(e, {"values"}); vals && vals->is_array())
                for (const auto& v : *vals)
                    if (v.is_string()) r.values.push_back(v.get<std::string>());
            out.m_requirements.push_back(std::move(r));
        }
    }
    return out;
}

// Returns false at the first requirement that fails. A null or non-object labels argument counts
// as having no labels, so only the negative operators can still hold. The code reads values[0] for
// Equals, NotEquals and the two comparisons, which depends on the builders above storing one value
// for each of them.
bool LabelSelector::matchesLabels(const Json* labels) const {
    for (const auto& r : m_requirements) {
        const Json* v = nullptr;
        if (labels && labels->is_object()) {
            auto it = labels->find(r.key);
            if (it != labels->end()) v = &*it;
        }
        std::string value = v && v->is_string() ? v->get<std::string>() : std::string();
        // Presence is tracked apart from the text, because a missing label and an empty one both
        // give an empty value: "app=" matches only the second.
        bool has = v != nullptr;
        switch (r.op) {
        case Op::Equals:
            if (!has || value != r.values[0]) return false;
            break;
        case Op::NotEquals:
            // A missing label satisfies the negative operators. "tier!=db" matches an object with
            // no tier label, and NotIn below works the same way.
            if (has && value == r.values[0]) return false;
            break;
        case Op::In:
            if (!has || std::find(r.values.begin(), r.values.end(), value) == r.values.end()) return false;
            break;
        case Op::NotIn:
            if (has && std::find(r.values.begin(), r.values.end(), value) != r.values.end()) return false;
            break;
        case Op::Exists:
            if (!has) return false;
            break;
        case Op::DoesNotExist:
            if (has) return false;
            break;
        case Op::GreaterThan:
        case Op::LessThan: {
            // Both sides must parse as integers, so a label such as "high" matches neither > nor
            // <. The comparison is strict: for "gen>5" a label of 6 matches and 5 does not.
            auto mine = toInt(value);
            auto bound = toInt(r.values[0]);
            if (!has || !mine || !bound) return false;
            if (r.op == Op::GreaterThan ? !(*mine > *bound) : !(*mine < *bound)) return false;
            break;
        }
        }
    }
    return true;
}

bool LabelSelector::matches(const Json& object) const {
    if (m_requirements.empty()) return true;
    return matchesLabels(at(object, {"metadata", "labels"}));
}

namespace {
const std::set<std::string>& podFields() {
    static const std::set<std::string> f = {"spec.nodeName",      "spec.restartPolicy", "spec.schedulerName",
                                            "spec.serviceAccountName", "spec.hostNetwork", "status.phase",
                                            "status.podIP",       "status.podIPs",      "status.nominatedNodeName"};
    return f;
}
const std::set<std::string>& eventFields() {
    static const std::set<std::string> f = {
        "involvedObject.kind", "involvedObject.namespace", "involvedObject.name", "involvedObject.uid",
        "involvedObject.apiVersion", "involvedObject.resourceVersion", "involvedObject.fieldPath", "reason",
        "reportingComponent", "source", "type"};
    return f;
}

// Whitelist of field names per resource type. Name and namespace work for every type, and custom
// types get nothing more, whatever their kind is called. A field that is added here must also be
// readable by fieldValue, or it will compare as empty.
bool supported(const ResourceType& type, const std::string& field) {
    if (field == "metadata.name" || field == "metadata.namespace") return true;
    if (type.custom) return false;
    const std::string& k = type.kind;
    if (k == "Pod") return podFields().count(field) > 0;
    if (k == "Event") return eventFields().count(field) > 0;
    if (k == "Node") return field == "spec.unschedulable";
    if (k == "Secret") return field == "type";
    if (k == "Namespace") return field == "status.phase";
    if (k == "ReplicaSet") return field == "status.replicas";
    if (k == "Job") return field == "status.successful";
    if (k == "Service") return field == "spec.clusterIP" || field == "spec.type";
    return false;
}

// Splits at unescaped `sep`, keeping escapes for the caller.
std::vector<std::string> splitEscaped(std::string_view text, char sep) {
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Copies a backslash and the character after it as a pair, so an escaped separator is not
        // seen as one. With ',' as separator, "a\,b,c" gives "a\,b" and "c". A lone backslash at
        // the end is kept as an ordinary character.
        if (text[i] == '\\' && i + 1 < text.size()) {
            current.push_back(text[i]);
            current.push_back(text[++i]);
            continue;
        }
        if (text[i] == sep) {
            parts.push_back(current);
            current.clear();
            continue;
        }
        current.push_back(text[i]);
    }
    parts.push_back(current);
    return parts;
}

// Drops each escaping backslash and keeps the character after it, in one pass, so a doubled
// backslash becomes a single one. It runs after the splitting; done earlier, an escaped comma
// would look like a separator.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out.push_back(text[i]);
    }
    return out;
}

std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}
} // namespace

// Parses comma-separated terms such as "status.phase=Running,spec.nodeName!=node-1". Blank text
// gives a selector that matches everything. A term without an operator, or with a field that the
// type does not support, throws a bad request.
FieldSelector FieldSelector::parse(const ResourceType& type, std::string_view text) {
    FieldSelector selector;
    if (trimmed(text).empty()) return selector;
    for (const auto& part : splitEscaped(text, ',')) {
        std::string p = part;
        Requirement r;
        std::size_t pos;
        std::size_t opLen;
        // The longer operators are tried before '='. Otherwise "a==b" would split at the first '='
        // and give the value "=b", and "a!=b" would give the field "a!".
        if ((pos = p.find("!=")) != std::string::npos) {
            r.equals = false;
            opLen = 2;
        } else if ((pos = p.find("==")) != std::string::npos) {
            r.equals = true;
            opLen = 2;
        } else if ((pos = p.find('=')) != std::string::npos) {
            r.equals = true;
            opLen = 1;
        } else {
            throw ApiError::badRequest("invalid selector: '" + std::string(text) + "'; can't understand '" + p + "'");
        }
        // Spaces around the field name are dropped, but those in the value are kept and take part
        // in the comparison.
        r.field = trimmed(unescape(p.substr(0, pos)));
        r.value = unescape(p.substr(pos + opLen));
        if (!supported(type, r.field)) {
            throw ApiError::badRequest("field label not supported: " + r.field);
        }
        selector.m_requirements.push_back(std::move(r));
    }
    return selector;
}

// Gives the field as text, since selector values are text too: true becomes "true" and 3 becomes
// "3". Two names are redirected, as "source" reads source.component and "status.podIPs" reads the
// single status.podIP.
std::string FieldSelector::fieldValue(const Json& object, const std::string& field) {
    if (field == "source") return str(object, {"source", "component"});
    if (field == "status.podIPs") return str(object, {"status", "podIP"});
    const Json* v = atDotted(object, field);
    if (!v) {
        // These booleans count as false when absent, so "spec.unschedulable=false" also finds
        // nodes that do not carry the field. Other absent fields read as empty, so
        // "spec.nodeName=" finds pods with no node set.
        if (field == "spec.hostNetwork" || field == "spec.unschedulable") return "false";
        return {};
    }
    if (v->is_string()) return v->get<std::string>();
    if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
    if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
    if (v->is_null()) return {};
    return v->dump();
}

bool FieldSelector::matches(const Json& object) const {
    for (const auto& r : m_requirements) {
        bool same = fieldValue(object, r.field) == r.value;
        // One test serves both operators: the term fails when the outcome differs from what was
        // asked. For "status.phase!=Running" on a running pod, same is true and equals is false,
        // so the object is rejected.
        if (same != r.equals) return false;
    }
    return true;
}

std::string formatLabels(const Json* labels) {
    if (!labels || !labels->is_object()) return {};
    std::string out;
    for (auto it = labels->begin(); it != labels->end(); ++it) {
        if (!out.empty()) out += ',';
        out += it.key() + "=" + (it->is_string() ? it->get<std::string>() : std::string());
    }
    return out;
}

// Renders the JSON selector for display, matchLabels first and then the expressions, for example
// "app=web,env in (dev,prod),!old". It reads the JSON directly and does not go through
// LabelSelector.
std::string formatSelector(const Json& selector) {
    if (!selector.is_object()) return "<none>";
    std::vector<std::string> parts;
    if (const Json* ml = at(selector, {"matchLabels"}); ml && ml->is_object()) {
        for (auto it = ml->begin(); it != ml->end(); ++it)
            parts.push_back(it.key() + "=" + (it->is_string() ? it->get<std::string>() : std::string()));
    }
    if (const Json* me = at(selector, {"matchExpressions"}); me && me->is_array()) {
        for (const auto& e : *me) {
            std::string key = str(e, {"key"});
            std::string op = str(e, {"operator"});
            std::vector<std::string> values;
            if (const Json* vals = at(e, {"values"}); vals && vals->is_array())
                for (const auto& v : *vals)
                    if (v.is_string()) values.push_back(v.get<std::string>());
            // Sorted so that the text does not depend on the order in the object: ["prod","dev"]
            // and ["dev","prod"] both show as (dev,prod).
            std::sort(values.begin(), values.end());
            std::string joined;
            for (const auto& v : values) joined += (joined.empty() ? "" : ",") + v;
            if (op == "In") parts.push_back(key + " in (" + joined + ")");
            else if (op == "NotIn") parts.push_back(key + " notin (" + joined + ")");
            else if (op == "Exists") parts.push_back(key);
            else if (op == "DoesNotExist") parts.push_back("!" + key);
        }
    }
    // Covers an empty selector object, and one whose expressions all have operators not listed
    // above.
    if (parts.empty()) return "<none>";
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
    return out;
}

} // namespace tolvik::sim
