// The Overview JSON view: rendering off the GUI thread, stale results dropped, the plain
// form of long texts, and an unchanged text left alone.
#include "app/detail/JSONOverview.h"
#include "app/detail/JSONTextView.h"

#include "kube/core/model/Json.h"
#include "tests/support/RunTask.h"
#include "ui-kit/Brand.h"

#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

K8sObject object(const std::string& json) { return *K8sObject::fromJson(parseJson(json)); }

struct JSONOverviewTest : ::testing::Test {
    JSONOverview view;
    QSignalSpy rendered{&view, &JSONOverview::rendered};

    void SetUp() override {
        view.resize(480, 360);
        view.show();
    }
    // Waits for the rendering event, then for every pool job, so a late result would show.
    void finish(int renderings) {
        ASSERT_TRUE(test::waitUntil([&] { return rendered.count() >= renderings; }));
        QThreadPool::globalInstance()->waitForDone();
        test::settle();
        EXPECT_EQ(rendered.count(), renderings);
    }
};

TEST_F(JSONOverviewTest, OnlyTheCurrentRenderingIsShown) {
    const K8sObject a = object(R"({"metadata":{"name":"a","uid":"1"}})");
    const K8sObject b = object(R"({"metadata":{"name":"b","uid":"2"}})");
    view.setObject(a, true);
    EXPECT_TRUE(view.isRendering());
    view.setObject(b, true);
    finish(1);
    EXPECT_FALSE(view.isRendering());
    EXPECT_TRUE(view.textView()->shownText().contains("\"name\" : \"b\""));
    // Keys take the theme's first colour.
    const qsizetype key = view.textView()->shownText().indexOf("\"name\"");
    EXPECT_EQ(view.textView()->colourAt(key), Brand::palette().value(0));

    // Off screen, a rendering under way is dropped.
    view.setObject(a, false);
    view.hide();
    QThreadPool::globalInstance()->waitForDone();
    test::settle();
    EXPECT_EQ(rendered.count(), 1);
}

TEST_F(JSONOverviewTest, ANewVersionWaitsAndAnUnchangedTextChangesNothing) {
    const K8sObject v1 = object(R"({"metadata":{"name":"a","uid":"1","resourceVersion":"1"}})");
    const K8sObject v2 = object(R"({"metadata":{"name":"a","uid":"1","resourceVersion":"2"}})");
    view.setObject(v1, true);
    finish(1);
    EXPECT_EQ(view.textView()->contentChanges(), 1);
    view.setObject(v2, true); // same identity: no rendering while it stays on screen
    test::settle();
    EXPECT_FALSE(view.isRendering());
    EXPECT_TRUE(view.textView()->shownText().contains("\"1\""));

    // On screen anew: renders the new version.
    view.hide();
    view.show();
    finish(2);
    EXPECT_TRUE(view.textView()->shownText().contains("\"2\""));
    EXPECT_EQ(view.textView()->contentChanges(), 2);
    // Again, with the same text: the view is left as it was.
    view.textView()->selectAll();
    view.hide();
    view.show();
    finish(3);
    EXPECT_EQ(view.textView()->contentChanges(), 2);
    EXPECT_TRUE(view.textView()->textCursor().hasSelection());
}

TEST_F(JSONOverviewTest, LongTextsArePlain) {
    const K8sObject big = object(R"({"metadata":{"name":"big","uid":"9"},"data":{"blob":")" + std::string(40000, 'x') + R"("}})");
    view.setObject(big, true);
    finish(1);
    EXPECT_FALSE(view.textView()->isColoured());
    EXPECT_EQ(view.textView()->colourAt(view.textView()->shownText().indexOf("\"name\"")), JSONTextView::plainColour());
}

} // namespace
} // namespace tolvik
