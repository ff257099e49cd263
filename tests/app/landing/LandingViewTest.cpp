// The landing screen built offscreen over an app state that pings the local API server:
// what the user sees and can do (filter, pin, open, go back, reload, tips, high fives,
// the empty kubeconfig's commands, a language switch).
#include "app/landing/CardGrid.h"
#include "app/landing/ClusterCard.h"
#include "app/landing/LandingParts.h"
#include "app/landing/LandingView.h"
#include "app/landing/RollCall.h"
#include "app/landing/TolvikMascot.h"
#include "app/landing/SuitUp.h"
#include "app/state/AppState.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/state/PingWait.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/ManualKitClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/Components.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Toast.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Settings of one test, in a file of its own.
struct Settings {
    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat);
    PrefsStore prefs{QStringLiteral("tolvik"), settings};

    AppState::Environment env() const {
        AppState::Environment e;
        e.prefs = prefs;
        e.detector = {QStringLiteral("/bin/false"), {}};
        return e;
    }
};

QStringList toList(const std::vector<QString>& v) { return QStringList(v.begin(), v.end()); }

// The local server as "sim", a context whose server is no URL, and one that refuses.
struct LandingViewTest : test::KitClockFixture {
    test::SimCluster cluster{test::SimCluster::defaultOptions(),
                             {{"broken-prod", "::nope"}, {"offline-dev", "https://127.0.0.1:1"}}};
    Settings settings;
    std::unique_ptr<AppState> state;
    ToastCenter toasts;
    std::unique_ptr<LandingView> view;

    void SetUp() override {
        KitClockFixture::SetUp();
        state = std::make_unique<AppState>(settings.env());
        view = std::make_unique<LandingView>(*state, toasts, settings.prefs);
        view->resize(1360, 860);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return test::everyContextPinged(*state); }));
        clock().advance(2000ms); // every entrance has played
    }
    void TearDown() override {
        view.reset();
        state.reset();
        KitClockFixture::TearDown();
    }

    ClusterCard* card(const QString& name) { return view->card(name); }
    void hoverAndClickStar(ClusterCard* c) {
        const QPoint star = c->starRect().center().toPoint();
        QTest::mouseMove(c, star);
        ASSERT_TRUE(c->isHovering());
        QTest::mouseClick(c, Qt::LeftButton, {}, star);
    }
};

TEST_F(LandingViewTest, EveryContextIsACardWithItsPing) {
    EXPECT_EQ(toList(view->shownContextNames()), (QStringList{"sim", "broken-prod", "offline-dev"}));
    ASSERT_NE(card("sim"), nullptr);
    EXPECT_EQ(card("sim")->status().state, ClusterStatus::State::online);
    EXPECT_EQ(card("broken-prod")->status(), ClusterStatus::unreachable("Invalid server URL: ::nope"));
    EXPECT_EQ(card("offline-dev")->status().state, ClusterStatus::State::unreachable);
    EXPECT_TRUE(card("broken-prod")->isProduction());
    EXPECT_FALSE(card("sim")->isLegendary()); // one online context: nobody is the fastest of one
    EXPECT_EQ(card("sim")->accessibleName(), "Connect to sim");

    EXPECT_EQ(state->onlineLatencies().size(), 1u);
    EXPECT_EQ(state->onlineLatencies()[0].first, "sim");
    EXPECT_EQ(state->unreachableContexts().size(), 2u);
    auto* rollCall = view->findChild<RollCallLine*>();
    ASSERT_NE(rollCall, nullptr);
    EXPECT_EQ(rollCall->summary().text, "1 showed up, 2 stood you up.");
    const auto pills = view->findChildren<Pill*>();
    QStringList texts;
    for (Pill* p : pills) {
        if (p->isVisibleTo(view.get())) texts << p->text();
    }
    EXPECT_TRUE(texts.contains("3 contexts"));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("Fastest: sim · "); }));
}

TEST_F(LandingViewTest, FilterNarrowsTheCardsAndClearingBringsThemBack) {
    auto* field = view->findChild<FilterField*>();
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->clearButton()->isVisibleTo(field));
    QTest::keyClicks(view->filterField(), "OFF");
    EXPECT_EQ(toList(view->shownContextNames()), (QStringList{"offline-dev"}));
    EXPECT_TRUE(field->clearButton()->isVisibleTo(field));
    QTest::mouseClick(field->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(view->search().isEmpty());
    EXPECT_EQ(view->shownContextNames().size(), 3u);
    EXPECT_FALSE(field->clearButton()->isVisibleTo(field));

    // A filter that matches nothing: the no-match block, whose button clears it.
    QTest::keyClicks(view->filterField(), "zzz");
    EXPECT_TRUE(view->shownContextNames().empty());
    KitButton* clear = nullptr;
    for (auto* b : view->findChildren<KitButton*>()) {
        if (b->text() == "Clear search" && b->isVisibleTo(view.get())) clear = b;
    }
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(view->shownContextNames().size(), 3u);
}

