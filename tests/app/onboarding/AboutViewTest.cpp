// The About sheet driven offscreen: the card's flip and high five, the three ways out,
// the language switch (every text of the card follows at once), the AI tool rows with
// their re-check and switch, and the update button.
#include "app/landing/TolvikMascot.h"
#include "app/onboarding/AboutCard.h"
#include "app/onboarding/AboutSettings.h"
#include "app/onboarding/AboutView.h"
#include "app/state/Updater.h"
#include "app/state/AppState.h"
#include "app/state/LanguageSettings.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/state/FakeClusterApi.h"
#include "tests/support/ManualKitClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestScripts.h"
#include "ui-kit/Components.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Sheet.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace std::chrono_literals;

// Clicks where a user would: the deepest widget under `point` gets the click, and what it
// does not take goes to its parents.
void clickAt(QWidget* root, QPoint point) {
    QWidget* target = root->childAt(point);
    if (!target) target = root;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(root, point));
}

struct AboutViewTest : test::KitClockFixture {
    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat);
    PrefsStore prefs{QStringLiteral("tolvik"), settings};
    std::optional<test::ScopedEnv> kubeconfig;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LanguageSettings> language;
    QWidget window;
    SheetHost* host = nullptr;
    QPointer<AboutView> view;
    std::vector<std::string> log; // what the sheet asked for and when it left, in order

    void SetUp() override {
        KitClockFixture::SetUp();
        L10n::setLanguage("en", "");
        ReduceMotion::setEnabled(false);
        kubeconfig.emplace("KUBECONFIG", dir.filePath("kubeconfig").toUtf8());
        // The login shell of the detections: waits while "hold" exists, then runs the
        // command text it is given, where "command -v <tool>" answers with the contents of
        // "found-<tool>", or finds nothing.
        test::writeScript(dir.filePath("shell"),
                          QStringLiteral("while [ -e '%1/hold' ]; do sleep 0.02; done\n"
                                         "command() { if [ -f '%1/found-'\"$2\" ]; then cat '%1/found-'\"$2\"; echo; fi; }\n"
                                         "eval \"$2\"\n")
                              .arg(dir.path())
                              .toUtf8());
        window.resize(1360, 860);
        host = new SheetHost(&window);
        QObject::connect(host, &SheetHost::dismissed, host, [this](QWidget*) { log.push_back("dismissed"); });
    }
    void TearDown() override {
        delete view.data();
        ReduceMotion::setEnabled(false);
        L10n::setLanguage("en", "");
        KitClockFixture::TearDown();
    }

    void install(const char* tool, const QString& path) { test::writeFile(dir.filePath(QStringLiteral("found-") + tool), path.toUtf8()); }
    void uninstall(const char* tool) { QFile::remove(dir.filePath(QStringLiteral("found-") + tool)); }
    void hold() { test::writeFile(dir.filePath("hold"), {}); }
    void release() { QFile::remove(dir.filePath("hold")); }

    void open(Updater* updater = nullptr) {
        AppState::Environment e;
        e.prefs = prefs;
        e.detector = {dir.filePath("shell"), {}};
        e.makeApi = test::factoryOf(std::make_shared<test::FakeClusterApi>());
        state = std::make_unique<AppState>(std::move(e));
        ASSERT_TRUE(test::waitUntil([&] { return !state->isDetectingAIProviders(); }));
        language = std::make_unique<LanguageSettings>(settings, [] { return QStringList{QStringLiteral("en-US")}; });
        AboutActions actions{.onReplayOnboarding = [this] { log.push_back("replay"); },
                                       .onShowWhatsNew = [this] { log.push_back("whatsNew"); }};
        view = new AboutView(*state, *language, updater, std::move(actions));
        host->present(view);
        window.show();
        clock().advance(1s);
    }

    AboutCard& card() const { return *view->card(); }
    QPoint onCard(QPoint inCard) const { return card().mapTo(view, card().cardRect().topLeft() + inCard); }
    QPoint onText() const { return onCard({330, 40}); }
    QPoint onMascot() const { return onCard({24 + 52, AboutCard::cardHeight / 2}); }
    void settleFlip() { clock().advance(2s); }

    QJsonObject stored(int index) const {
        return QJsonDocument::fromJson(prefs.string("aiProviders").value_or(QString()).toUtf8()).array()[index].toObject();
    }
};

// ---- the card ----

