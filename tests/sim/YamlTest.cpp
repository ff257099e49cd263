// YAML request bodies become JSON with YAML 1.1 scalar rules.
#include "sim/Yaml.h"

#include <gtest/gtest.h>

using tolvik::sim::Json;
using tolvik::sim::yamlToJson;

// Runs a table of small YAML texts through yamlToJson() and compares each result with the expected
// JSON. Plain scalars take a type, while quotes or !!str keep them text.
TEST(YamlToJson, ResolvesPlainScalarsAndKeepsQuotedOnes) {
    struct Case {
        const char* yaml;
        Json expected;
    };
    // 010 is read as octal, so 8; -0x10 is hexadecimal, so -16; n is false. 1.2.3 is no number and
    // stays a string.
    for (const Case& c : {Case{"a: 1", Json{{"a", 1}}}, Case{"a: -0x10", Json{{"a", -16}}}, Case{"a: 010", Json{{"a", 8}}},
                          Case{"a: 1.5", Json{{"a", 1.5}}}, Case{"a: yes", Json{{"a", true}}}, Case{"a: Off", Json{{"a", false}}},
                          Case{"a: ~", Json{{"a", nullptr}}}, Case{"a:", Json{{"a", nullptr}}}, Case{"a: '1'", Json{{"a", "1"}}},
                          Case{"a: \"yes\"", Json{{"a", "yes"}}}, Case{"a: !!str 12", Json{{"a", "12"}}},
                          Case{"a: 1_000", Json{{"a", 1000}}}, Case{"a: 1.2.3", Json{{"a", "1.2.3"}}},
                          Case{"a: |\n  two\n  lines\n", Json{{"a", "two\nlines\n"}}},
                          Case{"- x\n- {b: [1, n]}", Json::array({"x", {{"b", Json::array({1, false})}}})}})
        EXPECT_EQ(yamlToJson(c.yaml), c.expected) << c.yaml;
}
