// Reading JSON straight into value trees. simdjson's first stage (chosen for the processor
// at run time) marks every structural character and the first byte of every scalar; the
// reader below walks those marks once, checking the grammar as it goes, and hands each value
// to the builder. Every number is read from its source text (simdjson 3.0.1's own number
// reading fails on integers too long for 64 bits and reads some long decimals wrong).
#include "kube/core/FloatText.h"
#include "kube/core/NestingLimit.h"
#include "kube/core/model/BlockArena.h"
#include "kube/core/model/Json.h"
#include "kube/core/model/JsonScanner.h"
#include "kube/core/model/ObjectDecoding.h"
#include "kube/core/model/ValueBuilder.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvik {

namespace {

using simdjson::error_code;
using Marker = simdjson::internal::dom_parser_implementation;

// Above this size a document gets buffers of its own, released afterwards, instead of
// growing the thread's reusable ones for good.
constexpr std::size_t kReusableLimit = std::size_t{4} << 20;

// From this size on, a list's trees are written into BlockArena chunks.
constexpr std::size_t kArenaListBytes = std::size_t{1} << 20;

struct Reader {
    std::unique_ptr<Marker> marker;      // the first stage and its marks
    std::unique_ptr<char[]> buffer;      // the text, then the padding the first stage reads
    std::unique_ptr<std::uint8_t[]> strings;  // one unescaped string at a time
    std::size_t capacity = 0;
    detail::ValueBuilder builder{true};

    // Copies the text into the padded buffer and marks it. The text is followed by zero
    // bytes, so the mark after the last one (at the text's end) reads as '\0'.
    error_code mark(std::string_view text) {
        const std::size_t need = text.size() + simdjson::SIMDJSON_PADDING;
        if (need > capacity) {
            buffer = std::make_unique_for_overwrite<char[]>(need);
            strings = std::make_unique_for_overwrite<std::uint8_t[]>(need);
            capacity = need;
        }
        if (!text.empty()) std::memcpy(buffer.get(), text.data(), text.size());
        std::memset(buffer.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        if (!marker) {
            if (auto e = simdjson::get_active_implementation()->create_dom_parser_implementation(text.size(), simdjson::DEFAULT_MAX_DEPTH, marker)) {
                return e;
            }
        } else if (text.size() > marker->capacity()) {
            if (auto e = marker->set_capacity(text.size())) return e;
        }
        return marker->stage1(reinterpret_cast<const std::uint8_t*>(buffer.get()), text.size(), simdjson::stage1_mode::regular);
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

// Takes values and drops them: reading into it only checks the text.
struct Checker {
    void null() {}
    void boolean(bool) {}
    void integer(std::int64_t) {}
    void real(double) {}
    void string(std::string_view) {}
    void key(std::string_view) {}
    void beginArray() {}
    void beginObject() {}
    void emptyArray() {}
    void emptyObject() {}
    void endArray() {}
    void endObject() {}
};

// The integer a number's text stands for exactly, when that is an integer in the signed
// 64-bit range, whatever its spelling: 7, 7.0, 0.7e1 and 700e-2 all give 7, and so do
// 9223372036854775807.0 and 9.223372036854775807e18 give the largest one. `digits` are the
// integer and fraction digits run together, `exponent` the written exponent less the number
// of fraction digits.
std::optional<std::int64_t> exactInteger(bool negative, std::string_view digits, std::int64_t exponent) {
    while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == '0') {
        digits.remove_suffix(1);
        ++exponent;
    }
    if (digits.empty()) return 0;  // every spelling of zero, -0.0 included
    // 10^19 is past the range, so more than 19 digits in all never fit.
    if (exponent < 0 || std::int64_t(digits.size()) + exponent > 19) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (const char c : digits) magnitude = magnitude * 10 + std::uint64_t(c - '0');
    for (std::int64_t k = 0; k < exponent; ++k) magnitude *= 10;  // at most 19 digits: no wrap
    constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;  // of a negative integer
    if (magnitude < kMaxMagnitude) return negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
    if (negative && magnitude == kMaxMagnitude) return std::numeric_limits<std::int64_t>::min();
    return std::nullopt;
}

// A number's value and kind, the same for every spelling of one value. A number whose
// value is an integer in the signed 64-bit range is that integer, exactly (beyond 2^53 no
// double holds it): 1.0, 1e3 and 9223372036854775807.0 are integers. Any other number reads
// as the nearest double to its text (a value below the smallest double reads as zero); when
// that double is itself an integer in the range, the number is that integer, as the
// platform's parser has it: 1e-400 is 0, 9337201847201841.8 is 9337201847201842, and
// -9223372036854775809 is the smallest integer. Everything else is a double, so a double
// written out in its shortest form reads back as a double. Gives NUMBER_ERROR for text
// that is no JSON number and for a value beyond the double range.
template <class Sink>
error_code readNumber(std::string_view s, Sink& b) {
    const auto digit = [&](std::size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
    std::size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) ++i;
    const std::size_t intStart = i;
    while (digit(i)) ++i;
    const std::size_t intEnd = i;
    if (intEnd == intStart || (s[intStart] == '0' && intEnd - intStart > 1)) return simdjson::NUMBER_ERROR;
    std::size_t fracStart = i, fracEnd = i;
    if (i < s.size() && s[i] == '.') {
        fracStart = ++i;
        while (digit(i)) ++i;
        fracEnd = i;
        if (fracEnd == fracStart) return simdjson::NUMBER_ERROR;
    }
    std::int64_t exponent = 0;
    const bool plainInteger = fracStart == fracEnd && i == s.size();  // no fraction, no exponent
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        const bool negativeExponent = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digit(i)) return simdjson::NUMBER_ERROR;
        constexpr std::int64_t kFarExponent = std::int64_t{1} << 40;
        for (; digit(i); ++i) {
            // Held at 2^40, far beyond the count of digits any text holds: the fraction's
            // digits, taken off below, can never bring a held exponent back into range, so
            // the value is zero or beyond every range, as the exponent written says.
            exponent = std::min(exponent * 10 + (s[i] - '0'), kFarExponent);
        }
        if (negativeExponent) exponent = -exponent;
    }
    if (i != s.size()) return simdjson::NUMBER_ERROR;

