// Finding a Secret's values in a text: whole words only, short and long values, values that
// share long beginnings, and escapes that are no escapes.
#include "kube/core/model/SecretValueFinder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvik;

TEST(SecretValueFinder, FindsAValueOnlyAsAWholeWord) {
    // Two long values that share their first 64 characters (long beginnings are looked up a
    // level at a time), a short one, one of blanks only and an empty one.
    const std::string shared(64, 'k');
    const std::string first = shared + "-first-value-0123456789";
    const std::string second = shared + "-second-value";
    const std::vector<std::string_view> values = {first, second, "a", "   ", ""};
    const SecretValueFinder finder(values);
    struct Case {
        std::string text;
        bool found;
    };
    const Case cases[] = {
        {first, true},
        {"x " + second + ".", true},
        {"a", true},
        {"say a word", true},
        {"\\u0061", true},  // "a" in a JSON escape
        // Inside a longer word, cut short, or only the shared beginning.
        {"banana", false},
        {"x" + second, false},
        {first + "9", false},
        {first.substr(0, first.size() - 1), false},
        {shared + "-third-value", false},
        {shared, false},
        // Blanks alone are no value; broken escapes read as written.
        {"two   blanks", false},
        {"\\ud83d lone \\u12 short \\x", false},
        {"trailing backslash \\", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(finder.foundIn(c.text), c.found);
    }
    EXPECT_FALSE(SecretValueFinder().foundIn("a"));
    EXPECT_FALSE(SecretValueFinder({"", "  "}).foundIn("a   b"));
}
