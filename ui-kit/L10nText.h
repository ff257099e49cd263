// l10n(): localised interface text as a QString.
//
// The views' one way to the localisation table: the English key (or format) in, the text
// of the language in effect out. QString arguments are passed as UTF-8.
//
//   label->setText(l10n("Restart"));
//   toasts->success(l10n("Scaled %@ to %d", name, replicas));
//
// Views re-read their texts when the language changes: LanguageSettings sends
// QEvent::LanguageChange to the application, which reaches every widget's changeEvent().
#pragma once

#include "kube/core/l10n/L10n.h"

#include <QString>

#include <string>
#include <string_view>

namespace tolvik {

namespace detail {
inline std::string l10nArg(const QString& s) { return s.toStdString(); }
template <typename T>
const T& l10nArg(const T& value) { return value; }
} // namespace detail

[[nodiscard]] inline QString l10n(std::string_view english) {
    const std::string_view text = L10n::view(english);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

template <typename... Args>
    requires(sizeof...(Args) > 0)
[[nodiscard]] QString l10n(std::string_view format, const Args&... args) {
    return QString::fromStdString(L10n::t(format, detail::l10nArg(args)...));
}

} // namespace tolvik
