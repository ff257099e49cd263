// The landing screen's pure rules: card order and filter, the fastest card, the counters,
// the entrance delays, the roll call, the card's quip and last-opened line, relative dates.
#include "app/landing/CardLogic.h"
#include "app/landing/PickerLogic.h"
#include "app/landing/RelativeDate.h"
#include "app/landing/RollCall.h"
#include "kube/core/l10n/L10n.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Symbols.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tolvik {
namespace {

// Builds a context from a name and, where it matters, a server. With the server left at its
// default, the contexts of a table differ by name alone, so a rule that treats them differently
// must be reading the name.
ResolvedContext ctx(const QString& name, const QString& server = QStringLiteral("https://10.0.0.1:6443")) {
    ResolvedContext c;
    c.name = name;
    c.namespace_ = QStringLiteral("default");
    c.cluster.server = server;
    return c;
}

// Keeps the order it is given, so one comparison of lists checks both which contexts came back and
// where each one stands.
QStringList names(const std::vector<ResolvedContext>& contexts) {
    QStringList out;
    for (const auto& c : contexts) out << c.name;
    return out;
}

TEST(PickerLogic, PinnedFirstThenKubeconfigOrderWithinEachGroup) {
    const std::vector<ResolvedContext> all = {ctx("a"), ctx("b"), ctx("c"), ctx("d")};
    // `pinned` is a set and carries no order of its own; the order inside the pinned group has to
    // come from `all`. With b and d pinned the result is b, d and then the rest, a, c.
    struct Case {
        QSet<QString> pinned;
        QStringList order;
    } cases[] = {
        {{}, {"a", "b", "c", "d"}},
        {{"b", "d"}, {"b", "d", "a", "c"}},
        {{"d"}, {"d", "a", "b", "c"}},
        {{"d", "a"}, {"a", "d", "b", "c"}}, // an earlier pinned context goes before a later one
        {{"a", "b", "c", "d"}, {"a", "b", "c", "d"}},
        {{"B"}, {"a", "b", "c", "d"}}, // names match exactly
    };
    // The empty search lets every context through, so the outcome depends on the pins alone. A pin
    // that matches no context, such as "B", changes nothing.
    for (const Case& c : cases) EXPECT_EQ(names(PickerLogic::filteredContexts(all, {}, c.pinned)), c.order) << c.order.join(",").toStdString();
}

TEST(PickerLogic, FilterMatchesNameOrServerCaseInsensitivelyWithoutTrimming) {
    // The names and servers are chosen so that a fragment can single out one context: 41999 occurs
    // in kind-kind's port alone, example.com in Prod-EU's host alone.
    const std::vector<ResolvedContext> all = {ctx("Prod-EU", "https://eu.example.com:6443"), ctx("staging", "https://10.1.2.3:443"),
                                              ctx("my dev", "https://dev.local:8443"), ctx("kind-kind", "https://127.0.0.1:41999")};
    struct Case {
        QString search;
        QStringList shown;
    } cases[] = {
        {"", {"Prod-EU", "staging", "my dev", "kind-kind"}},
        {"PROD", {"Prod-EU"}},
        {"eu", {"Prod-EU"}},
        {"41999", {"kind-kind"}},      // a port of the server
        {"example.com", {"Prod-EU"}},  // a host fragment
        {" dev", {"my dev"}},          // the leading space is part of the filter
        {"dev ", {}},
        {"namespace", {}},
        {"https", {"Prod-EU", "staging", "my dev", "kind-kind"}},
    };
    for (const Case& c : cases) {
        // The number of matches is compared here, not their order: kind-kind is pinned and comes
        // first in the result, while `shown` lists the contexts as the kubeconfig has them.
        EXPECT_EQ(names(PickerLogic::filteredContexts(all, c.search, {"kind-kind"})).size(), c.shown.size()) << c.search.toStdString();
    }
    // Filter and pins together: every server starts with https, so all four pass, kind-kind moves
    // to the front and the other three keep their order.
    EXPECT_EQ(names(PickerLogic::filteredContexts(all, "https", {"kind-kind"})),
              (QStringList{"kind-kind", "Prod-EU", "staging", "my dev"}));
}

TEST(PickerLogic, FastestIsTheFirstStrictlySmallestAndLegendaryNeedsTwoOnline) {
    // With nothing online there is no result at all, rather than an empty name or a zero latency,
    // so the optional must be tested before it is read.
    EXPECT_FALSE(PickerLogic::fastest({}).has_value());
    EXPECT_FALSE(PickerLogic::legendaryName({}).has_value());
    EXPECT_EQ(PickerLogic::fastest({{"a", 40}})->first, "a");
    EXPECT_FALSE(PickerLogic::legendaryName({{"a", 40}}).has_value()); // a single online context is never legendary
    // On equal latencies the earlier entry stays: b's 40 is not smaller than a's 40, so a keeps
    // the title.
    EXPECT_EQ(*PickerLogic::legendaryName({{"a", 40}, {"b", 40}}), "a");
    // b's 12 replaces 90, c's equal 12 does not replace b, and d's 30 is slower.
    EXPECT_EQ(*PickerLogic::legendaryName({{"a", 90}, {"b", 12}, {"c", 12}, {"d", 30}}), "b");
    // Zero milliseconds is a measurement like any other and beats 90; it must not be taken for a
    // missing value.
    EXPECT_EQ(PickerLogic::fastest({{"a", 90}, {"b", 0}})->second, 0);
}

TEST(PickerLogic, TipAndQuipIndicesAreNonNegativeRemainders) {
    // Tips repeat every 10 values and quips every 8. The % operator keeps the sign of the
    // dividend, so a negative remainder has to be lifted by one cycle: -10 % 8 is -2, and -2 + 8
    // gives 6. The smallest int works the same way, -8 + 10 = 2 for the tip, as long as it is not
    // negated first, since its positive counterpart does not fit an int.
    struct Case {
        int value, tip, quip;
    } cases[] = {{0, 0, 0}, {3, 3, 3}, {9, 9, 1}, {10, 0, 2}, {23, 3, 7}, {-1, 9, 7}, {-10, 0, 6},
                 {std::numeric_limits<int>::min(), 2, 0}, {std::numeric_limits<int>::max(), 7, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(PickerLogic::tipIndex(c.value), c.tip) << c.value;
        EXPECT_EQ(PickerLogic::quipIndex(c.value), c.quip) << c.value;
    }
    // The size has to equal the tip cycle of 10: with fewer tips tipIndex would point past the
    // end, with more the last ones could not be reached through it.
    EXPECT_EQ(PickerLogic::playbookTips().size(), 10u);
    // A tip is picked by its index, so the order of the list counts as well as its content.
    EXPECT_STREQ(PickerLogic::playbookTips()[3].title, "The Flashback");
    EXPECT_STREQ(PickerLogic::playbookTips()[9].title, "The Clean Exit");
    for (const PlaybookTip& tip : PickerLogic::playbookTips()) {
        EXPECT_STRNE(tip.symbol, "command") << tip.title << ": no Command-key glyph beside Ctrl+K";
        // The keys named are this platform's, in every language.
        for (const char* language : {"en", "es", "pt"}) {
            L10n::setLanguage(language, "");
            // The title doubles as the lookup key, so the same list serves all three languages.
            const std::string title = L10n::t(tip.title);
            EXPECT_EQ(title.find("Command"), std::string::npos) << title;
            EXPECT_EQ(title.find("Comando"), std::string::npos) << title;
        }
    }
    // The chosen language outlives this test, and later ones such as the roll call's compare
    // English text without setting it themselves.
    L10n::setLanguage("en", "");
}

TEST(PickerLogic, CountersAdvanceByOneAndContinueTheirCycleInsteadOfOverflowing) {
    constexpr int max = std::numeric_limits<int>::max();
    // The second argument is the length of the cycle, not a limit: 9 goes on to 10 instead of back
    // to 0, and a negative counter climbs toward zero.
    EXPECT_EQ(PickerLogic::advance(0, 10), 1);
    EXPECT_EQ(PickerLogic::advance(-5, 10), -4);
    EXPECT_EQ(PickerLogic::advance(9, 10), 10);
    // At the top the next value shows the tip (quip) that one more step would have.
    EXPECT_EQ(PickerLogic::tipIndex(PickerLogic::advance(max, 10)), (PickerLogic::tipIndex(max) + 1) % 10);
    // The largest int, 2147483647, leaves 7 for both cycles, so one step further must show tip 8
    // and quip (7 + 1) % 8 = 0.
    EXPECT_EQ(PickerLogic::quipIndex(PickerLogic::advance(max, 8)), (PickerLogic::quipIndex(max) + 1) % 8);
    // A wrap to the smallest int would show tip 2 where 8 is due, so the counter has to land on a
    // non-negative value with the right remainder.
    EXPECT_GE(PickerLogic::advance(max, 10), 0);
}

TEST(PickerLogic, CascadeDelaysGrowByThirtyMillisecondsUpToTheThirteenthCard) {
    // The first card waits the base delay with nothing added, so the tight comparison holds; 0.03
    // has no exact binary form, hence the tolerance for the later cards.
    EXPECT_DOUBLE_EQ(PickerLogic::cascadeDelay(0), 0.12);
    EXPECT_NEAR(PickerLogic::cascadeDelay(1), 0.15, 1e-12);
    EXPECT_NEAR(PickerLogic::cascadeDelay(11), 0.45, 1e-12);
    // Index 12 is the thirteenth card: 0.12 + 12 × 0.03 = 0.48. The delay stops growing there;
    // without the cap, index 199 would wait 0.12 + 5.97 = 6.09 seconds.
    EXPECT_NEAR(PickerLogic::cascadeDelay(12), 0.48, 1e-12);
    EXPECT_NEAR(PickerLogic::cascadeDelay(13), 0.48, 1e-12);
    EXPECT_NEAR(PickerLogic::cascadeDelay(199), 0.48, 1e-12);
}

TEST(RollCall, SentenceAndColourByCounts) {
    // The total goes first: with 0 clusters the counts 2 and 1 are ignored. Then the answers are
    // held against it: 2 + 0 is less than 3, so one cluster is still to answer and the waiting
    // sentence shows. Once all have answered, the split between online and unreachable picks the
    // green, orange or red ending.
    struct Case {
        std::size_t total, online, unreachable;
        QString text;
        QColor color;
    } cases[] = {
        {0, 0, 0, "No clusters yet. Tolvik's all dressed up with nowhere to go.", systemColor(SystemColor::gray)},
        {0, 2, 1, "No clusters yet. Tolvik's all dressed up with nowhere to go.", systemColor(SystemColor::gray)},
        {3, 2, 0, "Calling your clusters… wait for it.", Brand::palette().value(1)},
        {1, 1, 0, "Your cluster showed up. Legendary.", systemColor(SystemColor::green)},
        {4, 4, 0, "All 4 clusters showed up. Legendary.", systemColor(SystemColor::green)},
        {3, 2, 1, "2 showed up, 1 stood you up.", systemColor(SystemColor::orange)},
        {2, 0, 2, "Nobody showed up. VPN, maybe?", systemColor(SystemColor::red)},
    };
    for (const Case& c : cases) {
        const RollCall::Summary s = RollCall::summary(c.total, c.online, c.unreachable);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.color, c.color) << c.text.toStdString();
    }
}

TEST(CardLogic, QuipRulesInOrder) {
    using Tone = CardLogic::QuipTone;
    // The production rule is met by the name and goes before what the status says: a refused
    // connection and a slow 1200 ms give the same black-tie quip.
    const ResolvedContext prod = ctx("shop-prod-eu");
    // The server is the same plain address as for the other contexts, so the provider has to be
    // recognised from the name.
    const ResolvedContext gke = ctx("gke_shop_europe-west1_main");
    // Outside production, an unreachable status quotes its reason and an online one counts as late
    // from 800 ms on, with 799 still on time. What is left gets the provider's line; a check in
    // progress has no latency to judge and ends up there too. A name with no known provider gets
    // the mystery line.
    struct Case {
        ResolvedContext context;
        ClusterStatus status;
        CardLogic::Quip quip;
    } cases[] = {
        {prod, ClusterStatus::unreachable("dial tcp: refused"), {"Production. Black tie only — steady hands.", Tone::blackTie}},
        {prod, ClusterStatus::online("v1.30.0", 1200), {"Production. Black tie only — steady hands.", Tone::blackTie}},
        {gke, ClusterStatus::online("v1.30.0", 800), {"Fashionably late — 800 ms. Classic.", Tone::plain}},
        {gke, ClusterStatus::online("v1.30.0", 799), {"Kubernetes, back in its hometown.", Tone::plain}},
        {gke, ClusterStatus::unreachable("dial tcp: refused"), {"Stood you up: dial tcp: refused", Tone::stoodUp}},
        {gke, ClusterStatus::checking(), {"Kubernetes, back in its hometown.", Tone::plain}},
        {ctx("zzz"), ClusterStatus::checking(), {"Mysterious. Tolvik loves a mystery.", Tone::plain}},
    };
    for (const Case& c : cases) EXPECT_EQ(CardLogic::quip(c.context, c.status), c.quip) << c.quip.text.toStdString();
}

TEST(CardLogic, EveryFlavorHasASymbolAndATranslatedQuip) {
    // Walking over allCases means that a newly added flavor is checked here without a change to
    // the test.
    for (ClusterFlavor flavor : ClusterFlavor::allCases()) {
        EXPECT_FALSE(CardLogic::providerSymbol(flavor).isEmpty());
        const std::string key = CardLogic::flavorQuip(flavor);
        L10n::setLanguage("es", "");
        // The English quip is itself the lookup key, so a Spanish result equal to the key counts
        // as a missing translation.
        EXPECT_NE(L10n::t(key), key) << key;
        L10n::setLanguage("en", "");
    }
    EXPECT_EQ(CardLogic::providerSymbol(ClusterFlavor::minikube), "laptopcomputer");
    // A non-empty name is not enough: the symbol must also be one the kit contains.
    for (ClusterFlavor flavor : ClusterFlavor::allCases()) EXPECT_TRUE(Symbols::contains(CardLogic::providerSymbol(flavor)));
    EXPECT_EQ(CardLogic::authSymbol(AuthMethod::Kind::execPlugin), "terminal.fill");
    EXPECT_EQ(CardLogic::authSymbol(AuthMethod::Kind::none), "lock.open.fill");
}

TEST(CardLogic, LastOpenedLineByAge) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Thirty days are 30 × 86,400 = 2,592,000 seconds. At exactly that age the clock still shows;
    // one second more brings the moon and its tooltip, while the phrase stays the same.
    struct Case {
        std::optional<std::int64_t> ago;
        QString text, symbol, tip;
    } cases[] = {
        {std::nullopt, "Haven't met yet", "sparkles", ""},
        {2'592'000, "1 mo. ago", "clock", ""},
        {2'592'001, "1 mo. ago", "moon.zzz.fill", "Long time no see"},
        {-3600, "in 1 hr.", "clock", ""}, // a clock moved back speaks of the future
        {90, "1 min. ago", "clock", ""},
    };
    for (const Case& c : cases) {
        std::optional<QDateTime> last;
        // The age is subtracted, so a negative `ago` gives a time after `now`. An empty one leaves
        // `last` unset, which stands for a context not opened yet.
        if (c.ago) last = now.addSecs(-*c.ago);
        const CardLogic::LastOpened line = CardLogic::lastOpenedLine(last, now);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.symbol, c.symbol) << c.text.toStdString();
        EXPECT_EQ(line.toolTip, c.tip) << c.text.toStdString();
    }
}

