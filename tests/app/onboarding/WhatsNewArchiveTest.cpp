// Which release the sheet shows and what its archive lists.
#include "app/onboarding/WhatsNewArchive.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

// Checks WhatsNewArchive without any widget: which entry it shows for an opened entry and a pick,
// which versions it lists, and which one it marks as installed. Expected lists come from
// WhatsNewEntry's own table through these helpers, while headlines, item counts and the table's
// size are written out and have to change along with the table. The lookup here is dereferenced
// unchecked, so it may be given only versions the table has.
WhatsNewEntry entryFor(const char* version) { return *WhatsNewEntry::entryForVersion(QString::fromUtf8(version)); }

// Keeps the given order and any duplicates, so comparing two results also compares the order of
// their entries.
QStringList versions(const QList<WhatsNewEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.version;
    return out;
}

QStringList tableVersions() { return versions(WhatsNewEntry::all()); }

} // namespace

TEST(WhatsNewArchiveTest, ShownEntryFollowsThePickAndPrefersTheTable) {
    const WhatsNewEntry unknown{QStringLiteral("9.9.9"), QStringLiteral("Not yet"), {{QStringLiteral("gift.fill"), QStringLiteral("One thing")}}};
    // Keeps the version 0.3.0 but changes the headline and drops the items. Getting "Suit up" and
    // 8 items back shows that the table is looked up by version and wins.
    WhatsNewEntry altered = entryFor("0.3.0");
    altered.headline = QStringLiteral("Something else");
    altered.items.clear();
    const struct {
        const char* name;
        WhatsNewEntry opened;
        const char* pick; // null: nothing picked
        const char* version;
        const char* headline;
        qsizetype items;
    } cases[] = {
        {"a table entry", entryFor("0.3.0"), nullptr, "0.3.0", "Suit up", 8},
        {"a table entry, another picked", entryFor("0.3.0"), "0.0.7", "0.0.7", "Meet Tolvik Kube", 3},
        {"the table's words win over the given ones", altered, nullptr, "0.3.0", "Suit up", 8},
        {"an entry the table lacks shows as given", unknown, nullptr, "9.9.9", "Not yet", 1},
        {"and picking it back shows it again", unknown, "9.9.9", "9.9.9", "Not yet", 1},
        {"from it to a table release", unknown, "0.0.2", "0.0.2", "A proper front door", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WhatsNewArchive archive(c.opened, QStringLiteral("0.3.0"));
        // With no pick, the archive must fall back on the entry it was opened with.
        if (c.pick) archive.select(QString::fromUtf8(c.pick));
        const WhatsNewEntry shown = archive.shownEntry();
        EXPECT_EQ(shown.version, QString::fromUtf8(c.version));
        EXPECT_EQ(shown.headline, QString::fromUtf8(c.headline));
        EXPECT_EQ(shown.items.size(), c.items);
    }
}

TEST(WhatsNewArchiveTest, ArchiveIsTheTablePrecededByAnUnknownOpenedEntry) {
    // 0.0.9 is in the table, so opening it must add no second row for it.
    WhatsNewArchive known(entryFor("0.0.9"), QStringLiteral("0.3.0"));
    EXPECT_EQ(versions(known.entries()), tableVersions());
    EXPECT_EQ(known.entries().size(), 14);

    WhatsNewArchive unknown(WhatsNewEntry{QStringLiteral("1.0.0"), QStringLiteral("Next"), {}}, QStringLiteral("0.3.0"));
    const QStringList rows = versions(unknown.entries());
    // One opened entry before the table's 14 makes 15. The test stops here on a mismatch, since
    // front() needs a list that is not empty.
    ASSERT_EQ(rows.size(), 15);
    EXPECT_EQ(rows.front(), QStringLiteral("1.0.0"));
    EXPECT_EQ(rows.mid(1), tableVersions());
    // Table order, never sorted: 0.0.11 and 0.0.10 before 0.0.9.
    EXPECT_LT(rows.indexOf(QStringLiteral("0.0.11")), rows.indexOf(QStringLiteral("0.0.9")));
    EXPECT_LT(rows.indexOf(QStringLiteral("0.0.10")), rows.indexOf(QStringLiteral("0.0.9")));
}

TEST(WhatsNewArchiveTest, OnlyTheInstalledVersionIsMarked) {
    const struct {
        const char* installed;
        int marked; // how many rows read "· Installed"
        const char* first;
    } cases[] = {
        {"0.3.0", 1, "0.3.0 · Installed"},
        {"0.0.7", 1, "0.3.0"},
        {"0.3.0-beta", 0, "0.3.0"}, // a running version without notes marks nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        // The opened entry stays 0.3.0 while the installed version varies, so a mark that followed
        // the opened entry would fail the second case.
        WhatsNewArchive archive(entryFor("0.3.0"), QString::fromUtf8(c.installed));
        int marked = 0;
        for (const auto& e : archive.entries()) {
            const QString label = archive.optionLabel(e.version);
            if (label == e.version + QString::fromUtf8(" · Installed")) ++marked;
            else EXPECT_EQ(label, e.version);
        }
        EXPECT_EQ(marked, c.marked);
        EXPECT_EQ(archive.optionLabel(archive.entries().front().version), QString::fromUtf8(c.first));
        // Versions are compared whole: with "0.3.0-beta" running, 0.3.0 must not count as
        // installed.
        EXPECT_EQ(archive.isInstalled(QStringLiteral("0.3.0")), QString::fromUtf8(c.installed) == QStringLiteral("0.3.0"));
    }
}
