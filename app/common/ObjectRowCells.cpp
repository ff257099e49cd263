/*
 * Turns a cluster object into the texts, numbers and colours of a list row, without keeping any
 * state. Missing data comes back as a dash, an empty optional or the faint emphasis, so callers
 * need no checks of their own before asking. The usage bar is worked out in steps:
 * capacityFraction() gives a ratio that may exceed 1, usageBarFill() turns it into a width and
 * usageBarColor() into a colour.
 */
#include "app/common/ObjectRowCells.h"

#include "ui-kit/KitStyle.h"

namespace tolvik {

namespace {
// A kind that is not built in has an empty `builtin` and matches nothing here, so it takes the
// general path in each function.
bool isKind(const ResourceRef& ref, ResourceKind kind) { return ref.builtin && *ref.builtin == kind; }
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
} // namespace

std::string compactAge(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now) {
    // duration_cast truncates toward zero: 59.9 s reads 59s, half a second ahead reads 0s.
    long long s = std::chrono::duration_cast<std::chrono::seconds>(now - date).count();
    if (s < 0) s = 0;
    if (s < 60) return std::to_string(s) + "s";
    if (s < 3600) return std::to_string(s / 60) + "m";
    // Hours run on to 48 so that the step to days starts at 2: 90000 s reads "25h", 172799 s "47h"
    // and 172800 s "2d".
    if (s < 172800) return std::to_string(s / 3600) + "h";
    return std::to_string(s / 86400) + "d";
}

std::string ageText(const K8sObject& object, std::chrono::system_clock::time_point now) {
    const auto created = object.creationTimestamp();
    return created ? compactAge(*created, now) : std::string("\u2014");
}

std::string primaryText(const K8sObject& object, const ResourceRef& ref) {
    if (isKind(ref, ResourceKind::events)) {
        // An event whose details can't be read falls through to its own name, so the first line
        // still has a text.
        if (auto info = object.eventInfo()) return info->involved;
    }
    return std::string(object.name());
}

std::optional<std::string> secondaryText(const K8sObject& object, const ResourceRef& ref, bool showNamespace) {
    if (isKind(ref, ResourceKind::events)) {
        if (auto info = object.eventInfo()) return info->message;
        // Returns here instead of falling through, so an event never shows its namespace in the
        // place of its message.
        return std::nullopt;
    }
    if (!showNamespace) return std::nullopt;
    if (auto ns = object.namespaceName()) return std::string(*ns);
    return std::nullopt;
}

std::string restartsText(std::optional<std::int64_t> count) {
    return count ? std::to_string(*count) : std::string("\u2014");
}

RestartsEmphasis restartsEmphasis(std::optional<std::int64_t> count) {
    // An unknown count is as faint as a zero; restartsText() tells the two apart by its dash.
    if (!count) return RestartsEmphasis::faint;
    if (*count >= 5) return RestartsEmphasis::strong;
    return *count > 0 ? RestartsEmphasis::normal : RestartsEmphasis::faint;
}

std::optional<double> capacityFraction(const K8sObject& object, const ResourceRef& ref, std::string_view key,
                                       const std::function<std::optional<double>(std::string_view)>& parse,
                                       double used) {
    if (!isKind(ref, ResourceKind::nodes)) return std::nullopt;
    const auto capacity = object.object({"status", "capacity"});
    if (!capacity) return std::nullopt;
    const AnyCodable* value = capacity->find(key);
    // `parse` takes a text, so a capacity stored as a number counts as missing.
    if (!value || !value->isString()) return std::nullopt;
    const std::optional<double> total = parse(value->asString());
    // Rejecting zero and negative totals keeps the division below from giving an infinite or
    // negative share.
    if (!total || *total <= 0) return std::nullopt;
    return used / *total;
}

double usageBarFill(double fraction, double barWidth) {
    // Anything not below 1 fills the bar. In a bar 40 wide, 0.5 gives 20, while 0.01 gives 0.4 and
    // is raised to 2 so that a sliver stays visible.
    const double width = fraction < 1 ? fraction * barWidth : barWidth;
    return std::max(width, 2.0);
}

QColor usageBarColor(double fraction) {
    // Both limits are exclusive: exactly 0.85 is still orange and exactly 0.65 still green.
    if (fraction > 0.85) return systemColor(SystemColor::red);
    if (fraction > 0.65) return systemColor(SystemColor::orange);
    return systemColor(SystemColor::green);
}

QColor toneDotColor(ObjectSummary::Tone tone) {
    switch (tone) {
    case ObjectSummary::Tone::ok: return systemColor(SystemColor::green);
    case ObjectSummary::Tone::warn: return systemColor(SystemColor::orange);
    case ObjectSummary::Tone::bad: return systemColor(SystemColor::red);
    case ObjectSummary::Tone::neutral: break;
    }
    return systemColor(SystemColor::gray);
}

QColor toneTextColor(ObjectSummary::Tone tone) {
    switch (tone) {
    // Unlike the dot, a healthy status is written in plain white, so only warnings and failures
    // colour the text.
    case ObjectSummary::Tone::ok: return white(0.7);
    case ObjectSummary::Tone::warn: return systemColor(SystemColor::orange);
    case ObjectSummary::Tone::bad: return systemColor(SystemColor::red);
    case ObjectSummary::Tone::neutral: break;
    }
    return white(0.55);
}

bool showsNamespaceLine(const ResourceRef& ref, const std::optional<std::string>& namespaceFilter) {
    // Only the presence of a filter counts, not its content: a filter holding an empty text also
    // hides the line.
    return ref.isNamespaced && !namespaceFilter;
}

} // namespace tolvik
