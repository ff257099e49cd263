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
#include "tests/app/state/FakeClusterApi.h"
#include "tests/app/state/PingWait.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/Gate.h"
#include "tests/support/HostileKubeconfig.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/Gallery.h"
#include "tests/support/ManualKitClock.h"
#include "tests/support/PaintProbe.h"
#include "tests/support/PaintedInk.h"
#include "tests/support/PaintedText.h"
#include "tests/support/Pointer.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ShownText.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Components.h"
#include "ui-kit/Motion.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Toast.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QAbstractButton>
#include <QFile>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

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

TEST_F(LandingViewTest, TheKubeconfigErrorShowsAsWritten) {
    const QString path = settings.dir.filePath("config");
    for (const QString& text : test::hostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString("apiVersion: !!int " + test::yamlQuoted(text) + "\n"));
        file.close();
        test::ScopedEnv kubeconfig("KUBECONFIG", path.toUtf8());
        state->reload();
        ASSERT_TRUE(state->loadError().has_value());
        const QString error = *state->loadError();
        EXPECT_TRUE(error.contains(text.left(40))) << error.toStdString();
        EXPECT_TRUE(test::labelsHolding(view.get(), error).empty()) << "no label guesses its format";
        std::vector<VisibleTextLabel*> banner;
        for (VisibleTextLabel* label : view->findChildren<VisibleTextLabel*>()) {
            if (label->text() == error && label->isVisibleTo(view.get())) banner.push_back(label);
        }
        ASSERT_EQ(banner.size(), 1u);
        EXPECT_EQ(banner.front()->shownText(), error);
    }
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

// The backdrop beneath the bubble moves with every frame: a frame composes the bubble as it
// was drawn when it appeared (its lines laid out once), and draws none of it again, until the
// bubble shows another quip.
TEST_F(LandingViewTest, AFrameBeneathTheQuipBubbleDrawsNoneOfItAgain) {
    ClusterCard* broken = card("broken-prod");
    QTest::mouseMove(broken, broken->plateRect().center().toPoint());
    QuipBubble* bubble = view->grid()->bubble();
    ASSERT_TRUE(bubble->isPresented());
    clock().advance(2000ms); // it has appeared
    test::settle();
    test::PaintLog paints(bubble);
    for (int frame = 0; frame < 3; ++frame) view->repaint(); // what lies beneath, drawn again
    EXPECT_TRUE(paints.regions.empty()) << paints.regions.size() << " paints of the bubble";
    // Another card's quip: drawn anew.
    QTest::mouseMove(card("offline-dev"), card("offline-dev")->plateRect().center().toPoint());
    clock().advance(2000ms);
    test::settle();
    view->repaint();
    EXPECT_FALSE(paints.regions.empty());
}

// Eleven cards at the window's least size, in rows that scroll. The pointer rests on a card
// while the screen moves under it (the wheel, a key, the scroll bar, a filter that reflows the
// grid): the card now under the pointer is hovered, with its quip, and the one that moved
// away is not.
struct LandingScrollTest : test::KitClockFixture {
    static std::vector<test::SimCluster::ExtraContext> extraContexts() {
        std::vector<test::SimCluster::ExtraContext> extra{{"broken-prod", "::nope"}};
        for (int i = 1; i <= 9; ++i) extra.push_back({QStringLiteral("offline-%1").arg(i), "https://127.0.0.1:1"});
        return extra;
    }
    test::SimCluster cluster{test::SimCluster::defaultOptions(), extraContexts()};
    Settings settings;
    std::unique_ptr<AppState> state;
    ToastCenter toasts;
    std::unique_ptr<LandingView> view;
    QScrollArea* scroll = nullptr;

