// Reading JSON with simdjson's On-Demand API straight into value trees.
// On-Demand is used (not the DOM parser) because it lets every number be read from its
// source text instead of through the parser's own number reading (which fails on integers
// too long for 64 bits and, in simdjson 3.0.1, reads some long decimals wrong).
#include "kube/core/FloatText.h"
#include "kube/core/NestingLimit.h"
#include "kube/core/model/Json.h"
#include "kube/core/model/JsonScanner.h"
#include "kube/core/model/ObjectDecoding.h"
#include "kube/core/model/ValueBuilder.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvik {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// Above this size a document gets a parser and buffer of its own, released afterwards,
// instead of growing the thread's reusable ones for good.
constexpr std::size_t kReusableLimit = std::size_t{4} << 20;

struct Reader {
    od::parser parser;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    detail::ValueBuilder builder;

    // The text (inside "[" and "]" when wrapped) followed by the parser's padding.
    simdjson::padded_string_view pad(std::string_view text, bool wrap = false) {
        const std::size_t size = text.size() + (wrap ? 2 : 0);
        const std::size_t need = size + simdjson::SIMDJSON_PADDING;
        if (need > capacity) {
            buffer = std::make_unique_for_overwrite<char[]>(need);
            capacity = need;
        }
        char* out = buffer.get();
        if (wrap) *out++ = '[';
        if (!text.empty()) std::memcpy(out, text.data(), text.size());
        if (wrap) out[text.size()] = ']';
        std::memset(buffer.get() + size, 0, simdjson::SIMDJSON_PADDING);
        return simdjson::padded_string_view(buffer.get(), size, capacity);
    }
};

// The thread's reusable reader (its buffers grow to the largest piece it has read).
Reader& threadReader() {
    thread_local Reader reader;
    return reader;
}

// Runs `body` with a reader suited to the text's size. Bodies never nest.
template <class Body>
auto withReader(std::string_view text, Body&& body) {
    if (text.size() > kReusableLimit) {
        auto own = std::make_unique<Reader>();
        return body(*own);
    }
    Reader& reader = threadReader();
    reader.builder.reset();
    return body(reader);
}

// A number's value and kind. The value is the nearest double to the text (a value below
// the smallest double reads as zero), and an integral value in the signed 64-bit range is
// an integer whatever its spelling: 1.0, 1e3 and 1e-400 (zero) are integers, and so is
// 9337201847201841.8, whose nearest double is integral. Only a plain integer (no fraction,
// no exponent) is read exactly instead, so that every 64-bit integer written out in full
// comes back unchanged where no double holds it (beyond 2^53), and one outside the 64-bit
// range stays a double. Gives NUMBER_ERROR for text that is no JSON number and for a value
// beyond the double range.
error_code readNumber(std::string_view s, detail::ValueBuilder& b) {
    const auto digit = [&](std::size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
    std::size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) ++i;
    const std::size_t intStart = i;
    while (digit(i)) ++i;
    const std::size_t intEnd = i;
    if (intEnd == intStart || (s[intStart] == '0' && intEnd - intStart > 1)) return simdjson::NUMBER_ERROR;
    bool plainInteger = true;
    if (i < s.size() && s[i] == '.') {
        plainInteger = false;
        const std::size_t fracStart = ++i;
        while (digit(i)) ++i;
        if (i == fracStart) return simdjson::NUMBER_ERROR;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        plainInteger = false;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digit(i)) return simdjson::NUMBER_ERROR;
        while (digit(i)) ++i;
    }
    if (i != s.size()) return simdjson::NUMBER_ERROR;

    if (plainInteger) {
        if (intEnd - intStart <= 18) {
            // The common case: cannot overflow.
            std::int64_t value = 0;
            for (std::size_t k = intStart; k < intEnd; ++k) value = value * 10 + (s[k] - '0');
            b.integer(negative ? -value : value);
            return simdjson::SUCCESS;
        }
        std::uint64_t magnitude = 0;
        const auto [end, ec] = std::from_chars(s.data() + intStart, s.data() + intEnd, magnitude);
        constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;  // of a negative integer
        if (ec == std::errc() && end == s.data() + intEnd && (magnitude < kMaxMagnitude || (negative && magnitude == kMaxMagnitude))) {
            b.integer(negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude));
            return simdjson::SUCCESS;
        }
    }
    double value = 0;
    const auto [end, ec] = floatFromChars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || std::isinf(value)) return simdjson::NUMBER_ERROR;
    // [-2^63, 2^63): both bounds are doubles exactly.
    constexpr double kLimit = 9223372036854775808.0;
    if (!plainInteger && value >= -kLimit && value < kLimit && std::trunc(value) == value) {
        b.integer(static_cast<std::int64_t>(value));  // -0.0 included
        return simdjson::SUCCESS;
    }
    b.real(value);
    return simdjson::SUCCESS;
}

