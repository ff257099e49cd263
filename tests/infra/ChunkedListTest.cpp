/*
 * Plays inserts and erases on a list with chunks of four and on a std::vector that serves as the
 * model, and requires both to hold the same elements. sequences() builds the scripts, the first
 * test applies each step to both containers, and expectSame compares them after every step, so a
 * difference shows at the step that causes it. Positions in a script refer to the list as the
 * earlier steps left it, so steps cannot be dropped or reordered on their own. The remaining tests
 * check the partition search against the standard algorithm, and replace, assign and clear against
 * written-out contents.
 */
#include "infra/ChunkedList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace tolvik;

namespace {

// Chunks of four: a handful of elements already spans several chunks, splits and drops.
using Small = ChunkedList<int, 4>;

std::vector<int> contents(const Small& list) { return std::vector<int>(list.begin(), list.end()); }

// Every way of reading the list agrees with the plain vector it should equal.
void expectSame(const Small& list, const std::vector<int>& expected) {
    // Fatal, because the loop below indexes the list up to expected.size() and would read past the
    // end of a shorter list.
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.empty(), expected.empty());
    EXPECT_EQ(contents(list), expected);
    EXPECT_EQ(list.toVector(), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(list[i], expected[i]) << "at " << i;
}

// One step: insert `value` at `at`, or erase at `at` when value < 0.
struct Step {
    std::size_t at;
    int value;
};

struct Sequence {
    std::string name;
    std::vector<int> start;
    std::vector<Step> steps;
};

std::vector<Sequence> sequences() {
    std::vector<Sequence> out;
    out.push_back({"front inserts split the first chunk again and again", {}, {}});
    for (int i = 0; i < 20; ++i) out.back().steps.push_back({0, i});
    out.push_back({"back inserts grow the last chunk", {1, 2}, {}});
    // The list starts with two elements and each step adds one, so position 2 + i is the size at
    // that moment and every insert is an append.
    for (int i = 0; i < 20; ++i) out.back().steps.push_back({std::size_t(2 + i), 100 + i});
    out.push_back({"erasing everything, then inserting into the empty list", {1, 2, 3, 4, 5, 6, 7}, {}});
    for (int i = 0; i < 7; ++i) out.back().steps.push_back({0, -1});
    out.back().steps.push_back({0, 9});
    out.back().steps.push_back({1, 10});
    // Worked through: erasing at 2 twice removes 3 and 4, erasing at 3 removes 6, and inserting 42
    // at 2 leaves 1, 2, 42, 5, 7, 8, 9.
    out.push_back({"erasing a whole middle chunk", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {{2, -1}, {2, -1}, {3, -1}, {2, 42}}});
    // Seeded, so the same operations every run: a mix at every kind of position.
    Sequence mixed{"a seeded mix of inserts and erases", {}, {}};
    std::mt19937 random(33);
    std::size_t size = 0;
    for (int i = 0; i < 2000; ++i) {
        // An empty list forces an insert, which also keeps the modulo below from dividing by zero.
        // Otherwise about two steps in three insert, so the list keeps growing.
        const bool insert = size == 0 || random() % 3 != 0;
        // An insert may land at size itself, which appends; an erase must stay below it.
        const std::size_t at = std::size_t(random() % (insert ? size + 1 : size));
        mixed.steps.push_back({at, insert ? i : -1});
        size += insert ? 1 : -1;
    }
    out.push_back(std::move(mixed));
    return out;
}

} // namespace

TEST(ChunkedListTest, InsertsAndErasesMatchAPlainVector) {
    for (const Sequence& s : sequences()) {
        SCOPED_TRACE(s.name);
        Small list(s.start);
        std::vector<int> expected = s.start;
        for (const Step& step : s.steps) {
            if (step.value < 0) {
                list.erase(step.at);
                expected.erase(expected.begin() + std::ptrdiff_t(step.at));
            } else {
                list.insert(step.at, step.value);
                expected.insert(expected.begin() + std::ptrdiff_t(step.at), step.value);
            }
            // A fatal failure inside a helper returns only from the helper; this wrapper ends the
            // test too, instead of letting it go on with containers that already differ.
            ASSERT_NO_FATAL_FAILURE(expectSame(list, expected));
        }
    }
}

TEST(ChunkedListTest, PartitionPointAgreesWithTheVectorsAcrossChunkBoundaries) {
    // Sorted with runs of equal values that straddle chunks.
    std::vector<int> values;
    for (int v = 0; v < 12; ++v) {
        // Gives 1, 2, 2, 3, 3, 3, 5, 6, 6 and so on, 18 values with 0, 4 and 8 absent. Splits 4
        // and 5 therefore both expect 6, while -1 expects 0 and 13 expects 18, the two ends.
        for (int k = 0; k < v % 4; ++k) values.push_back(v);
    }
    Small list(values);
    for (int split = -1; split <= 13; ++split) {
        const auto below = [split](int e) { return e < split; };
        const std::size_t expected = std::size_t(std::partition_point(values.begin(), values.end(), below) - values.begin());
        EXPECT_EQ(list.partitionPoint(below), expected) << "split " << split;
    }
    EXPECT_EQ(Small().partitionPoint([](int) { return true; }), 0u);
}

TEST(ChunkedListTest, ReplaceAndAssignKeepPositions) {
    Small list(std::vector<int>{1, 2, 3, 4, 5, 6});
    list.replace(4, 50);
    list.replace(0, 10);
    expectSame(list, {10, 2, 3, 4, 50, 6});
    EXPECT_EQ(list.front(), 10);
    EXPECT_EQ(list.back(), 6);
    list.assign({7});
    expectSame(list, {7});
    list.clear();
    expectSame(list, {});
    EXPECT_TRUE(list.begin() == list.end());
}
