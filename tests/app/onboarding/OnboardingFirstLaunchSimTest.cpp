// A first launch against the local cluster: the window opens on the tour, the clusters page
// shows the kubeconfig's context answering its ping, the AI page switches on the tool that
// detection found, the final card sums it up, and "Suit up" hands over to the root view
// with "tolvik.onboarded" stored.
#include "app/landing/ClusterStatusBadge.h"
#include "app/landing/LandingView.h"
#include "app/onboarding/OnboardingView.h"
#include "app/onboarding/TourPages.h"
#include "app/onboarding/TourParts.h"
#include "app/shell/MainWindow.h"
#include "app/shell/RootView.h"
#include "app/shell/Screens.h"
#include "app/state/LanguageSettings.h"
#include "tests/app/onboarding/TourFixture.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/Components.h"

#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace std::chrono_literals;

struct OnboardingFirstLaunchSimTest : test::TourFixture {};

TEST_F(OnboardingFirstLaunchSimTest, WalksTheTourToTheEndThenShowsTheRootView) {
    test::SimCluster cluster; // its kubeconfig, context "sim", is the one in effect
    installTool("codex");
    AppState::Environment e = env();
    e.makeApi = K8sClusterApi::factory();
    AppState state(e);
    MainWindow window(state, nullptr, prefs);
    // The app's own wiring: the tour comes from the screens, not from the test.
    LanguageSettings language(std::make_shared<QSettings>(dir.filePath(QStringLiteral("lang.ini")), QSettings::IniFormat),
                              [] { return QStringList{QStringLiteral("en")}; });
    installScreens(window, language, nullptr);
    window.show();

    ASSERT_TRUE(window.isShowingTour());
    EXPECT_FALSE(window.rootView().isVisible());
    auto* tour = qobject_cast<OnboardingView*>(window.tour());
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->geometry(), window.rect());
    auto next = [&] {
        QTest::mouseClick(tour->primaryButton(), Qt::LeftButton, {}, tour->primaryButton()->rect().center());
        clock().advance(3s);
    };

    next();
    auto* clusters = qobject_cast<ClustersPage*>(tour->page());
    ASSERT_TRUE(clusters);
    ASSERT_TRUE(test::waitUntil([&] {
        return state.statuses().value(QStringLiteral("sim")).state != ClusterStatus::State::checking;
    }));
    ContextRow* sim = clusters->row(QStringLiteral("sim"));
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->statusBadge()->status().state, ClusterStatus::State::online);
    EXPECT_EQ(sim->serverText()->text(), QString::fromStdString(cluster.server().urlText()));
    EXPECT_EQ(sim->authBadge()->auth().kind(), AuthMethod::Kind::token);

    next();
    auto* backup = qobject_cast<BackupPage*>(tour->page());
    ASSERT_TRUE(backup);
    waitForDetection(state);
    ProviderCard* codex = backup->card(AIProviderKind::codex);
    ASSERT_TRUE(codex->card().installed);
    QTest::mouseClick(codex->toggle(), Qt::LeftButton);
    EXPECT_TRUE(codex->toggle()->isOn());

    next();
    auto* final = qobject_cast<FinalPage*>(tour->page());
    ASSERT_TRUE(final);
    EXPECT_EQ(final->rows()[1]->row().text, QStringLiteral("Clusters: 1 in the lineup"));
    EXPECT_EQ(final->rows()[2]->row().text, QStringLiteral("AI backup: Codex"));
    EXPECT_FALSE(window.onboarded());

    QTest::mouseClick(tour->primaryButton(), Qt::LeftButton, {}, tour->primaryButton()->rect().center());
    EXPECT_TRUE(window.onboarded());
    EXPECT_EQ(prefs.boolValue(QStringLiteral("onboarded"), false), true);
    EXPECT_FALSE(window.isShowingTour());
    EXPECT_TRUE(window.rootView().isVisible());
    EXPECT_EQ(window.rootView().screen(), RootView::Screen::landing);
    EXPECT_TRUE(qobject_cast<LandingView*>(window.rootView().screenWidget()));
    QPointer<QWidget> gone(tour);
    clock().advance(3s); // the tour fades out as the root view comes
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull()); // the tour goes with its page
    // The choice made in the tour stays with the settings.
    EXPECT_TRUE(decodeAIProviders(prefs.string(QStringLiteral("aiProviders")).value_or(QString()).toUtf8())->at(1).enabled);
}

} // namespace
} // namespace tolvik
