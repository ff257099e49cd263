// The line diff: the Part's cases, and agreement with the plain table method on random
// texts, in one piece and with the table recomputed piece by piece.
#include "kube/core/model/LineDiff.h"

#include <gtest/gtest.h>

#include <random>

using namespace tolvik;
using LineDiff::LineChange;
using Kind = LineChange::Kind;

namespace {

// Checks LineDiff::diff against fixed lists and against plainDiff, a full-table
// longest-common-subsequence diff that serves as the reference. U, A and R build expected entries,
// and randomText draws lines from a small alphabet so that equal lines and ties are frequent. The
// random tests run the same pair through the public call and through detail::diff with a small
// third argument, and demand the same entries in the same order, not merely a diff of equal
// length.
LineChange U(std::string t) { return {Kind::unchanged, std::move(t)}; }
LineChange A(std::string t) { return {Kind::added, std::move(t)}; }
LineChange R(std::string t) { return {Kind::removed, std::move(t)}; }

// The method as written: the whole (n+1) x (m+1) table, walked from the top.
std::vector<LineChange> plainDiff(std::string_view oldText, std::string_view newText) {
    const auto a = LineDiff::detail::splitLines(oldText), b = LineDiff::detail::splitLines(newText);
    const std::size_t n = a.size(), m = b.size();
    std::vector<LineChange> out;
    if (n == 0 && m == 0) return out;
    std::vector<std::vector<int>> L(n + 1, std::vector<int>(m + 1, 0));
    // Filled from the bottom right because a cell reads the row below and the column to its right.
    // The spare zero row and column stand for a text that has run out.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    }
    std::size_t i = 0, j = 0;
    while (i < n) {
        if (j == m) {
            for (; i < n; ++i) out.push_back(R(std::string(a[i])));
            break;
        }
        if (a[i] == b[j]) {
            out.push_back(U(std::string(a[i])));
            ++i, ++j;
        } else if (L[i + 1][j] < L[i][j + 1]) {
            out.push_back(A(std::string(b[j++])));
        } else {
            // Ties land here, so a removal comes before an addition: for "a" against "b" both
            // neighbours are 0, giving R("a"), then A("b").
            out.push_back(R(std::string(a[i++])));
        }
    }
    for (; j < m; ++j) out.push_back(A(std::string(b[j])));
    return out;
}

std::string randomText(std::mt19937& rng, int maxLines, int alphabet) {
    std::string text;
    const int lines = static_cast<int>(rng() % static_cast<unsigned>(maxLines + 1));
    for (int k = 0; k < lines; ++k) {
        // A separator goes before each line but the first, so a trailing newline can only come
        // from an empty last line or from the final draw below.
        if (k) text += rng() % 8 == 0 ? "\r\n" : "\n";
        if (rng() % 6 != 0) text += static_cast<char>('a' + rng() % static_cast<unsigned>(alphabet));
    }
    if (rng() % 3 == 0) text += '\n';
    return text;
}

} // namespace

TEST(LineDiff, CasesOfThePart) {
    EXPECT_TRUE(LineDiff::diff("", "").empty());
    EXPECT_EQ(LineDiff::diff("", "a\nb"), (std::vector<LineChange>{A("a"), A("b")}));
    EXPECT_EQ(LineDiff::diff("a\nb", ""), (std::vector<LineChange>{R("a"), R("b")}));
    EXPECT_EQ(LineDiff::diff("a\nb\nc", "a\nb\nc"), (std::vector<LineChange>{U("a"), U("b"), U("c")}));
    EXPECT_EQ(LineDiff::diff("a\nb\nc", "a\nx\nc"), (std::vector<LineChange>{U("a"), R("b"), A("x"), U("c")}));
    EXPECT_EQ(LineDiff::diff("a", "b"), (std::vector<LineChange>{R("a"), A("b")}));
    EXPECT_EQ(LineDiff::diff("a\nb", "a\nb\n"), (std::vector<LineChange>{U("a"), U("b"), A("")}));
    EXPECT_EQ(LineDiff::diff("\n", ""), (std::vector<LineChange>{R(""), R("")}));
    // "\r\n" does not split, so each text is one line and is replaced whole.
    EXPECT_EQ(LineDiff::diff("a\r\nb\r\n", "a\r\nb\r\nc"), (std::vector<LineChange>{R("a\r\nb\r\n"), A("a\r\nb\r\nc")}));
    // Equal lines around a change keep the table's order, not a trimmed one.
    EXPECT_EQ(LineDiff::diff("x\na\na", "a"), plainDiff("x\na\na", "a"));
    // Matching the common end first would keep the last "a"; the table walk keeps the first and
    // removes the last.
    EXPECT_EQ(LineDiff::diff("x\na\na", "a"), (std::vector<LineChange>{R("x"), U("a"), R("a")}));
}

TEST(LineDiff, AgreesWithThePlainTableOnRandomTexts) {
    std::mt19937 rng(20240501);
    for (int round = 0; round < 3000; ++round) {
        const int alphabet = 2 + static_cast<int>(rng() % 5);
        const std::string a = randomText(rng, 40, alphabet);
        std::string b = rng() % 3 == 0 ? a : randomText(rng, 40, alphabet);
        // The alphabet stops at 'f', so 'z' matches no generated line; when it overwrites a
        // newline, it joins two lines.
        if (rng() % 4 == 0 && !b.empty()) b[rng() % b.size()] = 'z';
        const auto expected = plainDiff(a, b);
        ASSERT_EQ(LineDiff::diff(a, b), expected) << "old:\n" << a << "\nnew:\n" << b;
        // A table budget of a few rows forces the piecewise recomputation.
        ASSERT_EQ(LineDiff::detail::diff(a, b, 16), expected) << "old:\n" << a << "\nnew:\n" << b;
    }
}

TEST(LineDiff, WideTextsAcrossManyWords) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        const std::string a = randomText(rng, 400, 6), b = randomText(rng, 400, 6);
        const auto expected = plainDiff(a, b);
        ASSERT_EQ(LineDiff::diff(a, b), expected);
        ASSERT_EQ(LineDiff::detail::diff(a, b, 512), expected);
    }
}
