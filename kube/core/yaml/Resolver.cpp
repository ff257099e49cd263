// YAML 1.1 scalar types, written out by hand (libyaml resolves nothing). The forms follow
// the YAML 1.1 type repository: bool, int, float, null and timestamp.
#include "kube/core/yaml/Resolver.h"

#include "kube/core/FloatText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tolvik::yaml::detail {
namespace {

// Decides which type a scalar's text stands for, and which strings must be quoted to stay strings.
// resolvePlain tries null, bool, int, float and timestamp in turn and takes the first that
// matches. The readers check the shape of the digits before they compute a value, so the
// conversion helpers may assume valid input. Integers of every base end in intNode, which turns
// those outside int64 into Floats. needsQuotes runs resolvePlain itself and then adds forms that
// stay strings here but not elsewhere, so a change to the resolver carries over to quoting.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The character must already have passed isHexDigit: whatever is no digit and no lower-case a to f
// is taken for an upper-case one.
int digitValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The match is exact, case included, so "tRUE" is not found in a list with true, True and TRUE.
bool isOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto w : words) {
        if (text == w) return true;
    }
    return false;
}

std::string withoutUnderscores(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '_') out.push_back(c);
    }
    return out;
}

// Splits a leading sign off; true when it was '-'.
bool takeSign(std::string_view& text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        const bool negative = text.front() == '-';
        text.remove_prefix(1);
        return negative;
    }
    return false;
}

// Digits of `base` with `_` between them, at least one digit.
bool isDigitRun(std::string_view text, int base) {
    // Underscores pass anywhere, also first or last, so a caller that needs a leading digit checks
    // for it separately. Empty text and underscores alone give false.
    bool any = false;
    for (char c : text) {
        if (c == '_') continue;
        const bool ok = base == 16 ? isHexDigit(c) : (isDigit(c) && c - '0' < base);
        if (!ok) return false;
        any = true;
    }
    return any;
}

// Takes a sign and an unsigned magnitude and gives an Int where int64 can hold it, else a Float
// made from `approx`. With `overflow` set the magnitude is not used, so callers may pass any value
// there.
Node intNode(bool negative, unsigned long long magnitude, bool overflow, long double approx) {
    constexpr unsigned long long maxPositive = std::numeric_limits<std::int64_t>::max();
    // The negative range reaches one further: 9223372036854775808 is an Int with a minus sign and
    // a Float without one.
    if (!overflow && (magnitude <= maxPositive || (negative && magnitude == maxPositive + 1))) {
        Node n;
        n.kind = Node::Kind::Int;
        // The subtraction is unsigned and wraps, so the lowest int64 comes out right, where
        // negating it as a signed value would overflow. For 5 it gives 2^64 - 5, which converts to
        // -5.
        n.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        return n;
    }
    Node n;
    n.kind = Node::Kind::Float;
    n.real = static_cast<double>(negative ? -approx : approx);
    return n;
}

// Value of a digit run in base 2, 8 or 16 (underscores skipped).
Node radixInt(bool negative, std::string_view digits, int base) {
    // The exact and the approximate value are built side by side, because an overflow may show
    // only at a late digit. For "0644" in base 8 the magnitude goes 0, 6, 52, 420.
    unsigned long long magnitude = 0;
    long double approx = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c == '_') continue;
        const int d = digitValue(c);
        approx = approx * base + d;
        if (__builtin_mul_overflow(magnitude, static_cast<unsigned long long>(base), &magnitude) ||
            __builtin_add_overflow(magnitude, static_cast<unsigned long long>(d), &magnitude)) {
            // Stays set for the rest of the run: the magnitude has wrapped by now, and later
            // digits may well multiply without a new overflow.
            overflow = true;
        }
    }
    return intNode(negative, magnitude, overflow, approx);
}

// Needs at least one digit and nothing but digits and underscores, which the callers have checked.
// The underscores go first because from_chars would stop at them: "1_000" would read as 1.
Node decimalInt(bool negative, std::string_view digits) {
    const std::string clean = withoutUnderscores(digits);
    unsigned long long magnitude = 0;
    const auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), magnitude);
    (void)ptr;
    if (ec == std::errc()) return intNode(negative, magnitude, false, static_cast<long double>(magnitude));
    // With the digits checked beforehand, from_chars fails only when the number exceeds 64
    // unsigned bits. The digits are then read again as a double, and the 0 passed for the
    // magnitude is ignored.
    double approx = 0;
    floatFromChars(clean.data(), clean.data() + clean.size(), approx);
    return intNode(negative, 0, true, approx);
}

