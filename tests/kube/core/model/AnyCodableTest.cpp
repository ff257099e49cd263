// The dynamic JSON value: conversion from JSON, typed reads, equality, JSON writing.
#include "kube/core/model/AnyCodable.h"
#include "kube/core/model/Json.h"
#include "kube/core/model/ObjectDecoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tolvik;

namespace {

// The one member "v" of {"v": <json>}.
AnyCodable member(const std::string& json) {
    // The value is wrapped in an object because parseJson refuses a bare scalar as a document.
    AnyCodable doc = parseJson("{\"v\":" + json + "}");
    // The subscript returns a pointer into doc, so the member is copied out before doc is
    // destroyed. The pointer cannot be null here, as the text always holds "v".
    return *doc["v"];
}

// A million fraction digits, the last of them 1 (a million places after the point).
std::string millionthPlaceOne() { return "0." + std::string(999999, '0') + "1"; }

// A text as a failure names it: a long one by its ends.
std::string shown(const std::string& text) {
    // Some cases are more than a million characters long and would swamp the failure output.
    if (text.size() <= 80) return text;
    return text.substr(0, 30) + "…(" + std::to_string(text.size()) + " characters)…" + text.substr(text.size() - 30);
}

} // namespace

TEST(AnyCodableJson, NumbersFoldAsTheRulesSay) {
    // kind selects which payload is compared. The other number is a filler of 0 and is not looked
    // at.
    struct Case {
        std::string json;
        JsonKind kind;
        std::int64_t integer;
        double real;
    };
    // A number that is a whole value within int64 stays exact: 9.2233720368547758e18 is
    // 9223372036854775800, though its nearest double, 2^63, is out of range. Others go through the
    // nearest double. 9223372036854775295.9 lies just under the midpoint 9223372036854775296
    // between 2^63 - 1024 and 2^63, so it rounds down and becomes an Int. Near 9.3e15 doubles lie
    // 2 apart, so 9337201847201841.8 reads as 9337201847201842.
    const Case cases[] = {
        {"1", JsonKind::Int, 1, 0},
        {"1.0", JsonKind::Int, 1, 0},
        {"1e3", JsonKind::Int, 1000, 0},
        {"-0.0", JsonKind::Int, 0, 0},
        {"1.5", JsonKind::Double, 0, 1.5},
        {"9223372036854775807", JsonKind::Int, INT64_MAX, 0},
        {"-9223372036854775808", JsonKind::Int, INT64_MIN, 0},
        {"9223372036854775808", JsonKind::Double, 0, 9223372036854775808.0},
        {"18446744073709551615", JsonKind::Double, 0, 18446744073709551615.0},
        // Too long for 64 bits: read from its text, the document still parses.
        {"123456789012345678901234567890", JsonKind::Double, 0, 1.2345678901234568e29},
        {"-123456789012345678901234567890", JsonKind::Double, 0, -1.2345678901234568e29},
        {"1e19", JsonKind::Double, 0, 1e19},
        {"1e18", JsonKind::Int, 1000000000000000000, 0},
        // An integer in the range is that integer exactly, however it is written.
        {"9.2233720368547758e18", JsonKind::Int, 9223372036854775800, 0},
        {"-9.2233720368547758e18", JsonKind::Int, -9223372036854775800, 0},
        {"9007199254740993.0", JsonKind::Int, 9007199254740993, 0},
        {"90071992547409930e-1", JsonKind::Int, 9007199254740993, 0},
        // Any other number takes the kind of the double it reads as.
        {"9223372036854775295.9", JsonKind::Int, 9223372036854774784, 0},  // the largest double below 2^63
        {"9223372036854775808.0", JsonKind::Double, 0, 9223372036854775808.0},
        {"9337201847201841.8", JsonKind::Int, 9337201847201842, 0},
        {"-1234567890123456789.5", JsonKind::Int, -1234567890123456768, 0},
        {"1.0000000000000001", JsonKind::Int, 1, 0},
        {"1.00000000000000000001", JsonKind::Int, 1, 0},
        {"12.50e1", JsonKind::Int, 125, 0},
        {"1E+2", JsonKind::Int, 100, 0},
        {"0.000e5", JsonKind::Int, 0, 0},
        {"1e-400", JsonKind::Int, 0, 0},
        {"-1e-400", JsonKind::Int, 0, 0},
        // Long fractions and long exponents weigh against each other whole.
        {millionthPlaceOne() + "e1000000", JsonKind::Int, 1, 0},
        {millionthPlaceOne() + "e1000002", JsonKind::Int, 100, 0},
        {"1" + std::string(1000000, '0') + "e-10000000", JsonKind::Int, 0, 0},
        {"1" + std::string(1000000, '0') + "e-1000000", JsonKind::Int, 1, 0},
        {"1e-99999999999999999999999", JsonKind::Int, 0, 0},
        {millionthPlaceOne() + "e-99999999999999999999999", JsonKind::Int, 0, 0},
        // A plain integer is read exactly: beyond 2^53 no double holds it.
        {"9007199254740993", JsonKind::Int, 9007199254740993, 0},
        // Nineteen and more significant digits read as the nearest double.
        {"3.1415926535897932384626433832795", JsonKind::Double, 0, 3.1415926535897932384626433832795},
        {"0.51840737095519551616", JsonKind::Double, 0, 0.51840737095519551616},
        {"12345678901234567890e-10", JsonKind::Double, 0, 12345678901234567890e-10},
        {"4.9406564584124654e-324", JsonKind::Double, 0, 4.9406564584124654e-324},
        {"1.7976931348623157e308", JsonKind::Double, 0, 1.7976931348623157e308},
    };
    for (const Case& c : cases) {
        // Each failure names its case through shown(), which shortens the very long texts.
        SCOPED_TRACE(shown(c.json));
        const AnyCodable v = member(c.json);
        // The kind is asserted first, since it decides which of the two payload reads below
        // applies.
        ASSERT_EQ(v.kind(), c.kind);
        if (c.kind == JsonKind::Int) EXPECT_EQ(v.asInt(), c.integer);
        else EXPECT_EQ(v.asDouble(), c.real);
    }
}