TEST_F(LandingViewTest, TheStarPinsToTheFrontAndAClickOpensTheCluster) {
    ClusterCard* offline = card("offline-dev");
    EXPECT_FALSE(offline->starIsActive()); // hidden until hovered: a click there opens instead
    hoverAndClickStar(offline);
    EXPECT_TRUE(state->pinned().contains("offline-dev"));
    EXPECT_EQ(toList(view->shownContextNames()), (QStringList{"offline-dev", "sim", "broken-prod"}));
    EXPECT_TRUE(offline->isPinned());
    EXPECT_EQ(card("offline-dev"), offline); // the card kept its identity while it moved
    EXPECT_TRUE(state->openContexts().empty());
    hoverAndClickStar(offline);
    EXPECT_FALSE(state->pinned().contains("offline-dev"));
    EXPECT_EQ(toList(view->shownContextNames()), (QStringList{"sim", "broken-prod", "offline-dev"}));

    ClusterCard* sim = card("sim");
    QTest::mouseClick(sim, Qt::LeftButton, {}, sim->plateRect().center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return !state->openContexts().empty(); }));
    EXPECT_EQ(state->openContexts().front().name, "sim");
    EXPECT_EQ(state->selectedContext(), QString("sim"));
}

TEST_F(LandingViewTest, BackToTheWorkspaceOnlyWhileATabIsOpen) {
    auto* back = view->findChild<BackButton*>();
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isVisibleTo(view.get()));
    state->openContext(cluster.context());
    state->setShowingPicker(true);
    EXPECT_TRUE(back->isVisibleTo(view.get()));
    EXPECT_EQ(back->toolTip(), "Return to the open clusters");
    view->activateWindow();
    view->filterField()->setFocus();
    QTest::keyClick(view->filterField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !state->showingPicker(); }));

    state->setShowingPicker(true);
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !state->showingPicker(); }));
}

TEST_F(LandingViewTest, AFocusRequestFocusesTheFilterOnceAndIsCleared) {
    view->activateWindow();
    state->setFocusPickerSearch(true);
    EXPECT_FALSE(state->focusPickerSearch());
    EXPECT_TRUE(view->filterField()->hasFocus());
    auto* field = view->findChild<FilterField*>();
    EXPECT_TRUE(field->rimIsFocused());
}

TEST_F(LandingViewTest, ReloadPingsAgain) {
    const auto before = cluster.requestsTo("GET", "/version").size();
    KitButton* reload = nullptr;
    for (auto* b : view->findChildren<KitButton*>()) {
        if (b->toolTip() == "Reload kubeconfig & ping clusters") reload = b;
    }
    ASSERT_NE(reload, nullptr);
    QTest::mouseClick(reload, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return cluster.requestsTo("GET", "/version").size() > before && test::everyContextPinged(*state); }));
    EXPECT_EQ(card("sim")->status().state, ClusterStatus::State::online);
}

TEST_F(LandingViewTest, PlaybookMovesOnPerShowingAndPerNextPlay) {
    EXPECT_EQ(view->playIndex(), 1); // the first showing moved it on from the stored 0
    auto* playbook = view->findChild<PlaybookCard*>();
    ASSERT_NE(playbook, nullptr);
    EXPECT_EQ(playbook->tipIndex(), 1);
    EXPECT_EQ(playbook->titleLabel()->text(), "The Graph Walk");
    for (int i = 0; i < 8; ++i) QTest::mouseClick(playbook->nextButton(), Qt::LeftButton);
    EXPECT_EQ(playbook->tipIndex(), 9);
    EXPECT_EQ(playbook->heading(), "THE PLAYBOOK · PLAY 10 OF 10");
    QTest::mouseClick(playbook->nextButton(), Qt::LeftButton);
    EXPECT_EQ(playbook->tipIndex(), 0);

    // A new landing screen (the root view builds one per showing) moves it on again;
    // a stored counter at the top of the range keeps going.
    settings.prefs.set(LandingView::playbookKey, std::numeric_limits<int>::max());
    LandingView again(*state, toasts, settings.prefs);
    again.resize(1360, 860);
    again.show();
    EXPECT_EQ(again.findChild<PlaybookCard*>()->tipIndex(), 8); // max % 10 is 7
    EXPECT_GE(again.playIndex(), 0);
}

