// The log text view's update plan, its line-break rule, the bounded buffer with its filter,
// and the view's append-only updates.
#include "app/logs/LogLines.h"
#include "app/logs/LogText.h"
#include "app/logs/LogTextView.h"
#include "app/logs/LogWidgets.h"
#include "app/workspace/PaneDivider.h"
#include "ui-kit/VisibleText.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/MarkPlate.h"
#include "tests/support/PaintProbe.h"
#include "tests/support/PaintedText.h"
#include "tests/support/RunTask.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace tolvik;

namespace {
using Kind = LogUpdatePlan::Kind;

// Builds a line with no prefix at all, which is not the same as an empty one: `plain("a")` and
// `pod("", "a")` hold the same text, yet the plan tells them apart and the second is shown with
// two leading spaces.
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

// An append is planned when the old list, compared by prefix, text and tint, is the front of the
// new one. A list that got shorter, lost its first line or changed an earlier one must be rendered
// again, since text already laid out cannot be patched from its end.
TEST(LogUpdatePlanTest, AppendsOnlyWhenTheOldLinesAreTheFrontOfTheNewList) {
    const QColor red(Qt::red), blue(Qt::blue);
    struct Case {
        const char* name;
        QList<LogTextLine> old, next;
        LogUpdatePlan plan;
    };
    // The number in a plan is the index of the first line to add. For an append from two lines to
    // four it is 2, for an unchanged list it is the list's size, and for a full render it is 0.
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
        // Traced for two empty lines growing to four: the old text is one break, the part from
        // index 2 is a break, nothing, a break and "y", and joined they give three breaks and "y",
        // as the full render does. The part brings its own leading break because it starts above
        // position 0.
        const LogUpdatePlan plan = planLogUpdate(old, next);
        // This has to stop the test: a full render starts at index 0, so joining its text to the
        // old one would repeat the old lines and the comparison below would mean nothing.
        ASSERT_EQ(plan.kind, Kind::append);
        EXPECT_EQ(LogText::plainText(old) + LogText::plainText(next, plan.firstAppended), LogText::plainText(next))
            << LogText::plainText(next).toStdString();
    }
}

// The two spaces depend on a prefix being present, not on its having characters. The length counts
// them too: "ab" and "c" give 2 + 2 + 1 = 5, which must agree with the text shown.
TEST(LogTextTest, PrefixTakesTwoSpacesEvenWhenEmpty) {
    EXPECT_EQ(LogText::displayText(pod("web-1", "GET /")), "web-1  GET /");
    EXPECT_EQ(LogText::displayText(pod("", "GET /")), "  GET /");
    EXPECT_EQ(LogText::displayText(plain("GET /")), "GET /");
    EXPECT_EQ(LogText::displayLength(pod("ab", "c")), 5);
    EXPECT_EQ(LogText::plainText({plain("a"), pod("p", "b")}), "a\np  b");
}

// The tint is picked by the pod's index modulo six, so pod 6 gets the colour of pod 0. The tints
// are fully opaque, so they look the same over whatever lies behind the log.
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
// Line i carries the id i and the text "line i", so a test can tell from the first id left how
// many lines a trim has dropped. An empty pod name is stored as no pod, which keeps the lines free
// of a prefix.
LogLines filled(LogLines::Match match, int count, const QString& pod = {}) {
    LogLines buffer(match);
    for (int i = 0; i < count; ++i)
        buffer.append({i, QStringLiteral("line %1").arg(i), pod.isEmpty() ? std::nullopt : std::optional(pod), 0});
    return buffer;
}
} // namespace

// ---- Cells and wrapping

namespace {
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// The rows of `text` as shown: tabs expanded to spaces, a marked character as its escape
// (with the marks it carries).
QStringList shownRows(const QString& text, int columns) {
    QStringList out;
    for (const LogText::LogRow row : LogText::wrapRows(text, columns)) {
        QString shown;
        // The cell restarts at 0 for each row because tab stops are counted from the row's start,
        // not from the start of the text.
        int cell = 0;
        for (qsizetype at = row.from; at < row.to;) {
            const LogText::LogCluster c = LogText::clusterAt(text, at);
            // A cluster gives a tab 0 cells, as its width depends on where it stands, so the width
            // is asked for here with the cell reached so far.
            const int cells = c.tab ? LogText::tabCells(cell, columns) : c.cells;
            if (c.marked) {
                const auto [code, units] = codePointAt(text, at);
                EXPECT_EQ(c.cells, visibleEscape(code).size()) << "a mark takes a cell for each character of its escape";
                // The escape replaces just the marked code point, and what follows it in the
                // cluster is kept. For U+200B with U+0301 after it the cluster is two units long
                // and the code point one, so the combining mark is still added. A code point
                // outside the basic plane takes two units.
                shown += visibleEscape(code) + text.mid(at + units, c.length - units);
            } else {
                shown += c.tab ? QString(cells, QLatin1Char(' ')) : text.mid(at, c.length);
            }
            cell += cells;
            // Position and width move separately: `at` counts UTF-16 units and `cell` counts
            // columns. A rocket moves both by 2, but an "e" with a combining accent moves `at` by
            // 2 and `cell` by 1.
            at += c.length;
        }
        out << shown;
    }
    return out;
}
} // namespace