// Each value reads as one kind and one payload whatever its spelling, and what is written
// reads back as the same kind and value.
TEST(AnyCodableJson, EachValueHasOneKindInEverySpellingAndKeepsItThroughWriting) {
    // Several spellings of one number, all of which must give the same kind and payload.
    struct Case {
        std::vector<const char*> spellings;
        JsonKind kind;
        std::int64_t integer;
        double real;
    };
    // Below -2^63 the next double is 2048 further away. The midpoint, -9223372036854776832, is a
    // tie that goes to the even neighbour -2^63 and so is still an Int, while -9223372036854776833
    // rounds away from it to -9223372036854777856 and is a Double. At the upper end
    // 9223372036854775807.5 rounds to 2^63, which int64 cannot hold, so it is a Double as well.
    const Case cases[] = {
        {{"9223372036854775807", "9223372036854775807.0", "9223372036854775807e0", "922337203685477580.7e1",
          "9.223372036854775807e18", "92233720368547758070E-1"},
         JsonKind::Int, INT64_MAX, 0},
        {{"9223372036854775806", "9223372036854775806.000"}, JsonKind::Int, INT64_MAX - 1, 0},
        {{"-9223372036854775808", "-9223372036854775808.0", "-9223372036854775808e0", "-9.223372036854775808e18"},
         JsonKind::Int, INT64_MIN, 0},
        // Just below the range: the nearest double is the smallest integer, which the range holds.
        {{"-9223372036854775809", "-9223372036854775809.0", "-9223372036854775809e0", "-9223372036854775808.5",
          "-9223372036854776832"},
         JsonKind::Int, INT64_MIN, 0},
        {{"-9223372036854776833", "-9223372036854776833.0"}, JsonKind::Double, 0, -9223372036854777856.0},
        {{"9223372036854775808", "9223372036854775808.0", "9223372036854775808e0", "9.223372036854775808e18",
          "9223372036854775807.5"},
         JsonKind::Double, 0, 9223372036854775808.0},
        {{"18446744073709551615", "18446744073709551615.0", "1.8446744073709551615e19"}, JsonKind::Double, 0,
         18446744073709551616.0},
        {{"18446744073709551616", "18446744073709551616.0", "1.8446744073709551616e19", "18446744073709551616e0"},
         JsonKind::Double, 0, 18446744073709551616.0},
        {{"0", "-0", "0.0", "-0.0", "0e5", "0.000e-5", "1e-400", "-1e-400"}, JsonKind::Int, 0, 0},
        {{"1000", "1e3", "1000.0", "0.1e4", "10000e-1"}, JsonKind::Int, 1000, 0},
        {{"2.5", "25e-1", "0.25e1"}, JsonKind::Double, 0, 2.5},
    };
    for (const Case& c : cases) {
        for (const char* spelling : c.spellings) {
            SCOPED_TRACE(spelling);
            const AnyCodable v = member(spelling);
            ASSERT_EQ(v.kind(), c.kind);
            if (c.kind == JsonKind::Int) EXPECT_EQ(v.asInt(), c.integer);
            else EXPECT_EQ(v.asDouble(), c.real);
            // The value travels inside an array because parseJson takes only an object or an array
            // as a document.
            const AnyCodable again = parseJson(writeJson(AnyCodable::array({v})));
            ASSERT_EQ(again.kind(), JsonKind::Array);
            // Equality also compares the kind, so a Double written in a form that reads back as an
            // Int would fail here even with the same numeric value.
            EXPECT_EQ(again.asArray()[0], v) << writeJson(AnyCodable::array({v}));
        }
    }
}

