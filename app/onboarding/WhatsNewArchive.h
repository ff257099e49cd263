// WhatsNewArchive: which release the What's New sheet shows and what its release archive
// lists, for the entry the sheet was opened with.
//
// A value owned by the sheet. The shown entry is the table's entry for the picked version,
// or for the opened entry's version while nothing is picked; an entry the table does not
// know is shown as given. The archive is the whole release table, preceded by the opened
// entry when the table does not hold its version. The installed version (the running
// one, by default) is marked in the archive and by the banner's "You're wearing this one".
//
//   WhatsNewArchive archive(entry);
//   archive.select("0.0.7");
//   archive.shownEntry().headline;          // "Meet Tolvik Kube"
#pragma once

#include "app/state/WhatsNew.h"

#include <QList>
#include <QString>

#include <optional>

namespace tolvik {

class WhatsNewArchive {
public:
    explicit WhatsNewArchive(WhatsNewEntry opened, QString installedVersion = currentVersion());

    [[nodiscard]] const WhatsNewEntry& opened() const { return m_opened; }
    [[nodiscard]] const std::optional<QString>& selectedVersion() const { return m_selected; }
    // Picks a release of the archive; once picked, a version stays picked.
    void select(const QString& version) { m_selected = version; }

    [[nodiscard]] WhatsNewEntry shownEntry() const;
    [[nodiscard]] QList<WhatsNewEntry> entries() const;
    // An archive row's text: "%@ · Installed" for the installed version, else the version.
    [[nodiscard]] QString optionLabel(const QString& version) const;
    [[nodiscard]] bool isInstalled(const QString& version) const { return version == m_installed; }

private:
    WhatsNewEntry m_opened;
    QString m_installed;
    std::optional<QString> m_selected;
};

} // namespace tolvik
