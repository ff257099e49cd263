// The scanner that splits list answers into items, against texts that straddle its
// 64-byte blocks with strings holding brackets, quotes and backslashes.
#include "kube/core/model/Json.h"
#include "kube/core/model/JsonScanner.h"
#include "kube/core/model/ObjectDecoding.h"

#include <gtest/gtest.h>

#include <random>

using namespace tolvik;

namespace {

// A JSON value with tricky strings, of random shape.
std::string randomValue(std::mt19937& rng, int depth) {
    static const char* pieces[] = {"{", "}", "[", "]", "\\\"", "\\\\", "x", " ", "\\n", ":", ",", "\xC3\xA9", "\\u005d"};
    auto text = [&] {
        std::string s = "\"";
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
        return s + "\"";
    };
    const unsigned choice = depth > 4 ? rng() % 3 : rng() % 5;
    switch (choice) {
    case 0: return text();
    case 1: return std::to_string(static_cast<int>(rng() % 2000) - 1000);
    case 2: return rng() % 2 ? "true" : "null";
    case 3: {
        std::string s = "{";
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + text() + ":" + randomValue(rng, depth + 1);
        return s + "}";
    }
    default: {
        std::string s = "[ ";
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) s += (i ? " , " : "") + randomValue(rng, depth + 1);
        return s + "]";
    }
    }
}

} // namespace

TEST(JsonScanner, FindsTheEndOfEveryKindOfValue) {
    struct Case {
        const char* text;
        std::size_t end;
    };
    const Case cases[] = {
        {R"("a\"b" ,)", 6},   {R"({"a":"}"} x)", 9}, {R"([1,[2,[3]]],)", 11}, {"true,", 4}, {"-1.5e3}", 6},
        {R"("\\" x)", 4},     {"null", 4},           {R"({"a":"\\"})", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::jsonValueEnd(c.text, 0), c.end);
    }
    for (const char* open : {R"("abc)", R"({"a":[1,2})", R"(["\"])", ""}) {
        SCOPED_TRACE(open);
        EXPECT_EQ(detail::jsonValueEnd(open, 0), std::string_view::npos);
    }
}

TEST(JsonScanner, RandomValuesAtEveryOffsetOfABlock) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        const std::string value = randomValue(rng, 0);
        ASSERT_NO_THROW((void)parseJson("[" + value + "]")) << value;
        for (std::size_t pad = 0; pad < 64; pad += 7) {
            const std::string text = std::string(pad, ' ') + value + " ,]" + std::string(100, ' ');
            ASSERT_EQ(detail::jsonValueEnd(text, pad), pad + value.size()) << value;
        }
    }
}

TEST(JsonScanner, DeepContainersEndAtTheirOwnBracket) {
    // Blocks with fewer closing brackets than open containers are passed over whole; the
    // value ends in the block where its depth comes back to zero, wherever that falls.
    for (std::size_t depth = 1; depth <= 90; depth += 3) {
        for (const char* inner : {"", R"("]}]}",1)", R"({"a":[]},{})"}) {
            std::string value;
            for (std::size_t k = 0; k < depth; ++k) value += k % 2 ? "{\"k\":" : "[";
            value += depth % 2 == 1 ? inner : "1";  // the innermost container: an array, or an object
            for (std::size_t k = depth; k-- > 0;) value += k % 2 ? "}" : "]";
            ASSERT_NO_THROW((void)parseJson("[" + value + "]")) << value;
            for (std::size_t pad = 0; pad < 64; pad += 5) {
                const std::string text = std::string(pad, ' ') + value + "]]}}" + std::string(70, ']');
                ASSERT_EQ(detail::jsonValueEnd(text, pad), pad + value.size()) << value;
            }
        }
    }
}

TEST(JsonScanner, BackslashRunsAcrossBlockEdges) {
    // Runs of escaped backslashes, ending the text or followed by an escaped quote and a
    // bracket, at every offset around the 64-byte blocks.
    for (std::size_t pairs = 0; pairs <= 40; ++pairs) {
        std::string run;
        for (std::size_t k = 0; k < pairs; ++k) run += "\\\\";
        for (std::size_t offset = 0; offset < 70; ++offset) {
            for (const std::string& tail : {std::string("\"]"), std::string("\\\"]\"]")}) {
                const std::string value = "[\"" + std::string(offset, 'a') + run + tail;
                SCOPED_TRACE(value);
                ASSERT_NO_THROW((void)parseJson(value));
                const std::string text = value + " ,]" + std::string(100, ' ');
                ASSERT_EQ(detail::jsonValueEnd(text, 0), value.size());
            }
        }
    }
}

TEST(JsonScanner, ListDecodingAgreesWithWholeDocumentParsing) {
    std::mt19937 rng(11);
    std::string body = R"({"apiVersion":"v1","items":[)";
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "pod-\\\"" + std::to_string(i) + "]}";
        body += (i ? "," : "") + std::string(R"({"metadata":{"name":")") + name + R"("},"spec":)" + randomValue(rng, 1) + "}";
        names.emplace_back(*parseJson("[\"" + name + "\"]").asArray()[0].stringValue());
    }
    body += R"(],"metadata":{"resourceVersion":"77"}})";
    const ObjectList list = decodeList(body);
    const AnyCodable whole = parseJson(body);
    ASSERT_EQ(list.items.size(), 300u);
    EXPECT_EQ(list.resourceVersion, "77");
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        EXPECT_EQ(list.items[i].name(), names[i]);
        EXPECT_EQ(list.items[i].rawValue(), (*whole["items"]).asArray()[i]);
    }
}

TEST(JsonScanner, MalformedListsAreRejected) {
    for (const char* body : {R"({"items":[{"metadata":{"name":"a"}}] "x":1})", R"({"items":[{"metadata":{"name":"a"}},]})",
                             R"({"items":[{"metadata":{"name":"a"]}]})", R"({"items" [] })", R"({items:[]})", R"({"a":1,})",
                             R"({"items":[{"metadata":{"name":"a"}}})", R"({"items":[}]})", R"({"k\x":1})"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW((void)decodeList(body), JsonError);
    }
}

TEST(JsonScanner, TheFirstFaultInTheTextIsTheOneReported) {
    // The scan runs ahead of decoding: a fault it finds further on waits for the items
    // before it, so an item that does not parse is still the fault reported.
    const auto message = [](const std::string& text, auto read) {
        try {
            read(text);
        } catch (const JsonError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    const std::string bad = R"({"metadata":{"name":"a"},"x":tru})";
    std::string good;
    for (int i = 0; i < 20; ++i) good += R"(,{"metadata":{"name":"p)" + std::to_string(i) + R"("}})";
    const std::string expected = message(bad, [](const std::string& t) { (void)parseJson(t); });
    const std::string unclosedLater = message(R"({"items":[)" + bad + good + R"(,{"a":"open]})", [](const std::string& t) { (void)decodeList(t); });
    const std::string badSeparatorLater = message(R"({"items":[)" + bad + good + R"( {"b":1}]})", [](const std::string& t) { (void)decodeList(t); });
    EXPECT_NE(expected, "no error");
    EXPECT_EQ(unclosedLater, expected);
    EXPECT_EQ(badSeparatorLater, expected);
    // And a scan fault with nothing wrong before it is reported as such.
    EXPECT_EQ(message(R"({"items":[)" + good.substr(1) + R"(,{"a":"open]})", [](const std::string& t) { (void)decodeList(t); }),
              message(R"({"items":[{"a":1},]})", [](const std::string& t) { (void)decodeList(t); }));
}
