// The first-run tour in the gallery: each page at the window's default and minimum size:
// the introduction (also in Spanish and Portuguese), the clusters of a kubeconfig pinged
// against the local API server, the empty kubeconfig with its one-line commands, the AI
// tools found and not found, and the final card.
#include "app/onboarding/OnboardingView.h"
#include "app/onboarding/TourPages.h"
#include "app/shell/MainWindow.h"
#include "tests/app/onboarding/TourFixture.h"
#include "tests/app/state/PingWait.h"
#include "tests/support/Gallery.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/PandelKit.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace std::chrono_literals;

struct OnboardingGalleryTest : test::TourFixture {
    void SetUp() override {
        TourFixture::SetUp();
        clock().setReferenceSeconds(800'000'004.0);
        applyDarkLook(*qApp);
        PandelKit::configure(prefs, std::nullopt, QStringLiteral("shippingbox.fill"), AccentTheme::violet);
    }

    // Every page of the tour from `steps`, at both sizes, under `prefix`.
    void shootSteps(AppState& state, std::initializer_list<std::pair<int, const char*>> steps) {
        for (const QSize size : {QSize(1360, 860), QSize(980, 640)}) {
            OnboardingView view(state, [] {});
            view.resize(size);
            view.show();
            for (const auto& [step, name] : steps) {
                view.goTo(step);
                shoot(view, QStringLiteral("tour-%1-%2x%3.png").arg(QLatin1String(name)).arg(size.width()).arg(size.height()));
            }
        }
    }

    void shoot(QWidget& w, const QString& name) {
        clock().advance(2500ms); // every entrance and transition has played
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(test::saveGalleryShot(w, name)) << name.toStdString();
    }
};

TEST_F(OnboardingGalleryTest, ClustersOfTheLocalServerAndToolsFound) {
    test::SimCluster cluster;
    const QByteArray url = QByteArray::fromStdString(cluster.server().urlText());
    const QByteArray ca = QByteArray::fromStdString(cluster.server().caPem()).toBase64();
    QByteArray text = "apiVersion: v1\nkind: Config\nclusters:\n"
                      "- name: live\n  cluster: {server: \"" + url + "\", certificate-authority-data: " + ca + "}\n"
                      "- name: down\n  cluster: {server: \"https://127.0.0.1:1\"}\n"
                      "users:\n- name: token\n  user: {token: test-token}\n"
                      "- name: plugin\n  user:\n    token: test-token\n    exec: {apiVersion: client.authentication.k8s.io/v1beta1, command: /usr/lib/google-cloud-sdk/bin/gke-gcloud-auth-plugin}\n"
                      "- name: cert\n  user: {client-certificate-data: " + QByteArray("cert").toBase64() +
                      ", client-key-data: " + QByteArray("key").toBase64() + "}\n"
                      "contexts:\n"
                      "- name: payments-prod\n  context: {cluster: live, user: token}\n"
                      "- name: staging-checkout\n  context: {cluster: live, user: plugin}\n"
                      "- name: kind-dev\n  context: {cluster: live, user: token}\n"
                      "- name: gke_shop-platform_europe-west1-b_main-cluster-eu\n  context: {cluster: live, user: plugin}\n"
                      "- name: legacy-qa\n  context: {cluster: down, user: cert}\n";
    writeKubeconfig(text);
    test::ScopedEnv kubeconfig("KUBECONFIG", dir.filePath(QStringLiteral("kubeconfig")).toUtf8());
    installTool("claude");
    installTool("codex");
    AppState::Environment e = env();
    e.makeApi = K8sClusterApi::factory();
    AppState state(e);
    ASSERT_TRUE(test::waitUntil([&] { return test::everyContextPinged(state); }));
    waitForDetection(state);
    state.toggleProvider(AIProviderKind::claude);

    shootSteps(state, {{0, "intro"}, {1, "clusters"}, {2, "backup-found"}, {3, "final"}});

    // One page in each language, at the minimum size where texts are tightest.
    OnboardingView view(state, [] {});
    view.resize(980, 640);
    view.show();
    for (const char* language : {"es", "pt"}) {
        switchLanguage(view, language);
        for (const auto& [step, name] : {std::pair{0, "intro"}, std::pair{1, "clusters"}, std::pair{2, "backup-found"},
                                         std::pair{3, "final"}}) {
            view.goTo(step);
            shoot(view, QStringLiteral("tour-%1-%2-980x640.png").arg(QLatin1String(name), QLatin1String(language)));
        }
    }
    switchLanguage(view, "en");
    view.goTo(2);
    view.highFive();
    view.highFive();
    view.highFive();
    view.highFive(); // the longest quip
    shoot(view, QStringLiteral("tour-backup-quip-980x640.png"));
}

TEST_F(OnboardingGalleryTest, EmptyKubeconfigAndNoTools) {
    writeKubeconfig("apiVersion: v1\nkind: Config\n");
    AppState state(env());
    waitForDetection(state);
    shootSteps(state, {{1, "clusters-empty"}, {2, "backup-none"}, {3, "final-empty"}});
    OnboardingView view(state, 1, [] {});
    view.resize(1360, 860);
    view.show();
    switchLanguage(view, "pt");
    shoot(view, QStringLiteral("tour-clusters-empty-pt-1360x860.png"));
    switchLanguage(view, "en");

    // In the window, with the window buttons and the menu at its top trailing corner.
    MainWindow window(state, nullptr, prefs);
    window.setTourFactory([](AppState& s, std::function<void()> onDone) -> QWidget* {
        return new OnboardingView(s, std::move(onDone));
    });
    window.resize(980, 640);
    window.show();
    shoot(window, QStringLiteral("tour-window-980x640.png"));
}

} // namespace
} // namespace tolvik
