// Loading YAML text into value trees: documents, tags, keys, merges, aliases and errors.
#include "kube/core/yaml/Yaml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tolvik::yaml {
namespace {

using Kind = Node::Kind;

// Records a non-fatal failure when loadOne yields no value, then hands back a default Node so the
// calling test can go on to its own checks. An exception isn't caught here, so a YamlError ends
// the test.
Node loadNode(std::string_view text) {
    auto node = loadOne(text);
    EXPECT_TRUE(node.has_value()) << text;
    return node ? *node : Node{};
}

// Collects the text of each key in entry order and ignores the key's kind, so comparing the result
// with a list checks the order of keys as well as their presence.
std::vector<std::string> stringKeys(const Node& mapping) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : mapping.entries) keys.push_back(k.text);
    return keys;
}

YamlError loadError(std::string_view text) {
    try {
        (void)loadAll(text);
    } catch (const YamlError& e) {
        return e;
    }
    ADD_FAILURE() << "no error for: " << text;
    return YamlError("", "", 0, 0);
}

TEST(YamlLoad, KubeconfigShapedDocument) {
    const Node root = loadNode(R"(apiVersion: v1
clusters:
- cluster:
    server: https://127.0.0.1:6443
    insecure-skip-tls-verify: true
  name: dev
current-context: dev
users:
- name: dev
  user:
    token: 12345
    exec: {command: aws, args: [eks, get-token]}
)");
    ASSERT_EQ(root.kind, Kind::Mapping);
    EXPECT_EQ(stringKeys(root), (std::vector<std::string>{"apiVersion", "clusters", "current-context", "users"}));
    const Node* clusters = root.find("clusters");
    // Fatal, because the next lines index items[0] and dereference what they find there.
    ASSERT_TRUE(clusters && clusters->kind == Kind::Sequence && clusters->items.size() == 1);
    const Node* cluster = clusters->items[0].find("cluster");
    ASSERT_TRUE(cluster);
    EXPECT_EQ(cluster->find("server")->text, "https://127.0.0.1:6443");
    EXPECT_EQ(cluster->find("insecure-skip-tls-verify")->kind, Kind::Bool);
    const Node& user = *root.find("users")->items[0].find("user");
    // Unquoted digits resolve to Int, even where a reader of the configuration will want a string.
    EXPECT_EQ(user.find("token")->kind, Kind::Int);
    EXPECT_EQ(user.find("exec")->find("args")->items[1].text, "get-token");
    EXPECT_EQ(root.find("missing"), nullptr);
    // The token is a scalar, and a lookup in it answers null just as a missing key in a mapping
    // does.
    EXPECT_EQ(user.find("token")->find("x"), nullptr);
}

TEST(YamlLoad, QuotedAndBlockScalarsAreStrings) {
    // Covers each way to keep a scalar from being resolved: single and double quotes, a literal
    // block, a folded block and the bare `!` tag on 12. The exception is `f`, whose value is
    // absent rather than quoted; it is left out of the loop and must be Null, while `e: ''` is a
    // String.
    const Node root = loadNode("a: 'true'\nb: \"123\"\nc: |\n  2024-01-01\nd: >-\n  null\ne: ''\nf:\ng: ! 12\n");
    for (const char* key : {"a", "b", "c", "d", "e", "g"}) {
        EXPECT_EQ(root.find(key)->kind, Kind::String) << key;
    }
    // The literal block keeps its final newline; the `>-` block below strips it, and the remaining
    // text `null` still has to be a String.
    EXPECT_EQ(root.find("c")->text, "2024-01-01\n");
    EXPECT_EQ(root.find("d")->text, "null");
    EXPECT_EQ(root.find("f")->kind, Kind::Null);
}