TEST(AnyCodableJson, ListAnswersAndWatchLinesReadNumbersAsDocumentsDo) {
    // The numbers cover the separate ways of reading: long fractions, whole values beyond 2^53
    // with and without a fraction part, one just below the int64 range, negative exponents,
    // underflow to 0 and a plain small integer.
    for (const char* number : {"0.51840737095519551616", "9007199254740993.0", "9007199254740993", "-9223372036854775809",
                               "12345678901234567890e-10", "9337201847201841.8", "1e-400", "7"}) {
        SCOPED_TRACE(number);
        // The document reader sets the expected value, so this test checks that the three readers
        // agree, while the tests above pin the values themselves.
        const AnyCodable expected = member(number);
        const std::string object = std::string(R"({"metadata":{"name":"a"},"v":)") + number + "}";
        const ObjectList list = decodeList(R"({"items":[)" + object + "]}");
        // Asserted before items[0] is used below.
        ASSERT_EQ(list.items.size(), 1u);
        // rawValue() gives the object's whole JSON, so a field without any meaning to the decoder,
        // such as "v", can still be read.
        EXPECT_EQ(*list.items[0].rawValue()["v"], expected);
        const auto event = decodeEvent(R"({"type":"ADDED","object":)" + object + "}");
        // Both levels are checked before the dereference: the event itself may be missing, and so
        // may its object.
        ASSERT_TRUE(event && event->object);
        EXPECT_EQ(*event->object->rawValue()["v"], expected);
    }
}

TEST(AnyCodableJson, ScalarsAndContainers) {
    EXPECT_EQ(member("true").boolValue(), true);
    EXPECT_EQ(member("false").boolValue(), false);
    EXPECT_TRUE(member("null").isNull());
    EXPECT_EQ(member("\"a\\u00e9\\n\\\"x\\/\"").stringValue(), "a\xC3\xA9\n\"x/");
    const std::string longText(300, 'x');
    EXPECT_EQ(member("\"" + longText + "\"").stringValue(), longText);
    const AnyCodable array = member("[1, \"two\", [3], {\"four\": 4}, null]");
    // arrayValue() is the checked read and is asserted before asArray() is used directly.
    ASSERT_TRUE(array.arrayValue());
    ASSERT_EQ(array.asArray().size(), 5u);
    EXPECT_EQ(array.asArray()[1].stringValue(), "two");
    EXPECT_EQ(array.asArray()[2].asArray()[0].intValue(), 3);
    EXPECT_EQ((*array.asArray()[3]["four"]).intValue(), 4);
    // A null element counts as an element, which is why the size above is 5.
    EXPECT_TRUE(array.asArray()[4].isNull());
}

TEST(AnyCodableJson, KeysAndTextsOfEveryLengthWithAndWithoutEscapes) {
    // Lengths around the reader's 16-byte steps, with an escape at each place or none.
    for (std::size_t length = 0; length <= 40; ++length) {
        // When escapeAt equals length no character is replaced, so each length is also tried
        // without an escape. Over the lengths 0 to 40 that makes 861 texts.
        for (std::size_t escapeAt = 0; escapeAt <= length; ++escapeAt) {
            std::string plain(length, 'x');
            std::string json = plain;
            if (escapeAt < length) {
                plain[escapeAt] = '"';
                // One "x" gives way to two characters, so the JSON is a byte longer than the text
                // it stands for. With length 3 and escapeAt 1 the JSON holds x\"x and the decoded
                // text is x"x.
                json = std::string(length, 'x').replace(escapeAt, 1, "\\\"");
            }
            SCOPED_TRACE(json);
            // The same text serves as key and as value, so both are read at every length and
            // escape position.
            const AnyCodable v = parseJson("{\"" + json + "\":[\"" + json + "\"]}");
            ASSERT_EQ(v.asObject().size(), 1u);
            // The lookup uses the decoded text: escapes must be resolved before a key is stored.
            const AnyCodable* member = v[plain];
            ASSERT_NE(member, nullptr);
            EXPECT_EQ(member->asArray()[0].stringValue(), plain);
        }
    }
}

