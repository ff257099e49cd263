// The built-in translation tables behind L10n, for L10n itself and for the checks of
// the tables. Screens never use this header: they call L10n::t.
//
// Each language has a source list of (English key, translation) rows in the order of
// the English key list; the lookup table of a language is built from its list once per
// process, on first use, and is never changed afterwards.
#pragma once

#include "kube/core/l10n/AppLanguage.h"

#include <span>
#include <string_view>
#include <unordered_map>

namespace tolvik::detail {

struct L10nRow {
    std::string_view english;
    std::string_view translation;
};

using L10nTable = std::unordered_map<std::string_view, std::string_view>;

// Every interface text of the application, in English, in source-list order.
[[nodiscard]] std::span<const std::string_view> l10nEnglishKeys() noexcept;

// The source lists of the two translated languages.
[[nodiscard]] std::span<const L10nRow> l10nSpanishRows() noexcept;
[[nodiscard]] std::span<const L10nRow> l10nPortugueseRows() noexcept;

// The lookup table of es or pt, built on the first call for that language (thread-safe).
// Any other language has no table: the English key is its own text.
[[nodiscard]] const L10nTable& l10nTable(AppLanguage language);

} // namespace tolvik::detail
