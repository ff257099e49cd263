// What the ticket prints: the bubble's line per high five, each item's title and body,
// row numbers, the entrance stagger and the tally rows.
#include "app/onboarding/TicketText.h"

#include "kube/core/l10n/L10n.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

const QString kSep = QString::fromUtf8(" \u2014 ");

WhatsNewEntry releaseEntry(const char* version) { return *WhatsNewEntry::entryForVersion(QString::fromUtf8(version)); }

} // namespace

TEST(TicketTextTest, TheBubbleGreetsThenWalksTheQuipsInACircle) {
    const struct {
        int boops;
        int quip; // -1: the greeting
    } cases[] = {{0, -1}, {1, 0}, {2, 1}, {8, 7}, {9, 0}, {16, 7}, {17, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boops);
        const QString expected = c.quip < 0 ? QStringLiteral("New is always better.") : onboardingQuips().at(c.quip);
        EXPECT_EQ(TicketText::quipKey(c.boops), expected);
    }
    EXPECT_EQ(TicketText::quipKey(1), QString::fromUtf8("It's going to be legen\u2014 wait for the pods \u2014dary."));
}

TEST(TicketTextTest, ItemsSplitIntoTitleAndBodyAtTheFirstSeparator) {
    const WhatsNewEntry suitUp = releaseEntry("0.3.0");
    const struct {
        QString text;
        const char* title; // null: no title
        QString body;
    } cases[] = {
        // The first item: "Suit up", then the rest, first letter raised.
        {suitUp.items[0].text, "Suit up",
         QStringLiteral("A brand-new home. Tolvik greets you, calls the roll on your clusters as they answer (who "
                        "showed up, who stood you up) and stamps the fastest one Legendary.")},
        // No separator: no title, the whole text is the body.
        {suitUp.items[5].text, nullptr, QStringLiteral("About is now Tolvik's business card. Flip it over for the fine print.")},
        // The only separator stands before the last three words.
        {suitUp.items[3].text,
         "No clusters yet? The home hands you the one-line command for EKS, GKE, AKS, DigitalOcean, kind or minikube",
         QStringLiteral("Click to copy.")},
        // Later separators stay in the body.
        {QStringLiteral("Title") + kSep + QStringLiteral("one") + kSep + QStringLiteral("two"), "Title",
         QStringLiteral("One") + kSep + QStringLiteral("two")},
        // A dash without its spaces is no separator (the quip's "legen— … —dary").
        {QString::fromUtf8("legen\u2014 wait \u2014dary"), nullptr, QString::fromUtf8("legen\u2014 wait \u2014dary")},
        // Nothing after the separator: an empty body, never a crash.
        {QStringLiteral("Title") + kSep, "Title", QString()},
        // A body starting outside the basic plane keeps its pair whole.
        {QStringLiteral("T") + kSep + QString::fromUtf8("\U0001D41A b"), "T", QString::fromUtf8("\U0001D41A b")},
        {QStringLiteral("T") + kSep + QString::fromUtf8("élan"), "T", QString::fromUtf8("Élan")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TicketItemText t = TicketText::split(c.text);
        if (c.title) {
            ASSERT_TRUE(t.title.has_value());
            EXPECT_EQ(*t.title, QString::fromUtf8(c.title));
        } else {
            EXPECT_FALSE(t.title.has_value());
        }
        EXPECT_EQ(t.body, c.body);
    }
}

TEST(TicketTextTest, RowsAreNumberedAndStaggered) {
    const struct {
        qsizetype index;
        const char* number;
        double delay;
    } cases[] = {{0, "01", 0.05}, {1, "02", 0.09}, {8, "09", 0.37}, {9, "10", 0.41}, {10, "11", 0.45}, {11, "12", 0.45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(TicketText::number(c.index), QString::fromUtf8(c.number));
        EXPECT_NEAR(TicketText::entranceDelay(c.index), c.delay, 1e-9);
    }
}

TEST(TicketTextTest, TalliesCountTheShownReleasesItems) {
    const struct {
        const char* version;
        const char* alterations;
    } cases[] = {{"0.3.0", "8"}, {"0.0.9", "2"}, {"0.0.2", "12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const QList<TicketTally> t = TicketText::tallies(releaseEntry(c.version));
        ASSERT_EQ(t.size(), 3);
        EXPECT_EQ(t[0].label, QStringLiteral("ALTERATIONS"));
        EXPECT_EQ(t[0].value, QString::fromUtf8(c.alterations));
        EXPECT_EQ(t[1].value, QStringLiteral("0"));
        EXPECT_EQ(t[2].label, QStringLiteral("PRICE"));
        EXPECT_EQ(t[2].value, QStringLiteral("FREE"));
    }
    // An entry of no items still prints its tally.
    EXPECT_EQ(TicketText::tallies(WhatsNewEntry{QStringLiteral("9.9.9"), QStringLiteral("x"), {}})[0].value,
              QStringLiteral("0"));
}

TEST(TicketTextTest, TallyLabelsFollowTheLanguageButTheFrameworkNameDoesNot) {
    L10n::setLanguage("pt", "");
    const QList<TicketTally> pt = TicketText::tallies(releaseEntry("0.3.0"));
    L10n::setLanguage("en", "");
    const QList<TicketTally> en = TicketText::tallies(releaseEntry("0.3.0"));
    EXPECT_NE(pt[0].label, en[0].label);
    EXPECT_NE(pt[2].value, en[2].value);
    EXPECT_EQ(pt[1].label, en[1].label);
    EXPECT_EQ(pt[0].value, QStringLiteral("8"));
}
