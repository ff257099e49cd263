/*
 * Turns an AnyCodable tree into JSON text, compact or pretty, by recursive descent. writeJson
 * makes a Writer for one call, starts it at depth 0 and takes the finished text. Containers
 * recurse with a depth one higher, while keys and scalars are appended to the one output buffer.
 * Nesting past the limit or a number that is not finite throws JsonError, and the partial text is
 * then dropped with the Writer.
 */
#include "kube/core/NestingLimit.h"
#include "kube/core/model/Json.h"

#include <charconv>
#include <cmath>
#include <string>

namespace tolvik {

namespace {

class Writer {
public:
    Writer(JsonWriteOptions options) : m_options(options) {}

    // `depth` is the number of containers around v (and its indentation).
    void value(const AnyCodable& v, int depth) {
        const bool container = v.kind() == JsonKind::Array || v.kind() == JsonKind::Object;
        // Checked before the container is opened, which bounds the recursion. The outermost
        // container has depth 0, so exactly kMaxNestingDepth nested containers still pass, and a
        // scalar inside the innermost one is not counted.
        if (container && static_cast<std::size_t>(depth) >= kMaxNestingDepth) {
            throw JsonError("The value cannot be written as JSON: it nests deeper than " + std::to_string(kMaxNestingDepth) + " levels.");
        }
        switch (v.kind()) {
        case JsonKind::String: string(v.asString()); return;
        case JsonKind::Int: integer(v.asInt()); return;
        case JsonKind::Double: real(v.asDouble()); return;
        case JsonKind::Bool: m_out += v.asBool() ? "true" : "false"; return;
        case JsonKind::Null: m_out += "null"; return;
        case JsonKind::Array: {
            const ArrayView items = v.asArray();
            // Returns before any newline is written, so an empty array stays [] in pretty text
            // too.
            if (items.empty()) {
                m_out += "[]";
                return;
            }
            m_out += '[';
            bool first = true;
            for (const AnyCodable& item : items) {
                if (!first) m_out += ',';
                first = false;
                newline(depth + 1);
                value(item, depth + 1);
            }
            // Back at the container's own depth, so the closing bracket lines up with the line
            // that opened it, two spaces left of the items.
            newline(depth);
            m_out += ']';
            return;
        }
        case JsonKind::Object: {
            const ObjectView members = v.asObject();
            if (members.empty()) {
                m_out += "{}";
                return;
            }
            m_out += '{';
            bool first = true;
            for (const ObjectMember member : members) {  // already in ascending key order
                if (!first) m_out += ',';
                first = false;
                newline(depth + 1);
                string(member.key);
                m_out += m_options.pretty ? " : " : ":";
                value(member.value, depth + 1);
            }
            newline(depth);
            m_out += '}';
            return;
        }
        }
    }

    std::string take() { return std::move(m_out); }

private:
    void newline(int depth) {
        if (!m_options.pretty) return;
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void integer(std::int64_t n) {
        // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no
        // terminator, so result.ptr marks the end.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
        m_out.append(buffer, result.ptr);
    }

    void real(double d) {
        if (!std::isfinite(d)) throw JsonError("The value cannot be written as JSON: a number is not finite.");
        char buffer[32];
        // Without a precision, to_chars gives the shortest text that reads back as the same
        // double: 0.1 stays 0.1, and 1.0 becomes 1 with no decimal point.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        m_out.append(buffer, result.ptr);
    }

    void string(std::string_view text) {
        static constexpr char hex[] = "0123456789abcdef";
        m_out += '"';
        // Start of the run not yet copied. Unescaped bytes are appended in whole runs: for a"b the
        // quote at index 1 flushes a, adds the escape and sets plain to 2, and the final append
        // writes b.
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const char* escape = nullptr;
            char unicode[7];
            switch (c) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            case '/': if (m_options.escapeSlashes) escape = "\\/"; break;
            case '\b': escape = "\\b"; break;
            case '\f': escape = "\\f"; break;
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            case '\t': escape = "\\t"; break;
            default:
                if (c < 0x20) {
                    unicode[0] = '\\'; unicode[1] = 'u'; unicode[2] = '0'; unicode[3] = '0';
                    unicode[4] = hex[c >> 4]; unicode[5] = hex[c & 15]; unicode[6] = 0;
                    escape = unicode;
                }
            }
            if (!escape) continue;
            m_out.append(text.data() + plain, i - plain);
            m_out += escape;
            plain = i + 1;
        }
        m_out.append(text.data() + plain, text.size() - plain);
        m_out += '"';
    }

    JsonWriteOptions m_options;
    std::string m_out;
};

} // namespace

std::string writeJson(const AnyCodable& value, JsonWriteOptions options) {
    Writer writer(options);
    writer.value(value, 0);
    return writer.take();
}

} // namespace tolvik