    if (plainInteger && intEnd - intStart <= 18) {
        // The common case: cannot overflow.
        std::int64_t value = 0;
        for (std::size_t k = intStart; k < intEnd; ++k) value = value * 10 + (s[k] - '0');
        b.integer(negative ? -value : value);
        return simdjson::SUCCESS;
    }
    std::string digits(s.substr(intStart, intEnd - intStart));
    digits.append(s.substr(fracStart, fracEnd - fracStart));
    if (const auto exact = exactInteger(negative, digits, exponent - std::int64_t(fracEnd - fracStart))) {
        b.integer(*exact);
        return simdjson::SUCCESS;
    }
    double value = 0;
    const auto [end, ec] = floatFromChars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || std::isinf(value)) return simdjson::NUMBER_ERROR;
    // [-2^63, 2^63): both bounds are doubles exactly.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= -kLimit && value < kLimit && std::trunc(value) == value) {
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

// The marks of one document, read in order. Each mark is the position of a structural
// character or of a scalar's first byte; after the last one comes a mark at the text's end
// (a '\0'), which no rule accepts, so a reader never steps past it.
struct Marks {
    const char* text;
    std::size_t size;
    const std::uint32_t* at;
    std::uint32_t count;
    std::uint32_t next = 0;
    std::uint8_t* strings;
    const Marker* marker;

    explicit Marks(const Reader& reader, std::size_t textSize)
        : text(reader.buffer.get()), size(textSize), at(reader.marker->structural_indexes.get()),
          count(reader.marker->n_structural_indexes), strings(reader.strings.get()), marker(reader.marker.get()) {}

    [[nodiscard]] char peek() const { return text[at[next]]; }
    [[nodiscard]] bool atEnd() const { return next == count; }