// The first '"' or '\\' at or after p, inside a string the first stage has checked (so
// one of them follows). Reads 16 bytes at a time: the reader's text is followed by the
// parser's padding, so a read that starts before the closing quote stays in the buffer.
const char* quoteOrBackslash(const char* p) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (;; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#else
    while (*p != '"' && *p != '\\') ++p;
    return p;
#endif
}

// Levels count containers from the document's outermost one (level 1); `level` is the
// level of the container being built, and its members are one deeper. A container beyond
// kMaxNestingDepth is refused before the parser enters it, so neither this recursion nor
// the parser's own depth bookkeeping (which asserts in unoptimised builds) can run away.
static_assert(kMaxNestingDepth + 1 < simdjson::DEFAULT_MAX_DEPTH, "the parser must reach every level the reader accepts");

error_code buildValue(od::value value, detail::ValueBuilder& b, std::size_t level);

error_code buildObject(od::object object, detail::ValueBuilder& b, std::size_t level) {
    b.beginObject();
    for (auto member : object) {
        od::field field;
        if (auto e = std::move(member).get(field)) return e;
        // A key without escapes is read in place: the text before its closing quote. The
        // first stage has already checked the quotes and the UTF-8 of the whole input.
        const char* start = reinterpret_cast<const char*>(field.key().raw());
        const char* end = quoteOrBackslash(start);
        std::string_view key(start, static_cast<std::size_t>(end - start));
        if (*end == '\\') {
            if (auto e = field.unescaped_key().get(key)) return e;
        }
        b.key(key);
        if (auto e = buildValue(field.value(), b, level + 1)) return e;
    }
    b.endObject();
    return simdjson::SUCCESS;
}

error_code buildArray(od::array array, detail::ValueBuilder& b, std::size_t level) {
    b.beginArray();
    for (auto item : array) {
        od::value child;
        if (auto e = item.get(child)) return e;
        if (auto e = buildValue(child, b, level + 1)) return e;
    }
    b.endArray();
    return simdjson::SUCCESS;
}

// The number is read from its text (the parser's own number reading loses long numbers);
// the value is left unconsumed, and the enclosing iteration steps over it.
error_code buildNumber(od::value value, detail::ValueBuilder& b) {
    std::string_view token = value.raw_json_token();
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r')) {
        token.remove_suffix(1);
    }
    return readNumber(token, b);
}

error_code buildValue(od::value value, detail::ValueBuilder& b, std::size_t level) {
    od::json_type type;
    if (auto e = value.type().get(type)) return e;
    switch (type) {
    case od::json_type::object: {
        if (level > kMaxNestingDepth) return simdjson::DEPTH_ERROR;
        od::object object;
        if (auto e = value.get_object().get(object)) return e;
        return buildObject(object, b, level);
    }
    case od::json_type::array: {
        if (level > kMaxNestingDepth) return simdjson::DEPTH_ERROR;
        od::array array;
        if (auto e = value.get_array().get(array)) return e;
        return buildArray(array, b, level);
    }
    case od::json_type::string: {
        // Without escapes the text is read in place, as for keys.
        const char* start = value.raw_json_token().data() + 1;
        const char* end = quoteOrBackslash(start);
        std::string_view text;
        if (*end == '"') {
            od::raw_json_string raw;
            if (auto e = value.get_raw_json_string().get(raw)) return e;
            text = std::string_view(start, static_cast<std::size_t>(end - start));
        } else if (auto e = value.get_string().get(text)) {
            return e;
        }
        b.string(text);
        return simdjson::SUCCESS;
    }
    case od::json_type::number: return buildNumber(value, b);
    case od::json_type::boolean: {
        bool flag;
        if (auto e = value.get_bool().get(flag)) return e;
        b.boolean(flag);
        return simdjson::SUCCESS;
    }
    case od::json_type::null: {
        bool isNull = false;
        if (auto e = value.is_null().get(isNull)) return e;
        if (!isNull) return simdjson::INCORRECT_TYPE;
        b.null();
        return simdjson::SUCCESS;
    }
    }
    return simdjson::INCORRECT_TYPE;
}

[[noreturn]] void fail(error_code e) {
    throw JsonError(std::string("The data is not valid JSON: ") + simdjson::error_message(e));
}