    void SetUp() override {
        KitClockFixture::SetUp();
        test::parkPointer();
        state = std::make_unique<AppState>(settings.env());
        view = std::make_unique<LandingView>(*state, toasts, settings.prefs);
        view->resize(980, 640);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return test::everyContextPinged(*state); }));
        clock().advance(2000ms); // every entrance has played
        scroll = view->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
    }
    void TearDown() override {
        test::parkPointer();
        view.reset();
        state.reset();
        KitClockFixture::TearDown();
    }
    // Where each shown card's plate lies in the scroll area's viewport.
    std::map<QString, QRectF> plates() const {
        std::map<QString, QRectF> out;
        for (ClusterCard* card : view->grid()->cards()) {
            if (!card->isVisibleTo(view.get())) continue;
            const QRectF plate = card->plateRect();
            out[card->context().name] = plate.translated(QPointF(card->mapTo(scroll->viewport(), QPoint(0, 0))));
        }
        return out;
    }
    // The card whose plate holds `point` (a few pixels in from its edges), in what the viewport shows.
    static QString cardAt(const std::map<QString, QRectF>& plates, QPoint point, const QRect& viewport) {
        if (!viewport.adjusted(4, 4, -4, -4).contains(point)) return {};
        for (const auto& [name, plate] : plates) {
            if (plate.adjusted(4, 4, -4, -4).contains(QPointF(point))) return name;
        }
        return {};
    }
    std::vector<QString> hovered() const {
        std::vector<QString> out;
        for (ClusterCard* card : view->grid()->cards()) {
            if (card->isHovering()) out.push_back(card->context().name);
        }
        return out;
    }
};

