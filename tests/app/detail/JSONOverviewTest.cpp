// The Overview JSON view: rendering off the GUI thread, stale results dropped, new versions
// rendered in place where the reader is, the plain form of long texts, and an unchanged
// text left alone.
#include "app/detail/JSONOverview.h"
#include "app/detail/JSONTextView.h"

#include "kube/core/model/Json.h"
#include "tests/support/RunTask.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/Brand.h"
#include "ui-kit/DarkLook.h"

#include <QApplication>
#include <QScrollBar>
#include <cmath>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

K8sObject objectFrom(const std::string& json) { return *K8sObject::fromJson(parseJson(json)); }

double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// `top` (with its alpha) laid over the opaque `under`.
QColor over(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)), float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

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
    const K8sObject a = objectFrom(R"({"metadata":{"name":"a","uid":"1"}})");
    const K8sObject b = objectFrom(R"({"metadata":{"name":"b","uid":"2"}})");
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

// A deployment with many labels (so that the text scrolls) at a resourceVersion.
K8sObject deployment(int resourceVersion, int replicas) {
    std::string labels;
    for (int i = 0; i < 120; ++i) labels += (i ? ",\"label-" : "\"label-") + std::to_string(100 + i) + "\":\"v\"";
    return objectFrom(R"({"metadata":{"name":"a","uid":"1","resourceVersion":")" + std::to_string(resourceVersion) +
                  R"(","labels":{)" + labels + R"(}},"spec":{"replicas":)" + std::to_string(replicas) + "}}");
}

TEST_F(JSONOverviewTest, ANewVersionRendersInPlaceWhereTheReaderIs) {
    view.setObject(deployment(640, 3), true);
    finish(1);
    JSONTextView& text = *view.textView();
    EXPECT_TRUE(text.shownText().contains("\"replicas\" : 3"));
    // The reader scrolls down and selects a label.
    const int label = int(text.shownText().indexOf("label-190"));
    QTextCursor cursor = text.textCursor();
    cursor.setPosition(label);
    cursor.setPosition(label + 9, QTextCursor::KeepAnchor);
    text.setTextCursor(cursor);
    text.verticalScrollBar()->setValue(text.verticalScrollBar()->maximum() / 2);
    const int scroll = text.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    // Two versions in quick succession: the old text stays until the last one replaces it.
    view.setObject(deployment(645, 4), true);
    view.setObject(deployment(649, 5), true);
    EXPECT_FALSE(view.isRendering());
    finish(2);
    EXPECT_TRUE(text.shownText().contains("\"replicas\" : 5"));
    EXPECT_TRUE(text.shownText().contains("\"resourceVersion\" : \"649\""));
    EXPECT_EQ(text.textCursor().selectedText(), "label-190");
    EXPECT_EQ(text.verticalScrollBar()->value(), scroll);
    EXPECT_EQ(text.contentChanges(), 2);

    // The same version again, a copy or decoded anew: nothing renders.
    view.setObject(*view.object(), true);
    view.setObject(deployment(649, 5), true);
    QThreadPool::globalInstance()->waitForDone();
    test::settle();
    EXPECT_EQ(rendered.count(), 2);

    // On screen anew with the same text: rendered, and the view is left as it was.
    view.hide();
    view.show();
    finish(3);
    EXPECT_EQ(text.contentChanges(), 2);
    EXPECT_EQ(text.textCursor().selectedText(), "label-190");
}

// The lines of a deployment's text, `labels` labels from label-100 on.
QString deploymentText(const QStringList& above, int first, int labels, int replicas) {
    QStringList lines{QStringLiteral("{")};
    lines << above << QStringLiteral("  \"metadata\" : {") << QStringLiteral("    \"labels\" : {");
    for (int i = first; i < 100 + labels; ++i) lines << QStringLiteral("      \"label-%1\" : \"v\",").arg(i);
    lines << QStringLiteral("    }") << QStringLiteral("  },") << QStringLiteral("  \"spec\" : {")
          << QStringLiteral("    \"replicas\" : %1").arg(replicas) << QStringLiteral("  }") << QStringLiteral("}");
    return lines.join(QLatin1Char('\n'));
}

