// The stored language choice: what is in effect at start, writes, and the change signal.
#include "app/state/LanguageSettings.h"

#include "kube/core/l10n/L10n.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

class LanguageSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setLanguage("en", ""); }
    void TearDown() override { L10n::setLanguage("en", ""); }

    std::shared_ptr<QSettings> open() const {
        return std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }
    void store(const QString& value) const { open()->setValue(QStringLiteral("tolvik.language"), value); }
    static LanguageSettings::PreferredLanguages languages(QStringList list) {
        return [list] { return list; };
    }

    QTemporaryDir dir;
};

struct StartCase {
    const char* stored; // nullptr: nothing stored
    QStringList preferred;
    AppLanguage effective;
    AppLanguage choice;
    const char* storedText;
};

} // namespace

TEST_F(LanguageSettingsTest, StartPutsTheStoredChoiceElseTheSystemLanguageInEffect) {
    const StartCase cases[] = {
        {"pt", {"en-US", "es-MX"}, AppLanguage::pt, AppLanguage::pt, "pt"},
        {"en", {"pt-BR"}, AppLanguage::en, AppLanguage::en, "en"},
        {"system", {"pt-BR", "en-US"}, AppLanguage::pt, AppLanguage::system, "system"},
        {"system", {"es-MX"}, AppLanguage::es, AppLanguage::system, "system"},
        {"system", {"fr-FR", "es-ES"}, AppLanguage::en, AppLanguage::system, "system"},
        {"system", {}, AppLanguage::en, AppLanguage::system, "system"},
        {nullptr, {"es-ES"}, AppLanguage::es, AppLanguage::system, "system"},
        {"de", {"pt-PT"}, AppLanguage::pt, AppLanguage::system, "de"},
    };
    for (const StartCase& c : cases) {
        QTemporaryDir caseDir;
        auto settings = std::make_shared<QSettings>(caseDir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        if (c.stored) settings->setValue(QStringLiteral("tolvik.language"), QString::fromUtf8(c.stored));
        L10n::setLanguage("en", "");
        LanguageSettings language(settings, languages(c.preferred));
        const std::string label = std::string(c.stored ? c.stored : "(none)") + " / " + c.preferred.join(',').toStdString();
        EXPECT_EQ(L10n::effective(), c.effective) << label;
        EXPECT_EQ(language.language(), c.choice) << label;
        EXPECT_EQ(language.stored(), QString::fromUtf8(c.storedText)) << label;
    }
}

TEST_F(LanguageSettingsTest, WriteStoresTheChoiceAndTheNextLookupSpeaksIt) {
    LanguageSettings language(open(), languages({"pt-BR"}));
    ASSERT_EQ(L10n::t("Ready"), "Pronto");
    QSignalSpy changed(&language, &LanguageSettings::languageChanged);

    language.setLanguage(AppLanguage::es);
    EXPECT_EQ(open()->value(QStringLiteral("tolvik.language")).toString(), QStringLiteral("es"));
    EXPECT_EQ(L10n::t("Ready"), "Listo");
    EXPECT_EQ(changed.count(), 1);

    language.setLanguage(AppLanguage::es); // the same choice again: nothing to re-render
    EXPECT_EQ(changed.count(), 1);

    language.setLanguage(AppLanguage::en);
    EXPECT_EQ(L10n::t("Ready"), "Ready");
    EXPECT_EQ(changed.count(), 2);

    language.setLanguage(AppLanguage::system);
    EXPECT_EQ(open()->value(QStringLiteral("tolvik.language")).toString(), QStringLiteral("system"));
    EXPECT_EQ(L10n::t("Ready"), "Pronto");
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(LanguageSettingsTest, ChoiceChangeWithTheSameLanguageInEffectStillSignals) {
    // "system" on an English system and "en" speak alike, but the picker shows the choice.
    store(QStringLiteral("system"));
    LanguageSettings language(open(), languages({"en-GB"}));
    QSignalSpy changed(&language, &LanguageSettings::languageChanged);
    language.setLanguage(AppLanguage::en);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(language.language(), AppLanguage::en);
    EXPECT_EQ(L10n::effective(), AppLanguage::en);
}

TEST_F(LanguageSettingsTest, ChoiceSurvivesARelaunch) {
    {
        LanguageSettings first(open(), languages({"en-US"}));
        first.setLanguage(AppLanguage::pt);
    }
    L10n::setLanguage("en", "");
    LanguageSettings second(open(), languages({"es-MX"}));
    EXPECT_EQ(second.language(), AppLanguage::pt);
    EXPECT_EQ(L10n::effective(), AppLanguage::pt);
}
