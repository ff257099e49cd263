// The scrolling areas of the screens show the kit's slim indicator, and only while there is
// more to scroll: a table of areas, each with content that fits and content that does not.
#include "app/apply/ApprovalSheet.h"
#include "app/detail/JSONTextView.h"
#include "app/detail/YamlDiffView.h"
#include "app/logs/LogTextView.h"
#include "tests/support/RunTask.h"
#include "ui-kit/Sheet.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// Builds the screen with `lines` lines of content inside `window`.
using Build = std::function<void(QWidget& window, int lines)>;

// With prefix "key" and 2 lines this gives "key0: value-0" and "key1: value-1", joined without a
// trailing newline. The first arg() fills %1, and the second puts the same index in both places
// marked %2.
QString numbered(int lines, const char* prefix) {
    QStringList out;
    for (int i = 0; i < lines; ++i) out << QStringLiteral("%1%2: value-%2").arg(QLatin1String(prefix)).arg(i);
    return out.join(QLatin1Char('\n'));
}

// The layout has no margins, so the view gets the whole window and its size alone decides whether
// the content fits. The layout belongs to the window, which can hold only one, so call this once
// per window.
void fill(QWidget& window, QWidget* view) {
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view);
}

// What barsIn() found: how many scroll bars are visible and the thickness of the thickest, in
// pixels. Both stay 0 when none shows.
struct Bars {
    int visible = 0;
    int widest = 0;
};

// Searches the window's descendants at any depth, so areas nested inside a sheet count too. The
// window must already be shown: isVisible() is false for every child of a hidden window.
Bars barsIn(QWidget& window) {
    Bars bars;
    for (QAbstractScrollArea* area : window.findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible()) continue;
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
            if (!bar->isVisible()) continue;
            ++bars.visible;
            // Thickness is measured across the direction of scrolling: a vertical bar's width, a
            // horizontal bar's height.
            bars.widest = std::max(bars.widest, bar->orientation() == Qt::Vertical ? bar->width() : bar->height());
        }
    }
    return bars;
}

TEST(ScrollIndicator, ShownSlimAndOnlyWhileThereIsMoreToScroll) {
    struct Case {
        const char* name;
        Build build;
    };
    const Case cases[] = {
        {"YAML diff",
         [](QWidget& w, int lines) {
             auto changes = std::make_shared<YamlDiffView::Changes>();
             for (int i = 0; i < lines; ++i)
                 changes->push_back({LineDiff::LineChange::Kind::unchanged, "key" + std::to_string(i) + ": value"});
             auto* view = new YamlDiffView(&w);
             view->setChanges(changes);
             fill(w, view);
         }},
        {"JSON text",
         [](QWidget& w, int lines) {
             auto* view = new JSONTextView(&w);
             view->setContent(numbered(lines, "\"key"));
             fill(w, view);
         }},
        {"log text",
         [](QWidget& w, int lines) {
             auto* view = new LogTextView(&w);
             QList<LogTextView::Line> rows;
             for (int i = 0; i < lines; ++i) rows.append({std::nullopt, QStringLiteral("line %1").arg(i), std::nullopt});
             view->setLines(rows, false);
             fill(w, view);
         }},
        {"approval sheet",
         [](QWidget& w, int lines) {
             auto* host = new SheetHost(&w);
             auto* sheet = new ApprovalSheet(AIAction::editFile(QStringLiteral("deploy.yaml"), numbered(lines, "key"),
                                                                QStringLiteral("Scale the web tier")),
                                             std::nullopt, [](bool) {});
             host->present(sheet);
             // The file's lines come from a worker: only then is there something to scroll.
             ASSERT_TRUE(waitUntil([sheet] { return sheet->isPreviewLoaded(); }));
         }},
    };
    for (const Case& c : cases) {
        // In a window 640 high, 3 lines leave room to spare, while 400 lines overflow as soon as a
        // line is taller than 1.6 pixels.
        for (const int lines : {3, 400}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(lines) + " lines");
            // A fresh window for each run: its destruction at the end of the pass deletes the
            // widgets built in it, so no bars carry over to the next count.
            QWidget window;
            window.resize(980, 640);
            c.build(window, lines);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            settle();
            const Bars bars = barsIn(window);
            if (lines == 3) {
                EXPECT_EQ(bars.visible, 0) << "nothing to scroll, no indicator";
            } else {
                // At least one, not exactly one, since a screen may show bars in both directions
                // or in several areas.
                EXPECT_GE(bars.visible, 1) << "more to scroll shows the indicator";
                // The widest bar stands for all the visible ones, so a single thick bar fails the
                // case.
                EXPECT_LE(bars.widest, 8) << "the kit's slim indicator, not the style's full bar";
            }
        }
    }
}

} // namespace