TEST(YamlLoad, ExplicitTags) {
    struct Case {
        const char* text;
        Kind kind;
        std::string source;
    };
    // The source column pins that a node's text stays as written: 0644 keeps its zero, and
    // block-style binary keeps its line breaks. A standard tag overrides quoting, so '0644'
    // becomes an Int, while an unknown tag such as !custom changes nothing: plain 12 is an Int and
    // quoted '12' a String.
    for (const Case& c : {Case{"!!str 123", Kind::String, "123"}, Case{"!!str true", Kind::String, "true"},
                          Case{"!!int '0644'", Kind::Int, "0644"}, Case{"!!float 1", Kind::Float, "1"},
                          Case{"!!bool \"yes\"", Kind::Bool, "yes"}, Case{"!!null ''", Kind::Null, ""},
                          Case{"!!timestamp '2024-01-01'", Kind::Timestamp, "2024-01-01"},
                          Case{"!!binary aGVsbG8=", Kind::Binary, "aGVsbG8="},
                          Case{"!!binary |\n  aGVs\n  bG8h\n", Kind::Binary, "aGVs\nbG8h\n"},
                          Case{"2001-12-14 21:59:43.10 -5", Kind::Timestamp, "2001-12-14 21:59:43.10 -5"},
                          Case{"!custom 12", Kind::Int, "12"}, Case{"!custom '12'", Kind::String, "12"}}) {
        const Node node = loadNode(c.text);
        EXPECT_EQ(node.kind, c.kind) << c.text;
        EXPECT_EQ(node.text, c.source) << c.text;
    }
    // The leading zero means octal: 6*64 + 4*8 + 4 = 420.
    EXPECT_EQ(loadNode("!!int '0644'").integer, 420);
    // A float keeps its value and its sign, in the float and the integer spellings alike.
    struct Real {
        const char* text;
        double value;
    };
    for (const Real& c : {Real{"!!float 1", 1.0}, Real{"!!float -3", -3.0}, Real{"!!float 0x10", 16.0}, Real{"!!float 0", 0.0},
                          Real{"!!float -0", -0.0}, Real{"!!float -0.0", -0.0}, Real{"!!float -.0", -0.0},
                          Real{"!!float '-0'", -0.0}, Real{"!!float -0x0", -0.0}, Real{"!!float -00", -0.0},
                          Real{"!!float -0b0", -0.0}, Real{"!!float +0", 0.0}, Real{"-0.0", -0.0}}) {
        const Node node = loadNode(c.text);
        EXPECT_EQ(node.kind, Kind::Float) << c.text;
        EXPECT_EQ(node.real, c.value) << c.text;
        // Needed beside the value check because -0.0 == 0.0 holds, so a lost sign would pass the
        // line above.
        EXPECT_EQ(std::signbit(node.real), std::signbit(c.value)) << c.text;
    }

    // The tag is what makes these fail. The date is well shaped but has month 13, and 0 is not a
    // spelling of null.
    for (const char* bad : {"!!int abc", "!!float x", "!!bool maybe", "!!null 0", "!!timestamp 2024-13-01",
                            "!!binary 'not base64!'"}) {
        const YamlError e = loadError(bad);
        EXPECT_NE(e.problem().find("is not a valid !!"), std::string::npos) << bad << ": " << e.description();
        EXPECT_EQ(e.line(), 1) << bad;
    }
}

TEST(YamlLoad, TypedKeysStayTyped) {
    // Key `1` and key `'1'` share their text but not their kind, so all six entries survive
    // without a duplicate error.
    const Node root = loadNode("1: one\n'1': quoted\ntrue: yes\n~: nothing\n2024-01-01: day\n[a, b]: list\n");
    ASSERT_EQ(root.entries.size(), 6u);
    EXPECT_EQ(root.entries[0].first.kind, Kind::Int);
    EXPECT_EQ(root.entries[1].first.kind, Kind::String);
    EXPECT_EQ(root.entries[2].first.kind, Kind::Bool);
    EXPECT_EQ(root.entries[3].first.kind, Kind::Null);
    EXPECT_EQ(root.entries[4].first.kind, Kind::Timestamp);
    EXPECT_EQ(root.entries[5].first.kind, Kind::Sequence);
    // find matches String keys by text: it passes over the Int key 1, whose value is `one`, and
    // returns the value of the quoted key.
    EXPECT_EQ(root.find("1")->text, "quoted");
}

