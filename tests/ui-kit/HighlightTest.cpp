// JSON colouring, validity and pretty printing; search matches; durations.
#include "tests/ui-kit/KitTestSupport.h"
#include "ui-kit/JSONHighlighter.h"
#include "ui-kit/SearchHighlight.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

// Passed to highlight() explicitly, so the expected colours of keys and literals do not depend on
// the current theme.
const QColor kKey(10, 20, 30);
const QColor kLiteral(40, 50, 60);

// The order is tied to the letters "KSNLP." in classes(), which are indexed by these values. A new
// kind needs a letter at the same position, an entry in the loop there and a case in colourOf.
enum Tok { key, str, num, lit, punct, plain };

QColor colourOf(Tok t) {
    switch (t) {
    case key: return kKey;
    case str: return JSONHighlighter::stringColor();
    case num: return JSONHighlighter::numberColor();
    case lit: return kLiteral;
    case punct: return JSONHighlighter::punctuationColor();
    case plain: return JSONHighlighter::plainColor();
    }
    return {};
}

// The colour of every character, as a string of token letters.
std::string classes(const AttributedText& t) {
    std::string out;
    for (qsizetype i = 0; i < t.text.size(); ++i) {
        const AttributedRun* r = t.runAt(i);
        char c = '?';
        for (Tok k : {key, str, num, lit, punct, plain})
            if (r && r->foreground == colourOf(k)) c = "KSNLP."[k];
        out += c;
    }
    return out;
}

} // namespace

TEST(JSONHighlighter, ColoursEachKindOfToken) {
    struct Case {
        const char* json;
        const char* expected; // K key, S string, N number, L literal, P punctuation, . other
    };
    // A string counts as a key when a colon follows, even after spaces. An escaped quote does not
    // end a string, but a quote after an escaped backslash does. An unclosed string runs to the
    // end of the text. Literals are case-sensitive and must not run on into a letter, digit or
    // underscore: "nulls" is plain, and in "null1" only the digit is coloured, as a number.
    const Case cases[] = {
        {R"({"a":1})", "PKKKPNP"},
        {R"({"a"  :"b"})", "PKKK..PSSSP"},
        {R"("x")", "SSS"},
        {R"(["x",1])", "PSSSPNP"},
        {R"("a\"b")", "SSSSSS"},
        {R"("a\\":1)", "KKKKKPN"},
        {R"("abc)", "SSSS"},
        {"-1.5e+3,", "NNNNNNNP"},
        {"-", "N"},
        {"x1", ".N"},
        {"true false null", "LLLL.LLLLL.LLLL"},
        {"True", "...."},
        {"nulls", "....."},
        {"null_", "....."},
        {"null1", "....N"},
        {"[true]", "PLLLLP"},
        {"{\n \"k\" :\ttrue}", "P..KKK.P.LLLLP"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.json);
        const AttributedText t = JSONHighlighter::highlight(text, kKey, kLiteral);
        EXPECT_EQ(t.text, text) << "characters unchanged";
        EXPECT_EQ(classes(t), std::string(c.expected)) << c.json;
    }
}

TEST(JSONHighlighter, EmptyTextAndWholeCharacters) {
    EXPECT_TRUE(JSONHighlighter::highlight(QString()).text.isEmpty());
    EXPECT_TRUE(JSONHighlighter::highlight(QString()).runs.empty());
    // An emoji with a modifier is one character: one plain token, never split.
    const QString emoji = QStringLiteral("{\"k\":\"\U0001F44D\U0001F3FD\"} \U0001F44D\U0001F3FD");
    const AttributedText t = JSONHighlighter::highlight(emoji, kKey, kLiteral);
    EXPECT_EQ(t.text, emoji);
    // The runs must add up to the full length of 17 UTF-16 units, of which each emoji with its
    // modifier takes 4. A unit left without a run would make the sum fall short.
    qsizetype covered = 0;
    for (const AttributedRun& r : t.runs) covered += r.length;
    EXPECT_EQ(covered, emoji.size()) << "every character carries a colour";
}

TEST(JSONHighlighter, KeysAndLiteralsFollowTheTheme) {
    test::ScopedTheme theme(AccentTheme::sunset);
    const AttributedText t = JSONHighlighter::highlight(QStringLiteral("{\"a\":null}"));
    const QList<QColor> palette = AccentTheme(AccentTheme::sunset).palette();
    // Index 1 is the opening quote of the key, which takes the first palette colour; index 5 is
    // the "n" of null, which takes the second.
    EXPECT_EQ(t.runAt(1)->foreground, palette.at(0));
    EXPECT_EQ(t.runAt(5)->foreground, palette.at(1));
}

