#include "app/state/SharedObjects.h"

#include "tests/app/state/FakeClusterApi.h"

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {
K8sObject version(const std::string& uid, const std::string& rv) {
    return object(R"({"metadata":{"uid":")" + uid + R"(","name":"web","namespace":"default")" +
                  (rv.empty() ? std::string() : R"(,"resourceVersion":")" + rv + "\"") + "}}");
}
} // namespace

TEST(SharedObjectsTest, TheSameVersionOfAnObjectIsHeldOnce) {
    SharedObjects shared;
    const auto first = shared.share(version("u1", "7"));
    EXPECT_EQ(shared.share(version("u1", "7")), first);
    // A newer version, another object or an object without a version is a handle of its own.
    const auto newer = shared.share(version("u1", "8"));
    EXPECT_NE(newer, first);
    EXPECT_EQ(newer->resourceVersion(), "8");
    EXPECT_EQ(shared.share(version("u1", "8")), newer);
    EXPECT_NE(shared.share(version("u2", "8")), newer);
    const auto unversioned = shared.share(version("u3", ""));
    EXPECT_NE(shared.share(version("u3", "")), unversioned);
}

TEST(SharedObjectsTest, HoldsNothingAliveByItself) {
    SharedObjects shared;
    std::weak_ptr<const K8sObject> gone;
    {
        const auto held = shared.share(version("u1", "1"));
        gone = held;
    }
    EXPECT_TRUE(gone.expired());
    // A later copy of that version is a fresh handle, and released entries are swept.
    EXPECT_EQ(shared.share(version("u1", "1"))->uid(), "u1");
    for (int i = 0; i < 5000; ++i) (void)shared.share(version("n" + std::to_string(i), "1"));
    EXPECT_LT(shared.trackedCount(), 2100u);
}