// These are the widths of single code points, before clusters and marks are considered. U+3000 is
// 2 cells wide here and U+200D none, yet when a row shows either as an escape it takes the 8 cells
// of that escape.
TEST(LogCellsTest, CharactersTakeZeroOneOrTwoCells) {
    const std::vector<std::pair<char32_t, int>> cases = {
        {U'a', 1},      {U'~', 1},      {0x00E9, 1} /* é */, {0x0416, 1} /* Ж */, {0x2014, 1} /* em dash */,
        {0x0301, 0} /* combining acute */,  {0x200D, 0} /* joiner */, {0xFE0F, 0} /* variation selector */,
        {0x1F3FD, 0} /* skin tone */,       {0x4E2D, 2} /* 中 */,   {0x30A2, 2} /* ア */,
        {0xFF21, 2} /* fullwidth A */,      {0xFF71, 1} /* halfwidth ｱ */,  {0xD55C, 2} /* 한 */,
        {0x3000, 2} /* ideographic space */, {0x1F680, 2} /* 🚀 */, {0x1F600, 2} /* 😀 */, {0x2705, 2} /* ✅ */,
        {0x2713, 1} /* ✓ text symbol */,     {0x20000, 2} /* CJK extension B */,
    };
    // The cast lets a failure name the code point as a hexadecimal number.
    for (const auto& [c, cells] : cases) EXPECT_EQ(LogText::cellWidth(c), cells) << std::hex << std::uint32_t(c);
}

// The length is in UTF-16 units and covers whatever must not be split from the first character.
// The joined emoji is 2 + 1 + 2 = 5 units but still 2 cells wide, and the heart goes from a text
// symbol to 2 cells because of the selector after it. A tab reports 0, and its width is worked out
// from its place in the row.
TEST(LogCellsTest, MarksAndJoinedEmojiStayWithTheCharacterBeforeThem) {
    struct Case {
        const char* name;
        QString text;
        qsizetype length;
        int cells;
    };
    const std::vector<Case> cases = {
        {"letter", u("ab"), 1, 1},
        {"letter and combining mark", u("e\u0301x"), 2, 1},
        {"emoji outside the basic plane", u("🚀x"), 2, 2},
        {"emoji with skin tone", u("👍🏽x"), 4, 2},
        {"emoji sequence joined by U+200D", u("👩‍💻x"), 5, 2},
        {"text symbol in emoji presentation", u("❤️x"), 2, 2},
        {"tab", u("\tx"), 1, 0},
    };
    for (const Case& c : cases) {
        const LogText::LogCluster cluster = LogText::clusterAt(c.text, 0);
        EXPECT_EQ(cluster.length, c.length) << c.name;
        EXPECT_EQ(cluster.cells, c.cells) << c.name;
    }
}

// The width is the smaller of the distance to the next multiple of 8 and the cells left in the
// row. From cell 17 the next stop is 24, so 7 cells; from cell 9 in a row of 10 the stop at 16 is
// out of reach, so 1.
TEST(LogCellsTest, TabsReachTheNextStopOfEightAndNeverPassTheEdge) {
    EXPECT_EQ(LogText::tabCells(0, 80), 8);
    EXPECT_EQ(LogText::tabCells(3, 80), 5);
    EXPECT_EQ(LogText::tabCells(8, 80), 8);
    EXPECT_EQ(LogText::tabCells(17, 80), 7);
    EXPECT_EQ(LogText::tabCells(9, 10), 1);  // one cell left in the row
}

namespace {
// A line and the rows it shows as in a view `columns` cells wide.
struct WrapCase {
    const char* name;
    QString text;
    int columns;
    QStringList rows;
};
} // namespace

