/*
 * Turns an English key into the text to show and fills its placeholders. setLanguage() reduces the
 * stored choice and the preferred language to one concrete language through resolve() and keeps it
 * in a single atomic; view() reads that atomic and probes the matching table, and both t() forms
 * build on view(). A format is translated before it is filled, so the key is the unfilled format.
 * Lookups work before the first setLanguage(), in English.
 */
#include "kube/core/l10n/L10n.h"

#include "kube/core/l10n/L10nTables.h"

#include <atomic>
#include <charconv>

namespace tolvik {

namespace {

// The language in effect. Relaxed ordering is enough: the value is a single byte that
// carries no other data with it, and the tables are published by their own one-time
// initialisation.
std::atomic<AppLanguage::Value> effectiveLanguage{AppLanguage::en};

// The table holds views, not copies, so the rows must live as long as it does. With a repeated key
// emplace() keeps the first row.
detail::L10nTable buildTable(std::span<const detail::L10nRow> rows) {
    detail::L10nTable table;
    table.reserve(rows.size());
    for (const detail::L10nRow& row : rows) table.emplace(row.english, row.translation);
    return table;
}

// Only `text` is lowered, and only A to Z, so `prefix` must come in lower case: "PT-BR" matches
// "pt".
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

void appendArg(std::string& out, const L10n::Arg& arg) {
    // A 64-bit integer takes at most 20 characters, sign included, so to_chars cannot run out of
    // room.
    char digits[24];
    std::to_chars_result written{};
    switch (arg.kind()) {
    case L10n::Arg::Kind::text:
        out += arg.text();
        return;
    case L10n::Arg::Kind::signedInteger:
        written = std::to_chars(digits, digits + sizeof digits, arg.signedValue());
        break;
    case L10n::Arg::Kind::unsignedInteger:
        written = std::to_chars(digits, digits + sizeof digits, arg.unsignedValue());
        break;
    }
    out.append(digits, written.ptr);
}

} // namespace

namespace detail {

const L10nTable& l10nTable(AppLanguage language) {
    switch (language) {
    case AppLanguage::es: {
        static const L10nTable spanish = buildTable(l10nSpanishRows());
        return spanish;
    }
    case AppLanguage::pt: {
        static const L10nTable portuguese = buildTable(l10nPortugueseRows());
        return portuguese;
    }
    case AppLanguage::en:
    case AppLanguage::system:
        break;
    }
    static const L10nTable none;
    return none;
}

std::string fillFormat(std::string_view format, std::span<const L10n::Arg> args) {
    std::string out;
    out.reserve(format.size() + 8 * args.size());
    std::size_t next = 0;
    std::size_t copied = 0;
    for (std::size_t at = format.find('%'); at != std::string_view::npos; at = format.find('%', at + 1)) {
        if (next == args.size()) break;
        if (at + 1 >= format.size()) break;
        const char letter = format[at + 1];
        if (letter != '@' && letter != 'd') continue;
        out.append(format.substr(copied, at - copied));
        appendArg(out, args[next++]);
        copied = at + 2;
        // The search resumes at `copied`, just past the placeholder: in "Scaled %@ to %d" the
        // first is at 7, so copied becomes 9 and at 8. Only `format` is searched, so a "%d" inside
        // an argument is never filled.
        at = copied - 1;
    }
    out.append(format.substr(copied));
    return out;
}

} // namespace detail

std::string_view L10n::view(std::string_view english) {
    const AppLanguage language = effectiveLanguage.load(std::memory_order_relaxed);
    if (language == AppLanguage::en) return english;
    const detail::L10nTable& table = detail::l10nTable(language);
    const auto found = table.find(english);
    return found == table.end() ? english : found->second;
}

std::string L10n::t(std::string_view english) {
    return std::string(view(english));
}

std::string L10n::t(std::string_view format, std::span<const Arg> args) {
    return detail::fillFormat(view(format), args);
}

AppLanguage L10n::effective() noexcept {
    return effectiveLanguage.load(std::memory_order_relaxed);
}

AppLanguage L10n::setLanguage(std::string_view stored, std::string_view firstPreferredLanguage) noexcept {
    const AppLanguage language = resolve(stored, firstPreferredLanguage);
    effectiveLanguage.store(language, std::memory_order_relaxed);
    return language;
}

AppLanguage L10n::resolve(std::string_view stored, std::string_view firstPreferredLanguage) noexcept {
    // A stored "system" falls through like an unknown text: with "es-MX" it gives es, while a
    // stored "en" wins over any preference.
    if (auto pinned = AppLanguage::fromRawValue(stored); pinned && *pinned != AppLanguage::system) return *pinned;
    if (startsWithIgnoringCase(firstPreferredLanguage, "pt")) return AppLanguage::pt;
    if (startsWithIgnoringCase(firstPreferredLanguage, "es")) return AppLanguage::es;
    return AppLanguage::en;
}

} // namespace tolvik
