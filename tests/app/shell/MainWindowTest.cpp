#include "BuildInfo.h"
#include "app/shell/MainWindow.h"

#include <gtest/gtest.h>

TEST(MainWindowTest, OpensAtDefaultSizeWithMinimum) {
    tolvik::MainWindow window;
    window.show();
    EXPECT_EQ(window.size(), QSize(1360, 860));
    EXPECT_EQ(window.minimumSize(), QSize(980, 640));
}

TEST(MainWindowTest, VersionComesFromTheBuild) {
    EXPECT_STREQ(tolvik::build::version, "0.3.0");
}
