/*
 * Reads a port text as a number only when the whole text parses, so "80a" or an overflowing value
 * gives none.
 */
#include "app/state/SessionTypes.h"

#include <charconv>

namespace tolvik {

std::optional<std::int64_t> targetPortNumber(const QString& text) {
    const std::string s = text.toStdString();
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars takes a minus but no plus, so a leading plus is skipped.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return std::nullopt; // "+-1"
    }
    if (first == last) return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value, 10);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

} // namespace tolvik