TEST_F(LandingViewTest, HighFivesCycleTheQuipAndTwirlTheMascot) {
    auto* bubble = view->findChild<HeroBubble*>();
    auto* button = view->findChild<HighFiveButton*>();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->quip(), QString::fromUtf8("It's going to be legen— wait for the pods —dary."));
    EXPECT_EQ(button->toolTip(), "Give Tolvik a high five");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(bubble->quip(), "Challenge accepted.");
    EXPECT_TRUE(button->mascot()->isPlaying());
    for (int i = 0; i < 7; ++i) view->highFive();
    EXPECT_EQ(view->boops(), 8);
    EXPECT_EQ(bubble->quip(), QString::fromUtf8("It's going to be legen— wait for the pods —dary."));
    // Outside the ring is no high five.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(view->boops(), 8);
}

TEST_F(LandingViewTest, HoverShowsTheQuipAndHopsOnce) {
    ClusterCard* broken = card("broken-prod");
    QTest::mouseMove(broken, broken->plateRect().center().toPoint());
    EXPECT_TRUE(broken->isHovering());
    EXPECT_EQ(broken->hops(), 1);
    QuipBubble* bubble = view->grid()->bubble();
    EXPECT_TRUE(bubble->isPresented());
    EXPECT_EQ(bubble->quip().text, "Production. Black tie only — steady hands."); // production beats the failure
    QTest::mouseMove(card("offline-dev"), card("offline-dev")->plateRect().center().toPoint());
    EXPECT_FALSE(broken->isHovering());
    EXPECT_EQ(bubble->quip().tone, CardLogic::QuipTone::stoodUp);
}

TEST_F(LandingViewTest, ALanguageSwitchRetranslatesInPlace) {
    QTest::keyClicks(view->filterField(), "sim");
    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(view.get(), &change);
    EXPECT_EQ(card("sim")->accessibleName(), l10n("Connect to %@", QStringLiteral("sim")));
    EXPECT_NE(card("sim")->accessibleName(), "Connect to sim");
    EXPECT_EQ(view->filterField()->placeholderText(), l10n("Filter clusters"));
    EXPECT_EQ(view->search(), "sim"); // nothing was rebuilt
    EXPECT_EQ(view->findChild<PlaybookCard*>()->heading(), l10n("THE PLAYBOOK · PLAY %d OF %d", 2, 10));
    L10n::setLanguage("en", "");
    QCoreApplication::sendEvent(view.get(), &change);
}

// An empty kubeconfig: the commands that add a cluster.
struct EmptyLandingTest : test::KitClockFixture {};

TEST_F(EmptyLandingTest, TheSuitUpCommandsCopyAndSayCopiedForAWhile) {
    Settings settings;
    QFile f(settings.dir.filePath("kubeconfig"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("apiVersion: v1\nkind: Config\n");
    f.close();
    test::ScopedEnv env("KUBECONFIG", settings.dir.filePath("kubeconfig").toUtf8());
    AppState state(settings.env());
    ToastCenter toasts;
    LandingView view(state, toasts, settings.prefs);
    view.resize(980, 640);
    view.show();
    clock().advance(2000ms);

    EXPECT_TRUE(view.shownContextNames().empty());
    EXPECT_FALSE(view.findChild<PlaybookCard*>()->isVisibleTo(&view));
    const auto rows = view.findChildren<SuitUpCommandRow*>();
    ASSERT_EQ(rows.size(), 6);
    QStringList commands;
    for (auto* r : rows) commands << r->item().command;
    EXPECT_EQ(commands.front(), "aws eks update-kubeconfig --name <cluster>");
    EXPECT_EQ(commands.back(), "minikube start");
    EXPECT_TRUE(rows.front()->isVisibleTo(&view));
    EXPECT_EQ(view.findChild<RollCallLine*>()->summary().text,
              "No clusters yet. Tolvik's all dressed up with nowhere to go.");

    test::FakeDesktop desktop;
    SuitUpCommandRow* row = rows[1];
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(desktop.clipboard, "gcloud container clusters get-credentials <cluster>");
    EXPECT_TRUE(row->isCopied());
    clock().advance(1000ms);
    QTest::mouseClick(row, Qt::LeftButton); // a second click restarts the 1.6 s
    clock().advance(1000ms);
    EXPECT_TRUE(row->isCopied());
    clock().advance(600ms);
    EXPECT_FALSE(row->isCopied());
}

} // namespace
} // namespace tolvik
