// The tour's frame driven offscreen: the first appearance, walking the pages with the
// primary button and Return, "Skip tour", "Back", the checklist's jumps, high fives and
// the bubble, the page and bubble transitions with and without reduce motion, and a
// language switch.
#include "app/landing/LandingParts.h"
#include "app/onboarding/OnboardingView.h"
#include "app/onboarding/TourPages.h"
#include "app/onboarding/TourParts.h"
#include "tests/app/onboarding/TourFixture.h"
#include "ui-kit/Components.h"
#include "ui-kit/L10nText.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace std::chrono_literals;
using Outfit = TolvikMascot::Outfit;

struct OnboardingViewTest : test::TourFixture {
    std::unique_ptr<AppState> state;
    int done = 0;

    void SetUp() override {
        TourFixture::SetUp();
        writeKubeconfig(kubeconfigWith({"dev"}));
        state = std::make_unique<AppState>(env());
    }
    void TearDown() override {
        state.reset();
        TourFixture::TearDown();
    }

    std::unique_ptr<OnboardingView> tour(int start = 0) {
        auto view = std::make_unique<OnboardingView>(*state, start, [this] { ++done; });
        view->resize(1360, 860);
        return view;
    }
    // Shown and active, so clicks land and Return reaches the tour's shortcut.
    static void present(OnboardingView& view) {
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    }
    void settle() { clock().advance(3s); }

    static QList<ChapterRelation> relations(const OnboardingView& v) {
        QList<ChapterRelation> out;
        for (int i = 0; i <= OnboardingView::lastStep; ++i) out << v.checklistRow(i)->relation();
        return out;
    }
    static bool backShown(const OnboardingView& v) { return v.backButton()->isVisibleTo(v.card()); }
    static bool skipShown(const OnboardingView& v) { return v.skipButton()->isVisibleTo(v.card()); }
    static void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
};

TEST_F(OnboardingViewTest, FirstAppearance) {
    auto v = tour();
    present(*v);
    EXPECT_EQ(v->step(), 0);
    EXPECT_EQ(v->progressLabel()->text(), QString::fromUtf8("THE SUIT-UP · 1 / 4"));
    EXPECT_TRUE(skipShown(*v));
    EXPECT_EQ(v->skipButton()->text(), QStringLiteral("Skip tour"));
    // "Back" keeps its place but can be neither seen nor used.
    EXPECT_FALSE(backShown(*v));
    EXPECT_FALSE(v->backButton()->isEnabled());
    EXPECT_GT(v->backButton()->geometry().width(), 0);
    EXPECT_EQ(v->primaryText(), QStringLiteral("Let's suit up"));
    EXPECT_EQ(v->mascotButton()->mascot()->outfit(), Outfit::casual);
    EXPECT_EQ(v->bubble()->text(), QStringLiteral("Hi, I'm Tolvik. Give me a second to suit up."));
    EXPECT_EQ(v->mascotButton()->toolTip(), QStringLiteral("Give Tolvik a high five"));
    EXPECT_TRUE(qobject_cast<IntroductionPage*>(v->page()));
    EXPECT_EQ(relations(*v), QList<ChapterRelation>({ChapterRelation::current, ChapterRelation::ahead,
                                                      ChapterRelation::ahead, ChapterRelation::ahead}));
    EXPECT_TRUE(v->checklistRow(0)->isChecked());
    EXPECT_EQ(v->checklistRow(0)->text(), QStringLiteral("Meet Tolvik"));
    // The default action has the keyboard, and a high five does not take it away.
    EXPECT_TRUE(v->primaryButton()->hasFocus());
    click(v->mascotButton());
    EXPECT_TRUE(v->primaryButton()->hasFocus());
}

TEST_F(OnboardingViewTest, ThePrimaryButtonWalksEveryPageThenFinishes) {
    auto v = tour();
    present(*v);
    struct Page {
        const char* progress;
        const char* primary;
        Outfit outfit;
        const char* greeting;
        bool skip;
        const char* pageClass;
    } pages[] = {
        {"THE SUIT-UP · 2 / 4", "Continue", Outfit::suited, "Bow tie: on. Now, have you met your clusters?", true,
         "tolvik::ClustersPage"},
        {"THE SUIT-UP · 3 / 4", "Continue", Outfit::suited, "Every legend needs backup. Even me.", true,
         "tolvik::BackupPage"},
        {"THE SUIT-UP · 4 / 4", "Suit up", Outfit::legendary, "Suited up. Legendary. Deal with it.", false,
         "tolvik::FinalPage"},
    };
    int step = 0;
    for (const Page& p : pages) {
        click(v->primaryButton());
        settle();
        ++step;
        SCOPED_TRACE(step);
        EXPECT_EQ(v->step(), step);
        EXPECT_EQ(v->progressLabel()->text(), QString::fromUtf8(p.progress));
        EXPECT_EQ(v->primaryText(), QString::fromUtf8(p.primary));
        EXPECT_EQ(v->mascotButton()->mascot()->outfit(), p.outfit);
        EXPECT_EQ(v->bubble()->text(), QString::fromUtf8(p.greeting));
        EXPECT_EQ(skipShown(*v), p.skip);
        EXPECT_TRUE(backShown(*v));
        EXPECT_TRUE(v->backButton()->isEnabled());
        EXPECT_STREQ(v->page()->metaObject()->className(), p.pageClass);
        for (int i = 0; i <= OnboardingView::lastStep; ++i) EXPECT_EQ(v->checklistRow(i)->relation(), chapterRelation(i, step));
        EXPECT_EQ(done, 0);
    }
    // The last page's primary button is the only way out, and says so each time.
    click(v->primaryButton());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(v->step(), 3);
    click(v->primaryButton());
    EXPECT_EQ(done, 2);
}