    // The text of the scalar at `mark`: up to the next mark, without the whitespace before it.
    [[nodiscard]] std::string_view tokenAt(const std::uint32_t* mark) const {
        const char* start = text + mark[0];
        const char* end = text + mark[1];
        while (end > start && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r')) --end;
        return {start, static_cast<std::size_t>(end - start)};
    }
    [[nodiscard]] std::string_view token() const { return tokenAt(at + next); }

    // The string at `mark`, unescaped (a string without escapes is read in place; the first
    // stage has checked the quotes and the UTF-8 of the whole text).
    error_code stringAt(const std::uint32_t* mark, std::string_view& out) const {
        const char* start = text + *mark + 1;
        const char* end = quoteOrBackslash(start);
        if (*end == '"') {
            out = std::string_view(start, static_cast<std::size_t>(end - start));
        } else {
            const std::uint8_t* stop = marker->parse_string(reinterpret_cast<const std::uint8_t*>(start), strings);
            if (!stop) return simdjson::STRING_ERROR;
            out = std::string_view(reinterpret_cast<const char*>(strings), static_cast<std::size_t>(stop - strings));
        }
        return simdjson::SUCCESS;
    }
    // The same at the current mark; steps past it.
    error_code string(std::string_view& out) {
        if (auto e = stringAt(at + next, out)) return e;
        ++next;
        return simdjson::SUCCESS;
    }
};

// Levels count containers from the document's outermost one (level 1); `level` is the
// level of the value being read, and a container's members are one deeper. A container
// beyond kMaxNestingDepth is refused before it is entered.
//
// Reads the value at the current mark and steps past it. The walk keeps its place and the
// kinds of the open containers in locals (no recursion), so that each step reads the next
// mark straight from a register.
template <class Sink>
error_code readValue(Marks& m, Sink& out, std::size_t level) {
    const char* const text = m.text;
    const std::uint32_t* at = m.at + m.next;
    // inObject[d]: whether the container opened d levels below `level` is an object.
    bool inObject[kMaxNestingDepth + 1];
    std::size_t depth = 0;
    const auto done = [&](error_code e) {
        m.next = static_cast<std::uint32_t>(at - m.at);
        return e;
    };

value:
    switch (text[*at]) {
    case '{':
        if (level + depth > kMaxNestingDepth) return done(simdjson::DEPTH_ERROR);
        ++at;
        if (text[*at] == '}') {
            ++at;
            out.emptyObject();
            goto next;
        }
        out.beginObject();
        inObject[depth++] = true;
        goto member;
    case '[':
        if (level + depth > kMaxNestingDepth) return done(simdjson::DEPTH_ERROR);
        ++at;
        if (text[*at] == ']') {
            ++at;
            out.emptyArray();
            goto next;
        }
        out.beginArray();
        inObject[depth++] = false;
        goto value;
    case '"': {
        std::string_view string;
        if (auto e = m.stringAt(at, string)) return done(e);
        ++at;
        out.string(string);
        goto next;
    }
    case 't':
        if (m.tokenAt(at) != "true") return done(simdjson::T_ATOM_ERROR);
        out.boolean(true);
        break;
    case 'f':
        if (m.tokenAt(at) != "false") return done(simdjson::F_ATOM_ERROR);
        out.boolean(false);
        break;
    case 'n':
        if (m.tokenAt(at) != "null") return done(simdjson::N_ATOM_ERROR);
        out.null();
        break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        if (auto e = readNumber(m.tokenAt(at), out)) return done(e);
        break;
    default: return done(simdjson::TAPE_ERROR);
    }
    ++at;

next:
    // After a value: the end of the walk, or what follows it in its container.
    if (depth == 0) return done(simdjson::SUCCESS);
    if (inObject[depth - 1]) {
        const char c = text[*at];
        if (c == ',') {
            ++at;
            goto member;
        }
        if (c != '}') return done(simdjson::TAPE_ERROR);
        ++at;
        --depth;
        out.endObject();
        goto next;
    } else {
        const char c = text[*at];
        if (c == ',') {
            ++at;
            goto value;
        }
        if (c != ']') return done(simdjson::TAPE_ERROR);
        ++at;
        --depth;
        out.endArray();
        goto next;
    }

member:
    // An object's member: its key, a colon, then its value.
    if (text[*at] != '"') return done(simdjson::TAPE_ERROR);
    {
        std::string_view key;
        if (auto e = m.stringAt(at, key)) return done(e);
        ++at;
        out.key(key);
    }
    if (text[*at] != ':') return done(simdjson::TAPE_ERROR);
    ++at;
    goto value;
}

// The object at the current mark ('{'), at a level no deeper than the limit.
template <class Sink>
error_code readObject(Marks& m, Sink& out, std::size_t level) {
    return readValue(m, out, level);
}

[[noreturn]] void fail(error_code e) {
    throw JsonError(std::string("The data is not valid JSON: ") + simdjson::error_message(e));
}

// Ends a failed read: the builder drops what it began, and the error is thrown.
void failIf(error_code e, detail::ValueBuilder& builder) {
    if (!e) return;
    builder.reset();
    fail(e);
}

// Reads the one value of `text`, at `level`, into `out`; only whitespace may follow it.
// With `containerOnly`, a value that is no object or array is refused.
template <class Sink>
error_code readDocument(Reader& reader, std::string_view text, Sink& out, std::size_t level, bool containerOnly) {
    if (auto e = reader.mark(text)) return e;
    Marks m(reader, text.size());
    if (containerOnly && m.peek() != '{' && m.peek() != '[') return simdjson::TAPE_ERROR;
    if (auto e = readValue(m, out, level)) return e;
    return m.atEnd() ? simdjson::SUCCESS : simdjson::TRAILING_CONTENT;
}

} // namespace

AnyCodable parseJson(std::string_view text) {
    return withReader(text, [&](Reader& reader) {
        failIf(readDocument(reader, text, reader.builder, 1, true), reader.builder);
        return reader.builder.finish();
    });
}

// ---- Lists ---------------------------------------------------------------------------------
// A list answer is walked with the scanner and each piece parsed on its own: no copy of
// the whole body and no index of all its marks is made, so a 75 MB answer needs scratch
// memory of the size of its largest item.

namespace {

[[noreturn]] void failSyntax() {
    throw JsonError("The data is not valid JSON: unexpected character.");
}

// Checks the one JSON value held in `piece`, a member of a container at `parentLevel`.
void checkPiece(std::string_view piece, std::size_t parentLevel) {
    withReader(piece, [&](Reader& reader) {
        Checker checker;
        if (auto e = readDocument(reader, piece, checker, parentLevel + 1, false)) fail(e);
    });
}

// The value of `piece`, a member of a container at `parentLevel`, as a standalone value.
AnyCodable parsedPiece(std::string_view piece, std::size_t parentLevel) {
    return withReader(piece, [&](Reader& reader) {
        failIf(readDocument(reader, piece, reader.builder, parentLevel + 1, false), reader.builder);
        return reader.builder.finish();
    });
}

std::size_t valueEndOrFail(std::string_view text, std::size_t at) {
    const std::size_t end = detail::jsonValueEnd(text, at);
    if (end == std::string_view::npos) failSyntax();
    return end;
}

// Calls each(element) for every element of the array opening at `at`; returns the
// position after its closing bracket. The ends of the elements are found a stretch ahead of
// the calls, so that the scan reads the text as one long stream rather than in pieces
// between decodes; a fault it meets is reported after the calls for the elements before it,
// as a scan in step with them would.
template <class Each>
std::size_t forEachElement(std::string_view text, std::size_t at, Each&& each) {
    constexpr std::size_t kScanAhead = std::size_t{64} << 10;
    std::size_t i = detail::skipJsonWhitespace(text, at + 1);
    if (i < text.size() && text[i] == ']') return i + 1;
    std::vector<std::pair<std::size_t, std::size_t>> found;  // elements' starts and ends
    for (;;) {
        found.clear();
        bool failed = false;
        bool closed = false;
        const std::size_t stretch = i;
        for (;;) {
            const std::size_t end = detail::jsonValueEnd(text, i);
            if (end == std::string_view::npos) {
                failed = true;
                break;
            }
            found.emplace_back(i, end);
            i = detail::skipJsonWhitespace(text, end);
            if (i >= text.size() || (text[i] != ']' && text[i] != ',')) {
                failed = true;
                break;
            }
            if (text[i] == ']') {
                closed = true;
                break;
            }
            i = detail::skipJsonWhitespace(text, i + 1);
            if (end - stretch >= kScanAhead) break;
        }
        for (const auto& [start, end] : found) each(text.substr(start, end - start));
        if (failed) failSyntax();
        if (closed) return i + 1;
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
        failIf(readDocument(reader, item, reader.builder, 3, true), reader.builder);
        return K8sObject::fromJson(reader.builder.finish());
    });
}

// Walks a list answer. Each "items" member calls restart() (what earlier ones held no
// longer counts); when it is an array, element(text) follows for each of its elements in
// order, unread; any other value is only checked. The "metadata" value goes to
// metadata(text); everything else is checked. A bare array is valid JSON but no list: its
// elements are checked and nothing is called. Throws JsonError where the text outside the
// elements is no JSON; the elements are the callers' to read.
template <class Restart, class Element, class Metadata>
void walkList(std::string_view body, Restart&& restart, Element&& element, Metadata&& metadata) {
    std::size_t i = detail::skipJsonWhitespace(body, 0);
    if (i >= body.size()) fail(simdjson::EMPTY);
    if (body[i] == '[') {
        i = forEachElement(body, i, [&](std::string_view text) { checkPiece(text, 1); });
    } else if (body[i] == '{') {
        i = forEachMember(body, i, [&](std::string_view key, std::size_t at) -> std::size_t {
            if (key == "items") restart();
            if (key == "items" && at < body.size() && body[at] == '[') return forEachElement(body, at, element);
            const std::size_t end = valueEndOrFail(body, at);
            const std::string_view value = body.substr(at, end - at);
            if (key == "metadata") {
                metadata(value);
            } else {
                checkPiece(value, 1);
            }
            return end;
        });
    } else {
        failSyntax();
    }
    if (detail::skipJsonWhitespace(body, i) != body.size()) fail(simdjson::TRAILING_CONTENT);
}

} // namespace

