// The root view: which screen shows, the window-level sheets and their flags, the About
// card and the release notes after it, the release-note check, and a language switch.
#include "app/shell/RootView.h"

#include "app/state/WhatsNew.h"
#include "kube/core/model/ResourceKind.h"
#include "tests/app/shell/ShellFixture.h"
#include "ui-kit/Sheet.h"
#include "ui-kit/Toast.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

struct RootViewTest : ::testing::Test {
    ShellCluster cluster;
    AppState state{cluster.env()};
    RootView root{state};
    int landings = 0, workspaces = 0;

    void SetUp() override {
        // Seen already: no release notes at start unless a test asks for them.
        cluster.prefs.set(QStringLiteral("lastSeenVersion"), currentVersion());
        root.setLandingFactory([this](AppState&, ToastCenter&) {
            ++landings;
            return new QLabel(QStringLiteral("landing"));
        });
        root.setWorkspaceFactory([this](AppState&, ToastCenter&) {
            ++workspaces;
            return new QLabel(QStringLiteral("workspace"));
        });
        root.resize(1360, 860);
    }
    void openDev() { state.openContext(ShellCluster::context(state, QStringLiteral("dev"))); }
    [[nodiscard]] QString shownText() const {
        auto* label = qobject_cast<QLabel*>(root.screenWidget());
        return label ? label->text() : QString();
    }
};

} // namespace

TEST_F(RootViewTest, LandingWhileNothingIsOpenOrThePickerIsAskedFor) {
    EXPECT_EQ(root.screen(), RootView::Screen::landing);
    EXPECT_EQ(shownText(), QStringLiteral("landing"));
    EXPECT_EQ(root.backdrop()->objectName(), QStringLiteral("LandingBackdrop"));

    openDev();
    EXPECT_EQ(root.screen(), RootView::Screen::workspace);
    EXPECT_EQ(shownText(), QStringLiteral("workspace"));
    EXPECT_EQ(root.backdrop()->objectName(), QStringLiteral("WorkspaceBackdrop"));

    // The picker over open clusters, and back: a new workspace, the same tabs.
    state.setShowingPicker(true);
    EXPECT_EQ(root.screen(), RootView::Screen::landing);
    state.setShowingPicker(false);
    EXPECT_EQ(root.screen(), RootView::Screen::workspace);
    EXPECT_EQ(workspaces, 2);
    EXPECT_EQ(state.openContexts().size(), 1u);
    EXPECT_EQ(state.selectedContext(), QStringLiteral("dev"));

    // The last tab closed: the landing screen.
    state.closeContext(QStringLiteral("dev"));
    EXPECT_EQ(root.screen(), RootView::Screen::landing);
    // The screen and its backdrop take the whole view: the screen's top row is the title bar.
    EXPECT_EQ(root.screenWidget()->geometry(), QRect(0, 0, 1360, 860));
    EXPECT_EQ(root.backdrop()->geometry(), QRect(0, 0, 1360, 860));
}

TEST_F(RootViewTest, SheetsFollowTheirFlagsAndClearThemWhenTheyLeave) {
    root.show();
    struct Case {
        const char* name;
        RootView::Sheet sheet;
        std::function<void()> raise;
        std::function<bool()> raised;
    };
    // No active session: the palette and the apply sheet open empty, and closing one lowers
    // its flag, so that the next request opens it again.
    const Case empties[] = {
        {"search palette", RootView::Sheet::searchPalette, [&] { state.setShowingSearchPalette(true); },
         [&] { return state.showingSearchPalette(); }},
        {"apply manifest", RootView::Sheet::applyManifest, [&] { state.setShowingApplyManifest(true); },
         [&] { return state.showingApplyManifest(); }},
    };
    for (const Case& c : empties) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round) {
            c.raise();
            QWidget* empty = root.presented(c.sheet);
            ASSERT_NE(empty, nullptr);
            EXPECT_EQ(empty->objectName(), QStringLiteral("EmptySheet"));
            EXPECT_TRUE(empty->children().isEmpty());
            EXPECT_TRUE(root.sheets().isPresenting(empty));
            QTest::keyClick(empty, Qt::Key_Escape);
            EXPECT_FALSE(c.raised());
            EXPECT_EQ(root.presented(c.sheet), nullptr);
            EXPECT_EQ(root.sheets().count(), 0);
        }
    }
    // Release notes without their screen in this build: no panel; the request stays.
    state.setWhatsNew(WhatsNewEntry::all().front());
    EXPECT_EQ(root.presented(RootView::Sheet::whatsNew), nullptr);
    EXPECT_TRUE(state.whatsNew().has_value());
    EXPECT_EQ(root.sheets().count(), 0);
    state.setWhatsNew(std::nullopt);
    // With its screen, a sheet comes; Escape clears the request; the request lowered
    // elsewhere takes the sheet away.
    root.setWhatsNewFactory([](const WhatsNewEntry&) { return new QLabel(QStringLiteral("notes")); });
    state.setWhatsNew(WhatsNewEntry::all().front());
    QWidget* sheet = root.presented(RootView::Sheet::whatsNew);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(root.sheets().isPresenting(sheet));
    QTest::keyClick(&root.sheets(), Qt::Key_Escape);
    EXPECT_FALSE(state.whatsNew().has_value());
    EXPECT_EQ(root.sheets().count(), 0);
    state.setWhatsNew(WhatsNewEntry::all().front());
    ASSERT_NE(root.presented(RootView::Sheet::whatsNew), nullptr);
    state.setWhatsNew(std::nullopt);
    EXPECT_EQ(root.sheets().count(), 0);
}