TEST(AnyCodableJson, RepeatedKeyKeepsItsLastValueAndLongKeysWork) {
    const std::string longKey(200, 'k');
    const AnyCodable v = parseJson("{\"b\":1,\"a\":2,\"b\":3,\"" + longKey + "\":4,\"k\\u0041\":5}");
    EXPECT_EQ(v.asObject().size(), 4u);
    EXPECT_EQ(v["b"]->intValue(), 3);
    EXPECT_EQ(v[longKey]->intValue(), 4);
    EXPECT_EQ(v["kA"]->intValue(), 5);
}

TEST(AnyCodableJson, RejectsWhatIsNotADocument) {
    // Overflow is an error, whereas underflow reads as 0 in the tests above. The exponent alone
    // does not decide: the long fraction stands for 10^-1000000, so with e1000310 it is 10^310 and
    // beyond the largest double, about 1.8e308, while the same fraction with e1000002 is a valid
    // 100.
    const std::vector<std::string> texts = {
        "", "null", "1", "\"x\"", "true", "{", "{\"a\":}", "[1,]", "{} {}", "{\"a\":01}", "[1e400]", "{'a':1}",
        "[-]", "[1.]", "[.5]", "[1e]", "[1e+]", "[-01]", "[1.5x]", "[0x10]", "[-1e400]",
        // Beyond the double range, however long the fraction before the exponent.
        "[1e10000000]", "[" + millionthPlaceOne() + "e10000000]", "[-" + millionthPlaceOne() + "e10000000]",
        "[" + millionthPlaceOne() + "e1000310]", "[1e99999999999999999999999]",
        "[" + millionthPlaceOne() + "e99999999999999999999999]"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(shown(text));
        EXPECT_THROW((void)parseJson(text), JsonError);
    }
    // Whitespace around the document and inside an empty array is allowed.
    EXPECT_NO_THROW((void)parseJson("  [ ]  "));
}

TEST(AnyCodableJson, GrammarIsCheckedAtEveryStep) {
    // Each text breaks one rule of the grammar in one place, inside a document and inside a
    // list answer's item; whitespace anywhere between tokens is fine.
    for (const char* value : {R"({"a":1 "b":2})", R"({"a" 1})", R"({"a":1,})", R"({,})", R"({"a"::1})", R"({1:2})", R"({"a":[})",
                              "[1 2]", "[1,,2]", "[,1]", "[1]]", "[{]}", R"(["a"x])", R"(["a" "b"])", "[truex]", "[tru]", "[nul]",
                              "[falsey]", "[t rue]", "[+1]", R"(["\x"])", R"(["\u12"])", "[\"a\tb\"]", R"(["abc])", "[1}"}) {
        SCOPED_TRACE(value);
        EXPECT_THROW((void)parseJson(std::string("{\"v\":") + value + "}"), JsonError);
        EXPECT_THROW((void)decodeList(std::string(R"({"items":[{"metadata":{"name":"a"},"v":)") + value + "}]}"), JsonError);
        // The fault sits in a field beside "items". A reader that skipped unneeded fields without
        // checking them would accept this answer.
        EXPECT_THROW((void)decodeList(std::string(R"({"items":[],"other":)") + value + "}"), JsonError);
        // decodeEvent reports a bad line through an empty result, where decodeList and parseJson
        // throw.
        EXPECT_FALSE(decodeEvent(std::string(R"({"type":"ADDED","object":{"metadata":{"name":"a"},"v":)") + value + "}}"));
        EXPECT_FALSE(decodeEvent(std::string(R"({"type":"ADDED","other":)") + value + "}"));
    }
    struct Case {
        const char* text;
        const char* written;
    };
    // Writing normalises the text: whitespace goes, keys are sorted, -0 becomes 0 and 2.5e3
    // becomes 2500. The surrogate pair turns into one four-byte UTF-8 character, and a slash is
    // written as "\/" again. 18446744073709551616 is a Double but is still written in plain
    // digits, while the 23-digit number takes an exponent and keeps 17 significant digits.
    const Case cases[] = {
        {" \t\r\n{ \"b\" : [ 1 , -0 , 2.5e3 , true , false , null ] , \"a\" : { } , \"c\" : [ ] } \n", R"({"a":{},"b":[1,0,2500,true,false,null],"c":[]})"},
        {R"({"k\u00e9y":"\ud83d\ude00","s":"a\/b\\c\"d"})", "{\"k\xC3\xA9y\":\"\xF0\x9F\x98\x80\",\"s\":\"a\\/b\\\\c\\\"d\"}"},
        {R"({"n":[9223372036854775807,-9223372036854775808,18446744073709551616,12345678901234567890123]})",
         R"({"n":[9223372036854775807,-9223372036854775808,18446744073709551616,1.2345678901234568e+22]})"},
        {R"({"b":1,"a":2,"b":[3]})", R"({"a":2,"b":[3]})"},
        {R"([[[]],{"x":{"y":{}}},"0123456789","01234567890"])", R"([[[]],{"x":{"y":{}}},"0123456789","01234567890"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(writeJson(parseJson(c.text)), c.written);
    }
}

