// Every screen of the app as a user meets it, the whole window at the largest common size
// and at the window's minimum, in each language: the landing screen, the workspace with a
// long-named pod open in the pane (overview, logs, events, terminal, editor), the palette, the
// Issues view, Apply Manifest, the About card, the release notes and the tour's pages.
// Written into the gallery as every-<screen>-<language>-<size>.png to be looked at.
#include "app/apply/ApplyManifestSheet.h"
#include "app/detail/DetailPane.h"
#include "app/detail/YamlEditor.h"
#include "app/landing/LandingView.h"
#include "app/objectlist/ObjectListView.h"
#include "app/onboarding/OnboardingView.h"
#include "app/search/SearchPaletteView.h"
#include "app/terminal/ExecTab.h"
#include "app/terminal/TerminalPane.h"
#include "app/shell/MainWindow.h"
#include "app/shell/RootView.h"
#include "app/shell/Screens.h"
#include "app/state/AppState.h"
#include "app/state/LanguageSettings.h"
#include "app/state/WhatsNew.h"
#include "app/workspace/WorkspaceView.h"
#include "kube/core/l10n/L10n.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/Gallery.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/Components.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/ExactTextEdit.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Sheet.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvik;
using namespace tolvik::test;

namespace {

struct Look {
    const char* language;
    int width;
    int height;
};

std::string lookName(const ::testing::TestParamInfo<Look>& info) {
    return std::string(info.param.language) + "_" + std::to_string(info.param.width) + "x" +
           std::to_string(info.param.height);
}

struct EveryScreenGallery : ::testing::TestWithParam<Look> {
    SimCluster cluster;  // with its controllers: the pods run and write logs
    QTemporaryDir dir;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LanguageSettings> language;
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        applyDarkLook(*qApp);
        ReduceMotion::setEnabled(true);  // every picture at rest, not mid-entrance
        L10n::setLanguage(GetParam().language, "");
        cluster.put(sim::test::node("node-1"));  // where the controllers schedule the pods
        cluster.put(sim::test::pod("frontend-6c9674b8d7-wq5xz", "storefront-staging"));
        cluster.put(sim::test::pod("frontend-6c9674b8d7-x2m4p", "storefront-staging"));
        cluster.put(sim::test::pod("walk-west-payments-reconciler-7f9c8d6b5-kq2lz", "storefront-staging"));
        cluster.put(sim::test::pod("web-1"));
        cluster.put(sim::test::deployment("frontend", 2, "nginx:1.25", "storefront-staging"));
    }
    void TearDown() override {
        window.reset();
        state.reset();
        ReduceMotion::setEnabled(false);
        L10n::setLanguage("en", "");
    }

    void open(bool onboarded) {
        AppState::Environment env;
        env.prefs = PrefsStore(QStringLiteral("tolvik"),
                               std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat));
        env.prefs.set(QStringLiteral("lastSeenVersion"), currentVersion());
        env.prefs.set(QStringLiteral("onboarded"), onboarded);
        env.detector = {QStringLiteral("/bin/false"), {}};
        state = std::make_unique<AppState>(env);
        window = std::make_unique<MainWindow>(*state, nullptr, env.prefs);
        const QString lang = QString::fromLatin1(GetParam().language);
        language = std::make_unique<LanguageSettings>(
            std::make_shared<QSettings>(dir.filePath("lang.ini"), QSettings::IniFormat),
            [lang] { return QStringList{lang}; });
        installScreens(*window, *language, nullptr);
        window->resize(GetParam().width, GetParam().height);
        window->show();
    }

    void shot(const char* screen) {
        // Entrances play even with reduce motion: the picture is taken once the shown
        // ones have ended, as a user sees the screen a moment after it came.
        EXPECT_TRUE(waitUntil([&] {
            const QList<CascadeModifier*> entrances = window->findChildren<CascadeModifier*>();
            return std::none_of(entrances.begin(), entrances.end(),
                                [](const CascadeModifier* c) { return c->isVisible() && c->isPlaying(); });
        })) << screen;
        // Layouts that climb one level per pass, deferred deletions, the last paint; the
        // backdrop keeps moving, so this never waits for a quiet loop.
        for (int pass = 0; pass < 20; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        const Look& look = GetParam();
        const QString name = QStringLiteral("every-%1-%2-%3x%4.png")
                                 .arg(QLatin1String(screen), QLatin1String(look.language))
                                 .arg(look.width)
                                 .arg(look.height);
        EXPECT_TRUE(saveGalleryShot(*window, name)) << name.toStdString();
    }
    template <class T>
    T* find() const { return window->findChild<T*>(); }
};