// Parts of a base-60 number "a:b:c": the first `[0-9][0-9_]*` (leading digit 1-9 for
// integers), the others `[0-5]?[0-9]`. Gives the parts, or nothing.
std::optional<std::vector<std::string_view>> sexagesimalParts(std::string_view text, bool integerForm) {
    // The parts are views into `text` and must not outlive it. A trailing colon, as in "1:30:",
    // yields an empty last part, which the checks below reject.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 2) return std::nullopt;
    const auto first = parts.front();
    // The first character is tested on its own because isDigitRun would let a leading underscore
    // through.
    if (first.empty() || !isDigit(first.front()) || !isDigitRun(first, 10)) return std::nullopt;
    if (integerForm && first.front() == '0') return std::nullopt;
    // Later parts run from 0 to 59, with one or two digits and no underscores: "1:5" and "1:59"
    // pass, "1:60" and "1:005" do not.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const auto p = parts[i];
        if (p.size() == 1 && isDigit(p[0])) continue;
        if (p.size() == 2 && p[0] >= '0' && p[0] <= '5' && isDigit(p[1])) continue;
        return std::nullopt;
    }
    return parts;
}

// Each step multiplies by 60 and adds the next part: 1:30 gives 1 * 60 + 30 = 90, and 190:20:30
// gives 685230.
std::optional<Node> sexagesimalInt(bool negative, std::string_view text) {
    const auto parts = sexagesimalParts(text, true);
    if (!parts) return std::nullopt;
    unsigned long long magnitude = 0;
    long double approx = 0;
    bool overflow = false;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        const Node part = decimalInt(false, (*parts)[i]);
        // decimalInt returns a Float for a part beyond int64. Only the first part can be that
        // long; its `integer` is not used then, and the result comes from `approx`.
        const bool partOverflow = part.kind != Node::Kind::Int;
        const long double partValue = partOverflow ? part.real : part.integer;
        approx = approx * 60 + partValue;
        if (partOverflow || __builtin_mul_overflow(magnitude, 60ULL, &magnitude) ||
            __builtin_add_overflow(magnitude, static_cast<unsigned long long>(part.integer), &magnitude)) {
            overflow = true;
        }
    }
    return intNode(negative, magnitude, overflow, approx);
}

// `[0-9][0-9_]*`-style mantissa with one dot and an optional exponent, at least one digit.
bool isDecimalFloat(std::string_view text) {
    // Without an exponent `e` is npos, and substr then takes the whole text as the mantissa.
    const std::size_t e = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, e);
    if (e != std::string_view::npos) {
        std::string_view exponent = text.substr(e + 1);
        if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) exponent.remove_prefix(1);
        if (exponent.empty()) return false;
        for (char c : exponent) {
            if (!isDigit(c)) return false;
        }
    }
    const std::size_t dot = mantissa.find('.');
    // The dot is what tells a float from an integer here, so "1e3" is refused and resolves to a
    // String.
    if (dot == std::string_view::npos) return false;
    const auto whole = mantissa.substr(0, dot);
    const auto fraction = mantissa.substr(dot + 1);
    if (!whole.empty() && (!isDigit(whole.front()) || !(isDigitRun(whole, 10)))) return false;
    bool fractionDigits = false;
    for (char c : fraction) {
        if (c == '_') continue;
        if (!isDigit(c)) return false;
        fractionDigits = true;
    }
    // A digit on either side of the dot is enough: "1." and ".5" pass, "." and "._" do not.
    return !whole.empty() || fractionDigits;
}

// A number beyond the double's range reads as 0 or infinity, as strtod has it.
double parseDecimal(std::string_view text) {
    const std::string clean = withoutUnderscores(text);
    double value = 0;
    floatFromChars(clean.data(), clean.data() + clean.size(), value);
    return value;
}

// The month must lie in 1..12, as it indexes the table unchecked. Century years are leap only when
// divisible by 400: 2000 is, 1900 is not.
int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// Reads 1..maxDigits digits at `pos`.
std::optional<int> readNumber(std::string_view text, std::size_t& pos, std::size_t minDigits, std::size_t maxDigits) {
    // Digits beyond maxDigits stay unread and make the caller's next check fail: in "20240-01-01"
    // the year stops at 2024 and a 0 stands where the dash is expected. `pos` moves even when the
    // result is nothing, so a caller cannot retry from it.
    std::size_t n = 0;
    int value = 0;
    while (pos < text.size() && n < maxDigits && isDigit(text[pos])) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++n;
    }
    if (n < minDigits) return std::nullopt;
    return value;
}

