// The detail pane's width rules and the divider's drag steps, without a window.
#include "app/workspace/PaneWidth.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvik {
namespace {

TEST(PaneWidth, DragStepsStayWithinTheLimits) {
    struct Case {
        double width, delta, container, expected;
    };
    const Case cases[] = {
        {420, -50, 1360, 470},   // to the left widens
        {420, 50, 1360, 370},    // to the right narrows
        {420, -1000, 1360, 840}, // 1360 - 200 - 320
        {420, 1000, 1360, 280},  // the smallest width
        {300, -100, 700, 280},   // narrower than 800: fixed at 280
        {300, 100, 700, 280},
        {840, 0, 1360, 840},     // at the limit, no movement
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PaneWidth::clamp(c.width, c.delta, c.container), c.expected)
            << c.width << " by " << c.delta << " in " << c.container;
    }
}

TEST(PaneWidth, AResizeOnlyPushesTheWidthBackInside) {
    struct Case {
        double width, container, expected;
    };
    const Case cases[] = {
        {700, 980, 460},  // 980 - 520
        {460, 1360, 460}, // widening leaves it where it is, never back towards 420
        {500, 1360, 500},
        {200, 1360, 280},
        {600, 780, 280},  // too narrow a container: 280 whatever the width was
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PaneWidth::fit(c.width, c.container), c.expected) << c.width << " in " << c.container;
    }
}

TEST(PaneWidth, AResizeLeavesAMiddleColumnTheRoomItWants) {
    struct Case {
        double width, container, room, expected;
    };
    const Case cases[] = {
        {420, 1360, 606, 420}, // room enough: unchanged
        {420, 1200, 606, 394}, // 1200 - 200 - 606
        {420, 980, 606, 280},  // never below the smallest width
        {700, 980, 100, 460},  // a smaller wish leaves the usual 320
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PaneWidth::fit(c.width, c.container, c.room), c.expected)
            << c.width << " in " << c.container << " leaving " << c.room;
    }
    // A drag still reaches the usual largest width: the user may take the list's room.
    EXPECT_DOUBLE_EQ(PaneWidth::clamp(280, -500, 980), 460);
}

TEST(PaneWidth, ADragLeavesTheMiddleColumnTheRoomItNeeds) {
    struct Case {
        double width, delta, container, room, expected;
    };
    const Case cases[] = {
        {420, -1000, 1360, 412, 748}, // 1360 - 200 - 412
        {420, -1000, 980, 480, 300},
        {420, -100, 1360, 412, 520},  // inside the limit: moves as dragged
        {300, -1000, 900, 480, 280},  // no room to give: the smallest width
        {420, -1000, 1360, 100, 840}, // a smaller need leaves the usual 320
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PaneWidth::clamp(c.width, c.delta, c.container, c.room), c.expected)
            << c.width << " by " << c.delta << " in " << c.container << " leaving " << c.room;
    }
}

TEST(PaneWidth, ADragPastALimitDoesNotAccumulate) {
    double w = 800;
    for (int i = 0; i < 10; ++i) w = PaneWidth::clamp(w, -20, 1360); // 200 points past 840
    EXPECT_DOUBLE_EQ(w, 840);
    w = PaneWidth::clamp(w, 10, 1360); // dragging back moves away at once
    EXPECT_DOUBLE_EQ(w, 830);
}

TEST(DividerDrag, ReportsTheMovementSinceThePreviousSample) {
    struct Case {
        const char* what;
        std::vector<double> translations;
        std::vector<double> deltas;
    };
    const Case cases[] = {
        {"the first sample reports 0", {-5, -10, -20, -30}, {0, -5, -10, -10}},
        {"a press at 0 then moves", {0, -4, -8}, {0, 0, -4}},
        {"a sample after exactly 0 reports 0 again", {-5, 0, -3, -6}, {0, 5, 0, -3}},
        {"to the right", {2, 12, 30}, {0, 10, 18}},
    };
    for (const Case& c : cases) {
        DividerDrag drag;
        std::vector<double> deltas;
        for (double t : c.translations) deltas.push_back(drag.changed(t));
        EXPECT_EQ(deltas, c.deltas) << c.what;
        drag.ended();
        EXPECT_EQ(drag.lastX, 0) << c.what;
    }
}

TEST(DividerDrag, FiftyPointsToTheLeftInStepsWidenByFiftyLessTheFirstStep) {
    DividerDrag drag;
    double width = 420;
    for (int t = -5; t >= -50; t -= 5) width = PaneWidth::clamp(width, drag.changed(t), 1360);
    EXPECT_DOUBLE_EQ(width, 465);
}

} // namespace
} // namespace tolvik
