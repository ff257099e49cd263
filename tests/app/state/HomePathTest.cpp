/*
 * Runs tildeAbbreviated() over a table of paths and home folders, comparing each result with the
 * text expected on screen.
 */
#include "app/state/HomePath.h"

#include <gtest/gtest.h>

TEST(HomePathTest, OnlyWholeFolderNamesAbbreviate) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    // "/home/alice" begins with "/home/al" yet stays whole, as the match must end at a folder
    // boundary; a home of "/" or "" shortens nothing.
    const Case cases[] = {
        {"/home/al/.kube/config", "/home/al", "~/.kube/config"},
        {"/home/alice/.kube/config", "/home/al", "/home/alice/.kube/config"},
        {"/home/al", "/home/al", "~"},
        {"/home/al/x", "/home/al/", "~/x"},
        {"/etc/kube/config", "/home/al", "/etc/kube/config"},
        {"/etc/kube/config", "/", "/etc/kube/config"},
        {"/etc/kube/config", "", "/etc/kube/config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tolvik::tildeAbbreviated(c.path, c.home), QString(c.shown));
    }
}