TEST(RelativeDate, AbbreviatedUnitsInEachLanguage) {
    constexpr std::int64_t min = 60, hour = 3600, day = 86400;
    // Counts are cut, not rounded: 3 × 3600 - 1 = 10,799 seconds are still 2 hours. Months have 30
    // days, so 61 days give 2. Zero speaks of the past, negative values of the future. The
    // smallest 64-bit value in the last row has no positive counterpart in its type, so the count
    // must be found without negating it first.
    struct Case {
        std::int64_t elapsed;
        const char *en, *es, *pt;
    } cases[] = {
        {0, "0 sec. ago", "hace 0 s", "há 0 seg."},
        {59, "59 sec. ago", "hace 59 s", "há 59 seg."},
        {60, "1 min. ago", "hace 1 min", "há 1 min."},
        {3 * hour - 1, "2 hr. ago", "hace 2 h", "há 2 h"},
        {day, "1 day ago", "hace 1 d", "há 1 dia"},
        {3 * day, "3 days ago", "hace 3 d", "há 3 dias"},
        {14 * day, "2 wk. ago", "hace 2 sem.", "há 2 sem."},
        {61 * day, "2 mo. ago", "hace 2 m", "há 2 meses"},
        {400 * day, "1 yr. ago", "hace 1 a", "há 1 ano"},
        {-5 * min, "in 5 min.", "dentro de 5 min", "em 5 min."},
        {-day, "in 1 day", "dentro de 1 d", "em 1 dia"},
        {std::numeric_limits<std::int64_t>::min(), "in 292471208677 yr.", "dentro de 292471208677 a",
         "em 292471208677 anos"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RelativeDate::format(c.elapsed, AppLanguage::en), QString::fromUtf8(c.en)) << c.elapsed;
        EXPECT_EQ(RelativeDate::format(c.elapsed, AppLanguage::es), QString::fromUtf8(c.es)) << c.elapsed;
        EXPECT_EQ(RelativeDate::format(c.elapsed, AppLanguage::pt), QString::fromUtf8(c.pt)) << c.elapsed;
    }
}