// The YAML 1.1 timestamp forms; with `checkRanges` the fields must also name a real
// date and time.
bool timestampShape(std::string_view text, bool checkRanges) {
    std::size_t pos = 0;
    const auto year = readNumber(text, pos, 4, 4);
    // The bounds test comes before text[pos++], which both checks the separator and steps past it;
    // the order must stay.
    if (!year || pos >= text.size() || text[pos++] != '-') return false;
    const std::size_t monthStart = pos;
    const auto month = readNumber(text, pos, 1, 2);
    const bool monthTwoDigits = pos - monthStart == 2;
    if (!month || pos >= text.size() || text[pos++] != '-') return false;
    const std::size_t dayStart = pos;
    const auto day = readNumber(text, pos, 1, 2);
    const bool dayTwoDigits = pos - dayStart == 2;
    if (!day) return false;
    // The month is tested before the day, since daysInMonth may not be called with a month outside
    // 1..12.
    if (checkRanges && (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month))) return false;
    // A date alone needs two-digit month and day. "2024-1-5" is therefore no timestamp, while
    // "2024-1-5 1:02:03" is one.
    if (pos == text.size()) return monthTwoDigits && dayTwoDigits;

    if (text[pos] == 'T' || text[pos] == 't') {
        ++pos;
    } else {
        const std::size_t blanks = pos;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        if (pos == blanks) return false;
    }
    const auto hour = readNumber(text, pos, 1, 2);
    if (!hour || pos >= text.size() || text[pos++] != ':') return false;
    const auto minute = readNumber(text, pos, 2, 2);
    if (!minute || pos >= text.size() || text[pos++] != ':') return false;
    const auto second = readNumber(text, pos, 2, 2);
    if (!second) return false;
    // Second 60 is let through, which leaves room for leap seconds.
    if (checkRanges && (*hour > 23 || *minute > 59 || *second > 60)) return false;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && isDigit(text[pos])) ++pos;
    }
    const std::size_t zoneBlanks = pos;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    // Blanks may stand before a zone but not at the end: if any were skipped and the text is over,
    // it is not a timestamp.
    if (pos == text.size()) return pos == zoneBlanks;
    if (text[pos] == 'Z') return pos + 1 == text.size();
    if (text[pos] != '+' && text[pos] != '-') return false;
    ++pos;
    const auto zoneHour = readNumber(text, pos, 1, 2);
    if (!zoneHour) return false;
    // Zone minutes need the colon: "+5" and "+05:30" pass, while "+0530" leaves "30" unread and
    // fails at the final length check.
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        const auto zoneMinute = readNumber(text, pos, 2, 2);
        if (!zoneMinute) return false;
        if (checkRanges && *zoneMinute > 59) return false;
    }
    if (checkRanges && *zoneHour > 23) return false;
    return pos == text.size();
}

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '+' || c == '/';
}

} // namespace

bool isNull(std::string_view text) { return isOneOf(text, {"", "~", "null", "Null", "NULL"}); }

