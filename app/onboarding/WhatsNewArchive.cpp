#include "app/onboarding/WhatsNewArchive.h"

#include "ui-kit/L10nText.h"

namespace tolvik {

WhatsNewArchive::WhatsNewArchive(WhatsNewEntry opened, QString installedVersion)
    : m_opened(std::move(opened)), m_installed(std::move(installedVersion)) {}

WhatsNewEntry WhatsNewArchive::shownEntry() const {
    const QString& version = m_selected ? *m_selected : m_opened.version;
    if (auto entry = WhatsNewEntry::entryForVersion(version)) return *entry;
    return m_opened;
}

QList<WhatsNewEntry> WhatsNewArchive::entries() const {
    const QList<WhatsNewEntry>& table = WhatsNewEntry::all();
    if (WhatsNewEntry::entryForVersion(m_opened.version)) return table;
    QList<WhatsNewEntry> rows;
    rows.reserve(table.size() + 1);
    rows.append(m_opened);
    rows.append(table);
    return rows;
}

QString WhatsNewArchive::optionLabel(const QString& version) const {
    return isInstalled(version) ? l10n("%@ · Installed", version) : version;
}

} // namespace tolvik