TEST(YamlLoad, MergeKeys) {
    const Node root = loadNode(R"(base: &base {a: 1, b: 2}
other: &other {b: 20, c: 30}
one:
  <<: *base
  c: 3
  a: 10
list:
  x: 0
  <<: [*other, *base]
quoted:
  '<<': *base
tagged:
  !!merge <<: *base
)");
    const Node& one = *root.find("one");
    // Merged entries stand where `<<` stood. Base offers a and b, a is dropped because the mapping
    // has its own, and b therefore comes before c and a.
    EXPECT_EQ(stringKeys(one), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(one.find("a")->integer, 10); // the mapping's own key wins
    EXPECT_EQ(one.find("b")->integer, 2);

    const Node& list = *root.find("list");
    // Here x is written before `<<` and stays first. Then come b and c from the first source, and
    // from the second only a, since b is already taken.
    EXPECT_EQ(stringKeys(list), (std::vector<std::string>{"x", "b", "c", "a"}));
    EXPECT_EQ(list.find("b")->integer, 20); // earlier mapping in the list wins
    EXPECT_EQ(list.find("a")->integer, 1);

    const Node& quoted = *root.find("quoted");
    ASSERT_NE(quoted.find("<<"), nullptr); // a quoted << is an ordinary key
    EXPECT_EQ(quoted.find("<<")->kind, Kind::Mapping);
    EXPECT_EQ(stringKeys(*root.find("tagged")), (std::vector<std::string>{"a", "b"}));

    // One item that is not a mapping is enough to reject a whole merge list, as the second input
    // shows.
    for (const char* bad : {"a:\n  <<: 1\n", "a:\n  <<: [{x: 1}, 2]\n"}) {
        EXPECT_EQ(loadError(bad).problem(), "expected a mapping or list of mappings for merging") << bad;
    }
}

TEST(YamlLoad, AliasesAreCopies) {
    const Node root = loadNode("a: &x [1, {k: v}]\nb: *x\nc: &s text\nd: *s\n");
    // Equality is deep, so this compares the mapping nested in the list too.
    EXPECT_EQ(*root.find("a"), *root.find("b"));
    EXPECT_EQ(root.find("d")->text, "text");

    EXPECT_EQ(loadError("a: *nope\n").problem(), "found undefined alias *nope");
    // The anchor is already known but its value is still being built, hence a different message
    // from that for an unknown name.
    EXPECT_EQ(loadError("a: &r [1, *r]\n").problem(), "found a recursive alias *r");
}

TEST(YamlLoad, AliasesCopyWhatTheirAnchorNamesWhereverItLies) {
    // An anchored value lies in the tree being built, and moves with it (into its parent,
    // when its parent grows, into a merged mapping): an alias still copies it whole.
    std::string growing = "l: [&a [1, {k: v}]";
    // Adds 300 siblings after the anchored item, so the list that holds it has to grow many times
    // before `*a` is read.
    for (int i = 0; i < 300; ++i) growing += ", " + std::to_string(i);
    growing += "]\nr: *a\n";
    struct Case {
        std::string text;
        std::string expected; // what `r` holds
    };
    // The inputs move the anchored value in different ways: as a key, as a merge source, inside a
    // merge list, and through nested merges. With `<<: &s {x: 1, w: 0}, x: 2` the merge drops the
    // source's x in favour of 2, yet `*s` must still give x: 1. An anchor name used twice refers
    // to the latest definition, so `r` is [2] there.
    const Case cases[] = {
        {growing, "[1, {k: v}]"},
        {"m: {? &k [1, 2] : x, y: z}\nr: *k\n", "[1, 2]"},
        {"m: {<<: {x: &d [1, {y: 2}]}, z: 3}\nr: *d\n", "[1, {y: 2}]"},
        {"m: {<<: &s {x: 1, w: 0}, x: 2}\nr: *s\n", "{x: 1, w: 0}"},
        {"m: {<<: [&p {x: 1}, &q {y: 2}]}\nr: [*p, *q, *q]\n", "[{x: 1}, {y: 2}, {y: 2}]"},
        {"m: {<<: &l [{x: 1}, {y: 2}]}\nr: *l\n", "[{x: 1}, {y: 2}]"},
        {"m: {<<: {<<: &i {x: [1]}, y: 2}}\nr: [*i, *i]\n", "[{x: [1]}, {x: [1]}]"},
        {"a: &o [&i [1, &t text], 2]\nr: [*i, *o, *t]\n", "[[1, text], [[1, text], 2], text]"},
        {"a: &x [1]\nb: &x [2]\nr: *x\n", "[2]"},
        {"a: &x {k: [1, 2]}\nb: *x\nc: [*x]\nr: {<<: *x, j: *x}\n", "{k: [1, 2], j: {k: [1, 2]}}"},
        {"a: &e []\nb: &f {}\nr: [*e, *f]\n", "[[], {}]"},
    };
    for (const Case& c : cases) {
        // Trimmed because the generated first input runs to over a thousand characters.
        SCOPED_TRACE(c.text.substr(0, 60));
        const Node root = loadNode(c.text);
        ASSERT_NE(root.find("r"), nullptr);
        // The expected text goes through the same loader but holds no anchors, aliases or merges,
        // so the two trees can be compared directly.
        EXPECT_EQ(*root.find("r"), loadNode(c.expected));
    }
    // The merge source itself is unchanged by the merge, and so are the copies made from it.
    const Node merged = loadNode("m: {<<: &s {x: 1}, z: 2}\nr: *s\n");
    EXPECT_EQ(*merged.find("m"), loadNode("{x: 1, z: 2}"));
}

// Builds lists in which each level holds `width` aliases to the one before, so size multiplies per
// level. With width 9, l0 has 10 nodes counting the list itself, l1 has 1 + 9*10 = 91, l2 has 820
// and l3 has 7,381.
std::string laughs(int levels, int width) {
    std::string text = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int i = 1; i < levels; ++i) {
        const std::string prev = "*l" + std::to_string(i - 1);
        text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
        for (int j = 0; j < width; ++j) text += (j ? ", " : "") + prev;
        text += "]\n";
    }
    return text;
}

