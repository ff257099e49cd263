// The log text view's update plan, its line-break rule, the bounded buffer with its filter,
// and the view's append-only updates.
#include "app/logs/LogLines.h"
#include "app/logs/LogText.h"
#include "app/logs/LogTextView.h"

#include <QScrollBar>

#include <gtest/gtest.h>

using namespace tolvik;

namespace {
using Kind = LogUpdatePlan::Kind;

LogTextLine plain(const char* text) { return {std::nullopt, QString::fromUtf8(text), std::nullopt}; }
LogTextLine pod(const char* prefix, const char* text, std::optional<QColor> tint = std::nullopt) {
    return {QString::fromUtf8(prefix), QString::fromUtf8(text), tint};
}
QList<LogTextLine> lines(std::initializer_list<const char*> texts) {
    QList<LogTextLine> out;
    for (const char* t : texts) out.append(plain(t));
    return out;
}
} // namespace

TEST(LogUpdatePlanTest, AppendsOnlyWhenTheOldLinesAreTheFrontOfTheNewList) {
    const QColor red(Qt::red), blue(Qt::blue);
    struct Case {
        const char* name;
        QList<LogTextLine> old, next;
        LogUpdatePlan plan;
    };
    const std::vector<Case> cases = {
        {"empty to empty", {}, {}, {Kind::unchanged, 0}},
        {"empty to one line", {}, lines({"a"}), {Kind::append, 0}},
        {"grew by two", lines({"a", "b"}), lines({"a", "b", "c", "d"}), {Kind::append, 2}},
        {"same list again", lines({"a", "b"}), lines({"a", "b"}), {Kind::unchanged, 2}},
        {"lost its first line (trimmed)", lines({"a", "b", "c"}), lines({"b", "c", "d"}), {Kind::renderAll, 0}},
        {"shorter", lines({"a", "b", "c"}), lines({"a", "b"}), {Kind::renderAll, 0}},
        {"cleared", lines({"a"}), {}, {Kind::renderAll, 0}},
        {"earlier line changed", lines({"a", "b"}), lines({"a", "x", "c"}), {Kind::renderAll, 0}},
        {"tint alone changed", {pod("p", "a", red)}, {pod("p", "a", blue), plain("b")}, {Kind::renderAll, 0}},
        {"tint appeared", {pod("p", "a")}, {pod("p", "a", red)}, {Kind::renderAll, 0}},
        {"prefix appeared", {plain("a")}, {pod("", "a")}, {Kind::renderAll, 0}},
        {"empty leading lines grew", lines({"", ""}), lines({"", "", "x"}), {Kind::append, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(planLogUpdate(c.old, c.next), c.plan) << c.name;
}

TEST(LogUpdatePlanTest, AnAppendGivesExactlyTheTextOfAFullRender) {
    // The break rule: every line above position 0 is preceded by a break, on both roads.
    // Lists starting with empty lines are where a rule based on "is the text empty" fails.
    const std::vector<std::pair<QList<LogTextLine>, QList<LogTextLine>>> cases = {
        {{}, lines({"a", "b"})},
        {lines({""}), lines({"", "x"})},
        {lines({"", ""}), lines({"", "", "", "y"})},
        {lines({"a"}), lines({"a", "", "b"})},
        {{pod("", "")}, {pod("", ""), pod("web", "hi")}},
    };
    for (const auto& [old, next] : cases) {
        const LogUpdatePlan plan = planLogUpdate(old, next);
        ASSERT_EQ(plan.kind, Kind::append);
        EXPECT_EQ(LogText::plainText(old) + LogText::plainText(next, plan.firstAppended), LogText::plainText(next))
            << LogText::plainText(next).toStdString();
    }
}

TEST(LogTextTest, PrefixTakesTwoSpacesEvenWhenEmpty) {
    EXPECT_EQ(LogText::displayText(pod("web-1", "GET /")), "web-1  GET /");
    EXPECT_EQ(LogText::displayText(pod("", "GET /")), "  GET /");
    EXPECT_EQ(LogText::displayText(plain("GET /")), "GET /");
    EXPECT_EQ(LogText::displayLength(pod("ab", "c")), 5);
    EXPECT_EQ(LogText::plainText({plain("a"), pod("p", "b")}), "a\np  b");
}

TEST(LogTextTest, PodTintsRepeatEverySixPods) {
    const auto& palette = LogText::podTintPalette();
    EXPECT_EQ(palette[0], QColor::fromRgbF(0.45f, 0.75f, 1.0f));
    EXPECT_EQ(palette[5], QColor::fromRgbF(0.98f, 0.62f, 0.72f));
    EXPECT_EQ(LogText::podTint(2), palette[2]);
    EXPECT_EQ(LogText::podTint(6), palette[0]);
    for (const QColor& c : palette) EXPECT_EQ(c.alphaF(), 1.0f);
}

// ---- the buffer

namespace {
LogLines filled(LogLines::Match match, int count, const QString& pod = {}) {
    LogLines buffer(match);
    for (int i = 0; i < count; ++i)
        buffer.append({i, QStringLiteral("line %1").arg(i), pod.isEmpty() ? std::nullopt : std::optional(pod), 0});
    return buffer;
}
} // namespace

TEST(LogLinesTest, KeepsTheNewest5000OnceThe6001stArrives) {
    LogLines buffer = filled(LogLines::Match::text, 6000);
    EXPECT_EQ(buffer.lines().size(), 6000u);
    EXPECT_TRUE(buffer.append({6000, QStringLiteral("line 6000"), std::nullopt, 0}));
    ASSERT_EQ(buffer.lines().size(), 5000u);
    EXPECT_EQ(buffer.lines().front().id, 1001);
    EXPECT_EQ(buffer.lines().back().id, 6000);
    EXPECT_EQ(buffer.visibleCount(), 5000);
    EXPECT_EQ(buffer.visible().front().text, "line 1001");
    // The next cut comes 1001 lines later.
    for (int i = 6001; i < 7001; ++i) EXPECT_FALSE(buffer.append({i, QString::number(i), std::nullopt, 0}));
    EXPECT_TRUE(buffer.append({7001, QStringLiteral("x"), std::nullopt, 0}));
    EXPECT_EQ(buffer.lines().front().id, 2002);
}

TEST(LogLinesTest, FiltersCaseInsensitivelyAndFollowsTrimsIncrementally) {
    LogLines buffer(LogLines::Match::text);
    buffer.setFilter(QStringLiteral("ERROR"));
    for (int i = 0; i < 6001; ++i)
        buffer.append({i, i % 1000 == 0 ? QStringLiteral("error %1").arg(i) : QStringLiteral("ok %1").arg(i), std::nullopt, 0});
    // error 0 and error 1000 left with the trim; 2000..6000 stay.
    QStringList visible;
    for (const auto& l : buffer.visible()) visible << l.text;
    EXPECT_EQ(visible, QStringList({"error 2000", "error 3000", "error 4000", "error 5000", "error 6000"}));
    buffer.setFilter(QStringLiteral("  "));  // not trimmed: nothing holds two spaces
    EXPECT_EQ(buffer.visibleCount(), 0);
    buffer.setFilter(QString());
    EXPECT_EQ(buffer.visibleCount(), 5000);
}

TEST(LogLinesTest, MergedLogsMatchPodNamesAndCopyWithTheirPrefix) {
    LogLines buffer(LogLines::Match::textOrPod);
    buffer.append({0, QStringLiteral("a"), QStringLiteral("p1"), 0});
    buffer.append({1, QStringLiteral("b"), QStringLiteral("p2"), 1});
    buffer.append({2, QStringLiteral("P2 said"), QStringLiteral("q"), 7});
    EXPECT_EQ(buffer.visibleText(), "p1  a\np2  b\nq  P2 said");
    EXPECT_EQ(buffer.visible()[2].tint, LogText::podTint(1));
    buffer.setFilter(QStringLiteral("p2"));
    EXPECT_EQ(buffer.visibleText(), "p2  b\nq  P2 said");
    LogLines single(LogLines::Match::text);
    single.append({0, QStringLiteral("a"), QStringLiteral("p2"), 0});
    single.setFilter(QStringLiteral("p2"));
    EXPECT_EQ(single.visibleCount(), 0);
    buffer.setFilter(QStringLiteral("zzz"));
    EXPECT_EQ(buffer.visibleText(), QString());
}

// ---- the view

TEST(LogTextViewTest, AppendsMeasureOnlyTheNewLines) {
    LogTextView view;
    view.resize(600, 300);
    view.setLines({}, true);
    EXPECT_EQ(view.plainText(), QString());
    QList<LogTextLine> list;
    for (int i = 0; i < 1000; ++i) list.append(plain("line"));
    view.setLines(list, true);
    EXPECT_EQ(view.lastMeasuredLines(), 1000);
    list.append(plain("one more"));
    list.append(plain("and another"));
    view.setLines(list, true);
    EXPECT_EQ(view.lastPlan(), Kind::append);
    EXPECT_EQ(view.lastMeasuredLines(), 2);
    EXPECT_TRUE(view.plainText().endsWith("line\none more\nand another"));
    view.setLines(list, true);
    EXPECT_EQ(view.lastPlan(), Kind::unchanged);
    EXPECT_EQ(view.lastMeasuredLines(), 0);
    list.removeFirst();
    view.setLines(list, true);
    EXPECT_EQ(view.lastPlan(), Kind::renderAll);
    EXPECT_EQ(view.lastMeasuredLines(), 1001);
}

TEST(LogTextViewTest, FollowKeepsTheEndInViewAndOtherwiseTheScrollStays) {
    LogTextView view;
    view.resize(400, 200);
    view.show();
    QList<LogTextLine> list;
    for (int i = 0; i < 200; ++i) list.append(plain("x"));
    view.setLines(list, true);
    auto* bar = view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(10);  // the user scrolls up: following still scrolls on the next update
    view.setLines(list, true);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(10);
    list.append(plain("y"));
    view.setLines(list, false);
    EXPECT_EQ(bar->value(), 10);
    list.removeFirst();
    view.setLines(list, false);
    EXPECT_EQ(bar->value(), 10);
}

TEST(LogTextViewTest, LongLinesWrapAtTheViewsEdge) {
    LogTextView view;
    view.resize(300, 200);
    view.show();
    view.setLines({plain("short"), {std::nullopt, QString(500, QLatin1Char('x')), std::nullopt}}, false);
    EXPECT_GT(view.rowCount(), 3);
    const qsizetype narrow = view.rowCount();
    view.resize(900, 200);
    EXPECT_LT(view.rowCount(), narrow);
}

TEST(LogTextViewTest, SelectAllCopiesTheShownText) {
    LogTextView view;
    view.resize(300, 200);
    view.setLines({pod("web", "a"), plain("b")}, false);
    view.selectAll();
    EXPECT_EQ(view.selectedText(), "web  a\nb");
}
