// The built-in tables: every key translated in both languages, no duplicates, placeholders
// kept key by key, and the rows whose wording is fixed.
#include "kube/core/l10n/L10n.h"
#include "kube/core/l10n/L10nTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace tolvik;
using tolvik::detail::L10nRow;

namespace {

// Ties a language to the function that hands out its raw rows, so one loop puts both translations
// through the same checks. The name serves the failure messages only.
struct Language {
    const char* name;
    AppLanguage language;
    // Holding a function pointer instead of the span means the rows are fetched when a test runs,
    // not while this file's globals are being initialised.
    std::span<const L10nRow> (*rows)() noexcept;
};

const Language translated[] = {
    {"Spanish", AppLanguage::es, &detail::l10nSpanishRows},
    {"Portuguese", AppLanguage::pt, &detail::l10nPortugueseRows},
};

// Every "%" and the character after it, in order: the placeholders a format fills, and
// anything else that looks like one ("%1$@", "%s").
std::vector<std::string> percentSequences(std::string_view text) {
    std::vector<std::string> found;
    // The search resumes one character after each hit, not two, so "%%d" yields both "%%" and
    // "%d".
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        // substr stops at the end of the text, so a "%" in last place is reported as the
        // one-character sequence "%".
        found.emplace_back(text.substr(at, 2));
    }
    return found;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The length test has to come first: with a suffix longer than the text the unsigned
    // subtraction would wrap and substr would throw. The comparison is by bytes, which also suits
    // a multi-byte ending such as "…".
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

TEST(L10nTables, EnglishKeysAreUniqueAndWellFormed) {
    const auto keys = detail::l10nEnglishKeys();
    // The first 449 rows are the application's original texts; later texts follow them.
    ASSERT_GE(keys.size(), 449u);
    std::set<std::string_view> seen;
    for (std::string_view key : keys) {
        // insert reports false in second when the key is already in the set. EXPECT lets the loop
        // go on, so one run lists every repeated key.
        EXPECT_TRUE(seen.insert(key).second) << "duplicate key: " << key;
        // This is an ASSERT because front() and back() below are undefined on an empty view.
        ASSERT_FALSE(key.empty());
        EXPECT_NE(key.front(), ' ') << "leading space: " << key;
        EXPECT_NE(key.back(), ' ') << "trailing space: " << key;
        for (const std::string& sequence : percentSequences(key)) {
            // Only these two placeholders may stand in a key, so a literal percent sign fails too:
            // "100%" would yield the sequence "%".
            EXPECT_TRUE(sequence == "%@" || sequence == "%d") << "'" << sequence << "' in " << key;
        }
    }
}

TEST(L10nTables, EveryKeyHasATranslationInBothLanguagesInSourceOrder) {
    const auto keys = detail::l10nEnglishKeys();
    for (const Language& language : translated) {
        const auto rows = language.rows();
        // Equal sizes are required before the loop, which indexes keys with a position taken from
        // rows.
        ASSERT_EQ(rows.size(), keys.size()) << language.name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Rows are matched by position, so a translation moved out of the key order fails even
            // if its text is right. The message counts rows from 1.
            EXPECT_EQ(rows[i].english, keys[i]) << language.name << " row " << i + 1;
            EXPECT_FALSE(rows[i].translation.empty()) << language.name << ": " << keys[i];
            EXPECT_NE(rows[i].translation.front(), ' ') << language.name << ": " << keys[i];
            EXPECT_NE(rows[i].translation.back(), ' ') << language.name << ": " << keys[i];
        }
        // The lookup table holds every row: a duplicate key would have collapsed two rows.
        EXPECT_EQ(detail::l10nTable(language.language).size(), keys.size()) << language.name;
    }
}

TEST(L10nTables, TranslationsKeepTheKeysPlaceholdersInOrder) {
    for (const Language& language : translated) {
        for (const L10nRow& row : language.rows()) {
            // Arguments are filled from left to right in every language, so a translation may move
            // words but not swap placeholder kinds. "Scaled %@ to %d" and "%@ escalado a %d" both
            // give "%@", "%d".
            EXPECT_EQ(percentSequences(row.translation), percentSequences(row.english))
                << language.name << ": " << row.english << " -> " << row.translation;
        }
    }
}