TEST(YamlLoad, AliasExpansionIsCapped) {
    // Four levels of nine copies are fine (a few thousand nodes); the classic nine levels
    // would be hundreds of millions and fail quickly with a clear error.
    EXPECT_NO_THROW((void)loadOne(laughs(4, 9)));
    // Copies up to l4 come to 8,289 + 9*7,381 = 74,718 nodes. The first `*l4` inside l5 adds
    // 66,430 more and passes the cap, so the remaining levels are never expanded.
    const YamlError e = loadError(laughs(9, 9));
    EXPECT_EQ(e.problem(), "aliases expand to more than 100000 nodes");
    EXPECT_GT(e.line(), 1);

    // Few nodes but long texts hit the byte budget instead.
    std::string wide = "big: &big '" + std::string(1 << 20, 'x') + "'\nl: [";
    // Twenty copies of 1,048,576 bytes make 20,971,520, above the byte budget of 16 * 1,048,576,
    // while the node count stays tiny.
    for (int i = 0; i < 20; ++i) wide += (i ? ", " : "") + std::string("*big");
    wide += "]\n";
    EXPECT_EQ(loadError(wide).problem(), "aliases expand to more than 16777216 bytes");
}

// A collection that holds `levels` collections, each inside the one before, with
// `leaf` innermost: "[[[leaf]]]".
std::string nested(std::size_t levels, const std::string& leaf) {
    return std::string(levels, '[') + leaf + std::string(levels, ']');
}

TEST(YamlLoad, NestingIsCapped) {
    // One level past the cap. The same text with one bracket pair fewer must load, which pins the
    // limit as inclusive.
    const int deep = static_cast<int>(kMaxDepth) + 1;
    const std::string text = std::string(deep, '[') + std::string(deep, ']');
    EXPECT_EQ(loadError(text).problem(), "the document nests deeper than 1000 levels");
    const std::string fine = std::string(deep - 1, '[') + std::string(deep - 1, ']');
    EXPECT_NO_THROW((void)loadOne(fine));

    // An alias counts the levels of what it copies, where it is copied: the root mapping is
    // level 1, `b` adds `outer`, the anchored value 600.
    const std::string anchored = "a: &x " + nested(600, "1") + "\nb: ";
    // Gives 399, so the levels add up to 1 + 399 + 600 = 1000, exactly the cap; one more wrapper
    // makes 1001. The scalar innermost adds no level.
    const std::size_t atLimit = kMaxDepth - 1 - 600;
    EXPECT_NO_THROW((void)loadOne(anchored + nested(atLimit, "*x") + "\n"));
    const YamlError e = loadError(anchored + nested(atLimit + 1, "*x") + "\n");
    EXPECT_EQ(e.problem(), "the document nests deeper than 1000 levels");
    // The error is placed at the alias on the second line, not at the anchor whose value is too
    // deep there.
    EXPECT_EQ(e.line(), 2);
}

