// How deep JSON may nest: every reader refuses a document past the limit with its decoding
// error (never a crash), in every build type, and accepts one exactly at it; the writer
// refuses a value past the same limit.
#include "kube/core/NestingLimit.h"
#include "kube/core/model/Json.h"
#include "kube/core/model/ObjectDecoding.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvik;

namespace {

// `levels` arrays inside one another, the innermost holding 1 (no array for 0 levels).
std::string nestedArrays(std::size_t levels) {
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

// `levels` objects inside one another, each holding the next under "a".
std::string nestedObjects(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
    text += "1";
    text += std::string(levels, '}');
    return text;
}

// The decoding error's text, or "" when `read` does not throw.
template <class Read>
std::string decodingError(Read&& read) {
    try {
        read();
    } catch (const JsonError& error) {
        return error.description();
    }
    return {};
}

constexpr std::size_t kLimit = kMaxNestingDepth;
const std::string kNotJson = "The data is not valid JSON: ";

// No error when the text should read, else the decoding error.
void expectOutcome(const std::string& error, bool reads) {
    if (reads) {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_EQ(error.rfind(kNotJson, 0), 0u) << error;
    }
}

} // namespace

TEST(JsonNesting, DocumentsParseUpToTheLimitAndFailPastIt) {
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"arrays at the limit", nestedArrays(kLimit), true},
        {"arrays one past it", nestedArrays(kLimit + 1), false},
        {"objects at the limit", nestedObjects(kLimit), true},
        {"objects one past it", nestedObjects(kLimit + 1), false},
        {"an empty array one past it", std::string(kLimit + 1, '[') + std::string(kLimit + 1, ']'), false},
        {"4,200 unclosed brackets", std::string(4200, '['), false},
        {"100k nested empty arrays", std::string(100000, '[') + std::string(100000, ']'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectOutcome(decodingError([&] { (void)parseJson(c.text); }), c.parses);
    }
    // What reads at the limit is the value written.
    const AnyCodable deepest = parseJson(nestedObjects(kLimit));
    const AnyCodable* inner = &deepest;
    for (std::size_t i = 0; i < kLimit; ++i) inner = (*inner)["a"];
    EXPECT_EQ(inner->intValue(), 1);
}

TEST(JsonNesting, ListAnswersCountLevelsFromTheAnswer) {
    // The answer is level 1, "items" level 2, an item level 3, its "spec" level 4.
    const auto listWithSpec = [](std::size_t specLevels) {
        return R"({"metadata":{"resourceVersion":"5"},"items":[{"metadata":{"name":"a"},"spec":)" + nestedArrays(specLevels) + "}]}";
    };
    const auto listWithMember = [](std::size_t levels) {  // a member of the answer: level 2
        return R"({"kind":"PodList","extra":)" + nestedArrays(levels) + R"(,"items":[]})";
    };
    struct Case {
        const char* name;
        std::string body;
        bool decodes;
    };
    const Case cases[] = {
        {"an item at the limit", listWithSpec(kLimit - 3), true},
        {"an item one past it", listWithSpec(kLimit - 2), false},
        {"another member at the limit", listWithMember(kLimit - 1), true},
        {"another member one past it", listWithMember(kLimit), false},
        {"a bare array one past it", "[" + nestedArrays(kLimit) + "]", false},
        {"4,200 unclosed brackets in an item", R"({"items":[)" + std::string(4200, '['), false},
        {"100k nested empty arrays", std::string(100000, '[') + std::string(100000, ']'), false},
        {"100k nested empty arrays in an item", R"({"items":[{"metadata":{"name":"a"},"spec":)" + std::string(100000, '[') +
                                                    std::string(100000, ']') + "}]}",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectOutcome(decodingError([&] { (void)decodeList(c.body); }), c.decodes);
    }
    const ObjectList list = decodeList(listWithSpec(kLimit - 3));
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.resourceVersion, "5");
}

TEST(JsonNesting, WatchLinesPastTheLimitAreNoEvents) {
    // The line is level 1, its object level 2, the object's "spec" level 3.
    const auto line = [](std::size_t specLevels) {
        return R"({"type":"MODIFIED","object":{"metadata":{"name":"a"},"spec":)" + nestedArrays(specLevels) + "}}";
    };
    const auto lineWithMember = [](std::size_t levels) {
        return R"({"type":"MODIFIED","extra":)" + nestedArrays(levels) + R"(,"object":{"metadata":{"name":"a"}}})";
    };
    const auto atLimit = decodeEvent(line(kLimit - 2));
    ASSERT_TRUE(atLimit.has_value());
    ASSERT_TRUE(atLimit->object.has_value());
    EXPECT_EQ(atLimit->object->name(), "a");
    EXPECT_TRUE(decodeEvent(lineWithMember(kLimit - 1)).has_value());
    for (const std::string& tooDeep : {line(kLimit - 1), lineWithMember(kLimit), std::string(4200, '['),
                                       std::string(100000, '[') + std::string(100000, ']')}) {
        EXPECT_EQ(decodeEvent(tooDeep), std::nullopt) << tooDeep.substr(0, 80);
    }
}

TEST(JsonNesting, WriterStopsAtTheSameLimit) {
    AnyCodable value = 1;
    for (std::size_t i = 0; i < kLimit; ++i) value = AnyCodable::array({value});
    const std::string written = writeJson(value);
    EXPECT_EQ(written, nestedArrays(kLimit));
    EXPECT_EQ(parseJson(written), value);

    const AnyCodable tooDeep = AnyCodable::object({{"a", value}});
    const std::string error = decodingError([&] { (void)writeJson(tooDeep); });
    EXPECT_EQ(error.rfind("The value cannot be written as JSON: ", 0), 0u) << error;
}
