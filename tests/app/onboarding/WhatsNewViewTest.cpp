// The What's New sheet driven offscreen: what it shows for a release, the archive, the high
// fives, reduce motion, closing, a language switch, and the root view presenting it.
#include "app/onboarding/WhatsNewView.h"

#include "app/landing/TolvikMascot.h"
#include "app/onboarding/TicketCard.h"
#include "app/onboarding/TicketMascot.h"
#include "app/onboarding/TicketPieces.h"
#include "app/onboarding/WhatsNewParts.h"
#include "app/shell/RootView.h"
#include "kube/core/l10n/L10n.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/ManualKitClock.h"
#include "ui-kit/Components.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Sheet.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace std::chrono_literals;

namespace {

WhatsNewEntry release(const char* version) { return *WhatsNewEntry::entryForVersion(QString::fromUtf8(version)); }

struct WhatsNewViewTest : test::KitClockFixture {
    void SetUp() override {
        KitClockFixture::SetUp();
        ReduceMotion::setEnabled(false);
    }
    void TearDown() override {
        ReduceMotion::setEnabled(false);
        L10n::setLanguage("en", "");
        KitClockFixture::TearDown();
    }
    void settle() { clock().advance(3000ms); }
    static void pick(WhatsNewView& view, const QString& version) {
        QComboBox* picker = view.archivePicker();
        const int index = picker->findData(version);
        ASSERT_GE(index, 0) << version.toStdString();
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }
    static QStringList archiveTexts(const WhatsNewView& view) {
        QStringList out;
        for (int i = 0; i < view.archivePicker()->count(); ++i) out << view.archivePicker()->itemText(i);
        return out;
    }
};

} // namespace

TEST_F(WhatsNewViewTest, OpensOnTheInstalledReleaseWithTheWholeArchive) {
    ASSERT_EQ(currentVersion(), QStringLiteral("0.3.0"));
    WhatsNewView view(release("0.3.0"));
    EXPECT_EQ(view.sizeHint(), QSize(580, 620));
    EXPECT_EQ(view.title()->text(), QStringLiteral("What's new"));
    EXPECT_EQ(view.archivePicker()->accessibleName(), QStringLiteral("Release archive"));

    const QStringList rows = archiveTexts(view);
    ASSERT_EQ(rows.size(), 14);
    EXPECT_EQ(rows.front(), QString::fromUtf8("0.3.0 · Installed"));
    for (qsizetype i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], WhatsNewEntry::all()[i].version);
    EXPECT_EQ(view.archivePicker()->currentIndex(), 0);

    WhatsNewHero* hero = view.hero();
    EXPECT_EQ(hero->versionPill(), QStringLiteral("v0.3.0"));
    EXPECT_EQ(hero->headline()->text(), QStringLiteral("Suit up"));
    EXPECT_TRUE(hero->installedMark()->isVisibleTo(&view));

    TicketCard* ticket = view.stage()->ticket();
    ASSERT_NE(ticket, nullptr);
    EXPECT_EQ(ticket->ticketNumber(), QStringLiteral("TICKET #0.3.0"));
    ASSERT_EQ(ticket->rows().size(), 8);
    EXPECT_EQ(ticket->rows()[0]->number(), QStringLiteral("01"));
    EXPECT_EQ(ticket->rows()[0]->title(), QStringLiteral("Suit up"));
    EXPECT_TRUE(ticket->rows()[0]->body().startsWith(QStringLiteral("A brand-new home.")));
    EXPECT_TRUE(ticket->rows()[0]->showsSymbol());
    // The business-card item has no separator: no symbol, no title, the body alone.
    EXPECT_FALSE(ticket->rows()[5]->showsSymbol());
    EXPECT_TRUE(ticket->rows()[5]->title().isEmpty());
    EXPECT_EQ(ticket->rows()[5]->bodyLabel()->font().weight(), QFont::Medium);
    EXPECT_EQ(ticket->rows()[0]->bodyLabel()->font().weight(), QFont::Normal);
    ASSERT_EQ(ticket->tallies().size(), 3);
    EXPECT_EQ(ticket->tallies()[0]->tally().value, QStringLiteral("8"));
    EXPECT_EQ(ticket->stamp()->text(), QStringLiteral("LEGENDARY"));
}

