// from_chars with strtod's answer for numbers beyond the double's range.
#include "kube/core/FloatText.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

namespace tolvik {
namespace {

bool isDigitOf(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// True when the number spelled by `text` (a complete from_chars match) lies below 1 in
// magnitude, from the place of its first non-zero digit and its exponent. Only asked of
// numbers beyond the double's range, which are far from 1 either way.
bool isBelowOne(std::string_view text, bool hex) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    // The power of the base at the first non-zero digit: 0 for the ones' place.
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    std::int64_t place = 0;
    bool found = false;
    std::size_t i = 0;
    for (; i < text.size() && isDigitOf(text[i], hex); ++i) {
        if (found) {
            place = std::min(place + 1, kFar);
        } else if (text[i] != '0') {
            found = true;
        }
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::int64_t position = 0;
        for (; i < text.size() && isDigitOf(text[i], hex); ++i) {
            position = std::min(position + 1, kFar);
            if (!found && text[i] != '0') {
                found = true;
                place = -position;
            }
        }
    }
    if (!found) return true;  // zero, whatever the exponent
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'p' || text[i] == 'P')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            exponent = std::min(exponent * 10 + (text[i] - '0'), kFar);
        }
        if (negative) exponent = -exponent;
    }
    // Hex digits are four binary places each; a hex exponent counts binary places.
    const std::int64_t magnitude = hex ? place * 4 + exponent : place + exponent;
    return magnitude < 0;
}

}  // namespace

std::from_chars_result floatFromChars(const char* first, const char* last, double& value, std::chars_format format) {
    auto result = std::from_chars(first, last, value, format);
    if (result.ec != std::errc::result_out_of_range) return result;
    const std::string_view text(first, static_cast<std::size_t>(result.ptr - first));
    const bool negative = !text.empty() && text.front() == '-';
    const double magnitude = isBelowOne(text, format == std::chars_format::hex) ? 0.0
                                                                                 : std::numeric_limits<double>::infinity();
    value = negative ? -magnitude : magnitude;
    result.ec = std::errc();
    return result;
}

}  // namespace tolvik
