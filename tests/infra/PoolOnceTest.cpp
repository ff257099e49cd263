// A value made once on the thread pool and awaited on the main thread.
#include "infra/async/PoolOnce.h"
#include "tests/support/RunTask.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace tolvik;
using tolvik::test::waitUntil;

namespace {

// A maker that counts its runs, remembers its thread, and waits for the test to let it finish.
struct GatedMaker {
    std::atomic<int> runs{0};
    std::atomic<QThread*> thread{nullptr};
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();

    std::function<int()> maker() {
        return [this] {
            ++runs;
            thread = QThread::currentThread();
            opened.wait();
            return 42;
        };
    }
};

QCoro::Task<void> awaitValue(PoolOnce<int>& once, std::vector<int>& seen) {
    co_await once.load();
    seen.push_back(once.get());
}

} // namespace

TEST(PoolOnce, AwaitersAtOnceShareOneMakingOnThePoolWhileTheMainThreadRunsOn) {
    GatedMaker maker;
    PoolOnce<int> once(maker.maker());
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) (void)awaitValue(once, seen);
    // The maker cannot finish before the gate opens: every awaiter is still waiting, and
    // the main thread got here without blocking.
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(once.isMade());

    maker.gate.set_value();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen, std::vector<int>(5, 42));
    EXPECT_EQ(maker.runs, 1);
    EXPECT_NE(maker.thread.load(), QThread::currentThread());

    // A later awaiter finds the value made and goes on at once, without another making.
    (void)awaitValue(once, seen);
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(maker.runs, 1);
}

TEST(PoolOnce, GetBeforeAnyLoadMakesItInPlaceOnce) {
    GatedMaker maker;
    maker.gate.set_value();
    PoolOnce<int> once(maker.maker());
    EXPECT_EQ(once.get(), 42);
    EXPECT_EQ(maker.thread.load(), QThread::currentThread());
    std::vector<int> seen;
    (void)awaitValue(once, seen);
    EXPECT_EQ(seen, std::vector<int>{42}) << "made already: no wait";
    EXPECT_EQ(once.get(), 42);
    EXPECT_EQ(maker.runs, 1);
}
