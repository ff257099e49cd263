// AppLanguage: the user's choice of interface language.
//
// A plain value: `system` follows the user's preferred languages, the others pin one
// language. Its raw value is what the stored setting "tolvik.language" holds; the labels
// are each language's own name and are never translated.
//
//   for (AppLanguage language : AppLanguage::allCases()) picker.add(language.label());
//   auto chosen = AppLanguage::fromRawValue("pt");   // AppLanguage::pt
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvik {

class AppLanguage {
public:
    enum Value : std::uint8_t { system, en, pt, es };

    constexpr AppLanguage(Value value) noexcept : m_value(value) {}
    // Lets a switch and == work on the enumerators directly.
    constexpr operator Value() const noexcept { return m_value; }

    // Every case, in the order the language picker lists them.
    [[nodiscard]] static constexpr std::array<AppLanguage, 4> allCases() noexcept {
        return {system, en, pt, es};
    }

    // The case whose raw value is exactly `raw` (case-sensitive); none for any other text.
    [[nodiscard]] static constexpr std::optional<AppLanguage> fromRawValue(std::string_view raw) noexcept {
        for (AppLanguage language : allCases()) {
            if (language.rawValue() == raw) return language;
        }
        return std::nullopt;
    }

    [[nodiscard]] constexpr std::string_view rawValue() const noexcept {
        switch (m_value) {
        case en: return "en";
        case pt: return "pt";
        case es: return "es";
        case system: break;
        }
        return "system";
    }

    // Identity is the raw value.
    [[nodiscard]] constexpr std::string_view id() const noexcept { return rawValue(); }

    [[nodiscard]] constexpr std::string_view label() const noexcept {
        switch (m_value) {
        case en: return "English";
        case pt: return "Português";
        case es: return "Español";
        case system: break;
        }
        return "System";
    }

private:
    Value m_value;
};

} // namespace tolvik

template <>
struct std::hash<tolvik::AppLanguage> {
    std::size_t operator()(tolvik::AppLanguage language) const noexcept {
        return std::hash<std::string_view>{}(language.rawValue());
    }
};
