// Quantity texts to numbers and back, and usage keys.
#include "kube/core/model/K8sQuantity.h"
#include "kube/core/model/ResourceUsage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace tolvik;

// The suffix scales the number before it: 250m is 250 / 1000 = 0.25, 750u is 750 / 1,000,000 =
// 0.00075, and 1e3m is 1000 / 1000 = 1. Signs, bare decimal points and hexadecimal floats are
// read; blanks on either side, a second sign, a suffix without a number, names for infinity or NaN
// and the byte suffix k are refused.
TEST(K8sQuantity, CpuCores) {
    struct Case {
        const char* text;
        // Empty for a text that must be refused, which keeps it apart from a valid zero such as
        // the one 1e-400 gives.
        std::optional<double> cores;
    };
    const Case cases[] = {
        {"250m", 0.25}, {"1", 1.0}, {"1500000n", 0.0015}, {"750u", 0.00075}, {"2e-1", 0.2}, {"0.5", 0.5}, {"+1", 1.0},
        {"-250m", -0.25}, {".5", 0.5}, {"5.", 5.0}, {"0x10", 16.0}, {"0x1p-1", 0.5}, {"1e-400", 0.0}, {"1e3m", 1.0},
        {"1k", std::nullopt}, {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"\t1", std::nullopt},
        {"m", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"infm", std::nullopt}, {"-inf", std::nullopt},
        {"NaN", std::nullopt}, {"1e400", std::nullopt}, {"++1", std::nullopt}, {"+-1", std::nullopt}, {"0x", std::nullopt},
        {"1,5", std::nullopt}, {"1e", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto cores = K8sQuantity::cpuCores(c.text);
        // ASSERT leaves the test at a mismatch, so the dereferences below run only when both sides
        // hold a value.
        ASSERT_EQ(cores.has_value(), c.cores.has_value());
        if (cores) {
            EXPECT_DOUBLE_EQ(*cores, *c.cores);
        }
    }
    // The length is given because the text starts with a NUL: as a plain C string it would be
    // empty and only repeat a case of the table. The literal is split so that \0 and 1 are not
    // read as one octal escape.
    EXPECT_EQ(K8sQuantity::cpuCores(std::string_view("\0" "1", 2)), std::nullopt);
}

// Digits and exponent are judged together: 0. with 5000 zeros and then 1e6000 is 1e-5001 * 1e6000
// = 1e999, so it is refused although its digits alone would read as zero. A suffix does not rescue
// a number either: huge with m would still be 1e397.
TEST(K8sQuantity, ValuesBeyondTheDoubleRangeWrittenOutInFull) {
    // Too small for a double reads as zero however it is written; too large is no quantity.
    const std::string tiny = "0." + std::string(5000, '0') + "1";
    // 1e400 lies above the largest double, about 1.8e308, just as tiny, 1e-5001, lies below the
    // smallest positive one, about 4.9e-324.
    const std::string huge = "1" + std::string(400, '0');
    struct Case {
        std::string text;
        bool cpu; // read as CPU, else as bytes
        std::optional<double> value;
    };
    const Case cases[] = {
        {tiny, true, 0.0}, {tiny, false, 0.0}, {"-" + tiny, true, -0.0}, {tiny + "m", true, 0.0}, {tiny + "Gi", false, 0.0},
        {"0x0." + std::string(300, '0') + "1p0", true, 0.0}, {"0x1p-2000", true, 0.0},
        {huge, true, std::nullopt}, {huge, false, std::nullopt}, {huge + "m", true, std::nullopt},
        {"0." + std::string(5000, '0') + "1e6000", true, std::nullopt}, {"0x1p2000", true, std::nullopt},
    };
    for (const Case& c : cases) {
        // Long texts are cut to their first and last 12 characters, or a failure would print
        // thousands of zeros.
        SCOPED_TRACE(c.text.size() > 24 ? c.text.substr(0, 12) + "..." + c.text.substr(c.text.size() - 12) : c.text);
        const auto value = c.cpu ? K8sQuantity::cpuCores(c.text) : K8sQuantity::bytes(c.text);
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            // The values expected here are all zeros, so exact equality will do. It takes -0.0 and
            // 0.0 as equal.
            EXPECT_EQ(*value, *c.value);
        }
    }
}

