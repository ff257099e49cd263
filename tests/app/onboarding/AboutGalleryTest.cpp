// The About sheet in the gallery, over the landing screen as the window shows it: the
// card's front with no AI tool found and no updater, its back with tools found (one on,
// one re-checking) and the update button, and the card caught mid-turn; in English,
// Spanish and Portuguese, at the window's default and minimum size.
#include "app/landing/LandingView.h"
#include "app/onboarding/AboutCard.h"
#include "app/onboarding/AboutSettings.h"
#include "app/onboarding/AboutView.h"
#include "app/state/Updater.h"
#include "app/state/AppState.h"
#include "app/state/LanguageSettings.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/state/FakeClusterApi.h"
#include "tests/support/Gallery.h"
#include "tests/support/ManualKitClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestScripts.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/PandelKit.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Toast.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace std::chrono_literals;

struct AboutGalleryTest : test::KitClockFixture {
    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat);
    PrefsStore prefs{QStringLiteral("tolvik"), settings};
    std::optional<test::ScopedEnv> kubeconfig;
    ToastCenter toasts;

    void SetUp() override {
        KitClockFixture::SetUp();
        clock().setReferenceSeconds(800'000'004.0);
        applyDarkLook(*qApp);
        PandelKit::configure(prefs, std::nullopt, QStringLiteral("shippingbox.fill"), AccentTheme::violet);
        kubeconfig.emplace("KUBECONFIG", dir.filePath("kubeconfig").toUtf8());
        // The detections' login shell: waits while "hold" exists, then finds nothing.
        test::writeScript(dir.filePath("shell"),
                          QStringLiteral("while [ -e '%1/hold' ]; do sleep 0.02; done\nexit 1\n").arg(dir.path()).toUtf8());
    }
    void TearDown() override {
        L10n::setLanguage("en", "");
        KitClockFixture::TearDown();
    }

    enum class Side { front, back, turning };

    void shoot(const char* language, QSize size, Side side) {
        SCOPED_TRACE(std::string(language) + " " + std::to_string(size.width()));
        settings->setValue(QStringLiteral("tolvik.language"), QString::fromLatin1(language));
        prefs.remove(QStringLiteral("aiProviders")); // every picture starts from the default tool settings
        AppState::Environment e;
        e.prefs = prefs;
        e.detector = {dir.filePath("shell"), {}};
        e.makeApi = test::factoryOf(std::make_shared<test::FakeClusterApi>());
        AppState state(std::move(e));
        ASSERT_TRUE(test::waitUntil([&] { return !state.isDetectingAIProviders(); }));
        LanguageSettings languageSettings(settings, [] { return QStringList{QStringLiteral("en-US")}; });
        std::optional<Updater> updater;
        if (side != Side::front) {
            state.applyDetection(AIProviderStatus::found(QStringLiteral("/opt/homebrew/bin/claude")), AIProviderKind::claude);
            state.toggleProvider(AIProviderKind::claude);
            state.applyDetection(
                AIProviderStatus::found(QStringLiteral("/usr/local/lib/node_modules/@openai/codex/bin/codex")),
                AIProviderKind::codex);
            updater.emplace(Updater::Options{.feed = QUrl(QStringLiteral("https://127.0.0.1:9/feed.json"))});
        }

        QWidget window;
        window.resize(size);
        auto* backdrop = new AuroraBackground(1.0, &window);
        backdrop->setGeometry(QRect(QPoint(0, 0), size));
        auto* landing = new LandingView(state, toasts, prefs, &window);
        landing->setGeometry(QRect(QPoint(0, 0), size));
        auto* host = new SheetHost(&window);
        auto* view = new AboutView(state, languageSettings, updater ? &*updater : nullptr, {});
        host->present(view);
        window.show();
        clock().advance(2500ms);

        if (side != Side::front) {
            // One tool is being looked for again while the picture is taken.
            test::writeFile(dir.filePath("hold"), {});
            AboutToolRowView* row = view->toolRow(AIProviderKind::opencode);
            QTest::mouseClick(row->recheckButton(), Qt::LeftButton, {}, row->recheckButton()->rect().center());
            view->card()->flip();
            clock().advance(side == Side::turning ? 160ms : 2000ms);
        }
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const char* sideName = side == Side::front ? "front" : side == Side::back ? "back" : "turning";
        const QString name = QStringLiteral("about-%1-%2x%3-%4.png")
                                 .arg(QString::fromLatin1(sideName))
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(QString::fromLatin1(language));
        EXPECT_TRUE(test::saveGalleryShot(window, name)) << name.toStdString();
        if (side != Side::front) {
            QFile::remove(dir.filePath("hold"));
            ASSERT_TRUE(test::waitUntil([&] { return view->refreshing().isEmpty(); }));
        }
    }
};

TEST_F(AboutGalleryTest, FrontAndBackInThreeLanguagesAtBothSizes) {
    for (const char* language : {"en", "es", "pt"}) {
        for (QSize size : {QSize(1360, 860), QSize(980, 640)}) {
            shoot(language, size, Side::front);
            shoot(language, size, Side::back);
        }
    }
    shoot("en", QSize(1360, 860), Side::turning);
}

} // namespace
} // namespace tolvik