// Only an object or an array at the top level counts, with white space allowed around it. Bare
// numbers and strings are refused, as is a trailing comma.
TEST(JSONHighlighter, IsJSON) {
    struct Case {
        const char* text;
        bool json;
    };
    const Case cases[] = {{"  [1, 2]  \n", true}, {"{\"a\":{}}", true}, {"42", false}, {"\"x\"", false},
                          {"", false},            {"{garbage", false}, {"[1,]", false},  {"\n{}", true}};
    for (const Case& c : cases) EXPECT_EQ(JSONHighlighter::isJSON(QString::fromUtf8(c.text)), c.json) << c.text;
}

// Keys come out sorted, with two spaces per level, a space on both sides of the colon and "/"
// written as "\/". Text that does not parse, or whose top level is a bare value like 42, comes
// back unchanged.
TEST(JSONHighlighter, PrettyPrintSortsAndIndentsOrReturnsTheInput) {
    EXPECT_EQ(JSONHighlighter::prettyPrint(QStringLiteral("{\"b\":[1,2.5],\"a\":{\"c\":null,\"u\":\"x/y\"}}")),
              QStringLiteral("{\n  \"a\" : {\n    \"c\" : null,\n    \"u\" : \"x\\/y\"\n  },\n  \"b\" : [\n    1,\n"
                             "    2.5\n  ]\n}"));
    for (const char* unchanged : {"not json", "42", "{\"a\":", ""})
        EXPECT_EQ(JSONHighlighter::prettyPrint(QString::fromUtf8(unchanged)), QString::fromUtf8(unchanged));
}

TEST(SearchHighlight, MarksEveryOccurrenceLeftToRightWithoutOverlap) {
    const QColor accent(200, 100, 50);
    struct Case {
        const char* text;
        const char* query;
        std::vector<std::pair<int, int>> matches; // start, length
    };
    // The query is trimmed, and one of only white space matches nothing. Letter case is ignored
    // but accents count. The search resumes after each match, so "aa" is found in "aaaa" at 0 and
    // 2, not at 1.
    const Case cases[] = {
        {"Web-api web WEB", " web ", {{0, 3}, {8, 3}, {12, 3}}},
        {"aaaa", "aa", {{0, 2}, {2, 2}}},
        {"nginx", "  \t", {}},
        {"nginx", "", {}},
        {"café", "cafe", {}},
        {"redis", "dis", {{2, 3}}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const AttributedText t = SearchHighlight::attributed(text, QString::fromUtf8(c.query), accent);
        EXPECT_EQ(t.text, text);
        // Fatal on purpose: the loop below indexes the expected matches by run number and would
        // read past them if there were more runs.
        ASSERT_EQ(t.runs.size(), c.matches.size()) << c.text << " / " << c.query;
        for (std::size_t i = 0; i < t.runs.size(); ++i) {
            EXPECT_EQ(t.runs[i].start, c.matches[i].first);
            EXPECT_EQ(t.runs[i].length, c.matches[i].second);
            EXPECT_EQ(t.runs[i].foreground, QColor(Qt::white));
            EXPECT_NEAR(t.runs[i].background->alphaF(), 0.45, 0.003);
            EXPECT_EQ(t.runs[i].background->rgb(), accent.rgb());
        }
    }
    // The matched text keeps the text's letter case.
    EXPECT_EQ(SearchHighlight::attributed(QStringLiteral("WEB"), QStringLiteral("web")).text, QStringLiteral("WEB"));
}

TEST(SearchHighlight, Elapsed) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Below 1 ms, negatives included, the text is "<1ms"; below 10 ms it has one decimal, below a
    // second whole milliseconds, and from there seconds with two decimals. The unit is chosen
    // before rounding, so 0.9996 gives "1000ms" and not "1.00s".
    const Case cases[] = {{0.0005, "<1ms"}, {-2, "<1ms"},      {0.0042, "4.2ms"},  {0.25, "250ms"},
                          {0.9996, "1000ms"}, {1.5, "1.50s"}, {0.001, "1.0ms"}, {0.01, "10ms"}, {12.345, "12.35s"}};
    for (const Case& c : cases) EXPECT_EQ(SearchHighlight::elapsed(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}