// Blanks after a word stay on its row even past the edge, so a new row starts with a word. A token
// longer than a row first moves to a row of its own and is cut there: after "a ",
// "verylongtokenhere" gives 10 characters and then 7, with " b" following. In the mixed line the
// tab ends at cell 8, and the next word needs 4 cells where 2 are left, so it wraps.
TEST(LogWrapTest, RowsBreakAtWordsAndLongTokensAtTheEdge) {
    const std::vector<WrapCase> cases = {
        {"empty line", QString(), 10, {""}},
        {"fits", u("short"), 10, {"short"}},
        {"words stay whole", u("payment gateway timeout"), 10, {"payment ", "gateway ", "timeout"}},
        {"word ending at the edge", u("cluster local"), 8, {"cluster ", "local"}},
        {"long token breaks at the edge", u("abcdefghijklmnopqrstuvwxy"), 10, {"abcdefghij", "klmnopqrst", "uvwxy"}},
        {"long token after a word", u("a verylongtokenhere b"), 10, {"a ", "verylongto", "kenhere b"}},
        {"spaces past the edge stay on the row", u("ab      cd"), 4, {"ab      ", "cd"}},
        {"tabs to stops of 8", u("a\tb\tc"), 20, {"a       b       c"}},
        {"tab after a tab stop", u("abcdefgh\tx"), 20, {"abcdefgh        x"}},
        {"tab at the edge takes the last cell", u("abcdefghi\tjk"), 10, {"abcdefghi ", "jk"}},
        {"tab starting a word's row", u("key:\tvalue-that-is-long"), 12, {"key:    ", "value-that-i", "s-long"}},
        {"wide characters take two cells", u("日本語のログ"), 10, {"日本語のロ", "グ"}},
        {"wide character not fitting the last cell", u("abcdefghi日本"), 10, {"abcdefghi", "日本"}},
        {"emoji between words", u("ok 🚀🚀 done"), 8, {"ok 🚀🚀 ", "done"}},
        {"combining mark takes no cell", u("cafe\u0301 latte"), 5, {u("cafe\u0301 "), "latte"}},
        {"prefixed line", u("web-1  GET /api 200"), 12, {"web-1  GET ", "/api 200"}},
        {"mix", u("id=7\t用户 登录 ok"), 10, {"id=7    ", "用户 登录 ", "ok"}},
    };
    for (const WrapCase& c : cases) EXPECT_EQ(shownRows(c.text, c.columns), c.rows) << c.name;
}

// A character that draws nothing, draws blank or turns the text around is a cluster of its own
// as wide as its escape; the joiner and the presentation selector stay inside an emoji
// sequence, and are marked anywhere else.
TEST(LogWrapTest, HiddenCharactersTakeTheCellsOfTheirEscapes) {
    // An escape of four digits is 8 cells wide and one of five digits 9. With 9 columns "a" and
    // the mark fill the row and "b" wraps; with 6 columns the mark is too wide for a row but is
    // not cut, so it stands alone and sticks out. The tab after "a" and a mark starts at cell 9
    // and takes 7 cells to the stop at 16. The lone surrogate is added as a QChar because valid
    // UTF-8 cannot carry one.
    const std::vector<WrapCase> cases = {
        {"zero-width space between letters", u("a\u200bb"), 20, {u("a⟨U+200B⟩b")}},
        {"the letter after a mark wraps at the edge", u("a\u200bb"), 9, {u("a⟨U+200B⟩"), "b"}},
        {"a mark wider than the row stays whole", u("ab\u200bcd"), 6, {"ab", u("⟨U+200B⟩"), "cd"}},
        {"no-break space", u("db\u00a0main"), 20, {u("db⟨U+00A0⟩main")}},
        {"no-break space is no place to wrap", u("db\u00a0main x"), 12, {u("db⟨U+00A0⟩ma"), "in x"}},
        {"ideographic space", u("x\u3000y"), 20, {u("x⟨U+3000⟩y")}},
        {"Hangul filler", u("api\u3164"), 20, {u("api⟨U+3164⟩")}},
        {"soft hyphen", u("re\u00adtry"), 20, {u("re⟨U+00AD⟩try")}},
        {"right-to-left mark", u("a\u200f1"), 20, {u("a⟨U+200F⟩1")}},
        {"Braille blank", u("a\u2800b"), 20, {u("a⟨U+2800⟩b")}},
        {"override", u("echo \u202e; x"), 20, {u("echo ⟨U+202E⟩; x")}},
        {"escape character", u("\x1b[31mred"), 20, {u("⟨U+001B⟩[31mred")}},
        {"tag outside the basic plane", u("a\U000E0001b"), 20, {u("a⟨U+E0001⟩b")}},
        {"lone surrogate", u("a") + QChar(0xD800) + u("b"), 20, {u("a⟨U+D800⟩b")}},
        {"two in a row", u("\u200b\u200c"), 20, {u("⟨U+200B⟩⟨U+200C⟩")}},
        {"a combining mark stays with the mark before it", u("\u200b\u0301x"), 20, {u("⟨U+200B⟩\u0301x")}},
        {"a tab after a mark", u("a\u200b\tb"), 20, {u("a⟨U+200B⟩       b")}},
        {"joiner between letters", u("a\u200db"), 20, {u("a⟨U+200D⟩b")}},
        {"joiner after an emoji, before a letter", u("🚀\u200dx"), 20, {u("🚀⟨U+200D⟩x")}},
        {"joiner at the start", u("\u200d🚀"), 20, {u("⟨U+200D⟩🚀")}},
        {"selector after a letter", u("a\ufe0f"), 20, {u("a⟨U+FE0F⟩")}},
        {"text presentation selector after an emoji", u("🚀\ufe0e"), 20, {u("🚀⟨U+FE0E⟩")}},
        {"emoji sequence with a skin tone stays whole", u("👩🏽‍💻 ok"), 4, {u("👩🏽‍💻 "), "ok"}},
        {"emoji sequence through a selector stays whole", u("❤️‍🔥 ok"), 4, {u("❤️‍🔥 "), "ok"}},
    };
    for (const WrapCase& c : cases) EXPECT_EQ(shownRows(c.text, c.columns), c.rows) << c.name;
}