TEST_F(OnboardingViewTest, ReturnPressesThePrimaryButton) {
    auto v = tour();
    present(*v);
    for (int expected = 1; expected <= 3; ++expected) {
        QTest::keyClick(v.get(), Qt::Key_Return);
        EXPECT_EQ(v->step(), expected);
        EXPECT_EQ(done, 0);
    }
    QTest::keyClick(v.get(), Qt::Key_Return);
    EXPECT_EQ(done, 1);
    QTest::keyClick(v->mascotButton(), Qt::Key_Enter); // whatever inside the tour has the focus
    EXPECT_EQ(done, 2);
}

TEST_F(OnboardingViewTest, SkipJumpsToTheLastPageWithoutFinishing) {
    for (int start : {0, 1, 2}) {
        SCOPED_TRACE(start);
        auto v = tour(start);
        present(*v);
        v->highFive();
        click(v->skipButton());
        EXPECT_EQ(v->step(), 3);
        EXPECT_EQ(v->boops(), 0);
        EXPECT_EQ(v->bubble()->text(), QStringLiteral("Suited up. Legendary. Deal with it."));
        EXPECT_FALSE(skipShown(*v)); // absent on the last page
        EXPECT_EQ(v->primaryText(), QStringLiteral("Suit up"));
        EXPECT_EQ(done, 0);
        EXPECT_TRUE(v->isVisible());
    }
}

TEST_F(OnboardingViewTest, BackGoesOnePageDownAndForgetsTheHighFives) {
    auto v = tour(1);
    present(*v);
    v->highFive();
    v->highFive();
    click(v->backButton());
    EXPECT_EQ(v->step(), 0);
    EXPECT_EQ(v->boops(), 0);
    EXPECT_EQ(v->mascotButton()->mascot()->outfit(), Outfit::casual);
    EXPECT_EQ(v->bubble()->text(), QStringLiteral("Hi, I'm Tolvik. Give me a second to suit up."));
    EXPECT_FALSE(backShown(*v));
    // A hidden "Back" on the first page does nothing, however it is reached.
    v->backButton()->click();
    EXPECT_EQ(v->step(), 0);
}