TEST_F(AboutViewTest, CardTurnsOverOnAClickAndBackOnTheNext) {
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "full motion");
        ReduceMotion::setEnabled(reduceMotion);
        open();
        EXPECT_TRUE(card().frontFace()->isVisibleTo(&card()));
        EXPECT_FALSE(card().backFace()->isVisibleTo(&card()));

        clickAt(view, onText());
        EXPECT_TRUE(card().isFlipped());
        EXPECT_TRUE(card().isTurning());
        clock().advance(100ms);
        const AboutFlip::Look look = AboutFlip::look(card().flipProgress(), reduceMotion);
        if (reduceMotion) {
            EXPECT_EQ(look.cardAngle, 0.0); // nothing turns: a cross-fade in place
            EXPECT_NEAR(card().flipProgress(), 0.5, 1e-6);
        } else {
            EXPECT_GT(look.cardAngle, 0.0);
            EXPECT_LT(look.cardAngle, 180.0);
        }
        settleFlip();
        EXPECT_FALSE(card().isTurning());
        EXPECT_EQ(card().flipProgress(), 1.0);
        // Only the face in front is there for clicks and accessibility.
        EXPECT_TRUE(card().backFace()->isVisibleTo(&card()));
        EXPECT_FALSE(card().frontFace()->isVisibleTo(&card()));

        clickAt(view, onText());
        EXPECT_FALSE(card().isFlipped());
        settleFlip();
        EXPECT_TRUE(card().frontFace()->isVisibleTo(&card()));
        EXPECT_FALSE(card().backFace()->isVisibleTo(&card()));
        delete view.data();
    }
}

TEST_F(AboutViewTest, MascotTakesHighFivesOnlyWhileTheFrontShows) {
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "full motion");
        ReduceMotion::setEnabled(reduceMotion);
        open();
        clickAt(view, onMascot());
        EXPECT_EQ(card().boops(), 1);
        EXPECT_EQ(card().mascot()->boops(), 1);
        EXPECT_FALSE(card().isFlipped());
        EXPECT_EQ(card().mascot()->isPlaying(), !reduceMotion); // no twirl with reduce motion
        clickAt(view, onMascot());
        EXPECT_EQ(card().boops(), 2);

        clickAt(view, onText());
        settleFlip();
        clickAt(view, onMascot()); // the back face is in front: this turns the card back
        EXPECT_FALSE(card().isFlipped());
        EXPECT_EQ(card().boops(), 2);
        delete view.data();
    }
}

TEST_F(AboutViewTest, CardShowsVersionPathAndLanguages) {
    const QString longPath = dir.filePath("clusters/of/a/team/with/very/deeply/nested/folders/and/a/long/name/kubeconfig");
    kubeconfig.emplace("KUBECONFIG", longPath.toUtf8());
    open();
    const auto& rows = card().infoRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->label(), "VERSION");
    EXPECT_EQ(rows[0]->value(), currentVersion());
    EXPECT_EQ(rows[1]->label(), "OFFICE");
    EXPECT_EQ(rows[1]->value(), longPath);
    EXPECT_EQ(rows[2]->value(), QStringLiteral("EN · PT · ES"));
    // Too long for the row: its beginning and its end, an ellipsis between.
    const QString shown = rows[1]->shownValue();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(longPath.left(3)));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("config")));
}

// ---- the ways out ----

TEST_F(AboutViewTest, EachButtonLeavesInItsOrder) {
    struct Case {
        const char* name;
        QAbstractButton* (*button)(AboutView&);
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"close", [](AboutView& v) { return v.closeButton(); }, {"dismissed"}},
        {"replay", [](AboutView& v) -> QAbstractButton* { return v.replayButton(); }, {"dismissed", "replay"}},
        {"what's new", [](AboutView& v) -> QAbstractButton* { return v.whatsNewButton(); }, {"whatsNew", "dismissed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        open();
        QAbstractButton* button = c.button(*view);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_EQ(log, c.log);
        EXPECT_FALSE(host->isPresenting(view));
        delete view.data();
    }
}

TEST_F(AboutViewTest, WhatsNewButtonNamesTheRunningVersion) {
    open();
    EXPECT_EQ(view->whatsNewButton()->text(), l10n("What's new in %@", currentVersion()));
    EXPECT_TRUE(view->whatsNewButton()->text().contains(currentVersion()));
}

// ---- language ----

// Every text the sheet shows: labels, button titles, tooltips, the painted rows.
std::map<std::string, QString> shownTexts(AboutView& view) {
    std::map<std::string, QString> texts;
    int n = 0;
    for (QWidget* w : view.findChildren<QWidget*>()) {
        const std::string id = std::to_string(n++) + " " + w->metaObject()->className();
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) texts[id + " text"] = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) texts[id + " title"] = button->text();
        if (!w->toolTip().isEmpty()) texts[id + " tooltip"] = w->toolTip();
        if (auto* row = qobject_cast<AboutInfoRowView*>(w)) texts[id + " label"] = row->label();
        if (auto* signOff = qobject_cast<AboutSignOff*>(w)) texts[id + " motto"] = signOff->motto();
    }
    return texts;
}