// `levels` mappings, each merged into the one around it, around `inner`:
// "{<<: &m1 {<<: &m2 inner}}" (anchors when `anchor`).
std::string nestedMerges(std::size_t levels, const std::string& inner, bool anchor) {
    // `inner` has to be a mapping itself, since the innermost `<<` merges it. Anchor names carry
    // the loop index, so each level has its own.
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += anchor ? "{<<: &m" + std::to_string(i) + " " : std::string("{<<: ");
    return text + inner + std::string(levels, '}');
}

TEST(YamlLoad, NestedMergesCopyOnlyWhatAnAnchorSees) {
    // Merged entries move up through any number of plain merges: about 1 MB loads as one tree.
    std::string list = "[";
    for (int i = 0; i < 130'000; ++i) list += "item" + std::to_string(i) + ", ";
    list += "end]";
    // The root, 997 merge levels, the mapping with x and its list make 1000 levels, so this sits
    // right at the depth cap as well.
    const Node root = loadNode("a: " + nestedMerges(kMaxDepth - 3, "{x: " + list + "}", false) + "\n");
    ASSERT_EQ(root.find("a")->find("x")->items.size(), 130'001u);

    // A source an anchor sees is copied, within the alias budget, at each level it merges into.
    EXPECT_EQ(loadNode("a: " + nestedMerges(10, "{x: [1, 2]}", true) + "\n").find("a")->find("x")->items.size(), 2u);
    // 200 items copied at each of 900 levels exceed the 100,000 nodes an alias may copy.
    std::string items = "[0";
    for (int i = 1; i < 200; ++i) items += ", " + std::to_string(i);
    items += "]";
    // No alias appears in this text, yet copying an anchored merge source draws on the same budget
    // and gives the same message: 900 levels of 200 items would be 180,000 nodes.
    EXPECT_EQ(loadError("a: " + nestedMerges(900, "{x: " + items + "}", true) + "\n").problem(),
              "aliases expand to more than 100000 nodes");
}

TEST(YamlLoad, NestedAnchorsCopyNothing) {
    // Anchors in anchors, around plenty of content and no alias: about 1 MB, which loads
    // as one tree (a copy per anchor and level would be hundreds of times the input).
    std::string text = "a: ";
    // One level is left for the root mapping.
    const std::size_t levels = kMaxDepth - 1;
    std::string level;
    for (int i = 0; i < 130; ++i) level += "item" + std::to_string(i) + ", ";
    // Each list opens with 130 scalars and then the next list, so the nested one is its last item.
    for (std::size_t i = 0; i < levels; ++i) text += "&a" + std::to_string(i) + " [" + level;
    text += "end" + std::string(levels, ']') + "\n";
    // Guards the premise of the test: if the generated text shrank, loading it would prove little
    // about the cost of anchors.
    ASSERT_GT(text.size(), 1'000'000u);
    const Node root = loadNode(text);
    const Node* node = root.find("a");
    // Takes 998 steps from the outermost list to the innermost. The size check, 130 scalars plus
    // one nested list or `end`, comes before back() because back() on an empty list is undefined.
    for (std::size_t i = 1; i < levels; ++i) {
        ASSERT_EQ(node->items.size(), 131u);
        node = &node->items.back();
    }
    EXPECT_EQ(node->items.back().text, "end");

    // Anchors in anchors around an alias that expands to many nodes: each anchor around it
    // costs nothing more, so the expansion is all that counts, within the alias budget.
    struct Case {
        int copies; // of *l3 (7,381 nodes each) innermost, beside the 8,289 nodes of laughs(4, 9)
        bool fits;
    };
    // Ten copies give 8,289 + 10*7,381 = 82,099 nodes, within the budget; thirteen give 104,242,
    // above it. Were the 900 enclosing anchors charged as well, even the first case would fail.
    for (const Case& c : {Case{10, true}, Case{13, false}}) {
        std::string deep = laughs(4, 9) + "deep: ";
        for (int i = 0; i < 900; ++i) deep += "&n" + std::to_string(i) + " [";
        for (int i = 0; i < c.copies; ++i) deep += (i ? ", " : "") + std::string("*l3");
        deep += std::string(900, ']') + "\n";
        ASSERT_LT(deep.size(), 20'000u);
        if (c.fits) {
            const Node tree = loadNode(deep);
            const Node* inner = tree.find("deep");
            // Each wrapper holds a single item, so 899 steps down front() reach the list with the
            // copies.
            for (int i = 1; i < 900; ++i) inner = &inner->items.front();
            ASSERT_EQ(inner->items.size(), 10u);
            EXPECT_EQ(inner->items.back(), *tree.find("l3"));
        } else {
            EXPECT_EQ(loadError(deep).problem(), "aliases expand to more than 100000 nodes");
        }
    }
}

TEST(YamlLoad, DuplicateKeysFail) {
    struct Case {
        const char* text;
        const char* problem;
        int line;
    };
    std::string many;
    for (int i = 0; i < 5000; ++i) many += std::to_string(i) + ": v\n";
    many += "0x10: again\n";
    // Keys of one kind are compared by value, not spelling: 0x10 is 16, 1:30 is 1*60 + 30 = 90,
    // and -0.0 equals 0.0. The message quotes the later key as written and the line is that of the
    // later key. A collection has no text to quote, so its message ends after `key`.
    for (const Case& c : {Case{"a: 1\nb: 2\na: 3\n", "found duplicate key \"a\"", 3},
                          Case{"16: a\n0x10: b\n", "found duplicate key \"0x10\"", 2},
                          Case{many.c_str(), "found duplicate key \"0x10\"", 5001},
                          Case{"1.5: a\n1.50: b\n", "found duplicate key \"1.50\"", 2},
                          Case{"0.0: a\n-0.0: b\n", "found duplicate key \"-0.0\"", 2},
                          Case{"1:30: a\n90: b\n", "found duplicate key \"90\"", 2},
                          Case{"yes: a\ntrue: b\n", "found duplicate key \"true\"", 2},
                          Case{"~: a\nnull: b\n", "found duplicate key \"null\"", 2},
                          Case{"2024-01-01: a\n2024-01-01: b\n", "found duplicate key \"2024-01-01\"", 2},
                          Case{"!!binary aGk=: a\n!!binary aGk=: b\n", "found duplicate key \"aGk=\"", 2},
                          Case{"'x': a\n\"x\": b\n", "found duplicate key \"x\"", 2},
                          Case{"m:\n  [1, 2]: a\n  [1, 2]: b\n", "found duplicate key", 3},
                          Case{"m:\n  {a: [1]}: a\n  {a: [1]}: b\n", "found duplicate key", 3}}) {
        const YamlError e = loadError(c.text);
        EXPECT_EQ(e.problem(), c.problem) << c.text;
        EXPECT_EQ(e.context(), "while constructing a mapping");
        EXPECT_EQ(e.line(), c.line) << c.text;
    }
    // The same text under different types is two keys, and so are different collections.
    for (const char* text : {"1: a\n'1': b\n", "1: a\n1.0: b\n", "2024-01-01: a\n'2024-01-01': b\n",
                             "true: a\n'true': b\n", "[1]: a\n[1, 2]: b\n", "{a: 1}: a\n{a: 2}: b\n",
                             "[1]: a\n{1: null}: b\n"}) {
        // Kind is part of a key's identity, so 1 and 1.0 stay apart although they are numerically
        // equal. Two entries mean that neither was rejected or dropped.
        EXPECT_EQ(loadNode(text).entries.size(), 2u) << text;
    }
}

TEST(YamlLoad, EmptyInputs) {
    // For loadOne a document without content counts as no value, even with an explicit `---`. The
    // loop below shows the contrast: a null that is written out is a value of kind Null.
    for (const char* text : {"", "# only a comment\n", "---\n", "--- # c\n...\n", "\n\n"}) {
        EXPECT_FALSE(loadOne(text).has_value()) << '"' << text << '"';
    }
    for (const char* text : {"null", "~", "--- null\n"}) {
        const auto node = loadOne(text);
        // Fatal, so that an empty result is not dereferenced on the next line.
        ASSERT_TRUE(node.has_value()) << text;
        EXPECT_EQ(node->kind, Kind::Null);
    }
    EXPECT_EQ(loadOne("''")->kind, Kind::String);
}

TEST(YamlLoad, SecondDocumentFailsLoadOne) {
    struct Case {
        const char* text;
        int line;
        int column;
    };
    for (const Case& c : {Case{"a: 1\n---\nb: 2\n", 2, 1}, Case{"--- a\n--- b\n", 2, 1},
                          Case{"a: 1\n...\n---\n", 3, 1}, Case{"a: 1\n---\n", 2, 1}}) {
        try {
            (void)loadOne(c.text);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const YamlError& e) {
            EXPECT_EQ(e.context(), "expected a single document in the stream");
            EXPECT_EQ(e.problem(), "but found another document");
            EXPECT_EQ(e.line(), c.line) << c.text;
            EXPECT_EQ(e.column(), c.column) << c.text;
            // Fixes the layout of a full description: context, comma, problem, then the position
            // in brackets.
            EXPECT_EQ(e.description(), "expected a single document in the stream, but found another document (line " +
                                           std::to_string(c.line) + ", column " + std::to_string(c.column) + ")");
        }
    }
    // An end marker with nothing after it does not open another document.
    EXPECT_EQ(loadNode("a: 1\n...\n").find("a")->integer, 1);
}

TEST(YamlLoad, AllDocuments) {
    // Unlike loadOne, loadAll keeps an empty document that has a `---` as a Null entry: the bare
    // marker and the one followed by a comment become docs[1] and docs[2], next to the written
    // null in docs[4].
    const auto docs = loadAll("a: 1\n---\n---\n# only a comment\n---\n- x\n...\n--- null\n--- text\n");
    ASSERT_EQ(docs.size(), 6u);
    EXPECT_EQ(docs[0].find("a")->integer, 1);
    EXPECT_EQ(docs[1].kind, Kind::Null);
    EXPECT_EQ(docs[2].kind, Kind::Null);
    EXPECT_EQ(docs[3].kind, Kind::Sequence);
    EXPECT_EQ(docs[4].kind, Kind::Null);
    EXPECT_EQ(docs[5].text, "text");
    // Without any marker or content there is no document at all, so the result is empty rather
    // than one Null.
    EXPECT_TRUE(loadAll("").empty());
    EXPECT_TRUE(loadAll("# nothing\n").empty());
    // Anchors belong to their document.
    EXPECT_EQ(loadError("a: &x 1\n---\nb: *x\n").problem(), "found undefined alias *x");
}

TEST(YamlLoad, SyntaxErrorsCarryLibyamlsTextAndPosition) {
    struct Case {
        const char* text;
        const char* description;
    };
    for (const Case& c : {
             Case{"a: 1\nb: [1, 2\n", "while parsing a flow sequence, did not find expected ',' or ']' (line 3, column 1)"},
             Case{"a: b: c\n", "mapping values are not allowed in this context (line 1, column 5)"},
             Case{"key: 'open\n", "while scanning a quoted scalar, found unexpected end of stream (line 2, column 1)"},
             Case{"- a\nb: c\n",
                  "while parsing a block collection, did not find expected '-' indicator (line 2, column 1)"},
             Case{"a:\n  b: 1\n c: 2\n", "while parsing a block mapping, did not find expected key (line 3, column 2)"},
             Case{"a: \"\\q\"\n", "while parsing a quoted scalar, found unknown escape character (line 1, column 5)"},
             Case{"ok: 1\n---\nbad: [\n", "while parsing a flow node, did not find expected node content (line 4, column 1)"},
             Case{"a: \xff\n", "invalid leading UTF-8 octet #FF (line 1, column 4)"},
             Case{"a: \x01\n", "control characters are not allowed #01 (line 1, column 4)"},
         }) {
        EXPECT_EQ(loadError(c.text).description(), c.description) << c.text;
    }
}

TEST(YamlLoad, UnicodeEscapesAndLineSeparators) {
    // The doubled backslashes leave the escapes for the YAML parser to decode, whereas the bytes
    // in `b` are put in by the C++ compiler and reach the parser as raw UTF-8.
    const Node root = loadNode("a: \"\\N\\_\\L\\P\\u2022\\x41\"\nb: caf\xc3\xa9\n");
    // In order these are U+0085, U+00A0, U+2028, U+2029 and U+2022 in UTF-8, then \x41 as the
    // letter A. The A is a separate literal because a C++ hex escape takes in every hex digit that
    // follows it and would swallow the letter.
    EXPECT_EQ(root.find("a")->text, "\xc2\x85\xc2\xa0\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xa2" "A");
    EXPECT_EQ(root.find("b")->text, "caf\xc3\xa9");
}

} // namespace
} // namespace tolvik::yaml
