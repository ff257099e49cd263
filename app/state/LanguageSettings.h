// LanguageSettings: the stored choice of interface language and the change signal.
//
// The one way the app reads and writes "tolvik.language". On construction it reads the
// stored choice and puts its language in effect for L10n (the stored language, else the
// user's first preferred language) and for Qt's own texts (useQtTranslations()); every
// write through setLanguage() stores the raw value, puts the new language in effect and
// tells the views, which re-read their texts.
// The app makes one, on the main thread, and hands it to the views that need it.
//
//   auto* language = new LanguageSettings(app);
//   connect(language, &LanguageSettings::languageChanged, view, &View::retranslate);
//   language->setLanguage(AppLanguage::pt);   // the next L10n::t speaks Portuguese
#pragma once

#include "infra/PrefsStore.h"
#include "kube/core/l10n/AppLanguage.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QSettings;

namespace tolvik {

class LanguageSettings : public QObject {
    Q_OBJECT

public:
    // The user's preferred languages, most preferred first (BCP 47 names such as "pt-BR").
    using PreferredLanguages = std::function<QStringList()>;

    // Over the application's settings and the system's languages.
    explicit LanguageSettings(QObject* parent = nullptr);
    // Over the given settings and languages (tests).
    LanguageSettings(std::shared_ptr<QSettings> settings, PreferredLanguages preferredLanguages,
                     QObject* parent = nullptr);

    // The system's preferred languages: QLocale's UI languages, which LANGUAGE, LC_ALL,
    // LC_MESSAGES and LANG feed on Linux.
    [[nodiscard]] static QStringList systemPreferredLanguages();

    // The stored text, or "system" when nothing is stored.
    [[nodiscard]] QString stored() const;
    // The stored choice; any text that is no raw value counts as system.
    [[nodiscard]] AppLanguage language() const;

    // Stores the choice and puts it in effect at once. Emits languageChanged when the
    // stored text or the language in effect changed.
    void setLanguage(AppLanguage language);

signals:
    // The stored choice or the language in effect changed: every text must be read again.
    void languageChanged();

private:
    LanguageSettings(PrefsStore prefs, PreferredLanguages preferredLanguages, QObject* parent);

    // Puts the stored choice in effect; true when the language in effect changed.
    bool applyStored();

    PrefsStore m_prefs;
    PreferredLanguages m_preferredLanguages;
};

} // namespace tolvik