// Suffixes with an i multiply by powers of 1024, the others by powers of 1000: 128Mi is 128 *
// 1048576 = 134217728, while 500M is 500 * 1,000,000. Case counts, so 1k is 1000 but 1K is
// refused, as are m, P and Pi. In 1e308Ti the number fits a double and the product does not, so
// the range has to hold after scaling too.
TEST(K8sQuantity, Bytes) {
    struct Case {
        const char* text;
        std::optional<double> bytes;
    };
    const Case cases[] = {
        {"128Mi", 134217728.0}, {"1Gi", 1073741824.0}, {"1k", 1000.0}, {"500M", 5e8}, {"1e3", 1000.0}, {"1.5Gi", 1610612736.0},
        {"2Ki", 2048.0}, {"1Ti", 1099511627776.0}, {"3G", 3e9}, {"2T", 2e12}, {"42", 42.0},
        {"1K", std::nullopt}, {"1500m", std::nullopt}, {"Mi", std::nullopt}, {"1Pi", std::nullopt}, {"1P", std::nullopt},
        {"1 Mi", std::nullopt}, {"nanMi", std::nullopt}, {"infGi", std::nullopt}, {"1e308Ti", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto bytes = K8sQuantity::bytes(c.text);
        ASSERT_EQ(bytes.has_value(), c.bytes.has_value());
        if (bytes) {
            EXPECT_DOUBLE_EQ(*bytes, *c.bytes);
        }
    }
}

// From one core up the text has two significant digits, so 12.34 gives 12; below that it counts
// whole millicores. The form is chosen before rounding, which is why 0.9996 gives 1000m and not 1.
// Negative values count millicores as well, as long as the count fits 64 bits: -9e15 cores are
// -9e18 millicores and fit, -1e16 would be -1e19 and does not.
TEST(K8sQuantity, Formatting) {
    struct CpuCase {
        double cores;
        const char* text;
    };
    const CpuCase cpu[] = {
        {1.0, "1"}, {1.5, "1.5"}, {12.34, "12"}, {250.0, "2.5e+02"}, {0.25, "250m"}, {0.0004, "0m"}, {0.9996, "1000m"},
        {0.0005, "1m"}, {0.0, "0m"}, {-0.25, "-250m"}, {0.9994, "999m"},
        // Beyond what whole millicores can count: the two-digit form, never "-infm".
        {-1e306, "-1e+306"}, {-1e16, "-1e+16"}, {-9e15, "-9000000000000000000m"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const CpuCase& c : cpu) EXPECT_EQ(K8sQuantity::formatCPU(c.cores), c.text) << c.cores;
    // Values no measurement reaches still give some text.
    for (double odd : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan(""), 1e300, -1e300}) {
        EXPECT_FALSE(K8sQuantity::formatCPU(odd).empty());
        EXPECT_FALSE(K8sQuantity::formatBytes(odd).empty());
    }
}

// The unit is chosen before rounding, so a size just under a boundary keeps the smaller unit: 1
// MiB less one byte is 1023.999 KiB and reads 1024Ki, not 1Mi. A value that rounds to zero loses
// its minus sign.
TEST(K8sQuantity, FormatBytesInEachRange) {
    constexpr double KiB = 1024.0, MiB = 1048576.0, GiB = 1073741824.0;
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double bytes;
        const char* text;
    };
    // The ldexp case is -2^80 bytes, and 2^80 / 1024 = 2^70 = 1180591620717411303424, more than a
    // 64-bit integer holds.
    const Case cases[] = {
        // Whole KiB below 1 MiB, halves away from zero: a file under 512 bytes reads 0Ki.
        {0.0, "0Ki"}, {-0.0, "0Ki"}, {1.0, "0Ki"}, {30.0, "0Ki"}, {511.0, "0Ki"}, {512.0, "1Ki"}, {1023.0, "1Ki"},
        {KiB, "1Ki"}, {1535.0, "1Ki"}, {1536.0, "2Ki"}, {MiB - 1.0, "1024Ki"},
        // Whole MiB below 1 GiB.
        {MiB, "1Mi"}, {1.5 * MiB, "2Mi"}, {512.0 * MiB, "512Mi"}, {1023.6 * MiB, "1024Mi"}, {GiB - 1.0, "1024Mi"},
        // GiB with one decimal from 1 GiB up, however large.
        {GiB, "1.0Gi"}, {1.5 * GiB, "1.5Gi"}, {16.0 * GiB, "16.0Gi"}, {1024.0 * 1024.0 * GiB, "1048576.0Gi"},
        // Below zero every size stays in KiB; beyond a 64-bit count the rounded double.
        {-1.0, "0Ki"}, {-512.0, "-1Ki"}, {-2.0 * MiB, "-2048Ki"}, {-GiB, "-1048576Ki"},
        {std::ldexp(-1.0, 80), "-1180591620717411303424Ki"},
        // No number of bytes at all.
        {std::nan(""), "\u2014"}, {inf, "\u2014"}, {-inf, "\u2014"},
    };
    for (const Case& c : cases) EXPECT_EQ(K8sQuantity::formatBytes(c.bytes), c.text) << c.bytes;
}