TEST_F(WhatsNewViewTest, PickingAReleaseSwapsTheTicketAndKeepsTheHighFives) {
    WhatsNewView view(release("0.3.0"));
    view.show();
    settle();
    view.highFive();
    view.highFive();
    settle();
    const QString quip = view.hero()->bubble()->quip();
    QPointer<TicketCard> before = view.stage()->ticket();

    pick(view, QStringLiteral("0.0.7"));
    EXPECT_EQ(view.hero()->headline()->text(), QStringLiteral("Meet Tolvik Kube"));
    EXPECT_EQ(view.hero()->versionPill(), QStringLiteral("v0.0.7"));
    EXPECT_FALSE(view.hero()->installedMark()->isVisibleTo(&view));
    ASSERT_NE(view.stage()->ticket(), before.data());
    EXPECT_EQ(view.stage()->ticket()->entry().version, QStringLiteral("0.0.7"));
    EXPECT_EQ(view.stage()->ticket()->ticketNumber(), QStringLiteral("TICKET #0.0.7"));
    EXPECT_EQ(view.archivePicker()->currentText(), QStringLiteral("0.0.7"));
    // The new ticket rises from below while it fades in.
    EXPECT_TRUE(view.stage()->isTransitioning());
    EXPECT_GT(view.stage()->incomingOffset(), 10);
    EXPECT_LT(view.stage()->incomingOpacity(), 0.5);
    settle();
    EXPECT_FALSE(view.stage()->isTransitioning());
    EXPECT_DOUBLE_EQ(view.stage()->incomingOffset(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull()); // the old ticket is gone, not hidden behind

    EXPECT_EQ(view.boops(), 2);
    EXPECT_EQ(view.hero()->bubble()->quip(), quip);

    // The release already shown: nothing changes.
    TicketCard* shown = view.stage()->ticket();
    pick(view, QStringLiteral("0.0.7"));
    EXPECT_EQ(view.stage()->ticket(), shown);
    EXPECT_FALSE(view.stage()->isTransitioning());
}

TEST_F(WhatsNewViewTest, AReleaseTheTableLacksLeadsTheArchiveAndShowsAsGiven) {
    const WhatsNewEntry next{QStringLiteral("0.4.0"), QStringLiteral("Not yet"), {{QStringLiteral("gift.fill"), QStringLiteral("One thing")}}};
    WhatsNewView view(next);
    const QStringList rows = archiveTexts(view);
    ASSERT_EQ(rows.size(), 15);
    EXPECT_EQ(rows[0], QStringLiteral("0.4.0"));
    EXPECT_EQ(rows[1], QString::fromUtf8("0.3.0 · Installed"));
    EXPECT_EQ(view.hero()->headline()->text(), QStringLiteral("Not yet"));
    EXPECT_FALSE(view.hero()->installedMark()->isVisibleTo(&view));
    ASSERT_EQ(view.stage()->ticket()->rows().size(), 1);
    EXPECT_EQ(view.stage()->ticket()->rows()[0]->body(), QStringLiteral("One thing"));
    EXPECT_EQ(view.stage()->ticket()->tallies()[0]->tally().value, QStringLiteral("1"));
}

TEST_F(WhatsNewViewTest, TwelveItemsAreNumberedThroughTwelve) {
    WhatsNewView view(release("0.0.2"));
    const auto& rows = view.stage()->ticket()->rows();
    ASSERT_EQ(rows.size(), 12);
    for (qsizetype i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]->number(), TicketText::number(i));
    EXPECT_EQ(rows.back()->number(), QStringLiteral("12"));
    EXPECT_EQ(view.stage()->ticket()->tallies()[0]->tally().value, QStringLiteral("12"));
}