TEST_F(RootViewTest, SheetsAreBuiltOverTheActiveSession) {
    ClusterSession* given = nullptr;
    RootView::SelectAction select;
    root.setSearchPaletteFactory([&](ClusterSession& s, RootView::SelectAction action) {
        given = &s;
        select = std::move(action);
        return new QLabel(QStringLiteral("palette"));
    });
    int applies = 0;
    root.setApplyManifestFactory([&](ClusterSession&, ToastCenter&) {
        ++applies;
        return new QLabel(QStringLiteral("apply"));
    });
    openDev();
    state.setShowingSearchPalette(true);
    EXPECT_EQ(given, state.activeSession());
    EXPECT_EQ(qobject_cast<QLabel*>(root.presented(RootView::Sheet::searchPalette))->text(), QStringLiteral("palette"));

    // Choosing a result of another kind: that kind is listed and the object selected.
    const ResourceRef services = ResourceKinds::ref(ResourceKind::services);
    select(services, object(R"({"metadata":{"uid":"svc-1","name":"web","namespace":"default"}})"));
    EXPECT_EQ(state.activeSession()->selectedRef().id(), services.id());
    EXPECT_EQ(state.activeSession()->selectedObjectID(), std::optional<std::string>("svc-1"));

    // The palette closes itself; the flag follows.
    root.sheets().dismiss(root.presented(RootView::Sheet::searchPalette));
    EXPECT_FALSE(state.showingSearchPalette());

    // Built anew on every presentation.
    state.setShowingApplyManifest(true);
    root.sheets().dismissAll();
    state.setShowingApplyManifest(true);
    EXPECT_EQ(applies, 2);
}

TEST_F(RootViewTest, ToastsStayAboveTheSheets) {
    state.setShowingApplyManifest(true);
    root.toasts().error(QStringLiteral("Boom"));
    const QObjectList& children = root.children();
    const auto at = [&](const char* cls) {
        for (qsizetype i = 0; i < children.size(); ++i)
            if (children[i]->inherits(cls)) return i;
        return qsizetype(-1);
    };
    EXPECT_GT(at("tolvik::ToastOverlay"), at("tolvik::SheetHost"));
    // A screen built later does not cover them.
    openDev();
    const QObjectList& after = root.children();
    EXPECT_EQ(after.last()->metaObject()->className(), QByteArray("tolvik::ToastOverlay"));
}

TEST_F(RootViewTest, ReleaseNotesCheckedOnceWhenFirstShown) {
    ShellCluster fresh; // nothing seen yet
    AppState s(fresh.env());
    RootView view(s);
    std::optional<QString> shownVersion;
    view.setWhatsNewFactory([&](const WhatsNewEntry& entry) {
        shownVersion = entry.version;
        return new QLabel(entry.headline);
    });
    EXPECT_FALSE(s.whatsNew().has_value());
    QSignalSpy changed(&s, &AppState::whatsNewChanged);
    view.show();
    ASSERT_TRUE(changed.wait(10000));
    ASSERT_TRUE(s.whatsNew().has_value());
    EXPECT_EQ(shownVersion, currentVersion());
    view.sheets().dismissAll();
    EXPECT_FALSE(s.whatsNew().has_value());
    // Shown again (a re-render): no second check.
    fresh.prefs.set(QStringLiteral("lastSeenVersion"), QStringLiteral("0.0.1"));
    view.hide();
    view.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.whatsNew().has_value());
}

TEST_F(RootViewTest, AboutCardThenItsReleaseNotesOnceItHasClosed) {
    root.setWhatsNewFactory([](const WhatsNewEntry&) { return new QLabel(QStringLiteral("notes")); });
    RootView::AboutActions actions;
    int abouts = 0;
    root.setAboutFactory([&](AppState&, ToastCenter&, RootView::AboutActions a) {
        ++abouts;
        actions = std::move(a);
        return new QLabel(QStringLiteral("about"));
    });
    root.presentAbout();
    root.presentAbout(); // already up
    EXPECT_EQ(abouts, 1);
    actions.onShowWhatsNew();
    EXPECT_FALSE(state.whatsNew().has_value()); // not before the card closed
    root.sheets().dismiss(root.presented(RootView::Sheet::about));
    ASSERT_TRUE(state.whatsNew().has_value());
    EXPECT_EQ(state.whatsNew()->version, currentVersion());
    ASSERT_NE(root.presented(RootView::Sheet::whatsNew), nullptr);
    root.sheets().dismissAll();

    // Closing the card without that request shows nothing.
    root.presentAbout();
    root.sheets().dismissAll();
    EXPECT_FALSE(state.whatsNew().has_value());

    int replays = 0;
    QObject::connect(&root, &RootView::replayOnboardingRequested, [&] { ++replays; });
    root.presentAbout();
    root.sheets().dismissAll();
    actions.onReplayOnboarding();
    EXPECT_EQ(replays, 1);
}

TEST_F(RootViewTest, LanguageSwitchKeepsScreenSheetsAndToast) {
    EnglishAfter english;
    openDev();
    root.show();
    QWidget* screen = root.screenWidget();
    state.setShowingApplyManifest(true);
    QWidget* sheet = root.presented(RootView::Sheet::applyManifest);
    root.toasts().success(QStringLiteral("Applied web"));
    const auto toast = root.toasts().current();

    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&root, &change);

    EXPECT_EQ(root.screenWidget(), screen);
    EXPECT_EQ(root.presented(RootView::Sheet::applyManifest), sheet);
    EXPECT_TRUE(state.showingApplyManifest());
    EXPECT_EQ(root.toasts().current(), toast);
    EXPECT_EQ(workspaces, 1);
}
