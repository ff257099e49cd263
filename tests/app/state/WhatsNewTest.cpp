/*
 * Pins the release notes and the texts shown with them: lookup by version, the table's order and
 * size, the version the build reports and the wrap-around of the quips. The last two tests walk
 * each headline, item and quip through the Spanish and Portuguese tables, first for a missing
 * translation, then for words that do not belong in this build. Expected values are written out by
 * hand, so a new release has to be entered here as well.
 */
#include "app/state/WhatsNew.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>

using tolvik::WhatsNewEntry;

// A version matches only as a whole: a shortened "0.3", a trailing space or a "-beta" suffix finds
// nothing, although 0.3.0 is listed.
TEST(WhatsNewTest, LookupFindsOnlyExactVersions) {
    struct Case {
        const char* version;
        const char* headline; // null: no entry
        qsizetype items;
    };
    const Case cases[] = {
        {"0.3.0", "Suit up", 8},
        {"0.0.2", "A proper front door", 12},
        {"0.0.11", "Search everywhere, safer secrets", 10},
        {"0.0.12", nullptr, 0},
        {"0.3", nullptr, 0},
        {"0.3.0 ", nullptr, 0},
        {"", nullptr, 0},
        {"0.3.0-beta", nullptr, 0},
        {"1.0", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const auto entry = WhatsNewEntry::entryForVersion(QString::fromUtf8(c.version));
        if (c.headline == nullptr) {
            EXPECT_FALSE(entry.has_value());
        } else {
            // An ASSERT, because the lines below dereference the entry.
            ASSERT_TRUE(entry.has_value());
            EXPECT_EQ(entry->headline, QString::fromUtf8(c.headline));
            EXPECT_EQ(entry->items.size(), c.items);
            EXPECT_EQ(entry->id(), entry->version);
        }
    }
}

// Versions run from newest to oldest, and counts follows the same order: index 12 is 0.0.2 with 12
// items. A new release changes the first element of both lists and the total.
TEST(WhatsNewTest, TableKeepsItsOrderAndSize) {
    const auto& table = WhatsNewEntry::all();
    QStringList versions;
    QList<qsizetype> counts;
    qsizetype total = 0;
    for (const auto& e : table) {
        versions << e.version;
        counts << e.items.size();
        total += e.items.size();
        for (const auto& item : e.items) {
            EXPECT_FALSE(item.icon.isEmpty());
            EXPECT_FALSE(item.text.isEmpty());
        }
    }
    EXPECT_EQ(versions, (QStringList{"0.3.0", "0.2.0", "0.1.0", "0.0.11", "0.0.10", "0.0.9", "0.0.8", "0.0.7",
                                     "0.0.6", "0.0.5", "0.0.4", "0.0.3", "0.0.2", "0.0.1"}));
    EXPECT_EQ(counts, (QList<qsizetype>{8, 8, 4, 10, 4, 2, 6, 3, 4, 2, 4, 4, 12, 5}));
    EXPECT_EQ(total, 76);
}

TEST(WhatsNewTest, RunningVersionHasAnEntry) {
    EXPECT_EQ(tolvik::currentVersion(), QStringLiteral("0.3.0"));
    // Compares addresses, not text: each call has to return a reference to the same string.
    EXPECT_EQ(&tolvik::currentVersion(), &tolvik::currentVersion());
    EXPECT_TRUE(WhatsNewEntry::entryForVersion(tolvik::currentVersion()).has_value());
    // A build that names no version reports the newest release of the table.
    EXPECT_EQ(tolvik::detail::versionFromBuild(nullptr), QStringLiteral("0.3.0"));
    EXPECT_EQ(tolvik::detail::versionFromBuild(""), QStringLiteral("0.3.0"));
    // A version the build does name is passed through unchanged, even when the table has no entry
    // for it.
    EXPECT_EQ(tolvik::detail::versionFromBuild("1.0"), QStringLiteral("1.0"));
    EXPECT_FALSE(WhatsNewEntry::entryForVersion(tolvik::detail::versionFromBuild("1.0")).has_value());
}

// With eight quips, index 8 wraps to 0, 9 to 1 and -1 to 7, the last. The negative case matters
// because -1 % 8 is -1 in C++, so a plain remainder would give an index outside the list.
TEST(WhatsNewTest, QuipsWrapAroundEight) {
    ASSERT_EQ(tolvik::onboardingQuips().size(), 8);
    EXPECT_EQ(tolvik::onboardingQuip(8), QString::fromUtf8("It's going to be legen— wait for the pods —dary."));
    EXPECT_EQ(tolvik::onboardingQuip(9), QStringLiteral("Challenge accepted."));
    EXPECT_EQ(tolvik::onboardingQuip(-1), QStringLiteral("True story: I've never once eaten a gigabyte of RAM."));
}

#include "kube/core/l10n/L10nTables.h"

#include <string_view>

// English text is the key of both tables, so rewording a note or quip without changing its rows
// fails here, and the message prints the text that was not found.
TEST(WhatsNewTest, EveryTextIsTranslated) {
    auto keysOf = [](std::span<const tolvik::detail::L10nRow> rows) {
        // The sets hold views, not copies, so they rely on the tables' text staying in place.
        std::set<std::string_view> keys;
        for (const auto& row : rows) keys.insert(row.english);
        return keys;
    };
    const auto spanish = keysOf(tolvik::detail::l10nSpanishRows());
    const auto portuguese = keysOf(tolvik::detail::l10nPortugueseRows());
    auto check = [&](const QString& text) {
        const std::string key = text.toStdString();
        EXPECT_TRUE(spanish.count(key)) << key;
        EXPECT_TRUE(portuguese.count(key)) << key;
    };
    for (const auto& e : WhatsNewEntry::all()) {
        check(e.headline);
        for (const auto& item : e.items) check(item.text);
    }
    for (const auto& quip : tolvik::onboardingQuips()) check(quip);
}

// The release notes speak of this platform and of what this build does: no other
// platform's names, and no claim that the app installs its own updates.
TEST(WhatsNewTest, NotesSpeakOfThisPlatformAndThisBuild) {
    // Maps the English text to its Spanish (first) and Portuguese (second) translation, each
    // filled by its own pass.
    std::map<std::string_view, std::pair<std::string_view, std::string_view>> translated;
    for (const auto& row : tolvik::detail::l10nSpanishRows()) translated[row.english].first = row.translation;
    for (const auto& row : tolvik::detail::l10nPortugueseRows()) translated[row.english].second = row.translation;
    // The search is case-sensitive and finds parts of words. The spaces in " firma " keep it from
    // matching inside "confirma", and those in " Mac " from matching "Machine". Spanish and
    // Portuguese words are listed because the translations are searched too.
    const char* foreign[] = {"macOS", " Mac ", "Mac.", "Apple", ".dmg", "⌘", "Command-K", "keychain", "llavero",
                             "chaveiro", "App Transport", "the Dock", "menu bar", "signature", " firma ", "assinatura",
                             "offers to install", "Tolvik Kube menu", "by hand", "a mano", "na mão", "Updates itself"};
    auto check = [&](const QString& english) {
        const std::string key = english.toStdString();
        const auto& [es, pt] = translated[key];
        for (const std::string_view text : {std::string_view(key), es, pt}) {
            for (const char* word : foreign) EXPECT_EQ(text.find(word), std::string_view::npos) << word << " in: " << text;
        }
    };
    for (const auto& e : WhatsNewEntry::all()) {
        check(e.headline);
        for (const auto& item : e.items) check(item.text);
    }
    for (const auto& quip : tolvik::onboardingQuips()) check(quip);
}
