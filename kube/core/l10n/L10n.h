// L10n: every interface text in English, Spanish or Portuguese.
//
// The English text is the key. Two tables built into the program give its Spanish and
// Portuguese translation; a key a table does not hold shows as the English text. The
// language in effect is one process-wide value: the settings layer (LanguageSettings)
// sets it at start from the stored choice and again whenever the choice is written, and
// the next lookup on any thread speaks the new language. A lookup reads nothing else:
// in English it gives the key back, otherwise it is one probe of a table built once per
// process on the first lookup in that language. Every member is safe from any thread.
//
//   std::string kind = L10n::t("Volume Claims");
//   std::string toast = L10n::t("Scaled %@ to %d", name, replicas);
//   std::string_view hot = L10n::view("Running");   // no allocation: for sort keys
//
// Formatting fills "%@" and "%d" itself, left to right, with no locale and no digit
// grouping; no text is ever handed to a C format function. Each placeholder takes the
// next argument and prints it as it is (a text as text, an integer as plain decimal
// digits), so the placeholder letter only tells the translator what to expect. When the
// arguments run out, the remaining placeholders stay in the text as written; arguments
// left over are ignored. Nothing else in a format has a meaning: "%" before any other
// character, and every character of an argument, is copied unchanged.
#pragma once

#include "kube/core/l10n/AppLanguage.h"

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvik {

class L10n {
public:
    L10n() = delete; // static members only

    // The stored setting that holds the raw value of an AppLanguage.
    static constexpr std::string_view key = "tolvik.language";

    // One argument of a formatted text: a text or an integer. It only refers to a text,
    // so it must not outlive the call it is passed to (temporaries in the call are fine).
    class Arg {
    public:
        enum class Kind : std::uint8_t { text, signedInteger, unsignedInteger };

        Arg(std::string_view text) noexcept : m_kind(Kind::text), m_text(text) {}
        Arg(const std::string& text) noexcept : m_kind(Kind::text), m_text(text) {}
        Arg(const char* text) noexcept : m_kind(Kind::text), m_text(text ? std::string_view(text) : std::string_view()) {}
        template <std::integral I>
            requires(!std::same_as<I, bool> && !std::same_as<I, char> && !std::same_as<I, wchar_t> &&
                     !std::same_as<I, char8_t> && !std::same_as<I, char16_t> && !std::same_as<I, char32_t>)
        Arg(I value) noexcept {
            if constexpr (std::signed_integral<I>) {
                m_kind = Kind::signedInteger;
                m_signed = value;
            } else {
                m_kind = Kind::unsignedInteger;
                m_unsigned = value;
            }
        }

        [[nodiscard]] Kind kind() const noexcept { return m_kind; }
        [[nodiscard]] std::string_view text() const noexcept { return m_text; }
        [[nodiscard]] std::int64_t signedValue() const noexcept { return m_signed; }
        [[nodiscard]] std::uint64_t unsignedValue() const noexcept { return m_unsigned; }

    private:
        Kind m_kind;
        std::string_view m_text;
        union {
            std::int64_t m_signed = 0;
            std::uint64_t m_unsigned;
        };
    };

    // The text to show for `english` in the language in effect.
    [[nodiscard]] static std::string t(std::string_view english);

    // Like t(), without a copy: the result points into the built-in table, or is
    // `english` itself (so it lives as long as the caller's key does). For hot paths
    // such as sort keys; a language switch never invalidates an earlier result.
    [[nodiscard]] static std::string_view view(std::string_view english);

    // The translated format filled with `args` (see the file comment).
    [[nodiscard]] static std::string t(std::string_view format, std::span<const Arg> args);

    template <typename... Args>
        requires(sizeof...(Args) > 0)
    [[nodiscard]] static std::string t(std::string_view format, const Args&... args) {
        const Arg list[] = {Arg(args)...};
        return t(format, std::span<const Arg>(list));
    }

    // The language in effect: en, pt or es, never system. English until set.
    [[nodiscard]] static AppLanguage effective() noexcept;

    // Makes the language that `stored` and the user's first preferred language give
    // the one in effect from the next lookup on (see resolve()), and returns it.
    static AppLanguage setLanguage(std::string_view stored, std::string_view firstPreferredLanguage) noexcept;

    // The effective language for a stored setting ("system" when nothing is stored) and
    // the first entry of the user's preferred languages ("" when the list is empty):
    // "en", "pt" and "es" stand for themselves; any other stored text follows the
    // preferred language: beginning with "pt" (any case) is Portuguese, with "es"
    // Spanish, anything else English.
    [[nodiscard]] static AppLanguage resolve(std::string_view stored, std::string_view firstPreferredLanguage) noexcept;
};

namespace detail {

// Fills "%@" and "%d" in an already translated format, as L10n::t does.
[[nodiscard]] std::string fillFormat(std::string_view format, std::span<const L10n::Arg> args);

} // namespace detail

} // namespace tolvik