// Opens the document and checks that its top level is an object or an array.
error_code open(Reader& reader, std::string_view text, od::document& doc, od::json_type& type) {
    if (auto e = reader.parser.iterate(reader.pad(text)).get(doc)) return e;
    if (auto e = doc.type().get(type)) return e;
    if (type != od::json_type::object && type != od::json_type::array) return simdjson::TAPE_ERROR;
    return simdjson::SUCCESS;
}

// Ends a failed build: the builder drops what it began, and the error is thrown.
void failIf(error_code e, detail::ValueBuilder& builder) {
    if (!e) return;
    builder.reset();
    fail(e);
}

error_code checkEnd(od::document& doc) {
    const char* location = nullptr;
    return doc.current_location().get(location) == simdjson::OUT_OF_BOUNDS ? simdjson::SUCCESS : simdjson::TRAILING_CONTENT;
}

// Reads a value at `level` fully, checking it, and drops it.
error_code skipChecked(od::value value, std::size_t level) {
    detail::ValueBuilder scratch;
    return buildValue(value, scratch, level);
}

} // namespace

AnyCodable parseJson(std::string_view text) {
    return withReader(text, [&](Reader& reader) {
        od::document doc;
        od::json_type type;
        if (auto e = open(reader, text, doc, type)) fail(e);
        od::value root;
        if (auto e = doc.get_value().get(root)) fail(e);
        failIf(buildValue(root, reader.builder, 1), reader.builder);
        failIf(checkEnd(doc), reader.builder);
        return reader.builder.finish();
    });
}

// ---- Lists ---------------------------------------------------------------------------------
// A list answer is walked with the scanner and each piece parsed on its own: no copy of
// the whole body and no token index of it is made, so a 75 MB answer needs scratch memory
// of the size of its largest item.

namespace {

[[noreturn]] void failSyntax() {
    throw JsonError("The data is not valid JSON: unexpected character.");
}

// Parses one JSON value held in `piece`, a member of a container at `parentLevel`, into
// the reader's builder (or only checks it). (Within `reader`, which the caller picked for
// the piece's size.) The piece is parsed inside "[" and "]", which stand for its parent.
void parsePieceWith(Reader& reader, std::string_view piece, bool build, std::size_t parentLevel) {
    od::document doc;
    od::array wrapper;
    if (auto e = reader.parser.iterate(reader.pad(piece, true)).get(doc)) fail(e);
    if (auto e = doc.get_array().get(wrapper)) fail(e);
    detail::ValueBuilder scratch;
    detail::ValueBuilder& target = build ? reader.builder : scratch;
    failIf(buildArray(wrapper, target, parentLevel), target);
    failIf(checkEnd(doc), target);
}

void checkPiece(std::string_view piece, std::size_t parentLevel) {
    withReader(piece, [&](Reader& reader) { parsePieceWith(reader, piece, false, parentLevel); });
}

// The value of `piece` as a standalone value.
AnyCodable parsedPiece(std::string_view piece, std::size_t parentLevel) {
    return withReader(piece, [&](Reader& reader) {
        parsePieceWith(reader, piece, true, parentLevel);
        const AnyCodable wrapped = reader.builder.finish();
        return AnyCodable(wrapped.asArray()[0]);
    });
}

std::size_t valueEndOrFail(std::string_view text, std::size_t at) {
    const std::size_t end = detail::jsonValueEnd(text, at);
    if (end == std::string_view::npos) failSyntax();
    return end;
}

// Calls each(element) for every element of the array opening at `at`; returns the
// position after its closing bracket.
template <class Each>
std::size_t forEachElement(std::string_view text, std::size_t at, Each&& each) {
    std::size_t i = detail::skipJsonWhitespace(text, at + 1);
    if (i < text.size() && text[i] == ']') return i + 1;
    for (;;) {
        const std::size_t end = valueEndOrFail(text, i);
        each(text.substr(i, end - i));
        i = detail::skipJsonWhitespace(text, end);
        if (i >= text.size()) failSyntax();
        if (text[i] == ']') return i + 1;
        if (text[i] != ',') failSyntax();
        i = detail::skipJsonWhitespace(text, i + 1);
    }
}

// Calls each(key, valueStart) for every member of the object opening at `at`; each
// returns the end of the value. Returns the position after the closing brace.
template <class Each>
std::size_t forEachMember(std::string_view text, std::size_t at, Each&& each) {
    std::size_t i = detail::skipJsonWhitespace(text, at + 1);
    if (i < text.size() && text[i] == '}') return i + 1;
    for (;;) {
        if (i >= text.size() || text[i] != '"') failSyntax();
        const std::size_t keyEnd = valueEndOrFail(text, i);
        const AnyCodable key = parsedPiece(text.substr(i, keyEnd - i), 1);
        i = detail::skipJsonWhitespace(text, keyEnd);
        if (i >= text.size() || text[i] != ':') failSyntax();
        i = detail::skipJsonWhitespace(text, i + 1);
        const std::size_t end = each(key.asString(), i);
        i = detail::skipJsonWhitespace(text, end);
        if (i >= text.size()) failSyntax();
        if (text[i] == '}') return i + 1;
        if (text[i] != ',') failSyntax();
        i = detail::skipJsonWhitespace(text, i + 1);
    }
}

// An item of a list answer's "items" (level 3: inside the answer and its array).
std::optional<K8sObject> decodeItem(std::string_view item) {
    return withReader(item, [&](Reader& reader) {
        od::document doc;
        od::object object;
        if (auto e = reader.parser.iterate(reader.pad(item, false)).get(doc)) fail(e);
        if (auto e = doc.get_object().get(object)) fail(e);
        failIf(buildObject(object, reader.builder, 3), reader.builder);
        failIf(checkEnd(doc), reader.builder);
        return K8sObject::fromJson(reader.builder.finish());
    });
}

} // namespace