TEST(LogWrapTest, NoRowIsWiderThanTheViewUnlessOneCharacterIs) {
    const QString text = u("level=info\tmsg=\"注文を受け付けました\" user=田中 🚀 duration=12ms\tupstream=payments.svc.cluster.local:8443");
    // Widths 7, 8 and 9 lie around the first tab stop, and with a width of 1 a two-cell character
    // is wider than the view, which is the one overflow allowed for visible characters.
    for (int columns : {1, 2, 3, 7, 8, 9, 16, 33}) {
        qsizetype joined = 0;
        for (const LogText::LogRow row : LogText::wrapRows(text, columns)) {
            // Each row must start where the one before it ended. A gap would lose characters from
            // the view and from copies, and an overlap would show them twice.
            EXPECT_EQ(row.from, joined) << columns;  // the rows cover the text in order
            joined = row.to;
            // What is drawn ends inside the row, unless the row's first character alone is wider.
            int cell = 0, visible = 0, first = -1;
            for (qsizetype at = row.from; at < row.to;) {
                const LogText::LogCluster c = LogText::clusterAt(text, at);
                cell += c.tab ? LogText::tabCells(cell, columns) : c.cells;
                // Keeps the width of the row's first cluster, the one thing that may go past the
                // edge by itself. It is set once, as `cell` still grows with the clusters after
                // it.
                if (first < 0) first = cell;
                // Spaces and tabs do not move the visible end, because blanks after a word may
                // hang past the edge. Blanks between words still count, since the next character
                // that is drawn sets the end after them.
                if (text[at] != QLatin1Char(' ') && text[at] != QLatin1Char('\t')) visible = cell;
                at += c.length;
            }
            EXPECT_LE(visible, std::max(columns, first)) << columns << " row " << row.from;
        }
        // Along with the check at each row's start, this shows that the last row reaches the end
        // of the text, so no tail is dropped.
        EXPECT_EQ(joined, text.size()) << columns;
        // The count can be asked for without the rows, and the two must agree, or a height worked
        // out from the count would not match the rows drawn.
        EXPECT_EQ(LogText::rowCount(text, columns), qsizetype(LogText::wrapRows(text, columns).size())) << columns;
    }
}

// The buffer is cut in batches, not by one line for each line that arrives: it grows to 6000
// lines, and the next one cuts it back to 5000. After ids 0 to 6000 that leaves 1001 to 6000.
// `append` returns true just when it has cut, which tells the caller that the front of the list
// moved.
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
    // The 1000 lines added since the cut brought the buffer back to 6000, so this one is the
    // 6001st again. The newest 5000 are then ids 2002 to 7001.
    EXPECT_TRUE(buffer.append({7001, QStringLiteral("x"), std::nullopt, 0}));
    EXPECT_EQ(buffer.lines().front().id, 2002);
}

TEST(LogLinesTest, FiltersCaseInsensitivelyAndFollowsTrimsIncrementally) {
    LogLines buffer(LogLines::Match::text);
    // The filter is set before any line arrives, so what is visible is built up line by line and
    // has to lose its own front when the buffer is cut.
    buffer.setFilter(QStringLiteral("ERROR"));
    for (int i = 0; i < 6001; ++i)
        buffer.append({i, i % 1000 == 0 ? QStringLiteral("error %1").arg(i) : QStringLiteral("ok %1").arg(i), std::nullopt, 0});
    // error 0 and error 1000 left with the trim; 2000..6000 stay.
    QStringList visible;
    for (const auto& l : buffer.visible()) visible << l.text;
    EXPECT_EQ(visible, QStringList({"error 2000", "error 3000", "error 4000", "error 5000", "error 6000"}));
    buffer.setFilter(QStringLiteral("  "));  // not trimmed: nothing holds two spaces
    EXPECT_EQ(buffer.visibleCount(), 0);
    // Lines that did not match were kept in the buffer, so an empty filter brings back the full
    // 5000.
    buffer.setFilter(QString());
    EXPECT_EQ(buffer.visibleCount(), 5000);
}

// In a merged log a line matches by its text or by its pod's name, in any case. "b" is found
// through its pod p2, and "P2 said" through its text although its pod is q. A buffer that matches
// text alone does not find a line by its pod.
TEST(LogLinesTest, MergedLogsMatchPodNamesAndCopyWithTheirPrefix) {
    LogLines buffer(LogLines::Match::textOrPod);
    buffer.append({0, QStringLiteral("a"), QStringLiteral("p1"), 0});
    buffer.append({1, QStringLiteral("b"), QStringLiteral("p2"), 1});
    buffer.append({2, QStringLiteral("P2 said"), QStringLiteral("q"), 7});
    EXPECT_EQ(buffer.visibleText(), "p1  a\np2  b\nq  P2 said");
    // The tint comes from the pod's index, the last field of the line, and 7 wraps round to the
    // second of the six colours.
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
    // A view that is not visible puts its layout off, so it has to be shown before the counts of
    // measured lines mean anything.
    view.show();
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
    // Without its first line the list is no longer the old one with something added, so the 1001
    // lines left are measured again.
    list.removeFirst();
    view.setLines(list, true);
    EXPECT_EQ(view.lastPlan(), Kind::renderAll);
    EXPECT_EQ(view.lastMeasuredLines(), 1001);
}