TEST_F(AboutViewTest, ChoosingAnotherLanguageChangesEveryTextOfTheCardAtOnce) {
    open();
    const std::map<std::string, QString> english = shownTexts(*view);
    // Shown as written in every language.
    const QSet<QString> fixed{QStringLiteral("TOLVIK KUBE"), AboutView::copyright, QStringLiteral("Claude Code"),
                              QStringLiteral("Codex"), QStringLiteral("opencode"), QStringLiteral("System"),
                              QStringLiteral("English"), QStringLiteral("Português"), QStringLiteral("Español")};

    for (AppLanguage chosen : {AppLanguage::pt, AppLanguage::es}) {
        SCOPED_TRACE(std::string(chosen.rawValue()));
        QAbstractButton* segment = view->languagePicker()->segment(chosen);
        QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
        QCoreApplication::processEvents(); // the application posts the change to its windows
        EXPECT_EQ(language->language(), chosen);
        EXPECT_EQ(prefs.string("language"), QString::fromUtf8(chosen.rawValue().data()));
        EXPECT_EQ(view->languagePicker()->current(), chosen);

        const std::map<std::string, QString> now = shownTexts(*view);
        ASSERT_EQ(now.size(), english.size());
        for (const auto& [id, before] : english) {
            if (fixed.contains(before)) EXPECT_EQ(now.at(id), before) << id;
            else EXPECT_NE(now.at(id), before) << id << " still reads \"" << before.toStdString() << '"';
        }
        // A few by name: the headers stay in capitals, the card's texts are the table's.
        EXPECT_EQ(view->languageHeader()->text(), l10n("Tolvik speaks").toUpper());
        EXPECT_EQ(view->aiHeader()->text(), l10n("AI backup").toUpper());
        EXPECT_EQ(card().finePrint()->text(), l10n("THE FINE PRINT"));
        EXPECT_EQ(card().signOff()->motto(), l10n("Suit up."));
        EXPECT_EQ(card().infoRows()[0]->label(), l10n("Version").toUpper());
        EXPECT_EQ(view->toolRow(AIProviderKind::codex)->statusText(), l10n("Not installed"));
        EXPECT_EQ(view->replayButton()->text(), l10n("Replay the suit-up"));
    }

    // "System" follows the preferred language again (English here).
    QAbstractButton* system = view->languagePicker()->segment(AppLanguage::system);
    QTest::mouseClick(system, Qt::LeftButton, {}, system->rect().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(shownTexts(*view), english);
}

// ---- AI tools ----

TEST_F(AboutViewTest, NothingFoundShowsThreeLockedRows) {
    open();
    for (AIProviderKind kind : allAIProviderKinds()) {
        AboutToolRowView* row = view->toolRow(kind);
        EXPECT_EQ(row->statusText(), "Not installed");
        EXPECT_FALSE(row->toggle()->isOn());
        EXPECT_FALSE(row->toggle()->isEnabled());
        EXPECT_TRUE(row->recheckButton()->isEnabled());
        EXPECT_FALSE(row->spinner()->isVisibleTo(row));
    }
}

TEST_F(AboutViewTest, RecheckShowsProgressInItsRowThenTheFoundPath) {
    open();
    const QString path = QStringLiteral("/opt/tools/ai/claude-code/versions/2.1.4/bin/claude");
    install("claude", path);
    hold();
    AboutToolRowView* claude = view->toolRow(AIProviderKind::claude);
    QTest::mouseClick(claude->recheckButton(), Qt::LeftButton, {}, claude->recheckButton()->rect().center());
    EXPECT_TRUE(claude->spinner()->isVisibleTo(claude));
    EXPECT_FALSE(claude->recheckButton()->isEnabled());
    EXPECT_TRUE(view->toolRow(AIProviderKind::codex)->recheckButton()->isEnabled()); // the others keep working
    EXPECT_FALSE(view->toolRow(AIProviderKind::codex)->spinner()->isVisibleTo(claude));

    release();
    ASSERT_TRUE(test::waitUntil([&] { return view->refreshing().isEmpty(); }));
    EXPECT_FALSE(claude->spinner()->isVisibleTo(claude));
    EXPECT_TRUE(claude->recheckButton()->isEnabled());
    EXPECT_TRUE(claude->toggle()->isEnabled());
    EXPECT_FALSE(claude->toggle()->isOn());
    const QString shown = claude->statusText();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << "shortened in the middle: " << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/opt")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("claude")));
    EXPECT_EQ(stored(0).value("resolvedPath").toString(), path);
}

TEST_F(AboutViewTest, SwitchFlipsTheStoredFlagOfAnInstalledTool) {
    install("codex", QStringLiteral("/usr/local/bin/codex"));
    open();
    AboutSwitch* toggle = view->toolRow(AIProviderKind::codex)->toggle();
    ASSERT_TRUE(toggle->isEnabled());
    for (bool expected : {true, false, true}) {
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        EXPECT_EQ(toggle->isOn(), expected);
        EXPECT_EQ(state->aiProviders()[1].enabled, expected);
        EXPECT_EQ(stored(1).value("enabled").toBool(), expected);
    }
}

TEST_F(AboutViewTest, RecheckOfAnUninstalledToolLocksItsSwitchWhereItWas) {
    install("codex", QStringLiteral("/usr/local/bin/codex"));
    open();
    AboutToolRowView* codex = view->toolRow(AIProviderKind::codex);
    QTest::mouseClick(codex->toggle(), Qt::LeftButton, {}, codex->toggle()->rect().center());
    ASSERT_TRUE(codex->toggle()->isOn());
    uninstall("codex");
    QTest::mouseClick(codex->recheckButton(), Qt::LeftButton, {}, codex->recheckButton()->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return view->refreshing().isEmpty(); }));
    EXPECT_EQ(codex->statusText(), "Not installed");
    EXPECT_FALSE(codex->toggle()->isEnabled());
    EXPECT_TRUE(codex->toggle()->isOn());
    EXPECT_FALSE(stored(1).contains("resolvedPath"));
    EXPECT_TRUE(stored(1).value("enabled").toBool());
}

