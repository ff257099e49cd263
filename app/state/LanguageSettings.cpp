#include "app/state/LanguageSettings.h"

#include "app/state/QtTranslations.h"

#include <QCoreApplication>
#include <QEvent>

#include "kube/core/l10n/L10n.h"

#include <QLocale>

namespace tolvik {

namespace {

// The store's namespace and the setting's key in it: together they make L10n::key.
QString storeNamespace() {
    return QStringLiteral("tolvik");
}

QString settingKey() {
    return QStringLiteral("language");
}

} // namespace

LanguageSettings::LanguageSettings(QObject* parent)
    : LanguageSettings(PrefsStore(storeNamespace()), &LanguageSettings::systemPreferredLanguages, parent) {}

LanguageSettings::LanguageSettings(std::shared_ptr<QSettings> settings, PreferredLanguages preferredLanguages,
                                   QObject* parent)
    : LanguageSettings(PrefsStore(storeNamespace(), std::move(settings)), std::move(preferredLanguages), parent) {}

LanguageSettings::LanguageSettings(PrefsStore prefs, PreferredLanguages preferredLanguages, QObject* parent)
    : QObject(parent), m_prefs(std::move(prefs)), m_preferredLanguages(std::move(preferredLanguages)) {
    applyStored();
}

QStringList LanguageSettings::systemPreferredLanguages() {
    return QLocale::system().uiLanguages();
}

QString LanguageSettings::stored() const {
    return m_prefs.string(settingKey()).value_or(QStringLiteral("system"));
}

AppLanguage LanguageSettings::language() const {
    return AppLanguage::fromRawValue(stored().toStdString()).value_or(AppLanguage::system);
}

void LanguageSettings::setLanguage(AppLanguage language) {
    const QString before = stored();
    const QString after = QString::fromUtf8(language.rawValue().data(), qsizetype(language.rawValue().size()));
    m_prefs.set(settingKey(), after);
    const bool effectiveChanged = applyStored();
    if (effectiveChanged || before != after) emit languageChanged();
    // Every widget re-reads its texts in changeEvent() (the application posts the event on
    // to each window, which hands it to its children).
    if (effectiveChanged && QCoreApplication::instance()) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    }
}

bool LanguageSettings::applyStored() {
    const AppLanguage before = L10n::effective();
    const QStringList preferred = m_preferredLanguages ? m_preferredLanguages() : QStringList();
    const std::string first = preferred.isEmpty() ? std::string() : preferred.front().toStdString();
    const AppLanguage effective = L10n::setLanguage(stored().toStdString(), first);
    // Qt's own texts (the standard context menus of text fields) follow the same language.
    useQtTranslations(effective);
    return effective != before;
}

} // namespace tolvik