// A new version keeps the selected text selected and the line at the top of the view on top,
// wherever lines came or went; a place on a changed line stays at its column there.
TEST(JSONTextPlaceTest, ANewVersionKeepsTheSameTextSelectedAndInView) {
    const QStringList typeLines{QStringLiteral("  \"apiVersion\" : \"apps\\/v1\","), QStringLiteral("  \"kind\" : \"Deployment\",")};
    const struct Case {
        const char* name;
        QString before;
        QString after;
        QString selected; // in `before`, the first of its kind
        QString stillSelected;
        QString top;      // the line at the top of the view
    } cases[] = {
        {"type members added above", deploymentText({}, 100, 120, 3), deploymentText(typeLines, 100, 120, 3),
         QStringLiteral("label-190"), QStringLiteral("label-190"), QStringLiteral("      \"label-150\" : \"v\",")},
        {"lines removed above", deploymentText(typeLines, 100, 120, 3), deploymentText({}, 104, 120, 3),
         QStringLiteral("label-190"), QStringLiteral("label-190"), QStringLiteral("      \"label-150\" : \"v\",")},
        {"the selected line changed", deploymentText({}, 100, 120, 3), deploymentText(typeLines, 100, 120, 5),
         QStringLiteral("replicas\" : 3"), QStringLiteral("replicas\" : 5"), QStringLiteral("      \"label-180\" : \"v\",")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSONTextView view;
        view.resize(420, 300);
        view.show();
        test::settle();
        view.setContent(c.before);
        const int at = int(view.shownText().indexOf(c.selected));
        ASSERT_GE(at, 0);
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(at);
        cursor.setPosition(at + int(c.selected.size()), QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        view.verticalScrollBar()->setValue(view.document()->findBlock(int(view.shownText().indexOf(c.top))).firstLineNumber());
        test::settle();
        const auto topLine = [&] { return view.cursorForPosition(QPoint(view.viewport()->width() / 2, 1)).block().text(); };
        ASSERT_EQ(topLine().toStdString(), c.top.toStdString());

        view.setContent(c.after);
        test::settle();
        EXPECT_EQ(view.selectedText().toStdString(), c.stillSelected.toStdString());
        EXPECT_EQ(topLine().toStdString(), c.top.toStdString());
    }
}

// The reader selects all of one Secret's text: another object shows with nothing selected;
// the same Secret with its values revealed keeps the selection where it was.
TEST_F(JSONOverviewTest, ASelectionStaysWithTheObjectItWasMadeIn) {
    const auto secret = [](const char* name, const char* uid) {
        return objectFrom(std::string(R"({"kind":"Secret","metadata":{"name":")") + name + R"(","uid":")" + uid +
                          R"("},"data":{"password":"aHVudGVyMg==","user":"YWRtaW4="}})");
    };
    const K8sObject first = secret("db-credentials", "1");
    const struct Case {
        const char* name;
        K8sObject next;
        bool revealed;
        const char* shows; // a text of the new content
        bool keepsSelection;
    } cases[] = {
        {"another Secret", secret("api-token", "2"), false, "api-token", false},
        {"another Secret, revealed", secret("api-token", "2"), true, "api-token", false},
        {"the same Secret, revealed", first, true, "aHVudGVyMg==", true},
    };
    int renderings = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.setObject(first, false);
        finish(++renderings);
        JSONTextView& text = *view.textView();
        text.selectAll();
        ASSERT_TRUE(text.textCursor().hasSelection());

        view.setObject(c.next, c.revealed);
        finish(++renderings);
        EXPECT_TRUE(text.shownText().contains(c.shows));
        EXPECT_EQ(text.textCursor().hasSelection(), c.keepsSelection);
        // Another object between the cases, which starts afresh too.
        view.setObject(*K8sObject::fromJson(parseJson(R"({"metadata":{"name":"between","uid":"0"}})")), true);
        finish(++renderings);
        EXPECT_FALSE(text.textCursor().hasSelection());
    }
}

TEST_F(JSONOverviewTest, LongTextsArePlain) {
    const K8sObject big = objectFrom(R"({"metadata":{"name":"big","uid":"9"},"data":{"blob":")" + std::string(40000, 'x') + R"("}})");
    view.setObject(big, true);
    finish(1);
    EXPECT_FALSE(view.textView()->isColoured());
    EXPECT_EQ(view.textView()->colourAt(view.textView()->shownText().indexOf("\"name\"")), JSONTextView::plainColour());
}

} // namespace
} // namespace tolvik

namespace tolvik {
namespace {

// The Overview's text over the brightest pixel of the backdrop where the detail pane
// stands, through the tab's dark glass: in every accent theme the plain text keeps a
// contrast of at least 4.5, the keys (accent) and literals at least 3 (the violet accent
// itself reaches only 4 against black).
TEST(JSONReadingGlassTest, EveryColourOfTheTextReadsOverTheBrightestBackdrop) {
    applyDarkLook(*qApp);  // the window under the backdrop, as the app sets it up
    const AccentTheme before = Brand::theme();
    for (const AccentTheme& theme : AccentTheme::allCases()) {
        Brand::setTheme(theme);
        for (const QSize window : {QSize(1360, 860), QSize(980, 640)}) {
            StaticAuroraBackground backdrop;
            backdrop.resize(window);
            const QImage image = backdrop.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QColor brightest(Qt::black);
            for (int y = 0; y < image.height(); ++y)
                for (int x = image.width() - 420; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (luminance(c) > luminance(brightest)) brightest = c;
                }
            const QColor seen = over(JSONOverview::readingGlass(), brightest);
            const QList<QColor> palette = Brand::palette();
            const std::vector<std::tuple<const char*, QColor, double>> texts = {
                {"key", palette.at(0), 3.0}, {"literal", palette.at(1), 3.0}, {"plain", over(JSONTextView::plainColour(), seen), 4.5}};
            for (const auto& [what, colour, least] : texts)
                EXPECT_GE(contrast(colour, seen), least) << what << " in theme " << int(theme.value()) << " at " << window.width()
                                                       << " over " << brightest.name().toStdString();
        }
    }
    Brand::setTheme(before);
}

} // namespace
} // namespace tolvik
