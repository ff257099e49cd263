// Awaiting a pool job's result: a cancelled wait ends at once, before the work has run,
// and the result that comes afterwards resumes nothing.
#include "kube/client/PoolJob.h"
#include "tests/support/PoolHold.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tolvik;
using tolvik::test::PoolHold;
using tolvik::test::waitUntil;

namespace {

// Shared by the test and the coroutine through a shared_ptr, so a coroutine that ends late still
// has somewhere to write.
struct Awaited {
    bool ended = false;
    std::optional<int> value;
    std::exception_ptr error;
};

// The parameters are taken by value because they are then kept in the coroutine's frame; a
// reference to the caller's temporary token would dangle after the first suspension.
QCoro::Task<void> awaitJob(PoolJob<int> job, CancelToken token, std::shared_ptr<Awaited> awaited) {
    try {
        awaited->value = co_await job.result(std::move(token));
    } catch (...) {
        awaited->error = std::current_exception();
    }
    // Reached after a value and after an error alike, so `ended` alone doesn't tell which it was.
    awaited->ended = true;
}

} // namespace

TEST(PoolJobTest, ACancelledWaitEndsAtOnceAndItsLateResultIsDropped) {
    struct Case {
        const char* name;
        bool cancelledBeforeTheWait;
    };
    for (const Case& c : {Case{"cancelled while waiting", false}, Case{"cancelled before the wait", true}}) {
        SCOPED_TRACE(c.name);
        QThreadPool pool;
        // With a single thread the hold keeps the job from starting; a second thread could run it
        // and set `ran` too early.
        pool.setMaxThreadCount(1);
        PoolHold hold(&pool); // the work waits behind the hold
        auto ran = std::make_shared<std::atomic<bool>>(false);
        const PoolJob<int> job = PoolJob<int>::start(
            [ran] {
                *ran = true;
                return 7;
            },
            &pool);
        CancelSource source;
        if (c.cancelledBeforeTheWait) source.cancel();
        auto awaited = std::make_shared<Awaited>();
        (void)awaitJob(job, source.token(), awaited);
        // The coroutine runs inside the call up to its first real suspension, so a token cancelled
        // beforehand has ended it by now.
        EXPECT_EQ(awaited->ended, c.cancelledBeforeTheWait);
        source.cancel();
        ASSERT_TRUE(awaited->ended);
        EXPECT_TRUE(isCancellation(awaited->error));
        EXPECT_FALSE(*ran);

        hold.release();
        ASSERT_TRUE(waitUntil([&] { return job.isDone(); }));
        EXPECT_FALSE(awaited->value.has_value());
    }
}
