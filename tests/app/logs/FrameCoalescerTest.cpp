// The log views' refresh: once for every request made meanwhile, at once after a quiet
// frame, otherwise once the frame since the last refresh is over; nothing while hidden.
#include "app/logs/FrameCoalescer.h"
#include "tests/support/ManualKitClock.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace std::chrono_literals;

using FrameCoalescerTest = KitClockFixture;

TEST_F(FrameCoalescerTest, RunsAtOnceAfterAQuietFrameAndOtherwiseWhenTheFrameIsOver) {
    int runs = 0;
    FrameCoalescer frame([&] { ++runs; });

    // Lines read in one go: one refresh, with no wait.
    frame.request();
    frame.request();
    frame.request();
    EXPECT_EQ(runs, 0) << "not inside the request";
    clock().advance(0ms);
    EXPECT_EQ(runs, 1);

    // A line 5 ms later waits for the rest of the frame.
    clock().advance(5ms);
    frame.request();
    clock().advance(10ms);
    EXPECT_EQ(runs, 1);
    clock().advance(1ms);
    EXPECT_EQ(runs, 2);

    // A line a frame or more after the last refresh runs at once.
    clock().advance(40ms);
    frame.request();
    clock().advance(0ms);
    EXPECT_EQ(runs, 3);

    // flush() runs now and counts as a refresh: the next request waits its frame.
    frame.request();
    frame.flush();
    EXPECT_EQ(runs, 4);
    EXPECT_FALSE(frame.isPending());
    frame.request();
    clock().advance(15ms);
    EXPECT_EQ(runs, 4);
    clock().advance(1ms);
    EXPECT_EQ(runs, 5);
}

TEST_F(FrameCoalescerTest, AHiddenWidgetsRequestsWaitUntilItIsShown) {
    QWidget shownBy;
    int runs = 0;
    FrameCoalescer frame([&] { ++runs; }, &shownBy);
    frame.request();
    clock().advance(100ms);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(frame.isDue());
    shownBy.show();
    frame.catchUp();
    EXPECT_EQ(runs, 1);
    frame.catchUp();
    EXPECT_EQ(runs, 1) << "nothing more was due";
}