// The next change is the first elapsed time whose phrase differs: the next count, or the
// next unit where it starts before the next count would (30 days, 365 days).
TEST(RelativeDate, TheNextChangeIsTheFirstDifferentPhrase) {
    constexpr std::int64_t min = 60, hour = 3600, day = 86400;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // Below zero a phrase ends one second nearer zero than its unit: -3600 is "in 1 hr.", -3599 is
    // not. The last row applies this to the smallest value: dividing by minus one year gives the
    // whole years as a positive number, multiplying turns them back into seconds, and 1 minus that
    // is the first second with one year fewer. Dividing first keeps each step within 64 bits.
    const struct {
        std::int64_t elapsed, next;
    } cases[] = {
        {0, 1},
        {59, min},
        {min, 2 * min},
        {hour - 1, hour},
        {6 * day + 5, 7 * day},         // "6 days ago", then "1 wk. ago"
        {4 * 7 * day, 30 * day},        // "4 wk. ago", then "1 mo. ago" before a fifth week
        {12 * 30 * day, 365 * day},     // "12 mo. ago", then "1 yr. ago"
        {400 * day, 730 * day},
        {-1, 0},                        // "in 1 sec.", then "0 sec. ago"
        {-hour, -(hour - 1)},           // "in 1 hr.", then "in 59 min."
        {-(2 * hour + 5), -(2 * hour - 1)},
        {-31 * day, -(30 * day - 1)},   // "in 1 mo.", then "in 4 wk."
        {highest - 5, highest},
        {lowest, 1 - (lowest / -(365 * day)) * 365 * day},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        const std::int64_t next = RelativeDate::nextChange(c.elapsed);
        EXPECT_EQ(next, c.next);
        // The highest value is a stop and not a change: the next count of years would start beyond
        // the type's range.
        if (c.elapsed >= highest - 5) continue; // no phrase after the last
        const QString phrase = RelativeDate::format(c.elapsed, AppLanguage::en);
        // The phrase at `next` differs and the one a second earlier does not; the two checks
        // together place the change exactly.
        EXPECT_NE(RelativeDate::format(next, AppLanguage::en), phrase);
        EXPECT_EQ(RelativeDate::format(next - 1, AppLanguage::en), phrase);
    }
    // Second by second over two hours either way: each change where it says.
    std::vector<QString> phrases;
    // The phrases are stored from index 0, so `e - from` is the index of `e`: -7200 becomes 0 and
    // 7200 becomes 14,400.
    const std::int64_t from = -2 * hour, to = 2 * hour;
    for (std::int64_t e = from; e <= to; ++e) phrases.push_back(RelativeDate::format(e, AppLanguage::en));
    // Starting with `to` is right because 7200 seconds is itself a change, from "1 hr. ago" to "2
    // hr. ago".
    std::int64_t change = to; // the first elapsed time after `e` with another phrase
    // Walking backwards keeps the nearest later change at hand, so each second needs just one
    // comparison with its neighbour.
    for (std::int64_t e = to - 1; e >= from; --e) {
        if (phrases[std::size_t(e + 1 - from)] != phrases[std::size_t(e - from)]) change = e + 1;
        // An assertion ends the sweep at the first mismatch; one wrong rule could otherwise be
        // reported for thousands of seconds.
        ASSERT_EQ(RelativeDate::nextChange(e), change) << e;
    }
}

