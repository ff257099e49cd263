#include "app/state/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <optional>

namespace tolvik {

namespace {

// The catalogue's name for a language: the app's Portuguese is Brazilian, as is the
// Portuguese catalogue Debian ships. QTranslator falls back from "qtbase_pt_BR" to
// "qtbase_pt" on its own.
std::optional<QString> catalogueFor(AppLanguage language) {
    switch (language) {
    case AppLanguage::es: return QStringLiteral("qtbase_es");
    case AppLanguage::pt: return QStringLiteral("qtbase_pt_BR");
    case AppLanguage::en:
    case AppLanguage::system: break;
    }
    return std::nullopt;
}

struct Installed {
    QPointer<QTranslator> translator; // a child of the application
    std::optional<QString> catalogue;
    QString folder;
};

Installed& installed() {
    static Installed state;
    return state;
}

} // namespace

QString qtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool useQtTranslations(AppLanguage language, const QString& folder) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    Installed& now = installed();
    const std::optional<QString> catalogue = catalogueFor(language);
    // The same catalogue from the same folder, still installed.
    const bool current = now.catalogue == catalogue && now.folder == folder && (!catalogue || now.translator);
    if (current) return bool(now.translator);

    QTranslator* next = nullptr;
    if (catalogue) {
        next = new QTranslator(app);
        if (!next->load(*catalogue, folder)) {
            delete next; // no catalogue on this machine: Qt's English texts
            next = nullptr;
        }
    }
    // The new one first, so no menu built in between falls back to English.
    if (next) QCoreApplication::installTranslator(next);
    delete now.translator.data(); // its destructor takes it off the application
    now = {next, catalogue, folder};
    return next != nullptr;
}

} // namespace tolvik
