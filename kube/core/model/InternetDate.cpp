/*
 * Turns fixed-width date-time text into seconds since 1970. The length picks the zone form,
 * digits() reads each field at its fixed position, the ranges are checked, and only then does
 * daysFromCivil() turn the date into a day count.
 */
#include "kube/core/model/InternetDate.h"

#include <cstdint>

namespace tolvik {

namespace {

// Does no bounds check, so the caller must ensure that at + count lies within text; out is written
// only on success.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int year, int month, int day) {
    // Years run from March here, so a leap day falls last; January and February belong to the year
    // before.
    year -= month <= 2 ? 1 : 0;
    // Year 0 can become -1 above; subtracting 399 makes the division round down, giving era -1 and
    // yoe 399.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    // March 1 gives 0 and January 1 gives 306.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

} // namespace

std::optional<std::chrono::sys_seconds> parseInternetDateTime(std::string_view text) noexcept {
    // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM / -HH:MM
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
        !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) || text[13] != ':' ||
        !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    // The month test must come before daysInMonth(), which indexes its table by month - 1. Second
    // 60 is refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        int offHour, offMinute;
        if ((sign != '+' && sign != '-') || !digits(text, 20, 2, offHour) || text[22] != ':' || !digits(text, 23, 2, offMinute) ||
            offHour > 23 || offMinute > 59) {
            return std::nullopt;
        }
        offsetSeconds = (offHour * 3600 + offMinute * 60) * (sign == '+' ? 1 : -1);
    }
    // Subtracting the offset gives UTC: 14:00 at +02:00 becomes 12:00.
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return std::chrono::sys_seconds(std::chrono::seconds(seconds));
}

} // namespace tolvik
