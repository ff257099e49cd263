#include "kube/core/model/K8sQuantity.h"

#include "kube/core/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tolvik::K8sQuantity {

namespace {

// A complete number as the C library's strtod reads it in the C locale, without leading
// blanks, trailing characters, NaN or infinity.
std::optional<double> parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::chars_format format = std::chars_format::general;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        if (text.front() == '+' || text.front() == '-') return std::nullopt;
        format = std::chars_format::hex;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    double value = 0;
    // Too small for a double reads as zero, as strtod has it; too large is no quantity.
    const auto [end, ec] = floatFromChars(first, last, value, format);
    if (end != last || ec != std::errc()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> scaled(std::string_view number, double factor, bool divide) {
    const auto value = parseNumber(number);
    if (!value) return std::nullopt;
    const double result = divide ? *value / factor : *value * factor;
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A rounded count in decimal, halves away from zero; a value that no 64-bit integer holds
// is written as the rounded double.
std::string roundedText(double value) {
    const double rounded = std::round(value);
    if (rounded > -9.2e18 && rounded < 9.2e18) return std::to_string(static_cast<std::int64_t>(rounded));
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr);
}

std::string formatted(double value, std::chars_format format, int precision) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    if (result.ec != std::errc()) return "?";
    return std::string(buffer, result.ptr);
}

} // namespace

std::optional<double> cpuCores(std::string_view text) {
    if (endsWith(text, "n")) return scaled(text.substr(0, text.size() - 1), 1e9, true);
    if (endsWith(text, "u")) return scaled(text.substr(0, text.size() - 1), 1e6, true);
    if (endsWith(text, "m")) return scaled(text.substr(0, text.size() - 1), 1e3, true);
    return parseNumber(text);
}

std::optional<double> bytes(std::string_view text) {
    static constexpr struct {
        std::string_view suffix;
        double factor;
    } binary[] = {{"Ki", 1024.0}, {"Mi", 1048576.0}, {"Gi", 1073741824.0}, {"Ti", 1099511627776.0}},
      decimal[] = {{"k", 1e3}, {"M", 1e6}, {"G", 1e9}, {"T", 1e12}};
    for (const auto& s : binary) {
        if (endsWith(text, s.suffix)) return scaled(text.substr(0, text.size() - 2), s.factor, false);
    }
    for (const auto& s : decimal) {
        if (endsWith(text, s.suffix)) return scaled(text.substr(0, text.size() - 1), s.factor, false);
    }
    return parseNumber(text);
}

std::string formatCPU(double cores) {
    // Whole millicores only while a 64-bit count holds them (and never for NaN).
    const double millicores = cores * 1000.0;
    if (cores >= 1.0 || !(std::fabs(millicores) < 9.2e18)) {
        return formatted(cores, std::chars_format::general, 2);  // as C's "%.2g"
    }
    return roundedText(millicores) + "m";
}

std::string formatBytes(double bytes) {
    // No size for a value that is no number of bytes: the dash the lists show for "none".
    if (!std::isfinite(bytes)) return "\u2014";
    const double gib = bytes / 1073741824.0;
    if (gib >= 1.0) return formatted(gib, std::chars_format::fixed, 1) + "Gi";  // as C's "%.1f"
    const double mib = bytes / 1048576.0;
    if (mib >= 1.0) return roundedText(mib) + "Mi";
    return roundedText(bytes / 1024.0) + "Ki";
}

} // namespace tolvik::K8sQuantity