ObjectList decodeList(std::string_view body) {
    ObjectList list;
    std::size_t i = detail::skipJsonWhitespace(body, 0);
    if (i >= body.size()) fail(simdjson::EMPTY);
    if (body[i] == '[') {
        // A bare array is valid JSON but no list: no items, no resourceVersion.
        i = forEachElement(body, i, [&](std::string_view element) { checkPiece(element, 1); });
    } else if (body[i] == '{') {
        i = forEachMember(body, i, [&](std::string_view key, std::size_t at) -> std::size_t {
            if (key == "items" && at < body.size() && body[at] == '[') {
                list.items.clear();
                bool allObjects = true;
                const std::size_t end = forEachElement(body, at, [&](std::string_view element) {
                    if (element.front() != '{' || !allObjects) {
                        // Not a list of objects: no items at all, but the text is still checked.
                        allObjects = false;
                        checkPiece(element, 2);
                        return;
                    }
                    if (auto object = decodeItem(element)) list.items.push_back(std::move(*object));
                });
                if (!allObjects) list.items.clear();
                return end;
            }
            const std::size_t end = valueEndOrFail(body, at);
            const std::string_view value = body.substr(at, end - at);
            if (key == "items") {
                list.items.clear();
                checkPiece(value, 1);
            } else if (key == "metadata") {
                const AnyCodable metadata = parsedPiece(value, 1);
                list.resourceVersion.reset();
                if (const AnyCodable* rv = metadata["resourceVersion"]; rv && rv->isString()) {
                    list.resourceVersion = std::string(rv->asString());
                }
            } else {
                checkPiece(value, 1);
            }
            return end;
        });
    } else {
        failSyntax();
    }
    if (detail::skipJsonWhitespace(body, i) != body.size()) fail(simdjson::TRAILING_CONTENT);
    return list;
}

std::optional<WatchEvent> decodeEvent(std::string_view line) {
    return withReader(line, [&](Reader& reader) -> std::optional<WatchEvent> {
        od::document doc;
        od::json_type type;
        if (open(reader, line, doc, type) || type != od::json_type::object) return std::nullopt;
        od::object top;
        if (doc.get_object().get(top)) return std::nullopt;
        // A plain flag rather than an optional: g++ 12 warns falsely on the optional here.
        WatchEvent::EventType eventType = WatchEvent::EventType::added;
        bool hasType = false;
        std::optional<K8sObject> object;
        for (auto field : top) {
            if (field.error()) return std::nullopt;
            std::string_view key;
            if (field.unescaped_key().get(key)) return std::nullopt;
            od::value value;
            if (field.value().get(value)) return std::nullopt;
            od::json_type valueType;
            if (value.type().get(valueType)) return std::nullopt;
            if (key == "type") {
                hasType = false;
                if (valueType == od::json_type::string) {
                    std::string_view text;
                    if (value.get_string().get(text)) return std::nullopt;
                    if (auto known = WatchEvent::eventType(text)) {
                        eventType = *known;
                        hasType = true;
                    }
                    continue;
                }
            } else if (key == "object") {
                object.reset();
                if (valueType == od::json_type::object) {
                    od::object body;
                    if (value.get_object().get(body)) return std::nullopt;
                    if (buildObject(body, reader.builder, 2)) {
                        reader.builder.reset();
                        return std::nullopt;
                    }
                    object = K8sObject::fromJson(reader.builder.finish());
                    continue;
                }
            }
            if (skipChecked(value, 2)) return std::nullopt;
        }
        if (checkEnd(doc) || !hasType) return std::nullopt;
        return WatchEvent{eventType, std::move(object)};
    });
}

} // namespace tolvik