std::optional<bool> readBool(std::string_view text) {
    if (isOneOf(text, {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"})) return true;
    if (isOneOf(text, {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"})) return false;
    return std::nullopt;
}

// The sign comes off first, so "-0x1F" is -31. The prefixes 0b and 0x must be tested before the
// plain leading 0, which would send them to the octal branch and refuse them.
std::optional<Node> readInt(std::string_view text) {
    std::string_view rest = text;
    const bool negative = takeSign(rest);
    if (rest.empty()) return std::nullopt;
    if (rest.starts_with("0b")) {
        if (!isDigitRun(rest.substr(2), 2)) return std::nullopt;
        return radixInt(negative, rest.substr(2), 2);
    }
    if (rest.starts_with("0x")) {
        if (!isDigitRun(rest.substr(2), 16)) return std::nullopt;
        return radixInt(negative, rest.substr(2), 16);
    }
    if (rest == "0") return intNode(negative, 0, false, 0);
    // A leading 0 means octal and nothing else. "089" is not retried as decimal; it gives nothing
    // here and resolves to a String.
    if (rest.front() == '0') {
        if (!isDigitRun(rest, 8)) return std::nullopt;
        return radixInt(negative, rest, 8);
    }
    // isDigitRun accepts a leading underscore, so "_1" has to be stopped here.
    if (!isDigit(rest.front())) return std::nullopt;
    if (rest.find(':') != std::string_view::npos) return sexagesimalInt(negative, rest);
    if (!isDigitRun(rest, 10)) return std::nullopt;
    return decimalInt(negative, rest);
}

std::optional<double> readFloat(std::string_view text) {
    // NaN is matched before the sign is taken off, so "-.nan" is no float, whereas "-.inf" is.
    if (isOneOf(text, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();
    std::string_view rest = text;
    const bool negative = takeSign(rest);
    const double sign = negative ? -1.0 : 1.0;
    if (isOneOf(rest, {".inf", ".Inf", ".INF"})) return sign * std::numeric_limits<double>::infinity();
    if (rest.empty()) return std::nullopt;
    if (rest.find(':') != std::string_view::npos) {
        // Base 60 with a fraction in the last part: 190:20:30.15
        const std::size_t dot = rest.rfind('.');
        if (dot == std::string_view::npos) return std::nullopt;
        const auto fraction = rest.substr(dot + 1);
        for (char c : fraction) {
            if (!isDigit(c) && c != '_') return std::nullopt;
        }
        // The part before the last dot must be a base-60 number by itself, and here its first part
        // may start with 0. For 190:20:30.15 the loop gives 685230, and the fraction then adds
        // 0.15.
        const auto parts = sexagesimalParts(rest.substr(0, dot), false);
        if (!parts) return std::nullopt;
        double value = 0;
        for (auto p : *parts) value = value * 60 + parseDecimal(p);
        value += parseDecimal(std::string("0.") + withoutUnderscores(fraction));
        return sign * value;
    }
    if (!isDecimalFloat(rest)) return std::nullopt;
    // The sign is applied by multiplication, so "-0.0" keeps its negative zero.
    return sign * parseDecimal(rest);
}

bool isTimestamp(std::string_view text) { return timestampShape(text, true); }

// Checks the shape without decoding. Padding counts towards the multiple of four, and after the
// first '=' nothing but more '=' or whitespace may follow. Empty text passes.
bool isBase64(std::string_view text) {
    std::size_t count = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            ++padding;
        } else if (!isBase64Char(c) || padding > 0) {
            return false;
        }
        ++count;
    }
    return count % 4 == 0 && padding <= 2;
}

Node resolvePlain(std::string_view text) {
    Node node;
    node.text = std::string(text);
    // The kind is still the default Null, which is the meaning of empty plain text.
    if (text.empty()) return node;
    // Cheap first-character filter: most texts are neither numbers nor keywords.
    const char c = text.front();
    // The list must cover the first character of each form the readers below accept; a form whose
    // first character is absent would resolve to a String without being tried.
    const bool maybeTyped = isDigit(c) || c == '-' || c == '+' || c == '.' || c == '~' || c == 'n' ||
                            c == 'N' || c == 't' || c == 'T' || c == 'f' || c == 'F' || c == 'y' ||
                            c == 'Y' || c == 'o' || c == 'O';
    if (maybeTyped) {
        if (isNull(text)) return node;
        if (const auto b = readBool(text)) {
            node.kind = Node::Kind::Bool;
            node.boolean = *b;
            return node;
        }
        if (auto i = readInt(text)) {
            // readInt builds its own node, Int or Float, with no text in it. Moving the source
            // text over keeps the exact digits of a number that became a rounded Float.
            i->text = std::move(node.text);
            return std::move(*i);
        }
        if (const auto f = readFloat(text)) {
            node.kind = Node::Kind::Float;
            node.real = *f;
            return node;
        }
        if (isTimestamp(text)) {
            node.kind = Node::Kind::Timestamp;
            return node;
        }
    }
    node.kind = Node::Kind::String;
    return node;
}

bool needsQuotes(std::string_view text) {
    if (resolvePlain(text).kind != Node::Kind::String) return true;
    if (isOneOf(text, {"y", "Y", "n", "N", "<<", "="})) return true;
    // Ranges are left unchecked on purpose: "2024-13-45" is a String here, but it has the form of
    // a date and so gets quotes.
    if (timestampShape(text, false)) return true;
    // Numbers as other YAML and JSON readers see them: 1e3, 0o17, .5e1 and the like. YAML
    // 1.1 readers take 0b and 0x followed by underscores alone (0x_) for integers too, and
    // then fail to read them.
    std::string_view rest = text;
    // Called just to step past the sign; whether it was a minus does not matter here.
    takeSign(rest);
    if (rest.starts_with("0o") && isDigitRun(rest.substr(2), 8)) return true;
    if ((rest.starts_with("0b") || rest.starts_with("0x")) && rest.size() > 2 &&
        rest.find_first_not_of('_', 2) == std::string_view::npos) {
        return true;
    }
    const std::size_t e = rest.find_first_of("eE");
    // From here on the text needs quotes if it is digits with at most one dot, plus an optional
    // complete exponent. "1e3" and "089" do, "1e" and "1.2.3" do not.
    const auto mantissa = rest.substr(0, e);
    if (mantissa.empty()) return false;
    bool digits = false;
    bool dot = false;
    for (char c : mantissa) {
        if (isDigit(c)) {
            digits = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    // A lone dot, or a dot with an exponent such as ".e5", has no digit and may stay plain.
    if (!digits) return false;
    if (e == std::string_view::npos) return true;
    std::string_view exponent = rest.substr(e + 1);
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) exponent.remove_prefix(1);
    if (exponent.empty()) return false;
    for (char c : exponent) {
        if (!isDigit(c)) return false;
    }
    return true;
}

} // namespace tolvik::yaml::detail