TEST_F(OnboardingViewTest, HighFivesShowTheQuipsInTurnAndANewPageGreets) {
    auto v = tour(2);
    present(*v);
    click(v->mascotButton());
    EXPECT_EQ(v->boops(), 1);
    EXPECT_EQ(v->mascotButton()->mascot()->boops(), 1);
    EXPECT_EQ(v->bubble()->text(), QString::fromUtf8("It's going to be legen— wait for the pods —dary."));
    EXPECT_EQ(v->bubble()->identity(), QStringLiteral("2-1"));
    for (int i = 0; i < 8; ++i) v->highFive();
    EXPECT_EQ(v->bubble()->text(), QString::fromUtf8("It's going to be legen— wait for the pods —dary."));
    EXPECT_EQ(v->step(), 2);
    // A click outside the ring is no high five.
    QTest::mouseClick(v->mascotButton(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(v->boops(), 9);
    click(v->primaryButton());
    EXPECT_EQ(v->step(), 3);
    EXPECT_EQ(v->boops(), 0);
    EXPECT_EQ(v->bubble()->text(), QStringLiteral("Suited up. Legendary. Deal with it."));
}

TEST_F(OnboardingViewTest, ChecklistRowsJumpToTheirChapter) {
    auto v = tour();
    present(*v);
    click(v->checklistRow(3));
    EXPECT_EQ(v->step(), 3);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(v->bubble()->text(), QStringLiteral("Suited up. Legendary. Deal with it."));
    EXPECT_EQ(relations(*v), QList<ChapterRelation>({ChapterRelation::done, ChapterRelation::done,
                                                      ChapterRelation::done, ChapterRelation::current}));
    click(v->checklistRow(1));
    EXPECT_EQ(v->step(), 1);
    EXPECT_TRUE(qobject_cast<ClustersPage*>(v->page()));

    // The current row keeps the page as it is and starts the high fives over.
    settle();
    TourPage* page = v->page();
    v->highFive();
    click(v->checklistRow(1));
    EXPECT_EQ(v->step(), 1);
    EXPECT_EQ(v->boops(), 0);
    EXPECT_EQ(v->page(), page);
    EXPECT_FALSE(v->pageHost()->isTransitioning());
    EXPECT_EQ(v->bubble()->text(), QStringLiteral("Bow tie: on. Now, have you met your clusters?"));
    EXPECT_TRUE(v->checklistRow(1)->isChecked()); // clicking the current row leaves it current
}

TEST_F(OnboardingViewTest, GoToClampsItsTarget) {
    auto v = tour();
    const std::pair<int, int> cases[] = {{7, 3}, {-2, 0}, {2, 2}};
    for (const auto& [target, step] : cases) {
        v->goTo(target);
        EXPECT_EQ(v->step(), step) << target;
    }
}

TEST_F(OnboardingViewTest, PageChangesAndHighFivesAnimateOnTheKitClock) {
    auto v = tour();
    present(*v);
    click(v->primaryButton());
    EXPECT_TRUE(v->pageHost()->isTransitioning());
    EXPECT_TRUE(v->bubble()->isReplacing());
    settle();
    EXPECT_FALSE(v->pageHost()->isTransitioning());
    EXPECT_FALSE(v->bubble()->isReplacing());
    EXPECT_EQ(v->page()->pos(), QPoint(0, 0)); // at rest where it belongs
    EXPECT_EQ(v->page()->graphicsEffect(), nullptr);
    v->highFive();
    EXPECT_TRUE(v->bubble()->isReplacing());
    EXPECT_TRUE(v->mascotButton()->mascot()->isPlaying());
}

TEST_F(OnboardingViewTest, WithReduceMotionPagesChangeAtOnce) {
    ReduceMotion::setEnabled(true);
    auto v = tour();
    present(*v);
    click(v->primaryButton());
    EXPECT_EQ(v->step(), 1);
    EXPECT_FALSE(v->pageHost()->isTransitioning());
    EXPECT_EQ(v->page()->pos(), QPoint(0, 0));
    click(v->checklistRow(3));
    EXPECT_FALSE(v->pageHost()->isTransitioning());
    // A high five twirls nothing; the bubble only fades.
    v->highFive();
    EXPECT_FALSE(v->mascotButton()->mascot()->isPlaying());
    EXPECT_EQ(v->bubble()->text(), QString::fromUtf8("It's going to be legen— wait for the pods —dary."));
}

TEST_F(OnboardingViewTest, LanguageSwitchRetranslatesAndKeepsThePlace) {
    auto v = tour(1);
    present(*v);
    v->highFive();
    const TourPage* page = v->page();
    switchLanguage(*v, "pt");
    EXPECT_EQ(v->step(), 1);
    EXPECT_EQ(v->boops(), 1);
    EXPECT_EQ(v->page(), page); // nothing rebuilt
    EXPECT_EQ(v->progressLabel()->text(), l10n("THE SUIT-UP · %d / %d", 2, 4));
    EXPECT_NE(v->progressLabel()->text(), QString::fromUtf8("THE SUIT-UP · 2 / 4"));
    EXPECT_EQ(v->primaryText(), l10n("Continue"));
    EXPECT_EQ(v->skipButton()->text(), QStringLiteral("Pular o tour"));
    EXPECT_EQ(v->backButton()->text(), l10n("Back"));
    EXPECT_EQ(v->checklistRow(0)->text(), QStringLiteral("Conheça o Tolvik"));
    EXPECT_EQ(v->bubble()->text(), l10n("It's going to be legen— wait for the pods —dary."));
    EXPECT_NE(v->bubble()->text(), QString::fromUtf8("It's going to be legen— wait for the pods —dary."));
    EXPECT_EQ(v->mascotButton()->toolTip(), l10n("Give Tolvik a high five"));
    auto* clusters = qobject_cast<ClustersPage*>(v->page());
    ASSERT_TRUE(clusters);
    EXPECT_EQ(clusters->header()->title()->text(), QStringLiteral("Já conhece os seus clusters?"));
    // The wordmark is the product's name.
    auto* brand = v->leftColumn()->findChild<BowTieLine*>();
    ASSERT_TRUE(brand);
    EXPECT_EQ(brand->text(), QStringLiteral("TOLVIK KUBE"));
}

// A page replaced while the host still shows is deleted later (it may hold the clicked
// button); the host going first takes it along at once, so it never outlives what it shows.
TEST(TourPageHostLifetime, AReplacedPageGoesWithTheHostIfTheHostGoesFirst) {
    auto host = std::make_unique<TourPageHost>();
    QPointer<QWidget> first = new QWidget;
    host->setPage(first, nullptr);
    host->setPage(new QWidget, nullptr);
    ASSERT_FALSE(first.isNull()) << "still waiting for its deferred deletion";
    host.reset();
    EXPECT_TRUE(first.isNull());
}

} // namespace
} // namespace tolvik