// The buffer's list stays its own once a new line is laid out and painted, so the line after
// it is added in place rather than by copying every line before it.
TEST(LogTextViewTest, AShownLineLeavesTheBuffersListItsOwn) {
    LogTextView view;
    view.resize(600, 300);
    view.show();
    LogLines buffer;
    for (int i = 0; i < 300; ++i) buffer.append({.id = i, .text = QStringLiteral("line %1").arg(i)});
    view.setLines(buffer.visible(), true);
    for (int i = 300; i < 303; ++i) {
        SCOPED_TRACE(i);
        buffer.append({.id = i, .text = QStringLiteral("line %1").arg(i)});
        view.setLines(buffer.visible(), true);
        EXPECT_EQ(view.lastPlan(), Kind::append);
        test::settle();  // painted
        // QList shares its data between copies and copies it on the next write if anyone else
        // still holds a share. Were the view to keep the list it was handed, the next `append` to
        // the buffer would copy the whole list first.
        EXPECT_TRUE(buffer.visible().isDetached()) << "the view holds no share of it";
        // The view holds no share and must still know the lines it shows, as the next plan
        // compares against them.
        EXPECT_EQ(view.renderedLines(), buffer.visible());
    }
}

TEST(LogTextViewTest, FollowKeepsTheEndInViewAndOtherwiseTheScrollStays) {
    LogTextView view;
    view.resize(400, 200);
    view.show();
    QList<LogTextLine> list;
    for (int i = 0; i < 200; ++i) list.append(plain("x"));
    view.setLines(list, true);
    auto* bar = view.verticalScrollBar();
    // Without a range to scroll, value and maximum would both be 0 and the checks on following
    // would pass whatever the view did.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(10);  // the user scrolls up: following still scrolls on the next update
    view.setLines(list, true);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(10);
    list.append(plain("y"));
    view.setLines(list, false);
    EXPECT_EQ(bar->value(), 10);
    // Dropping the first line forces a full render, and that must not reset the scroll. What is
    // kept is the bar's value, not the line that stood there.
    list.removeFirst();
    view.setLines(list, false);
    EXPECT_EQ(bar->value(), 10);
}

TEST(LogTextViewTest, LongLinesWrapAtTheViewsEdge) {
    LogTextView view;
    view.resize(300, 200);
    view.show();
    view.setLines({plain("short"), {std::nullopt, QString(500, QLatin1Char('x')), std::nullopt}}, false);
    // The short line takes one row, so more than three rows means that the long one takes at least
    // three.
    EXPECT_GT(view.rowCount(), 3);
    const qsizetype narrow = view.rowCount();
    // The lines are not set again: the resize alone has to wrap them anew to the wider view.
    view.resize(900, 200);
    EXPECT_LT(view.rowCount(), narrow);
}

