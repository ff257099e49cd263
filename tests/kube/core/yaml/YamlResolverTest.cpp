// The YAML 1.1 types of plain scalars, as the loader resolves them.
#include "kube/core/yaml/Resolver.h"
#include "kube/core/yaml/Yaml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvik::yaml {
namespace {

using Kind = Node::Kind;

// Rows of kind Null, String and Timestamp leave number at 0, because only their kind and text are
// compared.
struct Case {
    const char* text;
    Kind kind;
    double number = 0; // Int or Float value; 1/0 for Bool
};

class PlainScalar : public ::testing::TestWithParam<Case> {};

// Every row also checks that the node keeps its source spelling: "0x1F" must give the integer 31
// and still carry the text "0x1F".
TEST_P(PlainScalar, ResolvesToTheYaml11Type) {
    const Case& c = GetParam();
    const Node node = detail::resolvePlain(c.text);
    EXPECT_EQ(node.kind, c.kind) << c.text;
    EXPECT_EQ(node.text, c.text);
    switch (c.kind) {
    case Kind::Bool: EXPECT_EQ(node.boolean, c.number != 0) << c.text; break;
    // The expected integer is stored as a double and cast back, which is exact only up to 2^53.
    // Larger integers therefore belong in the Int64 test below, not in this table.
    case Kind::Int: EXPECT_EQ(node.integer, static_cast<std::int64_t>(c.number)) << c.text; break;
    case Kind::Float:
        // NaN is unequal to itself, so EXPECT_DOUBLE_EQ would fail on a correct result.
        if (std::isnan(c.number)) {
            EXPECT_TRUE(std::isnan(node.real)) << c.text;
        } else {
            EXPECT_DOUBLE_EQ(node.real, c.number) << c.text;
        }
        break;
    default: break;
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Rows sit in pairs around a rule. A leading 0 means octal, so 0644 is 6*64 + 4*8 + 4 = 420, while
// 09 has no octal reading and stays a string. Base 60 gives 190:20:30 = 190*3600 + 20*60 + 30 =
// 685230, and 1:60 fails because a later part must be below 60. An exponent counts only after a
// dot: 1.5e3 is a Float, 1e3 a String. Dates are checked against the calendar, so 2024-02-29 is a
// Timestamp and 2023-02-29 is not.
INSTANTIATE_TEST_SUITE_P(Table, PlainScalar, ::testing::Values(
    // null
    Case{"", Kind::Null}, Case{"~", Kind::Null}, Case{"null", Kind::Null}, Case{"Null", Kind::Null},
    Case{"NULL", Kind::Null}, Case{"nULL", Kind::String}, Case{"none", Kind::String},
    // bool
    Case{"true", Kind::Bool, 1}, Case{"True", Kind::Bool, 1}, Case{"TRUE", Kind::Bool, 1},
    Case{"yes", Kind::Bool, 1}, Case{"Yes", Kind::Bool, 1}, Case{"YES", Kind::Bool, 1},
    Case{"on", Kind::Bool, 1}, Case{"On", Kind::Bool, 1}, Case{"ON", Kind::Bool, 1},
    Case{"false", Kind::Bool, 0}, Case{"no", Kind::Bool, 0}, Case{"No", Kind::Bool, 0},
    Case{"off", Kind::Bool, 0}, Case{"OFF", Kind::Bool, 0}, Case{"tRUE", Kind::String},
    Case{"y", Kind::String}, Case{"n", Kind::String}, Case{"yess", Kind::String},
    // int: decimal, sign, underscores
    Case{"0", Kind::Int, 0}, Case{"42", Kind::Int, 42}, Case{"-17", Kind::Int, -17},
    Case{"+12", Kind::Int, 12}, Case{"1_000", Kind::Int, 1000}, Case{"-0", Kind::Int, 0},
    // octal, hex, binary
    Case{"0644", Kind::Int, 420}, Case{"-010", Kind::Int, -8}, Case{"00", Kind::Int, 0},
    Case{"0_7", Kind::Int, 7}, Case{"09", Kind::String}, Case{"0x1F", Kind::Int, 31},
    Case{"0xff_ff", Kind::Int, 65535}, Case{"-0x10", Kind::Int, -16}, Case{"0x", Kind::String},
    Case{"0xG", Kind::String}, Case{"0b1010", Kind::Int, 10}, Case{"0b102", Kind::String},
    Case{"0o17", Kind::String},
    // base 60
    Case{"1:30", Kind::Int, 90}, Case{"190:20:30", Kind::Int, 685230}, Case{"-1:00", Kind::Int, -60},
    Case{"1:60", Kind::String}, Case{"01:30", Kind::String}, Case{"1:", Kind::String},
    // float
    Case{"1.5", Kind::Float, 1.5}, Case{"-0.25", Kind::Float, -0.25}, Case{"1.", Kind::Float, 1},
    Case{".5", Kind::Float, 0.5}, Case{"+.5", Kind::Float, 0.5}, Case{"1_000.5", Kind::Float, 1000.5},
    Case{"6.8523015e+5", Kind::Float, 685230.15}, Case{"1.5e3", Kind::Float, 1500},
    Case{"1.0E-2", Kind::Float, 0.01}, Case{"190:20:30.15", Kind::Float, 685230.15},
    Case{".inf", Kind::Float, kInf}, Case{"-.Inf", Kind::Float, -kInf}, Case{"+.INF", Kind::Float, kInf},
    Case{".nan", Kind::Float, kNan}, Case{".NaN", Kind::Float, kNan}, Case{"-.nan", Kind::String},
    Case{"1e3", Kind::String}, Case{".", Kind::String}, Case{"1.2.3", Kind::String},
    Case{"1.5e", Kind::String}, Case{"inf", Kind::String}, Case{"NaN", Kind::String},
    Case{"1e400", Kind::String}, Case{"1.0e400", Kind::Float, kInf},
    // timestamp
    Case{"2024-01-01", Kind::Timestamp}, Case{"2001-12-14t21:59:43.10-05:00", Kind::Timestamp},
    Case{"2001-12-14 21:59:43.10 -5", Kind::Timestamp}, Case{"2001-12-15T02:59:43.1Z", Kind::Timestamp},
    Case{"2001-12-15 2:59:43.10", Kind::Timestamp}, Case{"2002-12-14", Kind::Timestamp},
    Case{"2024-02-29", Kind::Timestamp}, Case{"2023-02-29", Kind::String}, Case{"2024-13-01", Kind::String},
    Case{"2024-1-1", Kind::String}, Case{"2024-01-01T25:00:00Z", Kind::String},
    Case{"2024-01-01T10:00", Kind::String}, Case{"2024-01-01 ", Kind::String},
    // strings that look close to a type
    Case{"abc", Kind::String}, Case{"- a", Kind::String}, Case{"12abc", Kind::String},
    Case{"1_2_3x", Kind::String}, Case{"+", Kind::String}, Case{"<<", Kind::String}));

// An integer that does not fit in int64 must neither wrap nor turn into a string: it becomes the
// nearest double, and text still holds the exact digits.
TEST(YamlResolver, IntegersBeyondInt64BecomeFloatsAndKeepTheirDigits) {
    struct Big {
        const char* text;
        double value;
    };
    // The first two rows lie one past each int64 limit. Seventeen hex F digits are 2^68 - 1, and a
    // 1 followed by eleven base 60 zeros is 60^11, about 3.63e19, so overflow is covered in each
    // of these notations.
    for (const Big& b : {Big{"9223372036854775808", 9223372036854775808.0},
                         Big{"-9223372036854775809", -9223372036854775809.0},
                         Big{"123456789012345678901234567890", 1.2345678901234568e29},
                         Big{"0xFFFFFFFFFFFFFFFFF", 295147905179352825855.0},
                         Big{"1:0:0:0:0:0:0:0:0:0:0:0", 3.62797056e19}}) {
        const Node node = detail::resolvePlain(b.text);
        EXPECT_EQ(node.kind, Kind::Float) << b.text;
        EXPECT_DOUBLE_EQ(node.real, b.value) << b.text;
        EXPECT_EQ(node.text, b.text);
    }
    // The limits themselves must stay Int. The minimum is the delicate one: its magnitude, 2^63,
    // has no positive int64 counterpart, so it cannot be read as a positive int64 and then
    // negated.
    const Node max = detail::resolvePlain("9223372036854775807");
    ASSERT_EQ(max.kind, Kind::Int);
    EXPECT_EQ(max.integer, std::numeric_limits<std::int64_t>::max());
    const Node min = detail::resolvePlain("-9223372036854775808");
    ASSERT_EQ(min.kind, Kind::Int);
    EXPECT_EQ(min.integer, std::numeric_limits<std::int64_t>::min());
}

TEST(YamlResolver, NumbersBeyondTheDoubleRangeReadAsZeroOrInfinity) {
    // As strtod reads them: a value too small for a double is 0, one too large infinity,
    // however many digits spell it; never the other way round.
    const std::string zeros(400, '0');
    const std::string digits(401, '7');
    struct Big {
        std::string text;
        double value;
    };
    // The largest finite double is about 1.8e308. Digits and exponent have to be combined before
    // rounding: 400 zeros, a 1 and e300 make 1e-401 * 1e300 = 1e-101, not 0. Thirty nines as an
    // exponent overflow any built-in integer type. In base 60, 1e307 minutes are 6e308 and so
    // infinite, while 308 nines round to a finite 1e308.
    const Big cases[] = {
        {"0." + zeros + "1", 0.0}, {"-0." + zeros + "1", -0.0}, {"0." + zeros + "1e300", 1e-101},
        {"1" + zeros + ".0", kInf}, {"-1" + zeros + ".0", -kInf}, {"1.0e-400", 0.0}, {"0.1e401", kInf},
        {"1.0e" + std::string(30, '9'), kInf}, {"1.0e-" + std::string(30, '9'), 0.0},
        {digits, kInf}, {"-" + digits, -kInf}, {"1_" + zeros, kInf}, {"0x" + std::string(300, 'F'), kInf},
        {"0" + std::string(400, '7'), kInf}, {"1" + zeros.substr(0, 307) + ":00", kInf},
        {std::string(308, '9'), 1e308},
    };
    for (const Big& b : cases) {
        const Node node = detail::resolvePlain(b.text);
        // Spellings longer than 24 characters are cut to their first and last 12, so a failure
        // does not print hundreds of digits.
        SCOPED_TRACE(b.text.size() > 24 ? b.text.substr(0, 12) + "..." + b.text.substr(b.text.size() - 12) : b.text);
        ASSERT_EQ(node.kind, Kind::Float);
        EXPECT_DOUBLE_EQ(node.real, b.value);
        // -0.0 equals 0.0 in the comparison above, so only signbit shows whether the minus of an
        // underflowed number survived.
        EXPECT_EQ(std::signbit(node.real), std::signbit(b.value));
        EXPECT_EQ(node.text, b.text);
    }
}

// Line breaks and spaces do not count towards the length, so the second text still has 8
// characters. The failing ones lack padding (7 characters), have padding in the middle, and use a
// character outside the alphabet.
TEST(YamlResolver, Base64Check) {
    EXPECT_TRUE(detail::isBase64("aGVsbG8="));
    EXPECT_TRUE(detail::isBase64("aGVs\n bG8h\n"));
    EXPECT_TRUE(detail::isBase64(""));
    EXPECT_FALSE(detail::isBase64("aGVsbG8"));
    EXPECT_FALSE(detail::isBase64("aG=sbG8h"));
    EXPECT_FALSE(detail::isBase64("aGVsbG8*"));
}

// The list is wider than what resolvePlain gives a type: y, 1e3 and 0o17 resolve to String above,
// yet they need quotes, since another reader may type them. YAML 1.2, for one, reads 1e3 as a
// float and 0o17 as an integer.
TEST(YamlResolver, StringsThatMustBeQuotedWhenWritten) {
    for (const char* text : {"true", "no", "ON", "123", "0644", "0x1F", "1:30", "1.5", ".inf", "null", "~", "",
                             "2024-01-01", "2024-13-45", "2001-12-14 21:59:43.10 -5", "y", "N", "<<", "=",
                             "1e3", "-2E+5", "0o17", "1.", ".5", "0b_", "0x_", "-0x__", "+0b__", "0_", "1._"}) {
        EXPECT_TRUE(detail::needsQuotes(text)) << '"' << text << '"';
    }
    // "a: b" is expected to be false, so the answer covers only look-alikes of types, not
    // punctuation that would change the structure. A bare 0x is plain, but 0x_ above is not.
    for (const char* text : {"abc", "web-1", "1a", "e3", "-", "1.2.3", "yes please", "v1", "a: b", "1_2x", "0x", "0b", "0x_g", "_"}) {
        EXPECT_FALSE(detail::needsQuotes(text)) << '"' << text << '"';
    }
}

} // namespace
} // namespace tolvik::yaml