TEST(AnyCodableJson, KeysMetOnceAndKeysSharedReadAlike) {
    // A key is shared once it repeats; trees from before and after read and compare alike,
    // whichever of them holds it shared.
    const std::string key = "met-once-" + std::to_string(reinterpret_cast<std::uintptr_t>(&key));
    const std::string text = "{\"" + key + "\":1,\"a\":2,\"zz\":{\"" + key + "\":3}}";
    std::vector<AnyCodable> trees;
    // The same text is read three times, so the key is new for the first tree and already known
    // for the later ones.
    for (int i = 0; i < 3; ++i) trees.push_back(parseJson(text));
    // The fourth tree is built in code without the reader, and must equal the parsed ones all the
    // same.
    trees.push_back(AnyCodable::object({{key, 1}, {"a", 2}, {"zz", AnyCodable::object({{key, 3}})}}));
    for (const AnyCodable& tree : trees) {
        ASSERT_NE(tree[key], nullptr);
        EXPECT_EQ(tree[key]->intValue(), 1);
        EXPECT_EQ((*tree["zz"])[key]->intValue(), 3);
        EXPECT_EQ(tree, trees.front());
        // Equal trees must also write the same bytes, so sharing a key may not affect the order of
        // members.
        EXPECT_EQ(writeJson(tree), writeJson(trees.front()));
    }
    EXPECT_EQ(writeJson(trees.front()), "{\"a\":2,\"" + key + "\":1,\"zz\":{\"" + key + "\":3}}");
}

TEST(AnyCodableJson, KeysAtTheSamePlaceInTurnReadAsThemselves) {
    // Trees of one shape are read with the keys of the trees before them tried first; keys of
    // the same length and the same first and last eight bytes, met in turn at the same place,
    // each read back as themselves. The middle differs at the byte named.
    const std::string mark = std::to_string(reinterpret_cast<std::uintptr_t>(&mark) % 100000);
    struct Case {
        std::size_t length;
        std::size_t differsAt;
    };
    // Take length 17 with the difference at byte 8: the first eight bytes are 0 to 7 and the last
    // eight are 9 to 16, so byte 8 is the only one that tells the two keys apart. Comparing just
    // the length and both ends would mix them up.
    const Case cases[] = {{9, 4}, {16, 8}, {17, 8}, {24, 15}, {25, 8}, {25, 16}, {40, 20}, {64, 40}, {65, 30}};
    for (const Case& c : cases) {
        std::string first = "k" + mark + std::string(c.length, 'x');
        // The padding alone already has the full length, so resize always cuts the key and never
        // has to fill it.
        first.resize(c.length);
        std::string second = first;
        // The byte replaced is a digit or an "x", so putting "y" there always makes the second key
        // different.
        second[c.differsAt] = 'y';
        SCOPED_TRACE(second);
        // Puts the key at two depths, so both the outer and the nested place see the keys change
        // in turn.
        const auto text = [](const std::string& key, int n) {
            return "{\"" + key + "\":" + std::to_string(n) + ",\"then\":{\"" + key + "\":[" + std::to_string(n) + "]}}";
        };
        for (int round = 0; round < 3; ++round) {
            // The two keys alternate, so after the very first read each document follows one that
            // had the other key in the same place.
            for (const std::string* key : {&first, &second}) {
                const std::string& other = key == &first ? second : first;
                const AnyCodable tree = parseJson(text(*key, round));
                ASSERT_NE(tree[*key], nullptr);
                EXPECT_EQ(tree[*key]->intValue(), round);
                // The other key must be absent. Finding it would mean that the reader had taken
                // the key remembered from the tree before.
                EXPECT_EQ(tree[other], nullptr);
                // The text matches exactly because it is already in the writer's order: a key
                // starting with "k" sorts before "then".
                EXPECT_EQ(writeJson(tree), text(*key, round));
            }
        }
    }
}

