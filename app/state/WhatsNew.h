// WhatsNew: the built-in release table, the running version and the mascot's quips.
//
// Everything here is constant data, safe to read from any thread. Headlines, item texts
// and quips are English keys of the translation tables; screens show them through L10n::t.
//
//   if (auto entry = tolvik::WhatsNewEntry::entryForVersion(tolvik::currentVersion()))
//       state.setWhatsNew(*entry);
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvik {

struct WhatsNewItem {
    QString icon; // a symbol name of the icon table
    QString text; // one English sentence
};

// The release notes of one version. Identified by its version text.
struct WhatsNewEntry {
    QString version;
    QString headline;
    QList<WhatsNewItem> items;

    [[nodiscard]] const QString& id() const { return version; }

    // The release table, newest release first. Nothing sorts it: this is the display order
    // of the archive and the search order of the lookup.
    static const QList<WhatsNewEntry>& all();

    // The first entry whose version equals `version` exactly (no trimming, no numeric
    // comparison); none when the table has no such entry.
    static std::optional<WhatsNewEntry> entryForVersion(const QString& version);
};

// The running version: the build's version, or "0.3.0" when the build names none.
// Worked out once; every later call returns the same text.
[[nodiscard]] const QString& currentVersion();

// The mascot's eight quips. Screens pick one by an index taken modulo 8.
[[nodiscard]] const QStringList& onboardingQuips();
[[nodiscard]] const QString& onboardingQuip(qsizetype index);

namespace detail {
// The version the app reports for a build version text (null or empty: none given).
[[nodiscard]] QString versionFromBuild(const char* buildVersion);
} // namespace detail

} // namespace tolvik
