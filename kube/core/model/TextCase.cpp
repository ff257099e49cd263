/*
 * Lower-cases UTF-8 text and compares two texts ignoring case, by a fixed table and so
 * independently of the locale. Text passes through in pieces: runs of ASCII are copied and shifted
 * in place, while other characters are decoded to a code point, looked up in the table and encoded
 * again. Bytes that are not valid UTF-8 come out as they went in. Comparison walks the bytes of
 * both texts while they are ASCII and lower-cases both in full only when that cannot settle the
 * answer. There is no mutable shared state.
 */
#include "kube/core/model/TextCase.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tolvik {

namespace {

// The one-to-one lower-case mappings of Unicode 14, as runs: `count` code points from
// `first`, every `stride`-th one, each mapping to itself plus `delta`. U+0130 (capital I
// with dot above), the one code point whose full lower-case mapping is two characters,
// is handled in code.
struct Run {
    std::uint32_t first;
    std::uint16_t count;
    std::uint8_t stride;
    // Signed and 32 bits wide: some mappings go down, and some go further than 16 bits reach, such
    // as -42319 for U+A7AB.
    std::int32_t delta;
};

// Must stay sorted by `first`, with no run starting inside the span of another: the lookup is a
// binary search that then consults a single run. Stride 2 serves alphabets where capitals and
// small letters alternate, so {0x0100, 24, 2, 1} covers U+0100, U+0102 and so on up to U+012E.
constexpr Run kRuns[] = {
    {0x0041, 26, 1, 32},
    {0x00C0, 23, 1, 32},
    {0x00D8, 7, 1, 32},
    {0x0100, 24, 2, 1},
    {0x0132, 3, 2, 1},
    {0x0139, 8, 2, 1},
    {0x014A, 23, 2, 1},
    {0x0178, 1, 1, -121},
    {0x0179, 3, 2, 1},
    {0x0181, 1, 1, 210},
    {0x0182, 2, 2, 1},
    {0x0186, 1, 1, 206},
    {0x0187, 1, 1, 1},
    {0x0189, 2, 1, 205},
    {0x018B, 1, 1, 1},
    {0x018E, 1, 1, 79},
    {0x018F, 1, 1, 202},
    {0x0190, 1, 1, 203},
    {0x0191, 1, 1, 1},
    {0x0193, 1, 1, 205},
    {0x0194, 1, 1, 207},
    {0x0196, 1, 1, 211},
    {0x0197, 1, 1, 209},
    {0x0198, 1, 1, 1},
    {0x019C, 1, 1, 211},
    {0x019D, 1, 1, 213},
    {0x019F, 1, 1, 214},
    {0x01A0, 3, 2, 1},
    {0x01A6, 1, 1, 218},
    {0x01A7, 1, 1, 1},
    {0x01A9, 1, 1, 218},
    {0x01AC, 1, 1, 1},
    {0x01AE, 1, 1, 218},
    {0x01AF, 1, 1, 1},
    {0x01B1, 2, 1, 217},
    {0x01B3, 2, 2, 1},
    {0x01B7, 1, 1, 219},
    {0x01B8, 1, 1, 1},
    {0x01BC, 1, 1, 1},
    {0x01C4, 1, 1, 2},
    {0x01C5, 1, 1, 1},
    {0x01C7, 1, 1, 2},
    {0x01C8, 1, 1, 1},
    {0x01CA, 1, 1, 2},
    {0x01CB, 9, 2, 1},
    {0x01DE, 9, 2, 1},
    {0x01F1, 1, 1, 2},
    {0x01F2, 2, 2, 1},
    {0x01F6, 1, 1, -97},
    {0x01F7, 1, 1, -56},
    {0x01F8, 20, 2, 1},
    {0x0220, 1, 1, -130},
    {0x0222, 9, 2, 1},
    {0x023A, 1, 1, 10795},
    {0x023B, 1, 1, 1},
    {0x023D, 1, 1, -163},
    {0x023E, 1, 1, 10792},
    {0x0241, 1, 1, 1},
    {0x0243, 1, 1, -195},
    {0x0244, 1, 1, 69},
    {0x0245, 1, 1, 71},
    {0x0246, 5, 2, 1},
    {0x0370, 2, 2, 1},
    {0x0376, 1, 1, 1},
    {0x037F, 1, 1, 116},
    {0x0386, 1, 1, 38},
    {0x0388, 3, 1, 37},
    {0x038C, 1, 1, 64},
    {0x038E, 2, 1, 63},
    {0x0391, 17, 1, 32},
    {0x03A3, 9, 1, 32},
    {0x03CF, 1, 1, 8},
    {0x03D8, 12, 2, 1},
    {0x03F4, 1, 1, -60},
    {0x03F7, 1, 1, 1},
    {0x03F9, 1, 1, -7},
    {0x03FA, 1, 1, 1},
    {0x03FD, 3, 1, -130},
    {0x0400, 16, 1, 80},
    {0x0410, 32, 1, 32},
    {0x0460, 17, 2, 1},
    {0x048A, 27, 2, 1},
    {0x04C0, 1, 1, 15},
    {0x04C1, 7, 2, 1},
    {0x04D0, 48, 2, 1},
    {0x0531, 38, 1, 48},
    {0x10A0, 38, 1, 7264},
    {0x10C7, 1, 1, 7264},
    {0x10CD, 1, 1, 7264},
    {0x13A0, 80, 1, 38864},
    {0x13F0, 6, 1, 8},
    {0x1C90, 43, 1, -3008},
    {0x1CBD, 3, 1, -3008},
    {0x1E00, 75, 2, 1},
    {0x1E9E, 1, 1, -7615},
    {0x1EA0, 48, 2, 1},
    {0x1F08, 8, 1, -8},
    {0x1F18, 6, 1, -8},
    {0x1F28, 8, 1, -8},
    {0x1F38, 8, 1, -8},
    {0x1F48, 6, 1, -8},
    {0x1F59, 4, 2, -8},
    {0x1F68, 8, 1, -8},
    {0x1F88, 8, 1, -8},
    {0x1F98, 8, 1, -8},
    {0x1FA8, 8, 1, -8},
    {0x1FB8, 2, 1, -8},
    {0x1FBA, 2, 1, -74},
    {0x1FBC, 1, 1, -9},
    {0x1FC8, 4, 1, -86},
    {0x1FCC, 1, 1, -9},
    {0x1FD8, 2, 1, -8},
    {0x1FDA, 2, 1, -100},
    {0x1FE8, 2, 1, -8},
    {0x1FEA, 2, 1, -112},
    {0x1FEC, 1, 1, -7},
    {0x1FF8, 2, 1, -128},
    {0x1FFA, 2, 1, -126},
    {0x1FFC, 1, 1, -9},
    {0x2126, 1, 1, -7517},
    {0x212A, 1, 1, -8383},
    {0x212B, 1, 1, -8262},
    {0x2132, 1, 1, 28},
    {0x2160, 16, 1, 16},
    {0x2183, 1, 1, 1},
    {0x24B6, 26, 1, 26},
    {0x2C00, 48, 1, 48},
    {0x2C60, 1, 1, 1},
    {0x2C62, 1, 1, -10743},
    {0x2C63, 1, 1, -3814},
    {0x2C64, 1, 1, -10727},
    {0x2C67, 3, 2, 1},
    {0x2C6D, 1, 1, -10780},
    {0x2C6E, 1, 1, -10749},
    {0x2C6F, 1, 1, -10783},
    {0x2C70, 1, 1, -10782},
    {0x2C72, 1, 1, 1},
    {0x2C75, 1, 1, 1},
    {0x2C7E, 2, 1, -10815},
    {0x2C80, 50, 2, 1},
    {0x2CEB, 2, 2, 1},
    {0x2CF2, 1, 1, 1},
    {0xA640, 23, 2, 1},
    {0xA680, 14, 2, 1},
    {0xA722, 7, 2, 1},
    {0xA732, 31, 2, 1},
    {0xA779, 2, 2, 1},
    {0xA77D, 1, 1, -35332},
    {0xA77E, 5, 2, 1},
    {0xA78B, 1, 1, 1},
    {0xA78D, 1, 1, -42280},
    {0xA790, 2, 2, 1},
    {0xA796, 10, 2, 1},
    {0xA7AA, 1, 1, -42308},
    {0xA7AB, 1, 1, -42319},
    {0xA7AC, 1, 1, -42315},
    {0xA7AD, 1, 1, -42305},
    {0xA7AE, 1, 1, -42308},
    {0xA7B0, 1, 1, -42258},
    {0xA7B1, 1, 1, -42282},
    {0xA7B2, 1, 1, -42261},
    {0xA7B3, 1, 1, 928},
    {0xA7B4, 8, 2, 1},
    {0xA7C4, 1, 1, -48},
    {0xA7C5, 1, 1, -42307},
    {0xA7C6, 1, 1, -35384},
    {0xA7C7, 2, 2, 1},
    {0xA7D0, 1, 1, 1},
    {0xA7D6, 2, 2, 1},
    {0xA7F5, 1, 1, 1},
    {0xFF21, 26, 1, 32},
    {0x10400, 40, 1, 40},
    {0x104B0, 36, 1, 40},
    {0x10570, 11, 1, 39},
    {0x1057C, 15, 1, 39},
    {0x1058C, 7, 1, 39},
    {0x10594, 2, 1, 39},
    {0x10C80, 51, 1, 64},
    {0x118A0, 32, 1, 32},
    {0x16E40, 32, 1, 32},
    {0x1E900, 34, 1, 34},
};

// Maps one code point without looking at its neighbours, so a capital sigma (U+03A3) becomes
// U+03C3 even at the end of a word. A code point outside the table returns unchanged.
std::uint32_t lowerCodePoint(std::uint32_t cp) {
    // The last run that starts at or before cp.
    const Run* run = std::upper_bound(std::begin(kRuns), std::end(kRuns), cp, [](std::uint32_t c, const Run& r) { return c < r.first; });
    // Below U+0041 no run starts at or before cp, and stepping back would leave the array.
    if (run == std::begin(kRuns)) return cp;
    --run;
    const std::uint32_t offset = cp - run->first;
    // The nearest run may still not contain cp. For the run at U+0100, U+0101 has offset 1, which
    // stride 2 does not divide, and U+0130 has offset 48, step 24 of a run whose last step is 23;
    // both return unchanged.
    if (offset % run->stride != 0 || offset / run->stride >= run->count) return cp;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(cp) + run->delta);
}