TEST(L10nTables, TranslationsKeepTheKeysEndingAndSymbols) {
    // A lost ellipsis turns a menu item that opens a dialog into one that acts at once;
    // a lost arrow, quote or key symbol changes what the text points at.
    const std::string_view endings[] = {"…", ".", "?", ":"};
    const std::string_view symbols[] = {"“", "”", "→", "·", "—", "⌘", "⟳", "`", "~", "$"};
    for (const Language& language : translated) {
        for (const L10nRow& row : language.rows()) {
            for (std::string_view ending : endings) {
                // Comparing the two answers, instead of requiring the ending, catches an ending
                // added by the translation as well as one that was lost.
                EXPECT_EQ(endsWith(row.translation, ending), endsWith(row.english, ending))
                    << language.name << " '" << ending << "': " << row.english << " -> " << row.translation;
            }
            for (std::string_view symbol : symbols) {
                // Counts occurrences by bytes. Going on one byte after a hit cannot count a symbol
                // twice, since no symbol in the list overlaps itself.
                auto count = [symbol](std::string_view text) {
                    std::size_t n = 0;
                    for (std::size_t at = text.find(symbol); at != std::string_view::npos; at = text.find(symbol, at + 1))
                        ++n;
                    return n;
                };
                // Counts are compared, not positions, so a translation may put the symbol
                // elsewhere in the sentence.
                EXPECT_EQ(count(row.translation), count(row.english))
                    << language.name << " '" << symbol << "': " << row.english << " -> " << row.translation;
            }
        }
    }
}

TEST(L10nTables, FixedRowsReadExactly) {
    struct Row {
        const char* key;
        const char* spanish;
        const char* portuguese;
    };
    // Some texts equal their key on purpose: "HPAs" in both languages and "offline" in Portuguese.
    // A translation identical to the English is therefore valid.
    const Row rows[] = {
        {"Language", "Idioma", "Idioma"},
        {"HPAs", "HPAs", "HPAs"},
        {"Ready", "Listo", "Pronto"},
        {"%d key", "%d clave", "%d chave"},
        {"%d keys", "%d claves", "%d chaves"},
        {"Sort by %@", "Ordenar por %@", "Ordenar por %@"},
        {"offline", "sin conexión", "offline"},
        {"Scaled %@ to %d", "%@ escalado a %d", "%@ escalado para %d"},
        {"%@ ago", "hace %@", "%@ atrás"},
        {"%d showed up, %d stood you up.", "Llegaron: %d. Te dejaron plantado: %d.", "Apareceram: %d. Deram bolo: %d."},
        {"Fastest: %@ · %d ms", "Más rápido: %@ · %d ms", "Mais rápido: %@ · %d ms"},
        {"LEGENDARY", "LEGENDARIO", "LEGENDÁRIO"},
        {"wait for it", "espera", "espera só"},
        {"[session ended — hit ⟳ to reconnect]", "[sesión finalizada — presiona ⟳ para reconectar]",
         "[sessão encerrada — clique em ⟳ para reconectar]"},
        {"YAML · status & managedFields are server-owned", "YAML · status y managedFields son gestionados por el servidor",
         "YAML · status e managedFields são gerenciados pelo servidor"},
    };
    const detail::L10nTable& spanish = detail::l10nTable(AppLanguage::es);
    const detail::L10nTable& portuguese = detail::l10nTable(AppLanguage::pt);
    for (const Row& row : rows) {
        // Presence is asserted before the reads with at(), so a missing row stops the test with
        // its key in the message.
        ASSERT_TRUE(spanish.contains(row.key)) << row.key;
        ASSERT_TRUE(portuguese.contains(row.key)) << row.key;
        EXPECT_EQ(spanish.at(row.key), row.spanish);
        EXPECT_EQ(portuguese.at(row.key), row.portuguese);
    }
}
