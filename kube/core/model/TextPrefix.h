// The first 24 bytes of a text as three big-endian words, so that sorting many texts
// compares integers and reaches for the bytes only when those are equal. Machinery of
// the sorts; byte order is code point order for UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvik::detail {

struct TextPrefix {
    std::uint64_t words[3] = {0, 0, 0};

    TextPrefix() = default;
    explicit TextPrefix(std::string_view text) {
        for (std::size_t w = 0; w < 3; ++w) {
            for (std::size_t b = 0; b < 8; ++b) {
                const std::size_t at = w * 8 + b;
                words[w] = (words[w] << 8) | (at < text.size() ? static_cast<unsigned char>(text[at]) : 0u);
            }
        }
    }
};

// -1, 0 or 1 as the two texts compare by bytes; `pa` and `pb` are their prefixes.
inline int compareText(const TextPrefix& pa, std::string_view a, const TextPrefix& pb, std::string_view b) {
    for (std::size_t w = 0; w < 3; ++w) {
        if (pa.words[w] != pb.words[w]) return pa.words[w] < pb.words[w] ? -1 : 1;
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace tolvik::detail