ObjectList decodeList(std::string_view body) {
    // A large list's trees go into memory faulted in ahead; a small one's into the heap,
    // where they take no chunk of their own.
    std::optional<detail::ArenaScope> arena;
    if (body.size() >= kArenaListBytes) arena.emplace();
    ObjectList list;
    bool allObjects = true;  // of the last "items" array
    walkList(
        body,
        [&] {
            list.items.clear();
            allObjects = true;
        },
        [&](std::string_view element) {
            if (element.front() != '{' || !allObjects) {
                // Not a list of objects: no items at all, but the text is still checked.
                allObjects = false;
                checkPiece(element, 2);
                return;
            }
            if (auto object = decodeItem(element)) list.items.push_back(std::move(*object));
        },
        [&](std::string_view value) {
            const AnyCodable metadata = parsedPiece(value, 1);
            list.resourceVersion.reset();
            if (const AnyCodable* rv = metadata["resourceVersion"]; rv && rv->isString()) {
                list.resourceVersion = std::string(rv->asString());
            }
        });
    if (!allObjects) list.items.clear();
    return list;
}

void walkListItems(std::string_view body, ListItemReader& reader) {
    walkList(
        body, [&] { reader.restart(); }, [&](std::string_view element) { reader.item(element); },
        [](std::string_view value) { checkPiece(value, 1); });
}