TEST_F(AboutViewTest, ARecheckStillLandsAfterTheCardHasClosed) {
    open();
    install("opencode", QStringLiteral("/home/me/.local/bin/opencode"));
    hold();
    AboutToolRowView* row = view->toolRow(AIProviderKind::opencode);
    QTest::mouseClick(row->recheckButton(), Qt::LeftButton, {}, row->recheckButton()->rect().center());
    QTest::mouseClick(view->closeButton(), Qt::LeftButton, {}, view->closeButton()->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return view.isNull(); })); // the sheet is gone
    release();
    ASSERT_TRUE(test::waitUntil([&] { return !state->isRecheckingProvider(AIProviderKind::opencode); }));
    EXPECT_EQ(state->aiProviders()[2].resolvedPath, QStringLiteral("/home/me/.local/bin/opencode"));
    EXPECT_EQ(stored(2).value("resolvedPath").toString(), "/home/me/.local/bin/opencode");
}

// ---- updates ----

TEST_F(AboutViewTest, UpdateButtonOnlyWithAnUpdaterAndOnlyWhileACheckCanStart) {
    open(nullptr);
    EXPECT_EQ(view->checkForUpdatesButton(), nullptr);
    delete view.data();

    // Right after the click the check is under way (its answer comes later, from the loop).
    Updater updater(Updater::Options{.feed = QUrl(QStringLiteral("https://127.0.0.1:9/feed.json"))});
    open(&updater);
    KitButton* button = view->checkForUpdatesButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Check for Updates…");
    EXPECT_TRUE(button->isEnabled());
    log.clear();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_FALSE(updater.canCheckForUpdates()); // the check started
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(host->isPresenting(view)); // and the card stays
    EXPECT_TRUE(log.empty());
}

} // namespace
} // namespace tolvik
