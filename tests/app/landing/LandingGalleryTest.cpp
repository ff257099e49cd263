// The landing screen in the gallery: cards against the local API server (pinned,
// production, failing, LEGENDARY), filtered, hovered, loading, an empty kubeconfig, in
// English, Spanish and Portuguese, at the window's default and minimum size.
#include "app/landing/ClusterCard.h"
#include "app/landing/LandingView.h"
#include "app/state/AppState.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/state/FakeClusterApi.h"
#include "tests/app/state/PingWait.h"
#include "tests/support/Gallery.h"
#include "tests/support/Gate.h"
#include "tests/support/ManualKitClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/PandelKit.h"
#include "ui-kit/Toast.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace std::chrono_literals;

// The landing screen over the animated backdrop, as the root view shows it.
struct Window {
    QWidget root;
    // Owned by root as its child, so it lives as long as this struct and is not deleted by hand.
    LandingView* view;
    Window(AppState& state, ToastCenter& toasts, const PrefsStore& prefs, QSize size) {
        root.resize(size);
        // Created before the landing view, because a later sibling is stacked on top. Both get
        // fixed geometry without a layout, so the size given here is final.
        auto* backdrop = new AuroraBackground(1.0, &root);
        backdrop->setGeometry(QRect(QPoint(0, 0), size));
        view = new LandingView(state, toasts, prefs, &root);
        view->setGeometry(QRect(QPoint(0, 0), size));
    }
};