std::optional<WatchEvent> decodeEvent(std::string_view line) {
    return withReader(line, [&](Reader& reader) -> std::optional<WatchEvent> {
        if (reader.mark(line)) return std::nullopt;
        Marks m(reader, line.size());
        if (m.peek() != '{') return std::nullopt;
        ++m.next;
        // A plain flag rather than an optional: g++ 12 warns falsely on the optional here.
        WatchEvent::EventType eventType = WatchEvent::EventType::added;
        bool hasType = false;
        std::optional<K8sObject> object;
        Checker checker;
        if (m.peek() == '}') {
            ++m.next;
        } else {
            for (;;) {
                std::string_view key;
                if (m.peek() != '"' || m.string(key) || m.peek() != ':') return std::nullopt;
                ++m.next;
                if (key == "type" && m.peek() == '"') {
                    std::string_view text;
                    if (m.string(text)) return std::nullopt;
                    const auto known = WatchEvent::eventType(text);
                    hasType = known.has_value();
                    if (known) eventType = *known;
                } else if (key == "object" && m.peek() == '{') {
                    object.reset();
                    if (readObject(m, reader.builder, 2)) {
                        reader.builder.reset();
                        return std::nullopt;
                    }
                    object = K8sObject::fromJson(reader.builder.finish());
                } else {
                    if (key == "type") hasType = false;
                    if (key == "object") object.reset();
                    if (readValue(m, checker, 2)) return std::nullopt;
                }
                const char c = m.peek();
                ++m.next;
                if (c == '}') break;
                if (c != ',') return std::nullopt;
            }
        }
        if (!m.atEnd() || !hasType) return std::nullopt;
        return WatchEvent{eventType, std::move(object)};
    });
}

} // namespace tolvik
