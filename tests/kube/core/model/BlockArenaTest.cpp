// The memory a large list's trees are written into: chunks taken whole, freed with the
// last tree in them, on whichever thread that tree goes.
#include "kube/core/model/BlockArena.h"

#include "kube/core/model/Json.h"
#include "kube/core/model/ObjectDecoding.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace tolvik;
using tolvik::detail::ArenaScope;
using tolvik::detail::BlockArena;

namespace {

std::string arenaItem(int i) {
    return R"({"metadata":{"name":"pod-)" + std::to_string(i) + R"(","namespace":"ns-)" + std::to_string(i % 7) +
           R"(","labels":{"app":"web","tier":"front-end-)" + std::to_string(i) + R"("}},"spec":{"containers":[{"name":"app","image":"registry.example.com/team/app:1.2.)" +
           std::to_string(i) + R"(","args":["--port","8080","--verbose"]}]},"status":{"phase":"Running","podIP":"10.0.)" +
           std::to_string(i % 250) + "." + std::to_string(i % 200) + R"("}})";
}

std::string arenaList(int count) {
    std::string body = R"({"kind":"PodList","metadata":{"resourceVersion":"7"},"items":[)";
    for (int i = 0; i < count; ++i) {
        if (i > 0) body += ',';
        body += arenaItem(i);
    }
    return body + "]}";
}

} // namespace

TEST(BlockArenaTest, ALargeListsTreesLiveInChunksUntilTheLastOfThemGoes) {
    const std::string body = arenaList(6000);
    ASSERT_GE(body.size(), std::size_t{1} << 20);
    const std::size_t before = BlockArena::usedBytes();
    ObjectList list = decodeList(body);
    ASSERT_EQ(list.items.size(), 6000u);
    EXPECT_GT(BlockArena::usedBytes(), before) << "the trees are in chunks";
    for (int i : {0, 2999, 5999}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.items[std::size_t(i)].rawValue(), parseJson(arenaItem(i)));
    }
    // A value read out of a tree outlives the list as a copy of its own.
    const AnyCodable spec = *list.items[42].rawValue()["spec"];

    // Half of the trees go on another thread, the rest here; the chunks go with the last.
    std::vector<K8sObject> elsewhere(list.items.begin(), list.items.begin() + 3000);
    list.items.erase(list.items.begin(), list.items.begin() + 3000);
    std::thread([moved = std::move(elsewhere)]() mutable { moved.clear(); }).join();
    EXPECT_EQ(list.items.front().rawValue(), parseJson(arenaItem(3000)));
    list = {};
    EXPECT_EQ(BlockArena::usedBytes(), before);
    EXPECT_LE(BlockArena::keptBytes(), BlockArena::kKeptBytes);
    EXPECT_EQ(spec, *parseJson(arenaItem(42))["spec"]);

    // The next large list takes the emptied chunks first.
    const std::size_t kept = BlockArena::keptBytes();
    ObjectList again = decodeList(body);
    ASSERT_GT(kept, 0u);
    EXPECT_LT(BlockArena::keptBytes(), kept);
    again = {};
    EXPECT_EQ(BlockArena::usedBytes(), before);
}

TEST(BlockArenaTest, OnlyALargeListOrAnOpenScopeTakesArenaMemory) {
    const std::size_t before = BlockArena::usedBytes();
    const ObjectList small = decodeList(arenaList(3));
    EXPECT_EQ(small.items.size(), 3u);
    EXPECT_EQ(BlockArena::usedBytes(), before) << "a small list stays on the heap";

    EXPECT_EQ(BlockArena::allocate(64), nullptr) << "no scope open";
    {
        ArenaScope scope;
        {
            ArenaScope nested;
            EXPECT_EQ(BlockArena::allocate(BlockArena::kLargestBlock + 1), nullptr) << "too large for a chunk";
            void* block = BlockArena::allocate(64);
            ASSERT_NE(block, nullptr);
            BlockArena::free(block);
        }
        void* block = BlockArena::allocate(64); // the outer scope still writes
        ASSERT_NE(block, nullptr);
        BlockArena::free(block);
    }
    EXPECT_EQ(BlockArena::usedBytes(), before) << "the scope let go of its chunk";
}
