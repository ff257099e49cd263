// Writing value trees as YAML: layout, key order, quoting, escapes and round trips.
#include "kube/core/yaml/Resolver.h"
#include "kube/core/yaml/Yaml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tolvik::yaml {
namespace {

using Kind = Node::Kind;

// Fixes the kind as string whatever the text looks like, so str("true") is written in quotes and
// Node::ofBool(true) is not.
Node str(std::string text) { return Node::ofString(std::move(text)); }

// The smallest mapping around a value. Most tests below use the key v and compare what is written
// after it.
Node oneEntry(std::string key, Node value) { return Node::mapping({{str(std::move(key)), std::move(value)}}); }

// Reports a text that holds no document and hands back an empty node, so that the caller's checks
// still run. ASSERT could not stand here, since it returns without a value.
Node loadBack(const std::string& text) {
    auto node = loadOne(text);
    EXPECT_TRUE(node.has_value()) << text;
    return node ? *node : Node{};
}

TEST(YamlDump, LayoutSortedKeysAndNesting) {
    // The keys are given out of order on purpose: apiVersion comes last here and first in the
    // text. Lists are written at the indent of their key, so the dash of a container stands right
    // below the c of containers. Empty collections take the forms [] and {}, because a key with
    // nothing after it would read as null.
    const Node tree = Node::mapping({
        {str("spec"), Node::mapping({{str("replicas"), Node::ofInt(3)},
                                     {str("template"), Node::mapping({{str("labels"), Node::mapping()},
                                                                      {str("args"), Node::sequence()}})},
                                     {str("containers"), Node::sequence({Node::mapping({{str("name"), str("web")},
                                                                                        {str("image"), str("nginx:1.25")},
                                                                                        {str("ports"), Node::sequence({Node::ofInt(80), Node::ofInt(443)})}})})},
                                     {str("paused"), Node::ofBool(false)},
                                     {str("ratio"), Node::ofFloat(0.5)},
                                     {str("note"), Node::null()}})},
        {str("apiVersion"), str("apps/v1")},
    });
    EXPECT_EQ(dump(tree), R"(apiVersion: apps/v1
spec:
  containers:
  - image: nginx:1.25
    name: web
    ports:
    - 80
    - 443
  note: null
  paused: false
  ratio: 0.5
  replicas: 3
  template:
    args: []
    labels: {}
)");
}

TEST(YamlDump, KeyOrder) {
    // String keys by UTF-8 bytes: upper case before lower case, U+FFFD before U+1F600
    // (UTF-16 order would put the emoji first).
    const Node strings = Node::mapping({{str("b"), Node::ofInt(1)},
                                        {str("\xf0\x9f\x98\x80"), Node::ofInt(2)},
                                        {str("\xef\xbf\xbd"), Node::ofInt(3)},
                                        {str("a"), Node::ofInt(4)},
                                        {str("Z"), Node::ofInt(5)},
                                        {str("a0"), Node::ofInt(6)}});
    EXPECT_EQ(dump(strings), "Z: 5\na: 4\na0: 6\nb: 1\n\"\\uFFFD\": 3\n\"\\U0001F600\": 2\n");

    // Other scalar keys come first, by kind and then by value; collection keys last.
    const Node mixed = Node::mapping({{str("s"), Node::ofInt(0)},
                                      {Node::sequence({Node::ofInt(1)}), Node::ofInt(1)},
                                      {Node::ofFloat(0.5), Node::ofInt(2)},
                                      {Node::ofInt(10), Node::ofInt(3)},
                                      {Node::ofInt(-2), Node::ofInt(4)},
                                      {Node::ofBool(true), Node::ofInt(5)},
                                      {Node::ofBool(false), Node::ofInt(6)},
                                      {Node::null(), Node::ofInt(7)}});
    // The kinds follow each other as null, boolean, integer, float, string and collection.
    // Integers and floats are not merged by value, so 10 comes before 0.5. A list as a key needs
    // the explicit form with a question mark.
    EXPECT_EQ(dump(mixed), "null: 7\nfalse: 6\ntrue: 5\n-2: 4\n10: 3\n0.5: 2\ns: 0\n? - 1\n: 1\n");
    // Typed keys load back typed.
    EXPECT_EQ(loadBack(dump(mixed)).entries[3].first.kind, Kind::Int);
}

// Quotes are needed where the plain text would be read as another type (true, 0x1F, a date, the
// merge key) or as YAML syntax, such as a dash and a blank at the start. A colon with no blank
// after it is harmless, so nginx:1.25 stays plain. A tab or a control character takes double
// quotes, because single quotes know no escapes.
TEST(YamlDump, StringsRoundTripAndAmbiguousOnesAreSingleQuoted) {
    struct Case {
        std::string text;
        std::string written; // the value as written after "v: "
    };
    const Case cases[] = {
        {"true", "'true'"}, {"no", "'no'"}, {"123", "'123'"}, {"0644", "'0644'"}, {"0x1F", "'0x1F'"},
        {"1.5", "'1.5'"}, {"1e3", "'1e3'"}, {"null", "'null'"}, {"~", "'~'"}, {"", "''"},
        {"2024-01-01", "'2024-01-01'"}, {"2024-01-01T10:00:00Z", "'2024-01-01T10:00:00Z'"}, {"y", "'y'"},
        {"<<", "'<<'"}, {".inf", "'.inf'"}, {"plain", "plain"}, {"nginx:1.25", "nginx:1.25"},
        {"it's", "it's"}, {" lead", "' lead'"}, {"trail ", "'trail '"}, {"a: b", "'a: b'"}, {"- x", "'- x'"},
        {"#c", "'#c'"}, {"@at", "'@at'"}, {"tab\there", "\"tab\\there\""}, {"\x01", "\"\\x01\""},
        {"multi\nline", "|-\n  multi\n  line"}, {"ends with break\n", "|\n  ends with break"},
        {"space before break \nnext", "\"space before break \\nnext\""},
    };
    for (const Case& c : cases) {
        const std::string text = dump(oneEntry("v", str(c.text)));
        EXPECT_EQ(text, "v: " + c.written + "\n") << c.text;
        const Node back = loadBack(text);
        // The kind is checked besides the text: a 123 written without quotes would come back as an
        // integer.
        ASSERT_EQ(back.find("v")->kind, Kind::String) << text;
        EXPECT_EQ(back.find("v")->text, c.text) << text;
    }
}

// A text of several lines is written one line of YAML per line of the text, so that an
// edit of the YAML edits those lines.
TEST(YamlDump, TextsOfSeveralLinesAreLiteralBlocks) {
    // Longer than the preferred width of 80, to show that lines of a literal block are not folded.
    const std::string longLine(120, 'x');
    struct Case {
        std::string text;
        std::string written;  // after "v: ", up to the final line break
    };
    // The sign after the bar tells the reader what to do with the final breaks: none for exactly
    // one break, a minus for no break, a plus for more than one or for a text that is only a
    // break. The 2 is added when the text begins with a blank or a break, since the reader would
    // otherwise take the indent from the first line with content. In " leading space" the three
    // blanks written are two of indent and one of text.
    const Case cases[] = {
        {"setting = 1\nother = 2\n", "|\n  setting = 1\n  other = 2"},
        {"no final break\nhere", "|-\n  no final break\n  here"},
        {"blank lines\n\n\nbetween\n", "|\n  blank lines\n\n\n  between"},
        {"many final breaks\n\n\n", "|+\n  many final breaks\n\n"},
        {"x\n\n", "|+\n  x\n"},
        {"a\n  indented\nb\n", "|\n  a\n    indented\n  b"},
        {"  first line indented\nb\n", "|2\n    first line indented\n  b"},
        {" leading space\nb", "|2-\n   leading space\n  b"},
        {"\nleading break\n", "|2\n\n  leading break"},
        {"\n", "|2+\n"},
        {"key: value\n- item\n# not a comment\n---\n...\n'quoted' \"too\" |>&*!%@`\n", "|\n  key: value\n  - item\n  # not a comment\n  ---\n  ...\n  'quoted' \"too\" |>&*!%@`"},
        {longLine + "\n" + longLine, "|-\n  " + longLine + "\n  " + longLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = dump(oneEntry("v", str(c.text)));
        EXPECT_EQ(text, "v: " + c.written + "\n");
        EXPECT_EQ(loadBack(text), oneEntry("v", str(c.text)));
    }

    // Everywhere a value stands: nested, in lists, before more keys and at the end, each
    // block read back the same and the whole one document.
    std::vector<Node> texts;
    // The same texts stand two levels deeper in the tree below, so the blocks with a stated indent
    // are tried at another depth as well.
    for (const Case& c : cases) texts.push_back(str(c.text));
    const Node tree = Node::mapping({
        {str("a"), Node::mapping({{str("b"), Node::sequence(texts)}, {str("c"), str("x\n\n")}, {str("d"), str("end\n\n\n")}})},
        {str("e"), Node::sequence({Node::mapping({{str("k"), str("\n\nk\n\n")}, {str("l"), str("m")}})})},
        {str("z"), str("last\n\n")},
    });
    const std::string text = dump(tree);
    // The break put in front lets a marker on the very first line match too. Such a marker after a
    // block with a plus would end the document before the keys that follow.
    EXPECT_EQ(("\n" + text).find("\n...\n"), std::string::npos) << text;  // no document end marker
    EXPECT_EQ(loadBack(text), tree) << text;
    // A block at the root is indented by two as well, although no key stands before it.
    EXPECT_EQ(dump(str("root\n\n")), "|+\n  root\n\n");
    // Two dumps joined as text must read as one mapping with both keys, which an end marker
    // between them would prevent.
    EXPECT_EQ(loadBack(dump(oneEntry("a", str("x\n\n"))) + dump(oneEntry("b", str("y")))),
              Node::mapping({{str("a"), str("x\n\n")}, {str("b"), str("y")}}));
}

// What a literal block cannot hold keeps the form libyaml gives it; keys too.
TEST(YamlDump, TextsALiteralBlockCannotHoldKeepTheirQuotes) {
    struct Case {
        std::string text;
        std::string written;
    };
    // A tab, a carriage return, a character beyond ASCII, a control character or a blank before a
    // break leads to double quotes, with the breaks as escapes. A blank at the very end leads to
    // single quotes. There a single break would be folded into a blank when read, so one break of
    // the text is written as a break and an empty line.
    const Case cases[] = {
        {"tab\there\nx", "\"tab\\there\\nx\""},
        {"crlf\r\nline", "\"crlf\\r\\nline\""},
        {"caf\xC3\xA9\nbar", "\"caf\\xE9\\nbar\""},
        {"space before break \nnext", "\"space before break \\nnext\""},
        {"ends with a space\nx ", "'ends with a space\n\n  x '"},
        {"bell\x07\nx", "\"bell\\a\\nx\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = dump(oneEntry("v", str(c.text)));
        EXPECT_EQ(text, "v: " + c.written + "\n");
        EXPECT_EQ(loadBack(text), oneEntry("v", str(c.text)));
    }
    // As a value this text would be a literal block; as a key it must not be, and it still has to
    // read back the same.
    const Node key = oneEntry("multi\nline key", str("v"));
    const std::string text = dump(key);
    EXPECT_EQ(text.find('|'), std::string::npos) << text;
    EXPECT_EQ(loadBack(text), key);
}

TEST(YamlDump, LongTextsFoldAtWidthAndRoundTrip) {
    // Three shapes: words is one line with many blanks to fold at, lines has five lines of 30 + 1
    // + 60 = 91 characters, and the last text has no blank at all. None may gain or lose a
    // character on the way.
    std::string words;
    for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
    words += "end";
    std::string lines;
    for (int i = 0; i < 5; ++i) {
        lines.append(30, 'x').append(" ").append(60, 'y').append("\n");
    }
    for (const std::string& text : {words, lines, std::string(200, 'z')}) {
        const std::string out = dump(oneEntry("v", str(text)));
        const Node back = loadBack(out);
        EXPECT_EQ(back.find("v")->text, text) << out;
    }
    // Only words is measured, since it alone can be folded at a blank anywhere near the width.
    const std::string out = dump(oneEntry("v", str(words)));
    std::size_t start = 0;
    // Goes through the output line by line. This relies on the text ending with a break: without
    // one, find gives npos, and npos + 1 wraps start back to 0.
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        // A line ends only at a blank, so its last word may run past 80. The longest words here,
        // such as word39, have six characters, which leaves 90 as a comfortable limit.
        EXPECT_LE(end - start, 90u) << out; // folded near the preferred width of 80
        start = end + 1;
    }
    // Unfolded, the output would be one line with a single break, and the width check alone would
    // not say that folding happened more than once.
    EXPECT_GT(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST(YamlDump, NonAsciiIsEscapedAndLoadsBackTheSame) {
    struct Case {
        std::string text;
        std::string written;
    };
    // The escape grows with the code point: two digits for U+00E9, four for U+2022 and eight for
    // U+1F600. Some literals are split because the b after them would be read as another
    // hexadecimal digit.
    const Case cases[] = {
        {"caf\xc3\xa9", "\"caf\\xE9\""},
        {"\xe2\x80\xa2\xe2\x80\xa2", "\"\\u2022\\u2022\""},
        {"\xf0\x9f\x98\x80", "\"\\U0001F600\""},
        // YAML's own short escapes for NEL, no-break space and the line/paragraph separators.
        {"a\xc2\x85" "b", "\"a\\Nb\""},
        {"a\xc2\xa0" "b", "\"a\\_b\""},
        {"a\xe2\x80\xa8" "b", "\"a\\Lb\""},
        {"a\xe2\x80\xa9" "b", "\"a\\Pb\""},
        {"\xef\xbb\xbf" "bom", "\"\\uFEFFbom\""},
    };
    for (const Case& c : cases) {
        const std::string text = dump(oneEntry("v", str(c.text)));
        EXPECT_EQ(text, "v: " + c.written + "\n");
        for (char ch : text) EXPECT_LT(static_cast<unsigned char>(ch), 0x80u) << text;
        EXPECT_EQ(loadBack(text).find("v")->text, c.text) << text;
    }
}

TEST(YamlDump, NumbersAndOtherScalars) {
    struct Case {
        Node node;
        std::string written;
    };
    Node timestamp;
    timestamp.kind = Kind::Timestamp;
    timestamp.text = "2001-12-14 21:59:43.10 -5";
    Node binary;
    binary.kind = Kind::Binary;
    binary.text = "aGVsbG8=";
    // Floats are written so that they do not read back as integers or strings: 1 becomes 1.0, and
    // 1e20 becomes 1.0e+20, because a YAML 1.1 float needs the point and the sign of the exponent.
    // The binary node carries its tag, without which its Base64 text would read as a string.
    const Case cases[] = {
        {Node::ofInt(0), "0"},
        {Node::ofInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Node::ofFloat(1), "1.0"},
        {Node::ofFloat(-0.0), "-0.0"},
        {Node::ofFloat(0.1), "0.1"},
        {Node::ofFloat(1e20), "1.0e+20"},
        {Node::ofFloat(1.5e-7), "1.5e-07"},
        {Node::ofFloat(std::numeric_limits<double>::infinity()), ".inf"},
        {Node::ofFloat(-std::numeric_limits<double>::infinity()), "-.inf"},
        {Node::ofBool(true), "true"},
        {Node::null(), "null"},
        {timestamp, "2001-12-14 21:59:43.10 -5"},
        {binary, "!!binary aGVsbG8="},
    };
    for (const Case& c : cases) {
        const std::string text = dump(oneEntry("v", c.node));
        EXPECT_EQ(text, "v: " + c.written + "\n");
        const Node back = *loadBack(text).find("v");
        EXPECT_EQ(back, c.node) << text;
        // 0.0 and -0.0 compare equal, so the sign has to be checked on its own.
        if (c.node.kind == Kind::Float) {
            EXPECT_EQ(std::signbit(back.real), std::signbit(c.node.real)) << text;
        }
    }
    // NaN stands outside the table because it is unequal to itself as a double, so comparing
    // numbers after a round trip could not confirm it. Only the text is checked.
    EXPECT_EQ(dump(oneEntry("v", Node::ofFloat(std::numeric_limits<double>::quiet_NaN()))), "v: .nan\n");
}

// The anchored mapping is used twice more, by an alias under a and by a merge key under c. The
// dump writes its content out in full at each place, so the text grows but needs nothing outside
// the entry being read.
TEST(YamlDump, LoadedDocumentsRoundTrip) {
    const char* source = R"(b: &anchor
  list: [1, 'two', 3.5, null, true, 2024-01-01]
  nested: {deep: {deeper: [[], {}]}}
a: *anchor
c:
  <<: *anchor
  extra: "caf\u00e9"
)";
    const Node tree = *loadOne(source);
    const std::string text = dump(tree);
    EXPECT_EQ(text.find('&'), std::string::npos) << text; // no anchors or aliases are written
    EXPECT_EQ(text.find('*'), std::string::npos) << text;
    const Node back = loadBack(text);
    // The dump sorts keys; compare entry by entry.
    for (const auto& [key, value] : tree.entries) {
        ASSERT_NE(back.find(key.text), nullptr) << key.text;
        const Node& copy = *back.find(key.text);
        ASSERT_EQ(copy.kind, value.kind);
        // Taking apart two levels is enough: the mappings further down have one key each, so
        // sorting cannot change them and whole nodes can be compared.
        for (const auto& [innerKey, innerValue] : value.entries) {
            ASSERT_NE(copy.find(innerKey.text), nullptr) << innerKey.text;
            EXPECT_EQ(*copy.find(innerKey.text), innerValue) << innerKey.text;
        }
    }
    EXPECT_EQ(dump(back), text); // a dump is stable
}

TEST(YamlDump, TrickyScalarsLoadBackAsTheSameValueAndType) {
    // What the dump writes reads back the same here and in other YAML 1.1 readers: strings
    // that any YAML 1.1 resolver types (including 0x and 0b with underscores alone) are
    // quoted, and a timestamp that cannot be written plain keeps its tag.
    const auto timestamp = [](std::string text) {
        Node n;
        n.kind = Kind::Timestamp;
        n.text = std::move(text);
        return n;
    };
    const std::vector<Node> scalars = {
        str("0b_"), str("0x_"), str("-0x__"), str("+0b__"), str("0x"), str("0b"), str("0_"), str("-0_"), str("1_"),
        str("1_000"), str("1:30"), str("0:30.5"), str("1:30._"), str("1._"), str("._5"), str("1e3"), str("1.0e5"),
        str("1.0e+5"), str(".5"), str("+.inf"), str("-.nan"), str(".NaN"), str("0o17"), str("08"), str("0x1F"),
        str("2024-1-1"), str("2024-13-45"), str("0000-1-1\t0:00:00"), str("2001-12-14 21:59:43.10 -5"), str("y"),
        str("Yes"), str("off"), str("~"), str("null"), str(""), str("<<"), str("="), str("-"), str("?"), str(":"),
        str("1,000"), str("tab\t"),
        timestamp("0000-1-1\t0:00:00"), timestamp("2001-12-14\t21:59:43.10\t-5"), timestamp("2024-01-01"),
        timestamp("2001-12-14t21:59:43.10-05:00"), timestamp("2001-12-14 21:59:43.10 -5"),
        Node::ofInt(0), Node::ofInt(std::numeric_limits<std::int64_t>::min()), Node::ofInt(std::numeric_limits<std::int64_t>::max()),
        Node::ofFloat(0.1), Node::ofFloat(-0.0), Node::ofFloat(1e300), Node::ofFloat(5e-324),
        Node::ofFloat(std::numeric_limits<double>::infinity()), Node::ofFloat(-std::numeric_limits<double>::infinity()),
        Node::ofBool(false), Node::null(),
    };
    for (const Node& x : scalars) {
        SCOPED_TRACE(x.text);
        const std::string asValue = dump(x);
        EXPECT_EQ(loadBack(asValue), x) << asValue;
        // Each scalar is tried as a key too, since keys are written under rules of their own, and
        // a wrong type there would make the entry a different one.
        const Node asKey = Node::mapping({{x, str("v")}});
        const std::string keyText = dump(asKey);
        EXPECT_EQ(loadBack(keyText), asKey) << keyText;
        // Other kinds are left out, because quotes would turn a number or a boolean into a string.
        // Either quote will do: a text with a tab needs the double one.
        if (x.kind == Kind::String && detail::needsQuotes(x.text)) {
            EXPECT_TRUE(asValue.front() == '\'' || asValue.front() == '"') << asValue;
        }
    }
    // The tab forces double quotes, and a quoted scalar without the tag would read back as a
    // string.
    const Node tabbed = timestamp("0000-1-1\t0:00:00");
    EXPECT_EQ(dump(tabbed), "!!timestamp \"0000-1-1\\t0:00:00\"\n");
}

TEST(YamlDump, WhatLoadsAtTheNestingLimitDumps) {
    // Load and dump count levels alike: kMaxDepth collections, one inside the other, with a
    // scalar innermost, load, dump and load back the same; one more level fails both.
    struct Shape {
        // The three shapes nest in a list item, in a mapping's value and in a mapping's key, so
        // each way down has to count levels. open and close add a level to the text, and wrap adds
        // the same level to a tree.
        std::string open;
        std::string close;
        std::function<Node(Node)> wrap;
    };
    const Shape shapes[] = {
        {"[", "]", [](Node inner) { return Node::sequence({std::move(inner)}); }},
        {"{a: ", "}", [](Node inner) { return oneEntry("a", std::move(inner)); }},
        {"{? ", ": v}", [](Node inner) { return Node::mapping({{std::move(inner), str("v")}}); }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.open);
        std::string text;
        // All openings come before the leaf and all closings after it, which gives exactly
        // kMaxDepth levels. The leaf is a scalar and adds none.
        for (std::size_t i = 0; i < kMaxDepth; ++i) text += shape.open;
        text += "leaf";
        for (std::size_t i = 0; i < kMaxDepth; ++i) text += shape.close;
        const Node tree = loadBack(text);
        const std::string written = dump(tree);
        EXPECT_EQ(loadBack(written), tree);

        // If nothing is thrown, ADD_FAILURE reports it; without that line a load that succeeds
        // would pass unnoticed, since the only other check is in the catch block.
        try {
            (void)loadOne(shape.open + text + shape.close);
            ADD_FAILURE() << "one level more loaded";
        } catch (const YamlError& e) {
            EXPECT_EQ(e.problem(), "the document nests deeper than 1000 levels");
        }
        // The tree is at the limit already, so one wrap takes it over. The message speaks of the
        // tree where the loader speaks of the document, which tells the two limits apart.
        try {
            (void)dump(shape.wrap(tree));
            ADD_FAILURE() << "one level more dumped";
        } catch (const YamlError& e) {
            EXPECT_EQ(e.problem(), "the tree nests deeper than 1000 levels");
        }
    }
}

// A root value has no key before it and still ends with a break. The empty string needs its
// quotes, or it would load as null.
TEST(YamlDump, RootScalarsAndEmptyCollections) {
    EXPECT_EQ(dump(str("a")), "a\n");
    EXPECT_EQ(dump(str("")), "''\n");
    EXPECT_EQ(dump(Node::null()), "null\n");
    EXPECT_EQ(dump(Node::mapping()), "{}\n");
    EXPECT_EQ(dump(Node::sequence()), "[]\n");
}

TEST(YamlDump, UnwritableTreesFail) {
    // Kind and text can be set freely on a node, so a text that does not fit its kind comes to
    // light only when the tree is written.
    Node badTimestamp;
    badTimestamp.kind = Kind::Timestamp;
    badTimestamp.text = "yesterday";
    Node badBinary;
    badBinary.kind = Kind::Binary;
    badBinary.text = "***";
    Node deep = Node::sequence();
    // The innermost list is empty but counts as a level, so wrapping it kMaxDepth times gives one
    // level too many. The nesting test above starts from a scalar and stays within the limit with
    // as many.
    for (std::size_t i = 0; i < kMaxDepth; ++i) deep = Node::sequence({std::move(deep)});

    struct Case {
        Node node;
        std::string problem;
    };
    // Invalid UTF-8 is refused in a key just as in a value. The lone \xc3 opens a two-byte
    // character whose second byte is missing.
    const Case cases[] = {
        {oneEntry("v", str("bad \xff byte")), "cannot write text that is not valid UTF-8"},
        {Node::mapping({{str("\xc3"), Node::null()}}), "cannot write text that is not valid UTF-8"},
        {oneEntry("v", badTimestamp), "cannot write \"yesterday\" as a timestamp"},
        {oneEntry("v", badBinary), "cannot write binary data that is not Base64"},
        {deep, "the tree nests deeper than 1000 levels"},
    };
    for (const Case& c : cases) {
        try {
            (void)dump(c.node);
            ADD_FAILURE() << "no error for " << c.problem;
        } catch (const YamlError& e) {
            EXPECT_EQ(e.problem(), c.problem);
            // There is no source text to point into when a tree is written, and the description is
            // the bare problem.
            EXPECT_EQ(e.description(), c.problem);
        }
    }
}

} // namespace
} // namespace tolvik::yaml