TEST(AnyCodableReads, TypedReadsNeverConvert) {
    // A double within range is cut toward zero, so 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(AnyCodable(2.9).intValue(), 2);
    EXPECT_EQ(AnyCodable(-2.9).intValue(), -2);
    EXPECT_EQ(AnyCodable("12").intValue(), std::nullopt);
    // NaN, infinity and 1e19 have no int64 value, and casting them would be undefined in C++, so
    // the read gives nothing.
    EXPECT_EQ(AnyCodable(std::nan("")).intValue(), std::nullopt);
    EXPECT_EQ(AnyCodable(std::numeric_limits<double>::infinity()).intValue(), std::nullopt);
    EXPECT_EQ(AnyCodable(1e19).intValue(), std::nullopt);
    EXPECT_EQ(AnyCodable(5).stringValue(), std::nullopt);
    EXPECT_EQ(AnyCodable("true").boolValue(), std::nullopt);
    // Numbers and booleans stay apart in both directions: 1 is not true, and true is not 1.
    EXPECT_EQ(AnyCodable(1).boolValue(), std::nullopt);
    EXPECT_EQ(AnyCodable(true).intValue(), std::nullopt);
}

TEST(AnyCodableReads, SubscriptOnlyOnObjectsAndKeepsPresentNull) {
    const AnyCodable object = parseJson(R"({"a":null,"b":1})");
    // A null pointer means that the key is absent. A key whose value is JSON null gives a pointer
    // to a null value, so callers can tell the two apart.
    ASSERT_NE(object["a"], nullptr);
    EXPECT_TRUE(object["a"]->isNull());
    EXPECT_EQ(object["missing"], nullptr);
    // On anything but an object the subscript answers with a null pointer and does not throw, for
    // arrays, texts and the null value alike.
    EXPECT_EQ(parseJson("[1]")["a"], nullptr);
    EXPECT_EQ(AnyCodable("a")["a"], nullptr);
    EXPECT_EQ(AnyCodable()["a"], nullptr);
}

TEST(AnyCodableEquality, SameCaseAndEqualPayloads) {
    // A value built from a double keeps the Double kind, even for 1.0. Only the JSON reader folds
    // "1.0" into an Int.
    EXPECT_NE(AnyCodable(1), AnyCodable(1.0));
    // NaN compares unequal to itself, as in IEEE arithmetic, so a value holding it never equals
    // another.
    EXPECT_NE(AnyCodable(std::nan("")), AnyCodable(std::nan("")));
    EXPECT_EQ(AnyCodable(), AnyCodable(nullptr));
    // The order of members in the text does not matter for objects, but the next line shows that
    // the order of elements does for arrays.
    EXPECT_EQ(parseJson(R"({"a":1,"b":[1,2]})"), parseJson(R"({"b":[1,2],"a":1})"));
    EXPECT_NE(parseJson(R"({"b":[1,2]})"), parseJson(R"({"b":[2,1]})"));
    // A member holding null is not the same as a missing member.
    EXPECT_NE(parseJson(R"({"a":1})"), parseJson(R"({"a":1,"b":null})"));
    EXPECT_NE(parseJson(R"([1])"), parseJson(R"([1,1])"));
    EXPECT_EQ(AnyCodable::object({{"x", AnyCodable::array({1, "long text beyond fourteen", true})}}),
              parseJson(R"({"x":[1,"long text beyond fourteen",true]})"));
}

TEST(AnyCodableCopies, ValuesReadFromATreeOutliveIt) {
    AnyCodable spec;
    std::string_view name;
    {
        const AnyCodable tree = parseJson(R"({"spec":{"name":"a name longer than fourteen","list":[1,2]}})");
        // The copy is taken before the enclosing block ends and destroys tree, and the reads
        // further down must still find all of its content.
        spec = *tree["spec"];
    }
    EXPECT_EQ(spec["name"]->stringValue(), "a name longer than fourteen");
    EXPECT_EQ(spec["list"]->asArray().size(), 2u);
    const AnyCodable shared = spec;  // shares the tree
    // Moving leaves the source null, as the last check confirms, and the copy made just before
    // must not notice.
    AnyCodable moved = std::move(spec);
    EXPECT_EQ(shared, moved);
    EXPECT_TRUE(spec.isNull());
}

