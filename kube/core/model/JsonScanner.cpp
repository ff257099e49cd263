#include "kube/core/model/JsonScanner.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tolvik::detail {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t stringEnd(std::string_view text, std::size_t at) {
    // text[at] is the opening quote.
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') ++i;
        else if (c == '"') return i + 1;
    }
    return npos;
}

// The scan state inside a container.
struct State {
    std::int64_t depth = 0;
    bool inString = false;
    bool escaped = false;  // the next byte is escaped
};

// Scans text[from, to) byte by byte; returns one past the closing bracket or npos.
std::size_t scanBytes(const char* p, std::size_t from, std::size_t to, State& s) {
    for (std::size_t i = from; i < to; ++i) {
        const char c = p[i];
        if (s.inString) {
            if (s.escaped) s.escaped = false;
            else if (c == '\\') s.escaped = true;
            else if (c == '"') s.inString = false;
            continue;
        }
        switch (c) {
        case '"': s.inString = true; break;
        case '{':
        case '[': ++s.depth; break;
        case '}':
        case ']':
            if (--s.depth == 0) return i + 1;
            break;
        default: break;
        }
    }
    return npos;
}

#if defined(__SSE2__)
struct Masks {
    std::uint64_t quote = 0, backslash = 0, open = 0, close = 0;
};

Masks masks64(const char* p) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('{');   // '[' | 0x20 == '{'
    const __m128i close = _mm_set1_epi8('}');  // ']' | 0x20 == '}'
    const __m128i lower = _mm_set1_epi8(0x20);
    Masks m;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i folded = _mm_or_si128(v, lower);
        const int shift = 16 * k;
        m.quote |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)))) << shift;
        m.backslash |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, backslash)))) << shift;
        m.open |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, open)))) << shift;
        m.close |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, close)))) << shift;
    }
    return m;
}

// The bytes escaped by a backslash: each byte after an odd run of backslashes. `carry`
// says whether the block's first byte is escaped, and is left saying the same of the next
// block's.
std::uint64_t escapedBytes(std::uint64_t backslash, std::uint64_t& carry) {
    backslash &= ~carry;  // an escaped backslash escapes nothing
    const std::uint64_t afterBackslash = (backslash << 1) | carry;
    // Runs of backslashes that start on an odd bit, added to the backslashes, carry out of
    // their run; the bits that flips tell runs starting on even bits from the others.
    constexpr std::uint64_t even = 0x5555555555555555ull;
    const std::uint64_t oddStarts = backslash & ~even & ~afterBackslash;
    std::uint64_t sum = 0;
    carry = __builtin_add_overflow(oddStarts, backslash, &sum) ? 1 : 0;
    return (even ^ (sum << 1)) & afterBackslash;
}

// Bit i set when an odd number of bits at or below i are set in x.
std::uint64_t prefixXor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}
#endif

#if defined(__SSE2__)
// Scans whole 64-byte blocks from text[i], while they fit: escaped quotes are dropped,
// strings are masked out with a prefix XOR of the other quotes, and only the brackets
// outside them are looked at. Returns one past the closing bracket, or npos with `i` at
// the first byte not scanned and `s` the state there.
template <class Load>
[[gnu::always_inline]] inline std::size_t scanBlocks(const char* p, std::size_t& i, std::size_t n, State& s, Load load) {
    std::uint64_t escapeCarry = 0;
    for (; i + 64 <= n; i += 64) {
        const Masks m = load(p + i);
        const std::uint64_t quotes = m.backslash == 0 && escapeCarry == 0 ? m.quote : m.quote & ~escapedBytes(m.backslash, escapeCarry);
        const std::uint64_t inString = prefixXor(quotes) ^ (s.inString ? ~std::uint64_t{0} : 0);
        s.inString = (inString >> 63) & 1;
        std::uint64_t brackets = (m.open | m.close) & ~inString;
        const int closes = __builtin_popcountll(m.close & brackets);
        if (closes < s.depth) {
            // Fewer closing brackets than open containers: the value cannot end in this
            // block, so only the depth is carried (deep members of an object mostly).
            s.depth += __builtin_popcountll(m.open & brackets) - closes;
            continue;
        }
        while (brackets != 0) {
            const int bit = __builtin_ctzll(brackets);
            if ((m.open >> bit) & 1) {
                ++s.depth;
            } else if (--s.depth == 0) {
                return i + static_cast<std::size_t>(bit) + 1;
            }
            brackets &= brackets - 1;
        }
    }
    s.escaped = escapeCarry != 0;
    return npos;
}

std::size_t containerEndSse2(const char* p, std::size_t& i, std::size_t n, State& s) {
    return scanBlocks(p, i, n, s, masks64);
}

// The same scan with 32-byte registers, for processors that have them. Only these two
// functions are compiled for AVX2 (a target attribute both GCC and Clang honour); the rest
// of the library stays baseline, and hasAvx2() picks the kernel at run time.
#define TOLVIK_AVX2 __attribute__((target("avx2,popcnt")))
struct Avx2Masks {
    TOLVIK_AVX2 Masks operator()(const char* p) const {
        const __m256i quote = _mm256_set1_epi8('"');
        const __m256i backslash = _mm256_set1_epi8('\\');
        const __m256i open = _mm256_set1_epi8('{');
        const __m256i close = _mm256_set1_epi8('}');
        const __m256i lower = _mm256_set1_epi8(0x20);
        Masks m;
        for (int k = 0; k < 2; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
            const __m256i folded = _mm256_or_si256(v, lower);
            const int shift = 32 * k;
            m.quote |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, quote)))) << shift;
            m.backslash |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, backslash)))) << shift;
            m.open |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(folded, open)))) << shift;
            m.close |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(folded, close)))) << shift;
        }
        return m;
    }
};

TOLVIK_AVX2 std::size_t containerEndAvx2(const char* p, std::size_t& i, std::size_t n, State& s) {
    return scanBlocks(p, i, n, s, Avx2Masks{});
}
#undef TOLVIK_AVX2

bool hasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();  // may run before the library's own initialiser
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    }();
    return has;
}
#endif

std::size_t containerEnd(std::string_view text, std::size_t at) {
    const char* p = text.data();
    const std::size_t n = text.size();
    State s;
    std::size_t i = at;
#if defined(__SSE2__)
    if (const std::size_t end = hasAvx2() ? containerEndAvx2(p, i, n, s) : containerEndSse2(p, i, n, s); end != npos) return end;
#endif
    return scanBytes(p, i, n, s);
}

} // namespace

std::size_t skipJsonWhitespace(std::string_view text, std::size_t at) noexcept {
    while (at < text.size() && isWhitespace(text[at])) ++at;
    return at;
}

std::size_t jsonValueEnd(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) return npos;
    const char c = text[at];
    if (c == '"') return stringEnd(text, at);
    if (c == '{' || c == '[') return containerEnd(text, at);
    std::size_t i = at;
    while (i < text.size()) {
        const char d = text[i];
        if (d == ',' || d == '}' || d == ']' || d == ':' || isWhitespace(d)) break;
        ++i;
    }
    return i == at ? npos : i;
}

} // namespace tolvik::detail