TEST_F(WhatsNewViewTest, HighFivesTwirlTheMascotAndChangeTheLine) {
    WhatsNewView view(release("0.3.0"));
    view.show();
    settle();
    TicketBubble* bubble = view.hero()->bubble();
    EXPECT_EQ(bubble->quip(), QStringLiteral("New is always better."));

    // A click inside the circle is a high five; one in the button's corner is not.
    TicketHighFiveButton* button = view.hero()->highFive();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(view.boops(), 0);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(view.boops(), 1);
    EXPECT_EQ(view.hero()->mascot()->boops(), 1);
    EXPECT_EQ(bubble->quip(), onboardingQuips()[0]);
    // The new bubble grows from 85 % at its top edge while the old one leaves.
    EXPECT_TRUE(bubble->isTransitioning());
    EXPECT_NEAR(bubble->enteringScale(), 0.85, 0.01);
    EXPECT_LT(bubble->enteringOpacity(), 0.1);
    settle();
    EXPECT_FALSE(bubble->isTransitioning());
    EXPECT_DOUBLE_EQ(bubble->enteringScale(), 1.0);

    for (int i = 2; i <= 9; ++i) view.highFive();
    EXPECT_EQ(bubble->quip(), onboardingQuips()[0]); // the ninth comes round again
    EXPECT_EQ(view.hero()->mascot()->boops(), 9);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Give Tolvik a high five"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Give Tolvik a high five"));
}

TEST_F(WhatsNewViewTest, ReduceMotionSwapsAtOnceButRowsStillCascadeIn) {
    ReduceMotion::setEnabled(true);
    WhatsNewView view(release("0.3.0"));
    view.show();
    settle();

    view.highFive();
    TicketBubble* bubble = view.hero()->bubble();
    EXPECT_EQ(bubble->quip(), onboardingQuips()[0]);
    EXPECT_FALSE(bubble->isTransitioning());
    EXPECT_DOUBLE_EQ(bubble->enteringScale(), 1.0);

    pick(view, QStringLiteral("0.0.9"));
    EXPECT_EQ(view.stage()->ticket()->entry().version, QStringLiteral("0.0.9"));
    EXPECT_FALSE(view.stage()->isTransitioning());
    EXPECT_DOUBLE_EQ(view.stage()->incomingOffset(), 0);
    EXPECT_DOUBLE_EQ(view.stage()->incomingOpacity(), 1);

    // The kit's entrance has no reduced variant: the new rows still play it.
    CascadeModifier* first = view.stage()->ticket()->entrances().front();
    QCoreApplication::processEvents();
    clock().advance(120ms);
    EXPECT_TRUE(first->appeared());
    EXPECT_GT(first->progress(), 0.0);
    EXPECT_LT(first->progress(), 1.0);
    settle();
    EXPECT_NEAR(first->progress(), 1.0, 1e-6);
}