TEST(LogTextViewTest, SelectingWithTheMouseCountsWideCharactersAsTwoCells) {
    LogTextView view;
    view.resize(400, 200);
    view.show();
    view.setLines({plain("日本語\tok")}, false);
    const qreal cell = QFontMetricsF(LogTextView::logFont()).horizontalAdvance(QLatin1Char('M'));
    const int y = 12 + 4;
    // Turns a cell into a point in the viewport, with the text starting 10 points from the left.
    // Fractions matter: a point before a character's middle falls in front of it, and one past the
    // middle falls behind it.
    const auto x = [&](qreal cells) { return int(std::lround(10 + cells * cell)); };
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(x(0.2), y));
    // The event names no button as changed but the left one as held, which is what makes a move a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(x(3.8), y), view.viewport()->mapToGlobal(QPointF(x(3.8), y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    // The press at cell 0.2 falls before the first character. The second covers cells 2 and 3, so
    // 3.8 is past its middle and takes it in.
    EXPECT_EQ(view.selectedText(), QString::fromUtf8("日本"));  // cells 0-3
    QMouseEvent past(QEvent::MouseMove, QPointF(x(8.2), y), view.viewport()->mapToGlobal(QPointF(x(8.2), y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &past);
    // The three wide characters end at cell 6 and the tab fills 6 and 7. Cell 8.2 is still in the
    // first half of "o", which therefore stays out.
    EXPECT_EQ(view.selectedText(), QString::fromUtf8("日本語\t"));  // the tab runs to cell 8
}

TEST(LogTextViewTest, SelectAllCopiesTheShownText) {
    LogTextView view;
    view.resize(300, 200);
    view.show();
    view.setLines({pod("web", "a"), plain("b")}, false);
    view.selectAll();
    EXPECT_EQ(view.selectedText(), "web  a\nb");
}

namespace {
// Log lines that show otherwise than they are written unless every character shows, and how
// each must show.
std::vector<test::ClusterTextCase> hostileLogLines() {
    std::vector<test::ClusterTextCase> cases = test::clusterTextCases();
    const auto& names = test::clusterNameCases();
    cases.insert(cases.end(), names.begin(), names.end());
    cases.push_back({"a soft hyphen", u("retry\u00adcount=3"), u("retry⟨U+00AD⟩count=3")});
    cases.push_back({"a right-to-left mark", u("user=\u200fadmin"), u("user=⟨U+200F⟩admin")});
    cases.push_back({"a Braille blank", u("ok\u2800# rm"), u("ok⟨U+2800⟩# rm")});
    return cases;
}

// Drags from cell `from` to cell `to` of the first row, as a user does.
void dragAcrossFirstRow(LogTextView& view, qreal from, qreal to) {
    const qreal cell = QFontMetricsF(LogTextView::logFont()).horizontalAdvance(QLatin1Char('M'));
    const int y = 12 + 4;
    const auto x = [&](qreal cells) { return int(std::lround(10 + cells * cell)); };
    // The button is not released here, so the caller reads or copies the selection while the drag
    // is still going on.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(x(from), y));
    QMouseEvent move(QEvent::MouseMove, QPointF(x(to), y), view.viewport()->mapToGlobal(QPointF(x(to), y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
}
} // namespace

// What a log line paints is its shown text: each hidden character as its escape on the
// mark's plate, every other character as written, in order; a pod's prefix changes nothing.
TEST(LogTextViewTest, HiddenCharactersPaintAsMarkedEscapes) {
    for (const test::ClusterTextCase& c : hostileLogLines()) {
        for (const bool prefixed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (prefixed ? ", prefixed" : ""));
            LogTextView view;
            view.resize(900, 120);
            view.show();
            const LogTextLine line{prefixed ? std::optional(QStringLiteral("web-1")) : std::nullopt, c.text,
                                   prefixed ? std::optional(LogText::podTint(1)) : std::nullopt};
            view.setLines({line}, false);
            test::settle();
            // The painted text is compared as one row, so a case that wrapped has to stop here.
            ASSERT_EQ(view.rowCount(), 1);
            EXPECT_EQ(test::paintedShown(view.viewport()), (prefixed ? u("web-1  ") : QString()) + c.shown);
            // The plate must appear exactly when the shown text differs from the written one; on a
            // plain line it would mark something that is not there.
            EXPECT_EQ(test::showsMarkPlate(test::pictureOf(view.viewport())), c.text != c.shown);
        }
    }
}

// The rows follow the escapes' widths: a line that fits as written may not fit as shown.
TEST(LogTextViewTest, RowsCountTheCellsOfTheEscapes) {
    LogTextView view;
    view.resize(300, 120);
    view.show();
    const qreal cell = QFontMetricsF(LogTextView::logFont()).horizontalAdvance(QLatin1Char('M'));
    // The text has a margin of 10 points on both sides, hence the 20. With 30 columns, say, the
    // line below has 28 letters and a mark: 29 cells as written, 36 as shown.
    const int columns = int(std::floor((view.viewport()->width() - 20) / cell));
    ASSERT_GT(columns, 12);
    // As written, a character short of the row; as shown, six cells over it.
    const QString text = QString(columns - 2, QLatin1Char('x')) + QChar(0x200B);
    view.setLines({{std::nullopt, text, std::nullopt}}, false);
    EXPECT_EQ(view.rowCount(), 2);
}

// A selection over a mark copies the character the mark shows, not its escape.
TEST(LogTextViewTest, ACopyAcrossAMarkHoldsTheCharacterItShows) {
    test::FakeDesktop desktop;
    struct Case {
        const char* name;
        qreal from, to;  // cells of the first row: "a" 0, "⟨U+200B⟩" 1-8, "b" 9
        QString copied;
    };
    // The mark fills cells 1 to 8, so its middle is at 5. A drag from 3 to 6 starts in its first
    // half and ends in its second, which takes the whole character. One that ends at 9.2 stops
    // before the middle of "b", and 13 lies past the end of the line, so it takes the rest.
    const std::vector<Case> cases = {
        {"across the whole mark", 0.2, 9.2, u("a\u200b")},
        {"from inside the mark to past its middle", 3, 6, u("\u200b")},
        {"the line", 0.2, 13, u("a\u200bb c")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogTextView view;
        view.resize(500, 120);
        view.show();
        view.setLines({plain("a\u200bb c")}, false);
        dragAcrossFirstRow(view, c.from, c.to);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        // The clipboard is kept from case to case, but the expected texts all differ, so a copy
        // that did not happen cannot pass on the text of the case before.
        EXPECT_EQ(desktop.clipboard, c.copied);
    }
}

TEST(LogTextViewTest, AHiddenViewLaysNothingOutAndShowsEveryLineWhenShownAgain) {
    struct Case {
        const char* name;
        bool follow;
        bool trimmed;  // the buffer dropped its oldest lines meanwhile
    };
    const Case cases[] = {
        {"following, grown", true, false},
        {"following, trimmed", true, true},
        {"paused, grown", false, false},
        {"paused, trimmed", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 200);
        auto* pane = new QWidget(&window);  // what a background tab hides
        pane->setGeometry(window.rect());
        auto* view = new LogTextView(pane);
        view->setGeometry(pane->rect());
        window.show();
        QList<LogTextLine> list;
        for (int i = 0; i < 200; ++i) list.append({std::nullopt, QStringLiteral("line %1").arg(i), std::nullopt});
        view->setLines(list, c.follow);
        auto* bar = view->verticalScrollBar();
        const int maximumBefore = bar->maximum();
        if (!c.follow) bar->setValue(10);
        settle();

        // The parent is hidden, not the view itself, so the view has to go by whether it is really
        // visible and not by a call to its own `hide()`.
        pane->hide();
        test::PaintLog paints(view->viewport());
        // Taken after hiding, so that whatever is counted from here on was done while the view
        // could not be seen.
        const std::int64_t passes = view->layoutPasses();
        for (int i = 200; i < 260; ++i) {
            list.append({std::nullopt, QStringLiteral("line %1").arg(i), std::nullopt});
            if (c.trimmed && i == 230) list.remove(0, 100);
            view->setLines(list, c.follow);  // once per frame while lines stream in
        }
        settle();
        EXPECT_EQ(view->layoutPasses(), passes);
        EXPECT_TRUE(view->isLayoutWaiting());
        EXPECT_TRUE(paints.regions.empty());

        pane->show();
        // There is no `settle()` after `show()`: the waiting layout has to be done by the time
        // `show()` returns, or the first paint would show old rows.
        EXPECT_EQ(view->layoutPasses(), passes + 1) << "what came while hidden is laid out in one pass";
        EXPECT_FALSE(view->isLayoutWaiting());
        // The plan compares the final list with the lines laid out before hiding, not with the
        // last list received. 200 lines that grew to 260 are an append, while the trimmed list of
        // 160 has lost its front and is rendered anew.
        EXPECT_EQ(view->lastPlan(), c.trimmed ? Kind::renderAll : Kind::append);
        EXPECT_EQ(view->plainText(), LogText::plainText(list));
        EXPECT_EQ(view->rowCount(), list.size());
        if (c.follow) {
            EXPECT_EQ(bar->value(), bar->maximum());
            // The trimmed list ends with 160 lines where 200 were laid out before, so its scroll
            // range does not grow.
            if (!c.trimmed) {
                EXPECT_GT(bar->maximum(), maximumBefore);
            }
        } else {
            EXPECT_EQ(bar->value(), 10);
        }
    }
}

namespace {
// The view's viewport as a paint now shows it, over an opaque ground.
QImage shown(LogTextView& view) {
    // Both pictures in a comparison start from this same ground, so a difference between them can
    // come only from what the views draw.
    QImage image = test::groundImage(view.viewport()->size(), 1, QColor(22, 20, 34));
    view.viewport()->render(&image);
    return image;
}

// A view of the same size given the same lines and scroll position at once: its first paint
// draws every row.
QImage drawnWhole(const LogTextView& view, bool selectAll) {
    LogTextView fresh;
    fresh.resize(view.size());
    fresh.show();
    fresh.setLines(view.renderedLines(), false);
    test::settle();  // the scroll bar shown takes its room first
    // A scroll bar clamps its value to its range, so this has to wait until the lines are laid
    // out; set earlier, the value would end up at 0.
    fresh.verticalScrollBar()->setValue(view.verticalScrollBar()->value());
    if (selectAll) fresh.selectAll();
    test::settle();
    return shown(fresh);
}
} // namespace

// The rows drawn so far are kept and moved with the scroll; each step draws only what changed
// (or everything), and shows what a view drawing every row shows.
TEST(LogTextViewTest, KeptRowsShowWhatDrawingEveryRowShows) {
    const QColor tint = LogText::podTint(2);
    QList<LogTextLine> list;
    // The descenders and the accented letter reach towards the edges of a row, so a band cut too
    // tight would clip them and show up in the comparison.
    for (int i = 0; i < 60; ++i)
        list.append(i % 7 == 3 ? pod("web-1", "GET /healthz 200 gÿ", tint) : plain("level=info msg=\"ok\" n=jqy"));
    LogTextView view;
    view.resize(420, 260);
    view.show();
    view.setLines(list, true);
    test::settle();
    ASSERT_EQ(shown(view), drawnWhole(view, false));
    const qreal height = view.viewport()->height();

    enum class Drawn { nothing, band, whole };  // what the step draws into the kept rows
    struct Step {
        const char* name;
        std::function<void()> change;
        Drawn drawn;
        bool selected = false;
    };
    auto append = [&](QList<LogTextLine> more, bool follow) {
        // The step runs long after this call has returned, so the new lines and the flag are
        // copied into it. The list and the view are shared, as each step builds on what the ones
        // before it left.
        return [&, more, follow] {
            list.append(more);
            view.setLines(list, follow);
        };
    };
    auto* bar = view.verticalScrollBar();
    // The order matters: the lines added below the view are out of sight only because the user has
    // scrolled up before, and the last step finds empty space only because the list was cut to two
    // lines just before it.
    const std::vector<Step> steps = {
        {"one line, followed", append({plain("one more")}, true), Drawn::band},
        {"a wrapped line, a tinted prefix and a tab, followed",
         append({plain(QByteArray(300, 'w').constData()), pod("db-0", "slow\tquery", tint)}, true), Drawn::band},
        {"scrolled up by the user", [&] { bar->setValue(bar->value() - 37); }, Drawn::band},
        {"scrolled down a little", [&] { bar->setValue(bar->value() + 5); }, Drawn::band},
        {"lines below the view, not followed", append({plain("below"), plain("further below")}, false), Drawn::nothing},
        {"scrolled far up", [&] { bar->setValue(3); }, Drawn::whole},
        {"the oldest lines dropped", [&] {
             list.remove(0, 20);
             view.setLines(list, true);
         }, Drawn::whole},
        {"narrower, the lines wrap again", [&] { view.resize(300, 260); }, Drawn::whole},
        {"hidden and shown", [&] {
             view.hide();
             view.show();
         }, Drawn::whole},
        {"everything selected", [&] { view.selectAll(); }, Drawn::whole, true},
        {"the selection gone", [&] { QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 5)); }, Drawn::whole},
        {"lines replaced by a short list", [&] {
             list = {plain("only"), plain("two")};
             view.setLines(list, true);
         }, Drawn::whole},
        {"lines added below the last into empty space", append({plain("three"), plain("four")}, true), Drawn::band},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Read before the change, as the one paint allowed may come during the change or while the
        // loop settles.
        const std::int64_t paints = view.layerPaints();
        step.change();
        test::settle();  // laid out and painted as the event loop does
        const QImage kept = shown(view);
        EXPECT_EQ(kept, drawnWhole(view, step.selected));
        // The count is read after the picture was taken, so rendering a view with nothing new must
        // not draw into the kept rows again. A step that changes several things, such as hiding
        // and showing, still costs one paint.
        EXPECT_EQ(view.layerPaints(), paints + (step.drawn == Drawn::nothing ? 0 : 1));
        if (step.drawn == Drawn::band) {
            EXPECT_LT(view.lastPaintedBand().height(), height / 2);
        } else if (step.drawn == Drawn::whole) {
            EXPECT_EQ(view.lastPaintedBand().height(), view.viewport()->height());
        }
    }
}

namespace {
// A translucent pane on the backdrop, as the detail pane is.
class Pane final : public QWidget {
public:
    // Without an opaque background Qt has to paint what lies under the pane before the pane
    // itself. A repaint that reached the pane would therefore reach the window too.
    explicit Pane(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 30));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};
} // namespace

// A followed log in a translucent pane, its line count above it and a divider's hit band
// over the pane's edge: each new line repaints the text, the count and the scroll bar
// alone, over the pixels kept from beneath them, and shows what a whole paint shows.
TEST(LogTextViewTest, AFollowedLineRepaintsNothingBeneathTheLog) {
    test::GradientBackdrop window;
    window.resize(480, 360);
    auto* pane = new Pane(&window);
    pane->setGeometry(30, 20, 420, 320);
    auto* count = new ElidedLabel(10, QColor(255, 255, 255, 90), pane);
    count->setGeometry(12, 4, 90, 16);
    auto* view = new LogTextView(pane);
    view->setGeometry(0, 24, 420, 296);
    // Made after the pane and with the same parent, so it lies on top of it. A widget above the
    // log must not cause the layers below to be painted either.
    auto* divider = new PaneDivider({}, &window);  // its hit band over the pane's first points
    divider->setGeometry(pane->x() - PaneDivider::lineOffset - 1, 0, divider->width(), window.height());
    window.show();
    QList<LogTextLine> list;
    for (int i = 0; i < 30; ++i) list.append(plain("level=info msg=\"ok\" n=jqy"));
    view->setLines(list, true);
    count->setText(QStringLiteral("30 lines"));
    test::settle();

    for (int line = 0; line < 4; ++line) {
        SCOPED_TRACE(line);
        // The logs are made anew for each line, after the first full paint has settled, so they
        // hold the paints of this one update alone.
        test::PaintLog beneath(&window), paneLog(pane);
        list.append(plain(QStringLiteral("GET /api/%1 200").arg(line).toUtf8().constData()));
        view->setLines(list, true);
        count->setText(QStringLiteral("%1 lines").arg(list.size()));
        test::settle();
        EXPECT_TRUE(beneath.regions.empty() && paneLog.regions.empty()) << "nothing beneath the log is painted";
        // The pixels have to be taken before the full repaint, which would otherwise cover up
        // anything the partial update had left wrong.
        const QImage shown = test::shownPixels(pane);
        window.repaint();
        EXPECT_EQ(shown, test::shownPixels(pane)) << "what a whole paint shows";
    }
}