// A value inside a tree is reachable only through const, so moving from one takes a
// const_cast; the move then copies the value out and leaves the tree as it was.
TEST(AnyCodableCopies, MovingAValueInsideATreeCopiesItOutAndLeavesTheTreeWhole) {
    const std::string json = R"({"spec":{"name":"a name longer than fourteen","list":[1,2]}})";
    const AnyCodable expected = *parseJson(json)["spec"];
    // An optional lets the value be move-constructed inside the block below and still be read
    // after the tree is gone.
    std::optional<AnyCodable> constructed;
    // Starts out with a tree of its own, so the move assignment below also has an old value to let
    // go.
    AnyCodable assigned = AnyCodable::array({"a value of its own, long enough for a tree"});
    {
        const AnyCodable tree = parseJson(json);
        AnyCodable& inside = const_cast<AnyCodable&>(*tree["spec"]);
        constructed.emplace(std::move(inside));
        // The same inner value is moved from a second time. This gives the full value only because
        // the first move left it untouched.
        assigned = std::move(inside);
        EXPECT_EQ(tree, parseJson(json)) << "the tree is untouched";
    }
    EXPECT_EQ(*constructed, expected);
    EXPECT_EQ(assigned, expected);
    EXPECT_EQ((*constructed)["name"]->stringValue(), "a name longer than fourteen");

    // Assigning a part of a value's own tree to it: the part is taken before the tree goes.
    AnyCodable whole = parseJson(json);
    // The source lies inside the tree that the assignment replaces, so releasing that tree first
    // would leave the source dangling.
    whole = std::move(const_cast<AnyCodable&>(*whole["spec"]));
    EXPECT_EQ(whole, expected);
}

TEST(AnyCodableCopies, SharedTreesAcrossThreads) {
    const AnyCodable tree = parseJson(R"({"a":{"b":"some text that is long enough"}})");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&tree] {
            for (int i = 0; i < 10000; ++i) {
                // Every round makes and drops copies of one shared tree from four threads, so the
                // count of its owners has to be kept correctly across threads.
                AnyCodable copy = tree;
                AnyCodable inner = *copy["a"];
                // A failed ASSERT leaves only this lambda, so it ends one thread's loop while the
                // others go on.
                ASSERT_EQ(inner["b"]->stringValue(), "some text that is long enough");
            }
        });
    }
    // The threads hold tree by reference, so they have to finish before it goes out of scope.
    for (auto& t : threads) t.join();
}

