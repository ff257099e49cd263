#include "app/landing/RelativeDate.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace tolvik {

namespace {

enum Unit { second, minute, hour, day, week, month, year };

struct UnitForms {
    // Past and future patterns, singular and plural; "#" stands for the count.
    const char* pastOne;
    const char* pastMany;
    const char* futureOne;
    const char* futureMany;
};

using Table = std::array<UnitForms, 7>;

const Table& english() {
    static const Table t = {{
        {"# sec. ago", "# sec. ago", "in # sec.", "in # sec."},
        {"# min. ago", "# min. ago", "in # min.", "in # min."},
        {"# hr. ago", "# hr. ago", "in # hr.", "in # hr."},
        {"# day ago", "# days ago", "in # day", "in # days"},
        {"# wk. ago", "# wk. ago", "in # wk.", "in # wk."},
        {"# mo. ago", "# mo. ago", "in # mo.", "in # mo."},
        {"# yr. ago", "# yr. ago", "in # yr.", "in # yr."},
    }};
    return t;
}

const Table& spanish() {
    static const Table t = {{
        {"hace # s", "hace # s", "dentro de # s", "dentro de # s"},
        {"hace # min", "hace # min", "dentro de # min", "dentro de # min"},
        {"hace # h", "hace # h", "dentro de # h", "dentro de # h"},
        {"hace # d", "hace # d", "dentro de # d", "dentro de # d"},
        {"hace # sem.", "hace # sem.", "dentro de # sem.", "dentro de # sem."},
        {"hace # m", "hace # m", "dentro de # m", "dentro de # m"},
        {"hace # a", "hace # a", "dentro de # a", "dentro de # a"},
    }};
    return t;
}

const Table& portuguese() {
    static const Table t = {{
        {"há # seg.", "há # seg.", "em # seg.", "em # seg."},
        {"há # min.", "há # min.", "em # min.", "em # min."},
        {"há # h", "há # h", "em # h", "em # h"},
        {"há # dia", "há # dias", "em # dia", "em # dias"},
        {"há # sem.", "há # sem.", "em # sem.", "em # sem."},
        {"há # mês", "há # meses", "em # mês", "em # meses"},
        {"há # ano", "há # anos", "em # ano", "em # anos"},
    }};
    return t;
}

constexpr std::array<std::int64_t, 7> kUnitSeconds = {1, 60, 3600, 86400, 7 * 86400, 30 * 86400, 365 * 86400};

// The unit a distance is told in and its count.
struct Reading {
    int unit;
    std::uint64_t count;
};

Reading reading(std::uint64_t distance) {
    int unit = second;
    for (int u = year; u > second; --u) {
        if (distance >= std::uint64_t(kUnitSeconds[std::size_t(u)])) {
            unit = u;
            break;
        }
    }
    return {unit, distance / std::uint64_t(kUnitSeconds[std::size_t(unit)])};
}

// The magnitude of an elapsed time, kept in unsigned arithmetic so the most negative
// value has one too.
std::uint64_t distanceOf(std::int64_t elapsedSeconds) {
    return elapsedSeconds < 0 ? 0 - std::uint64_t(elapsedSeconds) : std::uint64_t(elapsedSeconds);
}

} // namespace

QString RelativeDate::format(std::int64_t elapsedSeconds, AppLanguage language) {
    const bool future = elapsedSeconds < 0;
    const auto [unit, count] = reading(distanceOf(elapsedSeconds));
    const Table& table = language == AppLanguage::es ? spanish() : language == AppLanguage::pt ? portuguese() : english();
    const UnitForms& forms = table[std::size_t(unit)];
    const char* pattern = future ? (count == 1 ? forms.futureOne : forms.futureMany)
                                 : (count == 1 ? forms.pastOne : forms.pastMany);
    return QString::fromUtf8(pattern).replace(QLatin1Char('#'), QString::number(count));
}

std::int64_t RelativeDate::nextChange(std::int64_t elapsedSeconds) {
    const std::uint64_t distance = distanceOf(elapsedSeconds);
    const auto [unit, count] = reading(distance);
    const std::uint64_t unitSeconds = std::uint64_t(kUnitSeconds[std::size_t(unit)]);
    if (elapsedSeconds < 0) {
        // The distance shrinks: the count drops (or the unit with it) one second below
        // the current count's start. A count of one second gives way to "0 sec. ago".
        return 1 - std::int64_t(count * unitSeconds);
    }
    // The distance grows: the next count, or the next unit's first, whichever comes first.
    std::uint64_t next = (count + 1) * unitSeconds;
    if (unit < year) next = std::min(next, std::uint64_t(kUnitSeconds[std::size_t(unit + 1)]));
    constexpr auto latest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    return std::int64_t(std::min(next, latest));
}

} // namespace tolvik