TEST_F(LandingScrollTest, TheHoverMovesToTheCardThatTheScreenBringsUnderAStillPointer) {
    QWidget* viewport = scroll->viewport();
    QScrollBar* bar = scroll->verticalScrollBar();
    const struct {
        const char* name;
        std::function<void()> move, undo;
    } cases[] = {
        {"the wheel", [&] { test::turnWheel(viewport, -360); }, [&] { bar->setValue(0); }},
        {"a key", [&] { QTest::keyClick(scroll, Qt::Key_PageDown); }, [&] { bar->setValue(0); }},
        {"the scroll bar", [&] { bar->setValue(bar->value() + 150); }, [&] { bar->setValue(0); }},
        {"a filter that reflows the grid", [&] { QTest::keyClicks(view->filterField(), "offline"); },
         [&] { view->filterField()->clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the cards stand before and after the move, with the pointer away.
        const std::map<QString, QRectF> before = plates();
        c.move();
        QCoreApplication::processEvents();
        const std::map<QString, QRectF> after = plates();
        c.undo();
        QCoreApplication::processEvents();
        ASSERT_EQ(plates(), before);
        // A point of the viewport over one card before the move and another after it.
        QPoint point;
        QString from, to;
        for (int y = 0; y < viewport->height() && to.isEmpty(); y += 3) {
            for (const auto& [name, plate] : before) {
                const QPoint candidate(int(plate.center().x()), y);
                from = cardAt(before, candidate, viewport->rect());
                to = cardAt(after, candidate, viewport->rect());
                if (!from.isEmpty() && !to.isEmpty() && from != to) {
                    point = candidate;
                    break;
                }
                to.clear();
            }
        }
        ASSERT_FALSE(to.isEmpty()) << "the move brings no other card under any point";

        test::movePointer(viewport, point);
        ASSERT_EQ(hovered(), std::vector<QString>{from});
        c.move();
        ASSERT_TRUE(waitUntil([&] { return hovered() == std::vector<QString>{to}; }))
            << from.toStdString() << " to " << to.toStdString() << "; hovered: " << hovered().size();
        QuipBubble* bubble = view->grid()->bubble();
        EXPECT_TRUE(bubble->isPresented());
        EXPECT_EQ(bubble->quip().text, view->card(to)->quip().text);

        test::parkPointer();
        EXPECT_TRUE(hovered().empty());
        c.undo();
        QCoreApplication::processEvents();
    }
}

// A quip longer than the bubble's three lines ends the third in "…"; one that fits is shown as
// it is. The lines are the text's start, in order.
TEST(QuipBubbleLines, AQuipPastThreeLinesEndsTheThirdInAnEllipsis) {
    const qreal width = 228; // the text's frame in a bubble 250 wide
    QString longMessage = QStringLiteral("Stood you up: ");
    for (int i = 0; i < 60; ++i) longMessage += QStringLiteral("connection refused ");
    const struct {
        const char* name;
        QString text;
        QStringList lines; // empty: three lines, checked below
    } cases[] = {
        {"a quip that fits", QStringLiteral("Stood you up: dial tcp: refused"), {QStringLiteral("Stood you up: dial tcp: refused")}},
        {"three lines exactly", QStringLiteral("one\ntwo\nthree"), {"one", "two", "three"}},
        {"more lines than three", QStringLiteral("one\ntwo\nthree\nfour\nfive"), {"one", "two", QString::fromUtf8("three\u2026")}},
        {"an empty line, then more", QStringLiteral("one\ntwo\n\nfour"), {"one", "two", QString::fromUtf8("\u2026")}},
        {"line feeds after the end cut nothing", QStringLiteral("one\ntwo\nthree\n\n"), {"one", "two", "three"}},
        {"one paragraph wrapping past three lines", longMessage, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList shown;
        for (const VisibleText& line : QuipBubble::lines(c.text, width)) shown << line.text;
        if (!c.lines.isEmpty()) {
            EXPECT_EQ(shown, c.lines);
            continue;
        }
        ASSERT_EQ(shown.size(), 3);
        EXPECT_TRUE(shown[2].endsWith(QChar(0x2026))) << shown[2].toStdString();
        QString start = shown.join(QString());
        start.chop(1);
        EXPECT_TRUE(c.text.startsWith(start)) << start.toStdString();
        EXPECT_GT(start.size(), 40) << "the lines are filled";
    }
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

// "sim" last opened 59 minutes and 50 seconds before the kit's clock starts: its card's
// line turns to the hour as the clock passes it, with the card drawn from its layer. The
// screen lies on a backdrop, as in the window, so that each frame is drawn whole.
struct LastOpenedLineTest : LandingViewTest {
    static constexpr std::int64_t openedAgo = 3590;
    test::GradientBackdrop window;
    void SetUp() override {
        const QDateTime start = test::ManualKitClock().now(); // the clock the fixture installs
        settings.prefs.set(QStringLiteral("lastOpened.sim"), start.addSecs(-openedAgo).toString(Qt::ISODateWithMs));
        LandingViewTest::SetUp(); // the entrances take the first 2 s
        window.resize(view->size());
        view->setParent(&window);
        view->move(0, 0);
        view->show();
        window.show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        LandingViewTest::TearDown();
        L10n::setLanguage("en", "");
    }
    QString line() {
        for (const ClusterCard::Part& part : card("sim")->parts()) {
            if (QByteArray(part.name) == "last opened or suit up") return part.text;
        }
        return {};
    }
};

TEST_F(LastOpenedLineTest, TheLineIsDrawnAgainWhenItsPhraseChangesAndOnlyThen) {
    ClusterCard* sim = card("sim");
    ASSERT_NE(sim, nullptr);
    const auto frame = [&] {
        QCoreApplication::processEvents();
        return test::shownPixels(sim);
    };
    // What the card shows when asked to paint now: its layer's picture made again.
    const auto wholePaint = [&] {
        sim->update();
        return frame();
    };
    // The date the card was built with, then a date given anew, in two languages.
    const struct {
        const char* language;
        bool builtWith;
        const char *minutes, *hour;
    } cases[] = {{"en", true, "59 min. ago", "1 hr. ago"},
                 {"en", false, "59 min. ago", "1 hr. ago"},
                 {"es", false, "hace 59 min", "hace 1 h"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        L10n::setLanguage(c.language, "");
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(view.get(), &change);
        if (!c.builtWith) sim->setLastOpened(clock().now().addSecs(-(openedAgo + 2)));
        ASSERT_EQ(line(), c.minutes);
        const QImage before = wholePaint();
        ASSERT_FALSE(before.isNull());

        test::PaintLog paints(sim);
        clock().advance(7s); // 59:59, the same phrase: nothing is painted
        EXPECT_EQ(frame(), before);
        EXPECT_TRUE(paints.regions.empty());

        clock().advance(1s); // the hour
        EXPECT_EQ(line(), c.hour);
        const QImage after = frame();
        EXPECT_NE(after, before);
        EXPECT_EQ(after, wholePaint()) << "the card shows the phrase of the moment";
        if (c.builtWith) continue;
        before.save(test::galleryPath(QStringLiteral("card-last-opened-minutes-%1.png").arg(c.language)));
        after.save(test::galleryPath(QStringLiteral("card-last-opened-hour-%1.png").arg(c.language)));
    }
}

// Two contexts whose pings wait for the test: the status header as the answers arrive.
struct LandingMotionTest : test::KitClockFixture {
    Settings settings;
    std::shared_ptr<test::FakeClusterApi> api = std::make_shared<test::FakeClusterApi>();
    std::shared_ptr<test::Gate> gate = std::make_shared<test::Gate>();
    std::optional<test::ScopedEnv> kubeconfig;
    std::unique_ptr<AppState> state;
    ToastCenter toasts;
    std::unique_ptr<LandingView> view;

    void SetUp() override {
        KitClockFixture::SetUp();
        QFile f(settings.dir.filePath("kubeconfig"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster: {server: \"https://10.0.0.1:6443\"}\n"
                "users:\n- name: u\n  user: {token: t}\ncontexts:\n"
                "- name: alpha\n  context: {cluster: c, user: u}\n"
                "- name: beta\n  context: {cluster: c, user: u}\n");
        f.close();
        kubeconfig.emplace("KUBECONFIG", settings.dir.filePath("kubeconfig").toUtf8());
        api->versionGate = gate;
        AppState::Environment e = settings.env();
        e.makeApi = test::factoryOf(api);
        state = std::make_unique<AppState>(e);
    }
    void TearDown() override {
        gate->open();
        view.reset();
        state.reset();
        KitClockFixture::TearDown();
    }
    void showAt(QSize size) {
        view = std::make_unique<LandingView>(*state, toasts, settings.prefs);
        view->resize(size);
        view->show();
        clock().advance(2000ms); // every entrance has played
    }
    Pill* fastestPill() const {
        for (Pill* p : view->findChildren<Pill*>()) {
            if (p->text().startsWith("Fastest:")) return p;
        }
        return nullptr;
    }
    void answerPings() {
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return test::everyContextPinged(*state); }));
    }
};

// A kubeconfig's names, servers, namespaces and exec commands, its own path and a server's
// refusal are anyone's text: each shows on the landing screen with every character that
// hides or turns text around as an escape in the mark colour, and a name written with the
// escape's own characters in the text's colour.
struct LandingOutsideText : test::KitClockFixture {};

TEST_F(LandingOutsideText, CardsPillsAndQuipsShowEveryCharacterMarked) {
    Settings settings;
    const auto& names = test::clusterNameCases();
    const QString path = settings.dir.filePath(QString::fromUtf16(u"kube\u200bconfig"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(test::hostileKubeconfig());
    }
    test::ScopedEnv kubeconfig("KUBECONFIG", path.toUtf8());
    auto api = std::make_shared<test::FakeClusterApi>();
    const QString refusal = test::clusterTextCases()[0].text;
    api->versionError = refusal.toStdString();
    AppState::Environment e = settings.env();
    e.makeApi = test::factoryOf(api);
    AppState state(e);
    ToastCenter toasts;
    LandingView view(state, toasts, settings.prefs);
    view.resize(1360, 860);
    view.show();
    clock().advance(2000ms);
    ASSERT_TRUE(waitUntil([&] { return test::everyContextPinged(state); }));
    ASSERT_EQ(view.shownContextNames().size(), names.size()) << (state.loadError() ? state.loadError()->toStdString() : "");
    clock().advance(2000ms); // the cards' entrances have played

    for (const test::ClusterTextCase& c : names) {
        SCOPED_TRACE(c.name);
        ClusterCard* shown = view.card(c.text);
        ASSERT_NE(shown, nullptr);
        // The card's own paint (the grid composes it from a cached picture), wide enough for
        // its chips whole.
        ClusterCard card(shown->context(), shown->status(), std::nullopt, false, false, {});
        card.resize(900, shown->height());
        const std::vector<test::InkRun> ink = test::paintedInk(&card);
        EXPECT_EQ(test::inkMismatch(ink, c.text), "") << "name";
        EXPECT_EQ(test::inkMismatch(ink, test::hostileServer(c.text)), "") << "server";
        EXPECT_EQ(test::inkMismatch(ink, test::hostileCommandName(c.text)), "") << "exec command";
        EXPECT_EQ(test::inkMismatch(ink, test::hostileNamespace(c.text)), "") << "namespace";
        for (const test::InkRun& run : ink) EXPECT_EQ(test::unmarkedHidden(run.text), "") << run.text.toStdString();
    }
    // The kubeconfig's path on its pill.
    Pill* pathPill = nullptr;
    for (Pill* p : view.findChildren<Pill*>()) {
        if (p->text() == path) pathPill = p;
    }
    ASSERT_NE(pathPill, nullptr);
    pathPill->resize(pathPill->sizeHint());
    EXPECT_EQ(test::inkMismatch(test::paintedInk(pathPill), QString::fromUtf16(u"\u200bconfig")), "");
    // A refusal quoted by the quip of a card under the pointer.
    ClusterCard* first = view.card(names[0].text);
    QTest::mouseMove(first, first->rect().center());
    ASSERT_TRUE(waitUntil([&] { return view.grid()->bubble()->isPresented(); }));
    clock().advance(2000ms);
    // The bubble's own paint (it is composed over the backdrop from a cached picture).
    QGraphicsEffect* layer = view.grid()->bubble()->graphicsEffect();
    ASSERT_NE(layer, nullptr);
    layer->setEnabled(false);
    EXPECT_EQ(test::inkMismatch(test::paintedInk(view.grid()->bubble()), refusal), "");
}

TEST_F(LandingMotionTest, TheFastestPillFadesInWithTheStandardSpring) {
    showAt({1360, 860});
    auto* rollCall = view->findChild<RollCallLine*>();
    EXPECT_EQ(rollCall->summary().text, QString::fromUtf8("Calling your clusters… wait for it."));
    EXPECT_EQ(fastestPill(), nullptr) << "no context has answered";

    answerPings();
    Pill* pill = fastestPill();
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->isPresent());
    EXPECT_TRUE(pill->isVisibleTo(view.get()));
    EXPECT_EQ(pill->presence(), 0.0) << "it fades in rather than appearing";
    clock().advance(100ms);
    EXPECT_GT(pill->presence(), 0.1);
    EXPECT_LT(pill->presence(), 1.0);
    clock().advance(1000ms);
    EXPECT_EQ(pill->presence(), 1.0);
}

TEST_F(LandingMotionTest, TheRollCallCrossFadesToTheNewSentence) {
    struct Case {
        bool reduceMotion;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.reduceMotion);
        ReduceMotion::setEnabled(c.reduceMotion);
        if (test::everyContextPinged(*state)) { // the next round waits for a gate of its own
            gate = std::make_shared<test::Gate>();
            api->versionGate = gate;
            state->reload();
        }
        showAt({1360, 860});
        auto* rollCall = view->findChild<RollCallLine*>();
        const QString calling = QString::fromUtf8("Calling your clusters… wait for it.");
        ASSERT_EQ(rollCall->summary().text, calling);

        answerPings();
        EXPECT_EQ(rollCall->summary().text, "All 2 clusters showed up. Legendary.");
        if (c.reduceMotion) {
            EXPECT_TRUE(rollCall->previous().text.isEmpty()) << "swapped at once";
            EXPECT_EQ(rollCall->crossfade(), 1.0);
            continue;
        }
        EXPECT_EQ(rollCall->previous().text, calling);
        EXPECT_EQ(rollCall->crossfade(), 0.0);
        clock().advance(100ms);
        EXPECT_GT(rollCall->crossfade(), 0.1);
        EXPECT_LT(rollCall->crossfade(), 1.0);
        EXPECT_EQ(rollCall->previous().text, calling) << "still fading out";
        clock().advance(1000ms);
        EXPECT_EQ(rollCall->crossfade(), 1.0);
        EXPECT_TRUE(rollCall->previous().text.isEmpty());
    }
}

TEST_F(LandingMotionTest, TheBrandLineFollowsTheAccentTheme) {
    showAt({1360, 860});
    BowTieLine* brand = nullptr;
    for (BowTieLine* line : view->findChildren<BowTieLine*>()) {
        if (line->text() == "TOLVIK KUBE · YOUR CLUSTER'S WINGMAN") brand = line;
    }
    ASSERT_NE(brand, nullptr);
    const AccentTheme before = Brand::theme();
    for (AccentTheme theme : {AccentTheme::forest, AccentTheme::sunset}) {
        Brand::setTheme(theme);
        EXPECT_EQ(brand->textColor(), theme.palette().value(2)) << theme.rawValue().toStdString();
        EXPECT_EQ(brand->tieColor(), theme.palette().value(2));
    }
    Brand::setTheme(before);
}

TEST_F(LandingMotionTest, TheFilterIsIdeallyTwoHundredFortyWideAndGivesWayWhenTight) {
    // The window's default width and its minimum of 980 both leave the lineup header room
    // for the filter's ideal width.
    for (int width : {1360, 980}) {
        SCOPED_TRACE(width);
        showAt({width, 860});
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        auto* field = view->findChild<FilterField*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->width(), 240);
    }
    // In a header row that lacks the room, the filter gives way first, down to 150.
    struct Case {
        int rowWidth, filterWidth;
    };
    const Case cases[] = {{600, 240}, {380, 380 - 100 - 12 - 12 - 38}, {250, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowWidth);
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto* title = new QWidget;
        title->setFixedWidth(100);
        layout->addWidget(title);
        layout->addStretch(1);
        auto* field = new FilterField;
        layout->addWidget(field);
        auto* reload = new QWidget;
        reload->setFixedSize(38, 38);
        layout->addWidget(reload);
        row.resize(c.rowWidth, 60);
        row.show();
        layout->activate();
        EXPECT_EQ(field->width(), c.filterWidth);
    }
}

// A status pill on its own: its text change and its leaving, frame by frame.
struct PillTest : test::KitClockFixture {};

TEST_F(PillTest, ANewFastestNameCrossFadesAndSpringsToItsWidthAndLeavingFadesOut) {
    QWidget host;
    auto* pill = new Pill(QStringLiteral("bolt.fill"), Qt::yellow, false, &host);
    pill->setText(QString::fromUtf8("Fastest: alpha · 12 ms"));
    host.show();
    const int before = pill->sizeHint().width();

    pill->setText(QString::fromUtf8("Fastest: a-much-longer-context-name · 9 ms"), true);
    EXPECT_EQ(pill->textChange(), 0.0);
    EXPECT_EQ(pill->sizeHint().width(), before) << "it starts from the old width";
    clock().advance(100ms);
    EXPECT_GT(pill->textChange(), 0.1);
    EXPECT_LT(pill->textChange(), 1.0);
    EXPECT_GT(pill->sizeHint().width(), before);
    clock().advance(1000ms);
    EXPECT_EQ(pill->textChange(), 1.0);
    const int after = pill->sizeHint().width();
    EXPECT_GT(after, before + 50);

    // A new latency of the same context just shows.
    pill->setText(QString::fromUtf8("Fastest: a-much-longer-context-name · 8 ms"));
    EXPECT_EQ(pill->textChange(), 1.0);

    pill->setPresent(false);
    EXPECT_TRUE(pill->isVisible()) << "it fades out before it goes";
    clock().advance(100ms);
    EXPECT_GT(pill->presence(), 0.0);
    EXPECT_LT(pill->presence(), 0.9);
    clock().advance(1000ms);
    EXPECT_FALSE(pill->isVisible());

    ReduceMotion::setEnabled(true);
    pill->setPresent(true);
    EXPECT_EQ(pill->presence(), 1.0) << "with reduce motion it is there at once";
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
    // At the window's minimum size every command shows whole.
    for (auto* r : rows) EXPECT_TRUE(r->showsWholeCommand()) << r->item().command.toStdString();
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

// A row narrower than its command cuts it visibly, carries it whole in its tooltip, and
// still copies all of it; given the room again it drops the command from the tooltip.
TEST_F(EmptyLandingTest, ANarrowCopyRowCarriesItsCommandInTheTooltip) {
    const SuitUpCommand& item = SuitUpCommand::all()[1];
    SuitUpCommandRow row(item);
    row.resize(240, row.sizeHint().height());
    row.show();
    EXPECT_FALSE(row.showsWholeCommand());
    EXPECT_TRUE(row.toolTip().startsWith(item.command + QLatin1Char('\n'))) << row.toolTip().toStdString();
    test::FakeDesktop desktop;
    QTest::mouseClick(&row, Qt::LeftButton);
    EXPECT_EQ(desktop.clipboard, item.command);

    row.resize(row.sizeHint());
    EXPECT_TRUE(row.showsWholeCommand());
    EXPECT_EQ(row.toolTip(), l10n("Copy command"));
}

} // namespace
} // namespace tolvik
