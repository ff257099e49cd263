// l10nCount(): a count in words, through the localisation table.
//
// The tables hold a singular and a plural key for each text that shows a count; the
// singular's text is shown for exactly 1, the plural's for every other count (0 included).
// The count fills the first placeholder and the further arguments the ones after it.
//
//   m_count->setText(l10nCount(visible, "%d line", "%d lines"));
//   title = l10nCount(docs, "Apply %d object to %@?", "Apply %d objects to %@?", context);
#pragma once

#include "ui-kit/L10nText.h"

#include <cstdint>
#include <string_view>

namespace tolvik {

template <typename... Args>
[[nodiscard]] QString l10nCount(std::int64_t count, std::string_view singular, std::string_view plural, const Args&... args) {
    return l10n(count == 1 ? singular : plural, count, args...);
}

} // namespace tolvik
