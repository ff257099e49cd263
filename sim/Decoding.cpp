#include "sim/Decoding.h"

#include "sim/Resources.h"

#include <cmath>
#include <cstdio>

namespace tolvik::sim {

namespace {

bool isBase64Letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// Go's name for a JSON value's type in its "cannot unmarshal" errors.
std::string goJsonType(const Json& value) {
    if (value.is_string()) return "string";
    if (value.is_number()) return "number";
    if (value.is_boolean()) return "bool";
    if (value.is_array()) return "array";
    return "object";
}

std::string typeError(const Json& value, const std::string& field, const std::string& goType) {
    return "json: cannot unmarshal " + goJsonType(value) + " into Go struct field " + field + " of type " + goType;
}

bool isSecret(const ResourceType& type) { return !type.custom && type.group.empty() && type.kind == "Secret"; }

// A Base64 error of one `data` value: the text of the error, and whether it is one (rather
// than a type error).
struct DataError {
    std::string text;
    bool base64 = false;
};

std::optional<DataError> secretDataError(const Json& object) {
    const auto data = object.find("data");
    if (data == object.end() || data->is_null()) return std::nullopt;
    if (!data->is_object()) return DataError{typeError(*data, "Secret.data", "map[string][]uint8")};
    // Each value in the order of its key, as the body's members are read.
    for (auto it = data->begin(); it != data->end(); ++it) {
        const Json& value = *it;
        if (value.is_null() || value.is_array()) continue;  // absent bytes; an array of byte values
        if (!value.is_string()) return DataError{typeError(value, "Secret.data", "[]uint8")};
        if (const auto at = base64ErrorOffset(value.get_ref<const std::string&>())) {
            return DataError{"illegal base64 data at input byte " + std::to_string(*at), true};
        }
    }
    return std::nullopt;
}

// Go's %q of a text: quoted, with its quotes, backslashes and control characters escaped.
std::string goQuote(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

// A JSON value as Go's %+v prints it once decoded into interface{} values: maps as
// map[key:value ...] in key order, lists as [a b], texts bare, null as <nil>.
std::string goPrint(const Json& value) {
    if (value.is_object()) {
        std::string out = "map[";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ' ';
            first = false;
            out += it.key() + ":" + goPrint(*it);
        }
        return out + "]";
    }
    if (value.is_array()) {
        std::string out = "[";
        for (std::size_t i = 0; i < value.size(); ++i) out += (i ? " " : "") + goPrint(value[i]);
        return out + "]";
    }
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "<nil>";
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    // Numbers: whole ones in digits, others as their shortest text.
    if (value.is_number_integer()) return value.dump();
    const double d = value.get<double>();
    if (std::fabs(d) < 1e21 && d == std::floor(d)) return std::to_string(static_cast<long long>(d));
    return value.dump();
}

} // namespace

std::optional<std::size_t> base64ErrorOffset(std::string_view src) {
    // Go's decoder, one quantum of four letters at a time; line breaks are skipped anywhere.
    std::size_t si = 0;
    while (si < src.size()) {
        for (int j = 0; j < 4; ++j) {
            if (si == src.size()) {
                if (j == 0) return std::nullopt;
                return si - std::size_t(j);  // a quantum cut short: padding is required
            }
            const char in = src[si++];
            if (isBase64Letter(static_cast<unsigned char>(in))) continue;
            if (isLineBreak(in)) {
                --j;
                continue;
            }
            if (in != '=') return si - 1;
            // Padding ends the text.
            if (j < 2) return si - 1;
            if (j == 2) {
                // "==" is expected: the first "=" is read.
                while (si < src.size() && isLineBreak(src[si])) ++si;
                if (si == src.size()) return src.size();
                if (src[si] != '=') return si - 1;
                ++si;
            }
            while (si < src.size() && isLineBreak(src[si])) ++si;
            if (si < src.size()) return si;  // letters after the padding
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> decodeError(const ResourceType& type, const Json& object) {
    if (!isSecret(type) || !object.is_object()) return std::nullopt;
    if (auto error = secretDataError(object)) return error->text;
    return std::nullopt;
}

void checkBodyDecodes(const ResourceType& type, const Json& body) {
    if (const auto error = decodeError(type, body)) {
        throw ApiError::badRequest(type.kind + " in version \"" + type.version + "\" cannot be handled as a " +
                                   type.kind + ": " + *error);
    }
}

void checkPatchedDecodes(const ResourceType& type, const Json& patched, const Json* strategicPatch) {
    if (!isSecret(type) || !patched.is_object()) return;
    const auto error = secretDataError(patched);
    if (!error) return;
    // A strategic merge names the patch and converts the merged map to the object, which
    // reads bytes through JSON; the other patches name the patched object's JSON.
    const std::string value = goQuote(strategicPatch ? goPrint(*strategicPatch) : patched.dump());
    const std::string detail = (strategicPatch && error->base64 ? "error decoding from json: " : "") + error->text;
    const std::string message = "Invalid value: " + value + ": " + detail;
    Json causes = Json::array({{{"reason", "FieldValueInvalid"}, {"message", message}, {"field", "patch"}}});
    throw ApiError(422, "Invalid", " \"\" is invalid: patch: " + message, Json{{"causes", causes}});
}

} // namespace tolvik::sim