struct LandingGalleryTest : test::KitClockFixture {
    QTemporaryDir dir;
    // The members build on each other from top to bottom: the settings file lies in the temporary
    // folder and the prefs use those settings. Their order must stay, and the user's own settings
    // are not touched.
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat);
    PrefsStore prefs{QStringLiteral("tolvik"), settings};
    ToastCenter toasts;

    void SetUp() override {
        KitClockFixture::SetUp();
        // The clock starts from the same fixed moment in each test, so dates worked out from it
        // come out the same on every run.
        clock().setReferenceSeconds(800'000'004.0);
        applyDarkLook(*qApp);
        PandelKit::configure(prefs, std::nullopt, QStringLiteral("shippingbox.fill"), AccentTheme::violet);
    }
    void TearDown() override {
        // Repeated here although the tests switch back themselves: a failed ASSERT leaves a test
        // early, perhaps with another language still set.
        L10n::setLanguage("en", "");
        KitClockFixture::TearDown();
    }

    AppState::Environment env() const {
        AppState::Environment e;
        e.prefs = prefs;
        // The detector's program is /bin/false, which does nothing and exits with a failure, so
        // the pictures do not depend on tools installed on the machine.
        e.detector = {QStringLiteral("/bin/false"), {}};
        return e;
    }

    // Replaces the whole file. It is closed, and so fully written, when f goes out of scope, and
    // the tests call this before they build the AppState that reads it.
    void writeKubeconfig(const QByteArray& text) {
        QFile f(dir.filePath("kubeconfig"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Three contexts on one server; their pings answer from whatever api the test gives.
    void writeThreeContexts() {
        writeKubeconfig("apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster: {server: \"https://10.0.0.1:6443\"}\n"
                        "users:\n- name: u\n  user: {token: t}\ncontexts:\n"
                        "- name: prod-us-east\n  context: {cluster: c, user: u}\n"
                        "- name: staging\n  context: {cluster: c, user: u}\n"
                        "- name: dev-sandbox\n  context: {cluster: c, user: u}\n");
    }

    void shoot(Window& w, const QString& name) {
        w.root.show();
        clock().advance(2500ms); // every entrance has played
        // Handling one round of events can queue another, so a few rounds run before the picture
        // is taken.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(test::saveGalleryShot(w.root, name)) << name.toStdString();
    }

    // The event goes to the root alone, because QWidget passes a language change on to its
    // children. The language must be set first, since the widgets read their texts while handling
    // the event.
    void switchLanguage(Window& w, const char* language) {
        L10n::setLanguage(language, "");
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&w.root, &change);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(); // nested layouts settle on the new texts
    }
};

TEST_F(LandingGalleryTest, CardsAgainstTheLocalServer) {
    test::SimCluster cluster;
    const QByteArray url = QByteArray::fromStdString(cluster.server().urlText());
    // A kubeconfig carries certificate-authority-data as base64, so the PEM text is encoded first.
    const QByteArray ca = QByteArray::fromStdString(cluster.server().caPem()).toBase64();
    // The three clusters give three outcomes: "live" is the running test server, "down" has a port
    // where no server is expected to answer, and "bad" has a server value that is not a usable
    // URL.
    QByteArray text = "apiVersion: v1\nkind: Config\nclusters:\n"
                      "- name: live\n  cluster: {server: \"" + url + "\", certificate-authority-data: " + ca + "}\n"
                      "- name: down\n  cluster: {server: \"https://127.0.0.1:1\"}\n"
                      "- name: bad\n  cluster: {server: \"::nope\"}\n"
                      "users:\n- name: token\n  user: {token: test-token}\n"
                      "- name: plugin\n  user:\n    token: test-token\n    exec: {apiVersion: client.authentication.k8s.io/v1beta1, command: gke-gcloud-auth-plugin}\n"
                      "contexts:\n";
    // Five of the seven contexts sit on the live server. "legacy-qa" and "minikube" use the other
    // two clusters, so the gallery shows failed cards next to good ones.
    const struct {
        const char *name, *cluster, *user, *ns;
    } contexts[] = {
        {"prod-eu-west", "live", "token", "payments"},
        {"staging-checkout", "live", "token", "checkout"},
        {"kind-dev", "live", "token", "default"},
        {"gke_shop_europe-west1_main", "live", "plugin", "shop"},
        {"legacy-qa", "down", "token", "default"},
        {"minikube", "bad", "token", "kube-system"},
        {"sandbox-lab", "live", "token", "default"},
    };
    for (const auto& c : contexts) {
        text += QByteArray("- name: ") + c.name + "\n  context: {cluster: " + c.cluster + ", user: " + c.user +
                ", namespace: " + c.ns + "}\n";
    }
    writeKubeconfig(text);
    test::ScopedEnv kubeconfig("KUBECONFIG", dir.filePath("kubeconfig").toUtf8());
    // Set before the AppState is built, so the first picture already shows them. The times count
    // back from the test clock, three hours and 45 days, and so do not drift with the real date.
    prefs.set(QStringLiteral("pinned.staging-checkout"), true);
    prefs.set(QStringLiteral("lastOpened.prod-eu-west"), clock().now().addSecs(-3 * 3600).toString(Qt::ISODateWithMs));
    prefs.set(QStringLiteral("lastOpened.kind-dev"), clock().now().addDays(-45).toString(Qt::ISODateWithMs));

    AppState state(env());
    // Waits for an answer from each context, failed ones included, so no card is still loading and
    // the latencies compared below are complete.
    ASSERT_TRUE(test::waitUntil([&] { return test::everyContextPinged(state); }));
    // Whichever answered fastest joins the pinned card at the front, so the stamp shows.
    for (const auto& [name, latency] : state.onlineLatencies()) {
        (void)latency;
        // With a single online context there is nothing to compare. The enclosing loop ends after
        // its first pass, so this block runs at most once.
        if (state.onlineLatencies().size() > 1) {
            auto best = state.onlineLatencies().front();
            for (const auto& entry : state.onlineLatencies()) {
                // The strict comparison keeps the earlier entry when two latencies are equal.
                if (entry.second < best.second) best = entry;
            }
            for (const auto& c : state.availableContexts()) {
                // togglePin() would unpin a context that is already pinned, for instance when
                // staging-checkout is the fastest, hence the second condition.
                if (c.name == best.first && !state.pinned().contains(c.name)) state.togglePin(c);
            }
        }
        break;
    }
    {
        // The block destroys this window before the smaller one is made. Both share one AppState,
        // so the pings are not waited for again.
        Window w(state, toasts, prefs, {1360, 860});
        shoot(w, "landing-cards-1360x860.png");
        // The pointer on a card whose ping failed: its quip, pill and star.
        ClusterCard* down = w.view->card("legacy-qa");
        ASSERT_NE(down, nullptr);
        QTest::mouseMove(down, down->plateRect().center().toPoint());
        // Hover effects run on the test clock, so it has to be moved on before the picture shows
        // them.
        clock().advance(600ms);
        EXPECT_TRUE(test::saveGalleryShot(w.root, "landing-hover-failing-1360x860.png"));
        // Moves the pointer into the corner so that the hover has faded before the next picture.
        QTest::mouseMove(w.view, QPoint(5, 5));
        clock().advance(600ms);

        // Six of the seven context names contain an "e"; only sandbox-lab does not.
        w.view->setSearch(QStringLiteral("e"));
        w.view->filterField()->setFocus();
        clock().advance(600ms);
        EXPECT_TRUE(test::saveGalleryShot(w.root, "landing-filtered-1360x860.png"));
        w.view->setSearch(QStringLiteral("nothing-like-this"));
        EXPECT_TRUE(test::saveGalleryShot(w.root, "landing-nomatch-1360x860.png"));
        // Cleared so that the pictures in the other languages show all the cards again.
        w.view->setSearch(QString());

        switchLanguage(w, "es");
        EXPECT_TRUE(test::saveGalleryShot(w.root, "landing-cards-es-1360x860.png"));
        switchLanguage(w, "pt");
        EXPECT_TRUE(test::saveGalleryShot(w.root, "landing-cards-pt-1360x860.png"));
        // The next window is built with whatever language is set, so English has to be back before
        // this block ends.
        switchLanguage(w, "en");
    }
    {
        Window w(state, toasts, prefs, {980, 640});
        shoot(w, "landing-cards-980x640.png");
        switchLanguage(w, "es");
        EXPECT_TRUE(test::saveGalleryShot(w.root, "landing-cards-es-980x640.png"));
        switchLanguage(w, "pt");
        EXPECT_TRUE(test::saveGalleryShot(w.root, "landing-cards-pt-980x640.png"));
        switchLanguage(w, "en");
    }
}

TEST_F(LandingGalleryTest, LoadingWhileThePingsRun) {
    writeThreeContexts();
    test::ScopedEnv kubeconfig("KUBECONFIG", dir.filePath("kubeconfig").toUtf8());
    auto api = std::make_shared<test::FakeClusterApi>();
    auto gate = std::make_shared<test::Gate>();
    // Set before the AppState is built, so no ping can slip through before the gate is in place.
    api->versionGate = gate; // no ping answers while the pictures are taken
    AppState::Environment e = env();
    e.makeApi = test::factoryOf(api);
    AppState state(e);
    Window w(state, toasts, prefs, {1360, 860});
    shoot(w, "landing-loading-1360x860.png");
    switchLanguage(w, "pt");
    EXPECT_TRUE(test::saveGalleryShot(w.root, "landing-loading-pt-1360x860.png"));
    // Opened before the locals are destroyed, so that no ping is left waiting at the gate while
    // the state is taken down.
    gate->open();
}

TEST_F(LandingGalleryTest, EntranceMidWayWithPingsAnsweringDuringIt) {
    writeThreeContexts();
    test::ScopedEnv kubeconfig("KUBECONFIG", dir.filePath("kubeconfig").toUtf8());
    // Each size gets its own gate, api and state: once the pings have been answered, the same
    // state could not show them arriving during an entrance.
    for (QSize size : {QSize(1360, 860), QSize(980, 640)}) {
        auto api = std::make_shared<test::FakeClusterApi>();
        auto gate = std::make_shared<test::Gate>();
        api->versionGate = gate;
        AppState::Environment e = env();
        e.makeApi = test::factoryOf(api);
        AppState state(e);
        Window w(state, toasts, prefs, size);
        // Shown directly and not through shoot(), which would move the clock past the whole
        // entrance.
        w.root.show();
        clock().advance(120ms); // every section has started coming in
        gate->open();          // the pings answer while the entrance plays
        // This wait takes real time while the test clock stands still, so the entrance is held at
        // 120 ms. The next step takes it to 370 ms, where the picture is taken.
        ASSERT_TRUE(test::waitUntil([&] { return test::everyContextPinged(state); }));
        clock().advance(250ms); // the new roll call and the fastest pill have faded in
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(test::saveGalleryShot(
            w.root, QStringLiteral("landing-entrance-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

TEST_F(LandingGalleryTest, EmptyKubeconfigShowsTheSuitUpCommands) {
    writeKubeconfig("apiVersion: v1\nkind: Config\n");
    test::ScopedEnv kubeconfig("KUBECONFIG", dir.filePath("kubeconfig").toUtf8());
    // The config has no contexts, so there are no pings to wait for and the window can be shown at
    // once.
    AppState state(env());
    {
        Window w(state, toasts, prefs, {1360, 860});
        shoot(w, "landing-empty-1360x860.png");
        switchLanguage(w, "es");
        EXPECT_TRUE(test::saveGalleryShot(w.root, "landing-empty-es-1360x860.png"));
        switchLanguage(w, "en");
    }
    // Built after the first window is gone and the language is English again, so this picture
    // shows the English texts at the minimum size.
    Window small(state, toasts, prefs, {980, 640});
    shoot(small, "landing-empty-980x640.png");
}

} // namespace
} // namespace tolvik