// The code point at text[i] and its length in bytes; an invalid sequence is one byte long
// and has no code point.
bool decode(std::string_view text, std::size_t i, std::uint32_t& cp, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    // Set before any check, so each failing return reports one byte. On failure cp may be unset or
    // half built and must not be read.
    length = 1;
    std::size_t n;
    std::uint32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below within
    // bounds.
    if (i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (C0 80 would give 0, under the minimum of 0x80), values past the end
    // of Unicode and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    length = n;
    return true;
}

// Expects a valid code point and checks nothing itself. U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80
// | 0x29.
void encode(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

// Appends after whatever `out` already holds. `text` must not view `out` itself, since growing
// `out` may move its bytes. The result can differ in length from the input: U+212A takes three
// bytes and becomes a one-byte k, while U+023A grows from two bytes to three.
void appendLowercased(std::string_view text, std::string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        // A run of ASCII bytes at once.
        std::size_t ascii = i;
        while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
        if (ascii > i) {
            const std::size_t at = out.size();
            out.append(text.data() + i, ascii - i);
            // Starts at the old end, so text that was in `out` before the call keeps its case.
            for (std::size_t k = at; k < out.size(); ++k) {
                if (out[k] >= 'A' && out[k] <= 'Z') out[k] = static_cast<char>(out[k] + 32);
            }
            i = ascii;
            continue;
        }
        std::uint32_t cp;
        std::size_t length;
        // Only the one bad byte is copied, and decoding resumes right after it: E2 41 gives E2 61,
        // the A still being lower-cased.
        if (!decode(text, i, cp, length)) {
            out += text[i];
            ++i;
            continue;
        }
        // Must come before the table lookup, which would return U+0130 unchanged.
        if (cp == 0x0130) {
            out += "i\xCC\x87";  // i followed by a combining dot above
        } else {
            encode(lowerCodePoint(cp), out);
        }
        // Advances by the bytes read, not by the bytes written.
        i += length;
    }
}

std::string lowercased(std::string_view text) {
    std::string out;
    appendLowercased(text, out);
    return out;
}

// Unequal sizes do not mean unequal texts, because lower-casing can change the length: the Kelvin
// sign U+212A equals "k". Such pairs skip the loop and go to the full comparison.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    bool ascii = a.size() == b.size();
    for (std::size_t i = 0; ascii && i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 0x80 || y >= 0x80) {
            ascii = false;
            break;
        }
        // Final even if non-ASCII bytes follow: everything before this position matched byte for
        // byte once lower-cased, so the two lower-cased texts differ right here.
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
    }
    // Still set only when the sizes agree and every pair of bytes matched, two empty texts
    // included.
    if (ascii) return true;
    return lowercased(a) == lowercased(b);
}

} // namespace tolvik