// The locale belongs to the whole process, so it is put back at the end. The checks are EXPECT and
// not ASSERT, so that a failed one still reaches the line that restores it.
TEST(K8sQuantity, IndependentOfTheProcessLocale) {
    // A decimal-comma locale when the machine has one; the parsers never look at it.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text the pointer refers to.
    const std::string saved = old ? old : "C";
    // A locale the machine lacks gives null and changes nothing, so the loop stops at the first
    // one present. With none of them the checks run under the current locale.
    for (const char* name : {"de_DE.UTF-8", "es_ES.UTF-8", "pt_BR.UTF-8", "C.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) break;
    }
    EXPECT_EQ(K8sQuantity::cpuCores("1.5"), 1.5);
    EXPECT_EQ(K8sQuantity::cpuCores("1,5"), std::nullopt);
    EXPECT_EQ(K8sQuantity::formatCPU(1.5), "1.5");
    EXPECT_EQ(K8sQuantity::formatBytes(1.5 * 1073741824.0), "1.5Gi");
    std::setlocale(LC_ALL, saved.c_str());
}

// A key is namespace/name. Without a namespace the slash stays, so a node named web-1 would be
// /web-1 and could not collide with a pod of that name.
TEST(ResourceUsage, KeysAndLookups) {
    const ResourceUsage pod{"web-1", "shop", 0.25, 1024};
    const ResourceUsage node{"node-a", std::nullopt, 1, 2};
    EXPECT_EQ(pod.key(), "shop/web-1");
    EXPECT_EQ(node.key(), "/node-a");
    const UsageMap usage({pod, node});
    ASSERT_NE(usage.find("/node-a"), nullptr);
    EXPECT_EQ(*usage.find("/node-a"), node);
    ASSERT_NE(usage.find("shop/web-1"), nullptr);
    EXPECT_EQ(*usage.find("shop/web-1"), pod);
    // Near misses of the stored keys: a missing or shortened namespace, a shortened name, a slash
    // too many or too few. Only the whole key finds an entry.
    for (const char* absent : {"web-1", "/web-1", "shop/web-", "hop/web-1", "shop/web-1/", "node-a", "", "/"}) {
        EXPECT_EQ(usage.find(absent), nullptr) << absent;
    }
    // One byte of memory is enough to make two readings differ. The parentheses keep the commas
    // inside the braces from splitting the macro's arguments.
    EXPECT_NE(pod, (ResourceUsage{"web-1", "shop", 0.25, 1025}));
}