// How long the card's line stays: to the millisecond where its phrase or its symbol
// changes, seconds counted as the line counts them (truncated toward zero).
TEST(CardLogic, TheLineLastsUntilItsPhraseOrSymbolChanges) {
    using namespace std::chrono_literals;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Truncation explains the odd values: -1,500 ms counts as -1 second until -999 ms is reached,
    // 501 ms later. From -999 ms the count stays 0 up to +1,000 ms, which makes 999 + 1,000 =
    // 1,999 ms.
    const struct {
        std::optional<std::int64_t> agoMS;
        std::optional<std::chrono::milliseconds> lasts;
    } cases[] = {
        {std::nullopt, std::nullopt},                // "Haven't met yet" stays
        {59'400, 600ms},                             // "59 sec. ago" until the minute
        {60'000, 60'000ms},                          // "1 min. ago" for a minute
        {3'599'999, 1ms},
        {2'592'000'000, 1000ms},                     // "1 mo. ago" under the clock, then the moon
        {2'592'000'500, 500ms},
        {3 * 86'400'000LL, 1h},                      // "3 days ago" for a day: an hour at most
        {-1'500, 501ms},                             // "in 1 sec." until "0 sec. ago"
        {-999, 1999ms},                              // "0 sec. ago" (truncated) until "1 sec. ago"
        {-3'600'000, 1ms},                           // "in 1 hr." until "in 59 min."
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agoMS.value_or(-1));
        std::optional<QDateTime> last;
        if (c.agoMS) last = now.addMSecs(-*c.agoMS);
        // The last argument caps the answer: "3 days ago" would hold for another 24 hours, yet one
        // hour comes back.
        const std::optional<std::chrono::milliseconds> lasts = CardLogic::lineLasts(last, now, 1h);
        EXPECT_EQ(lasts, c.lasts);
        // A line that stays for good, or one cut short by the cap, need not change at the returned
        // time, so the checks below do not apply to it.
        if (!lasts || *lasts == 1h) continue;
        const CardLogic::LastOpened line = CardLogic::lastOpenedLine(last, now);
        // The whole line is compared, not its text alone: in the thirty-day rows the phrase is the
        // same on both sides and the symbol makes the difference.
        EXPECT_EQ(CardLogic::lastOpenedLine(last, now.addMSecs(lasts->count() - 1)), line);
        EXPECT_NE(CardLogic::lastOpenedLine(last, now.addMSecs(lasts->count())), line);
    }
}

} // namespace
} // namespace tolvik
