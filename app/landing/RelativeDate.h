// RelativeDate: "3 hr. ago", "hace 3 h", "há 3 h": how long ago (or how far ahead) a
// moment lies, in abbreviated units, for the interface's three languages.
//
// Qt has no relative-date formatter, so this is our own, after the common short forms of
// each language. The unit is the largest one that fits whole into the distance (seconds,
// minutes, hours, days, weeks, months of 30 days, years of 365 days); the count is
// truncated toward zero. A distance of zero speaks of the past ("0 sec. ago").
//
//   QString line = RelativeDate::format(lastOpened.secsTo(now), L10n::effective());
//   std::int64_t redrawAt = RelativeDate::nextChange(lastOpened.secsTo(now));
#pragma once

#include "kube/core/l10n/AppLanguage.h"

#include <QString>

#include <cstdint>

namespace tolvik {

class RelativeDate {
public:
    RelativeDate() = delete; // static functions only

    // `elapsedSeconds` is now minus the moment: positive for the past, negative for the
    // future. `language` en, es or pt (system reads as English).
    [[nodiscard]] static QString format(std::int64_t elapsedSeconds, AppLanguage language);

    // The least elapsed time after `elapsedSeconds` whose phrase differs from its phrase
    // (in every language): where a view showing the phrase has to draw it again.
    // INT64_MAX at the far end of the range.
    [[nodiscard]] static std::int64_t nextChange(std::int64_t elapsedSeconds);
};

} // namespace tolvik