TEST_F(WhatsNewViewTest, ReturnEscapeAndTheButtonEachCloseTheSheet) {
    const struct {
        const char* name;
        std::function<void(WhatsNewView&)> close;
    } ways[] = {
        {"Escape", [](WhatsNewView& v) { QTest::keyClick(&v, Qt::Key_Escape); }},
        {"Return", [](WhatsNewView& v) { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &v, Qt::Key_Return); }},
        {"the button", [](WhatsNewView& v) { QTest::mouseClick(v.closeButton(), Qt::LeftButton, {}, v.closeButton()->rect().center()); }},
        {"Escape after picking a release", [](WhatsNewView& v) {
             pick(v, QStringLiteral("0.1.0"));
             QTest::keyClick(&v, Qt::Key_Escape);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        QWidget window;
        window.resize(1360, 860);
        auto* host = new SheetHost(&window);
        window.show();
        auto* view = new WhatsNewView(release("0.3.0"));
        host->present(view);
        settle();
        EXPECT_EQ(view->size(), QSize(580, 620));
        int asked = 0;
        QObject::connect(view, &WhatsNewView::dismissRequested, [&] { ++asked; });
        way.close(*view);
        EXPECT_FALSE(host->isPresenting(view));
        EXPECT_EQ(asked, 1);
    }
}

TEST_F(WhatsNewViewTest, ALanguageSwitchReSetsEveryTextAndKeepsTheState) {
    test::EnglishAfter english;
    WhatsNewView view(release("0.3.0"));
    view.show();
    pick(view, QStringLiteral("0.0.7"));
    view.highFive();
    view.highFive();
    settle();
    TicketCard* ticket = view.stage()->ticket();

    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&view, &change);

    EXPECT_EQ(view.title()->text(), l10n("What's new"));
    EXPECT_NE(view.title()->text(), QStringLiteral("What's new"));
    EXPECT_EQ(view.hero()->headline()->text(), l10n("Meet Tolvik Kube"));
    EXPECT_EQ(view.hero()->bubble()->quip(), l10n(onboardingQuips()[1].toStdString()));
    EXPECT_EQ(view.archivePicker()->itemText(0), l10n("%@ · Installed", QStringLiteral("0.3.0")));
    EXPECT_EQ(view.archivePicker()->currentText(), QStringLiteral("0.0.7"));
    EXPECT_EQ(view.stage()->ticket(), ticket); // re-set, not rebuilt
    const TicketItemText first = TicketText::split(l10n(release("0.0.7").items[0].text.toStdString()));
    EXPECT_EQ(ticket->rows()[0]->body(), first.body);
    EXPECT_EQ(ticket->rows()[0]->title(), first.title.value_or(QString()));
    EXPECT_EQ(ticket->ticketNumber(), l10n("TICKET #%@", QStringLiteral("0.0.7")));
    EXPECT_EQ(ticket->stamp()->text(), l10n("LEGENDARY"));
    EXPECT_EQ(ticket->tallies()[1]->tally().label, QStringLiteral("ELECTRON"));
    EXPECT_EQ(view.boops(), 2);
}

TEST_F(WhatsNewViewTest, TheRootViewPresentsItAndClosingClearsTheEntry) {
    test::ShellCluster cluster;
    cluster.prefs.set(QStringLiteral("lastSeenVersion"), currentVersion());
    AppState state(cluster.env());
    RootView root(state);
    root.setWhatsNewFactory([](const WhatsNewEntry& entry) { return new WhatsNewView(entry); });
    root.resize(980, 640);
    root.show();
    state.setWhatsNew(release("0.2.0"));
    auto* view = qobject_cast<WhatsNewView*>(root.presented(RootView::Sheet::whatsNew));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shownEntry().version, QStringLiteral("0.2.0"));
    // The smallest window keeps the host's margin: the sheet gives up height, not width.
    EXPECT_EQ(view->width(), 580);
    EXPECT_LE(view->height(), 640 - 48);
    QTest::mouseClick(view->closeButton(), Qt::LeftButton, {}, view->closeButton()->rect().center());
    EXPECT_FALSE(state.whatsNew().has_value());
    EXPECT_EQ(root.presented(RootView::Sheet::whatsNew), nullptr);
}

TEST_F(WhatsNewViewTest, ARowEntersOverThePaperWithoutABackgroundOfItsOwn) {
    // The entrance paints a grab() of the row; a grab that laid the window colour under
    // it showed each row as a dark block on the paper while it came in.
    TicketRow row(0, {QStringLiteral("sparkles"), QString::fromUtf8("Short \u2014 body")});
    row.resize(400, row.heightForWidth(400));
    const QImage picture = row.grab().toImage();
    EXPECT_EQ(qAlpha(picture.pixel(picture.width() - 2, picture.height() - 2)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(picture.width() - 2, 1)), 0);
}