TEST_P(EveryScreenGallery, LandingWorkspaceDetailAndSheets) {
    open(true);
    ASSERT_TRUE(waitUntil([&] { return window->rootView().findChild<LandingView*>() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return state->statuses().value("sim").state == ClusterStatus::State::online; }));
    shot("landing");

    state->openContext(cluster.context());
    ClusterSession* session = state->activeSession();
    ASSERT_NE(session, nullptr);
    session->select(ResourceKinds::ref(ResourceKind::pods));
    ASSERT_TRUE(waitUntil([&] { return find<ObjectListView>() != nullptr; }));
    find<ObjectListView>()->chooseNamespace("storefront-staging");
    ASSERT_TRUE(waitUntil([&] { return !session->isLoading() && session->objects().size() == 3; }));
    shot("workspace-pods");

    ClusterSession::ObjectPtr pod;
    for (const auto& object : session->objects())
        if (object->name() == "frontend-6c9674b8d7-wq5xz") pod = object;
    ASSERT_NE(pod, nullptr);
    session->setSelectedObjectID(std::string(pod->id()));
    session->setDetailOpen(true);
    ASSERT_TRUE(waitUntil([&] { return find<DetailPane>() && !find<DetailPane>()->showsEmptyState(); }));
    shot("detail-overview");

    DetailPane* pane = find<DetailPane>();
    pane->selectTab(DetailTab::logs);
    shot("detail-logs");
    pane->selectTab(DetailTab::events);
    shot("detail-events");
    // The terminal once its session is open or has failed (these pods run no container, so
    // the cluster refuses the shell: the tab shows its error line; the shell itself is in
    // the exec gallery at both sizes in each language).
    pane->selectTab(DetailTab::exec);
    EXPECT_TRUE(waitUntil([&] {
        auto* exec = find<ExecTab>();
        if (!exec) return false;
        const TerminalSession::State state = exec->pane()->session().state();
        return state == TerminalSession::State::open || state == TerminalSession::State::failed;
    }));
    shot("detail-exec");
    pane->selectTab(DetailTab::overview);

    session->setRequestedAction(RequestedAction::edit);
    ASSERT_TRUE(waitUntil([&] { return find<YamlEditor>() != nullptr; }));
    shot("detail-edit");

    state->setShowingSearchPalette(true);
    ASSERT_TRUE(waitUntil([&] { return find<SearchPaletteView>() != nullptr; }));
    QTest::keyClicks(find<SearchPaletteView>()->queryField(), QStringLiteral("front"));
    shot("palette");
    window->rootView().sheets().dismissAll();
    ASSERT_TRUE(waitUntil([&] { return !state->showingSearchPalette(); }));

    state->setShowingApplyManifest(true);
    ASSERT_TRUE(waitUntil([&] { return find<ApplyManifestSheet>() != nullptr; }));
    find<ApplyManifestSheet>()->editor()->setPlainText(
        QStringLiteral("apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\n  namespace: default\n"
                       "data:\n  k: v\n---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: flags\n"
                       "  namespace: default\ndata:\n  beta: \"true\"\n"));
    ASSERT_TRUE(waitUntil([&] { return find<ApplyManifestSheet>()->applyButton()->isEnabled(); }));
    shot("apply-manifest");
    window->rootView().sheets().dismissAll();
    ASSERT_TRUE(waitUntil([&] { return !state->showingApplyManifest(); }));

    session->setShowingIssues(true);
    shot("issues");
    session->setShowingIssues(false);

    window->rootView().presentAbout();
    ASSERT_TRUE(waitUntil([&] { return window->rootView().presented(RootView::Sheet::about) != nullptr; }));
    shot("about");
    window->rootView().sheets().dismissAll();
    ASSERT_TRUE(waitUntil([&] { return window->rootView().presented(RootView::Sheet::about) == nullptr; }));

    if (auto entry = WhatsNewEntry::entryForVersion(currentVersion())) {
        state->setWhatsNew(*entry);
        ASSERT_TRUE(waitUntil([&] { return window->rootView().presented(RootView::Sheet::whatsNew) != nullptr; }));
        shot("whats-new");
    }
}

TEST_P(EveryScreenGallery, TourPages) {
    open(false);
    ASSERT_TRUE(waitUntil([&] { return find<OnboardingView>() != nullptr; }));
    OnboardingView* tour = find<OnboardingView>();
    for (int step = 0; step < 5; ++step) {
        tour->goTo(step);
        shot(("tour-" + std::to_string(step + 1)).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, EveryScreenGallery,
                         ::testing::Values(Look{"en", 1360, 860}, Look{"en", 980, 640}, Look{"es", 1360, 860},
                                           Look{"es", 980, 640}, Look{"pt", 1360, 860}, Look{"pt", 980, 640}),
                         lookName);

} // namespace