// The reader builds every tree in buffers it keeps between documents. Documents of very
// different sizes read in turn (each size after each other) must each stay whole whatever
// is read after them, and write back exactly.
TEST(AnyCodableTrees, TreesReadInTurnStayWholeAndWriteBackExactly) {
    struct Case {
        std::string json;
        std::string written;  // empty: the json itself
    };
    std::string wide = "{";  // past any first buffer: thousands of members, long texts
    for (int i = 0; i < 3000; ++i) {
        if (i) wide += ',';
        // Numbers from 100000 upward all have six digits, so the order of the text is also the
        // sorted order of the keys. The written form can then equal the source without a separate
        // expected text.
        wide += "\"member-" + std::to_string(100000 + i) + "\":[\"a text of thirty bytes, " + std::to_string(1000 + i) + "\",{\"n\":" +
                std::to_string(i) + "}]";
    }
    wide += '}';
    std::string deep;  // 60 nested arrays around one object
    for (int i = 0; i < 60; ++i) deep += '[';
    deep += R"({"k":"the innermost value"})";
    for (int i = 0; i < 60; ++i) deep += ']';
    // The two lengths sit on either side of 64. The document below names the "q" key first, and
    // the writer must put the "k" key ahead of it.
    const std::string key64(64, 'k'), key65(65, 'q');
    const std::vector<Case> cases = {
        {R"({"a":1})", ""},
        {wide, ""},
        {R"({"c":{"y":"0123456789","x":"01234567890"},"b":[true,null,-1.5],"a":""})",
         R"({"a":"","b":[true,null,-1.5],"c":{"x":"01234567890","y":"0123456789"}})"},
        {R"({"b":1,"a":2,"b":3,"c":{"z":1,"z":{"y":2}}})", R"({"a":2,"b":3,"c":{"z":{"y":2}}})"},
        {"{\"" + key65 + "\":\"" + key65 + "\",\"" + key64 + "\":[]}", "{\"" + key64 + "\":[],\"" + key65 + "\":\"" + key65 + "\"}"},
        {deep, ""},
        {R"([{"metadata":{"name":"pod-a","uid":"0e1f"}},{"metadata":{"name":"pod-b","uid":"0e20"}}])", ""},
        {"[]", ""},
    };
    // Each document twice in a row, in order and then backwards, so each size follows
    // each other.
    std::vector<std::size_t> order;
    // Pushing each index twice makes every document follow itself as well as its neighbour. Eight
    // cases in two passes give 32 trees.
    for (std::size_t i = 0; i < cases.size(); ++i) order.insert(order.end(), {i, i});
    // The condition tests the index before lowering it, so 0 is still visited and the unsigned
    // counter is not used after it wraps.
    for (std::size_t i = cases.size(); i-- > 0;) order.insert(order.end(), {i, i});
    std::vector<AnyCodable> trees;
    // All trees stay alive in the vector while the later ones are read, so a tree that still
    // leaned on a reused buffer would be overwritten and show up below.
    for (const std::size_t index : order) trees.push_back(parseJson(cases[index].json));
    // Written only once all were read.
    for (std::size_t i = 0; i < trees.size(); ++i) {
        const Case& c = cases[order[i]];
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(writeJson(trees[i]), c.written.empty() ? c.json : c.written);
        EXPECT_EQ(trees[i], parseJson(c.json));
    }
    // Each index appears twice in order, so trees[2] is case 1, the wide document. Its member
    // 101234 was made with i = 1234, and 1000 + 1234 gives the 2234 in the text.
    EXPECT_EQ(trees[2]["member-101234"]->asArray()[0].stringValue(), "a text of thirty bytes, 2234");
    // trees[8] is case 4, the document with the 65-character key.
    EXPECT_EQ(trees[8][key65]->stringValue(), key65);
}

TEST(JsonWriter, CompactSortedAndEscaped) {
    // The members are given out of order and with characters that need escaping, so one value
    // exercises both sorting and escapes.
    const AnyCodable v = AnyCodable::object({
        {"z", nullptr},
        {"a/b", "x/y\"\\\n\t\x01"},
        {"n", AnyCodable::array({1, 2.5, true, AnyCodable::object({})})},
    });
    EXPECT_EQ(writeJson(v), R"({"a\/b":"x\/y\"\\\n\t\u0001","n":[1,2.5,true,{}],"z":null})");
    // Only the slash is affected by this option. Quotes, backslashes and control characters stay
    // escaped, as JSON requires.
    EXPECT_EQ(writeJson(v, {.escapeSlashes = false}), R"({"a/b":"x/y\"\\\n\t\u0001","n":[1,2.5,true,{}],"z":null})");
}

TEST(JsonWriter, PrettyForm) {
    const AnyCodable v = AnyCodable::object({{"b", AnyCodable::array({1, 2})}, {"a", AnyCodable::object({{"c", "d"}})}, {"e", AnyCodable::array({})}});
    // The pretty form indents by two spaces, puts a space on both sides of the colon, keeps an
    // empty array on one line and ends without a newline.
    EXPECT_EQ(writeJson(v, {.pretty = true}),
              "{\n  \"a\" : {\n    \"c\" : \"d\"\n  },\n  \"b\" : [\n    1,\n    2\n  ],\n  \"e\" : []\n}");
}

TEST(JsonWriter, NonFiniteNumbersHaveNoJsonForm) {
    // JSON has no notation for NaN or infinity, so the writer throws instead of producing text
    // that parseJson would reject.
    EXPECT_THROW((void)writeJson(AnyCodable::array({std::nan("")})), JsonError);
    EXPECT_THROW((void)writeJson(AnyCodable::array({std::numeric_limits<double>::infinity()})), JsonError);
}

TEST(JsonWriter, RoundTripKeepsValues) {
    // 0.1 has no exact binary form, so it survives only if enough digits are written. 1e+300 is a
    // whole number but far beyond int64, so it must stay a Double.
    const char* text = R"({"a":[1,-2,0.1,1e+300,"é",{"k":null}],"b":false})";
    const AnyCodable v = parseJson(text);
    // The values are compared, not the texts, so this holds whatever spelling the writer picks.
    EXPECT_EQ(parseJson(writeJson(v)), v);
}
