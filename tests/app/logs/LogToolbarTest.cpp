// The log tabs' toolbars at the detail pane's widths: every text shows whole (chips, the
// filter's placeholder, the counts and the exit label) and no two items overlap; a narrow
// pane moves items onto further rows rather than cutting a text.
#include "app/logs/LogWidgets.h"
#include "app/logs/PodLogsView.h"
#include "app/logs/WorkloadLogsView.h"
#include "app/common/MenuChip.h"
#include "app/workspace/PaneWidth.h"
#include "kube/core/l10n/L10n.h"
#include "kube/core/model/ResourceKind.h"
#include "sim/Logs.h"
#include "tests/app/logs/LogsFixtures.h"
#include "tests/support/PaintedText.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QStackedLayout>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// What a reader would find cut in `view`'s toolbar: each finding names the item.
QStringList clippedTexts(QWidget& view) {
    QStringList found;
    std::vector<QRect> taken;
    // Checks one item against the pane and against the items placed before it. Since each item
    // joins `taken` after its own check, a pair of items is compared once and an item is not
    // compared with itself.
    const auto place = [&](QWidget* item, const QString& name) {
        // Items the view has hidden take no room in a row, so they count neither as cut nor as
        // overlapping.
        if (!item->isVisibleTo(&view)) return;
        const QRect rect(item->mapTo(&view, QPoint(0, 0)), item->size());
        // QRect::right() is left + width - 1. In a pane 280 wide, an item at x 200 with width 80
        // ends at 279 and passes; with width 81 it ends at 280 and is reported.
        if (rect.right() >= view.width()) found << name + QStringLiteral(" leaves the pane");
        // Rects that merely touch do not intersect, so items set side by side without a gap pass.
        for (const QRect& other : taken)
            if (other.intersects(rect)) found << name + QStringLiteral(" overlaps another item");
        taken.push_back(rect);
    };
    // The search is recursive and place() maps to `view`, so `view` may be the log tab itself or a
    // pane that holds it.
    for (QWidget* child : view.findChildren<QWidget*>()) {
        if (auto* chip = qobject_cast<LogChip*>(child)) {
            place(chip, chip->text());
            // A chip narrower than its size hint has no room for its whole label, even when it
            // stays inside the pane.
            if (chip->isVisibleTo(&view) && chip->width() < chip->sizeHint().width()) found << chip->text();
        } else if (auto* menu = qobject_cast<MenuChip*>(child)) {
            // A container's name shows whole where a row holds it whole, else cut with "…".
            place(menu, menu->text());
            // place() returns early for a hidden item but the branch goes on, so the text checks
            // need their own visibility test.
            if (!menu->isVisibleTo(&view)) continue;
            const QString painted = paintedTexts(menu).join(QString());
            // The name counts as fitting when a row of its own, the pane less the padding on both
            // sides, could hold the chip at its full hint. The chip then has to take that row
            // rather than cut the name.
            const bool fits = menu->sizeHint().width() <= view.width() - 2 * LogToolbarLayout::padX;
            // Where the name fits, the painted text must equal it. Otherwise it must be a true
            // beginning of the name plus "…": "istio-pr…" without its last character is
            // "istio-pr", which starts "istio-proxy-sidecar". A chip that paints nothing fails
            // both ways.
            if (fits ? (menu->width() < menu->sizeHint().width() || painted != menu->text())
                     : !(painted.endsWith(QChar(0x2026)) && menu->text().startsWith(painted.chopped(1))))
                found << menu->text() + QStringLiteral(" shows as ") + painted;
        } else if (auto* field = qobject_cast<LogFilterField*>(child)) {
            place(field, QStringLiteral("filter"));
            // The room that matters is the inner edit's, not the whole field's, because the
            // placeholder is drawn in the edit.
            const QLineEdit* edit = field->edit();
            const qreal need = QFontMetricsF(edit->font()).horizontalAdvance(edit->placeholderText()) + 4;
            if (edit->width() < need) found << edit->placeholderText();
        } else if (auto* label = dynamic_cast<ElidedLabel*>(child)) {
            // An empty label has no text to cut and would give a finding without a name.
            if (label->text().isEmpty()) continue;
            place(label, label->text());
            // Measured with the label's own font: a label narrower than its text's advance cannot
            // show it whole.
            if (label->isVisibleTo(&view) && label->width() < QFontMetricsF(label->font()).horizontalAdvance(label->text()))
                found << label->text();
        } else if (auto* button = qobject_cast<LogIconButton*>(child)) {
            // An icon button has no text to measure, so just its position is checked; the tooltip
            // names it in a finding.
            place(button, button->toolTip());
        }
    }
    return found;
}

class LogToolbarTest : public ::testing::Test {
protected:
    // googletest builds the fixture anew for each test, so pods and log lines put by one test are
    // not there in the next.
    LogToolbarTest() : cluster(quietLogs()) {}
    // The language is set through a static call and would outlast the test. TearDown also runs
    // after a failed ASSERT, so the next test starts in English either way.
    void TearDown() override { L10n::setLanguage("en", ""); }

    SimCluster cluster;
};

} // namespace

TEST_F(LogToolbarTest, PodToolbarShowsEveryTextWholeAtThePanesWidths) {
    const std::string name = "checkout-7d9f8-x2k4q";
    cluster->logs().setLines("default", name, "app", {"one", "two"});
    // The last argument gives "app" a finished earlier run, which is the instance togglePrevious()
    // turns to below.
    const K8sObject pod = objectOf(cluster.put(runningPod(name, {"app", "envoy-sidecar"}, "checkout", true)));
    for (const char* language : {"en", "es", "pt"}) {
        L10n::setLanguage(language, "");
        for (const int width : {int(PaneWidth::smallestDetail), int(PaneWidth::initialDetail), 560}) {
            for (const bool previous : {false, true}) {
                // A new view for each combination, built after the language is set, so that no
                // text, width or toggled state carries over from the round before.
                PodLogsView view(cluster.client(), pod);
                view.resize(width, 500);
                view.show();
                // The line count is one of the texts checked, so both lines must have arrived
                // before anything is measured.
                ASSERT_TRUE(waitUntil([&] { return view.buffer().lines().size() == 2; }));
                view.flush();
                if (previous) view.togglePrevious();
                settle();
                // Comparing with an empty list, rather than testing for emptiness, puts the
                // findings into the failure message.
                EXPECT_EQ(clippedTexts(view), QStringList()) << language << " at " << width << (previous ? ", previous" : "");
                if (previous) {
                    EXPECT_FALSE(view.exitLabelText().isEmpty());
                }
            }
        }
    }
}

TEST_F(LogToolbarTest, ANarrowPaneTakesMoreRowsAndAWideOneKeepsOne) {
    // A long container name: at the narrowest pane even the filter leaves the first row.
    const K8sObject pod = objectOf(cluster.put(runningPod("web-1", {"istio-proxy-sidecar", "app"}, "web", true)));
    PodLogsView view(cluster.client(), pod);
    view.resize(int(PaneWidth::smallestDetail), 500);
    view.show();
    // The previous instance brings the exit label into the bar. Log lines do not matter to this
    // test, so it neither writes any nor waits for them.
    view.togglePrevious();
    settle();
    // The toolbar is reached as the follow button's parent, which holds as long as the button is a
    // direct child of the bar.
    QWidget* bar = view.followButton()->parentWidget();
    auto* row = dynamic_cast<LogToolbarLayout*>(bar->layout());
    // Stops the test before `row` is used if the bar has another kind of layout.
    ASSERT_TRUE(row);
    EXPECT_GE(row->rows(), 3);
    EXPECT_EQ(clippedTexts(view), QStringList());
    // Taken before the resize, since the same bar is measured again at the wide size.
    const int narrowBar = bar->height();
    view.resize(1000, 500);
    // The rows are read after the pending events have run, so they belong to the new width.
    settle();
    EXPECT_EQ(row->rows(), 1);
    EXPECT_LT(bar->height(), narrowBar);
    EXPECT_EQ(clippedTexts(view), QStringList());
}

// A container name of 63 characters, the most there can be: at every pane width the chip takes
// the room its row leaves and cuts the name with "…", every button stays in the view, and the
// container menu names each container whole.
TEST_F(LogToolbarTest, ALongContainerNameGivesWayToTheButtons) {
    const std::string longName = "payments-reconciliation-worker-with-a-rather-long-name-01234567";
    // Guards the premise of the test: an edit to the name that changes its length fails here
    // rather than weakening the checks below.
    ASSERT_EQ(longName.size(), 63u);
    const K8sObject pod = objectOf(cluster.put(runningPod("web-1", {longName, "sidecar"}, "web", true)));
    for (const char* language : {"en", "es", "pt"}) {
        L10n::setLanguage(language, "");
        for (const int width : {int(PaneWidth::smallestDetail), int(PaneWidth::initialDetail), 560, 1000}) {
            for (const bool previous : {false, true}) {
                SCOPED_TRACE(std::string(language) + " at " + std::to_string(width) + (previous ? ", previous" : ""));
                // The detail pane holds its tab in a stacked layout at the pane's width.
                QWidget pane;
                auto* stack = new QStackedLayout(&pane);
                // addWidget() hands the view to the pane, so it is destroyed with the pane at the
                // end of the round.
                auto* view = new PodLogsView(cluster.client(), pod);
                stack->addWidget(view);
                // A fixed size keeps the layout from widening the pane to the tab's minimum width;
                // the width under test stays as given.
                pane.setFixedSize(width, 500);
                pane.show();
                if (previous) view->togglePrevious();
                settle();
                EXPECT_EQ(clippedTexts(pane), QStringList());
                // Stricter than clippedTexts(), which looks at the right edge: here all four edges
                // must lie within the pane.
                const auto inPane = [&](QWidget* w) { return pane.rect().contains(QRect(w->mapTo(&pane, QPoint(0, 0)), w->size())); };
                int buttons = 0;
                for (LogIconButton* button : view->findChildren<LogIconButton*>()) {
                    if (!button->isVisibleTo(&pane)) continue;
                    ++buttons;
                    EXPECT_TRUE(inPane(button)) << button->toolTip().toStdString();
                }
                EXPECT_EQ(buttons, previous ? 4 : 5);  // follow is not offered for the previous instance
                QAbstractButton* chip = view->containerChip();
                ASSERT_TRUE(chip->isVisibleTo(&pane));
                EXPECT_TRUE(inPane(chip));
                const QString painted = paintedTexts(chip).join(QString());
                // The same rule as in clippedTexts(), worked out again so that the test can also
                // say at which widths the name has to be cut.
                const bool fits = chip->sizeHint().width() <= width - 2 * LogToolbarLayout::padX;
                EXPECT_TRUE(fits || width < 1000);  // cut at the narrow widths, whole where there is room
                // The widths between the narrowest and 1000 are left open, because whether the
                // name fits there depends on the font.
                if (width == int(PaneWidth::smallestDetail)) {
                    EXPECT_FALSE(fits);
                }
                if (!fits) {
                    EXPECT_TRUE(painted.endsWith(QChar(0x2026))) << painted.toStdString();
                    // chopped(1) drops the "…": a chip that paints "payments-recon…" must leave
                    // "payments-recon", a beginning of the name.
                    EXPECT_TRUE(QString::fromStdString(longName).startsWith(painted.chopped(1))) << painted.toStdString();
                } else {
                    EXPECT_EQ(painted.toStdString(), longName);
                }
            }
        }
    }
    // The menu lists the names whole.
    PodLogsView view(cluster.client(), pod);
    view.resize(int(PaneWidth::smallestDetail), 500);
    view.show();
    settle();
    // Emits the signal a menu sends before it opens, so that entries made in answer to it exist
    // without a popup on the screen.
    emit view.containerMenu()->aboutToShow();
    QStringList names;
    for (QAction* action : view.containerMenu()->actions()) names << action->text();
    // Compares the order too: the names stand as the pod lists its containers.
    EXPECT_EQ(names, QStringList({QString::fromStdString(longName), QStringLiteral("sidecar")}));
}

TEST_F(LogToolbarTest, WorkloadToolbarShowsEveryTextWholeAtThePanesWidths) {
    for (const char* name : {"api-5c8b7-4kq2d", "api-5c8b7-9xw7m"}) {
        cluster.put(runningPod(name, {"app"}, "api"));
        cluster->logs().setLines("default", name, "app", {"ready"});
    }
    // The second argument is the label the deployment selects by; it equals the `app` label of the
    // two pods above, which makes them its pods.
    const K8sObject deployment = objectOf(cluster.put(deploymentOf("api", "api")));
    for (const char* language : {"en", "es", "pt"}) {
        L10n::setLanguage(language, "");
        for (const int width : {int(PaneWidth::smallestDetail), int(PaneWidth::initialDetail)}) {
            WorkloadLogsView view(cluster.client(), deployment, ResourceKinds::ref(ResourceKind::deployments));
            view.resize(width, 500);
            view.show();
            // One line from each of the two pods, so a count of 2 means that both logs have been
            // merged.
            ASSERT_TRUE(waitUntil([&] { return view.buffer().lines().size() == 2; }));
            view.flush();
            settle();
            // The expected text is translated in the language of the round, so the check holds for
            // all three.
            EXPECT_EQ(view.podBadgeText().toStdString(), L10n::t("%d pods", 2));
            EXPECT_EQ(clippedTexts(view), QStringList()) << language << " at " << width;
        }
    }
}

TEST_F(LogToolbarTest, CountsTakeTheSingularForOne) {
    cluster->logs().setLines("default", "web-1", "app", {"one", "two"});
    PodLogsView view(cluster.client(), objectOf(cluster.put(runningPod("web-1"))));
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.buffer().lines().size() == 2; }));
    // "ONE" finds the line "one", so the filter ignores case. No match at all takes the plural, "0
    // lines".
    const std::vector<std::pair<const char*, const char*>> cases = {{"", "2 lines"}, {"ONE", "1 line"}, {"zzz", "0 lines"}};
    for (const auto& [filter, shown] : cases) {
        view.setFilter(QString::fromUtf8(filter));
        view.flush();
        EXPECT_EQ(view.lineCountText(), QString::fromUtf8(shown)) << filter;
    }
    // The language changes under a living view; the filter set next makes it write its count
    // again, now in Spanish.
    L10n::setLanguage("es", "");
    view.setFilter(QStringLiteral("two"));
    view.flush();
    EXPECT_EQ(view.lineCountText(), QString::fromUtf8("1 línea"));

    cluster.put(runningPod("solo-1", {"app"}, "solo"));
    // The fixture's deployment asks for 2 replicas but one pod matches it, so "1 pod" shows that
    // the badge counts pods found, not replicas wanted.
    WorkloadLogsView workload(cluster.client(), objectOf(cluster.put(deploymentOf("solo", "solo"))),
                              ResourceKinds::ref(ResourceKind::deployments));
    workload.show();
    // solo-1 has no log lines, so waiting for a line would time out; the end of loading is the
    // sign to go by.
    ASSERT_TRUE(waitUntil([&] { return !workload.loading(); }));
    EXPECT_EQ(workload.podBadgeText(), QStringLiteral("1 pod"));
}

namespace {
// Counts the layout requests a widget gets (each one lays its layout out again).
struct LayoutRequests : QObject {
    explicit LayoutRequests(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) ++count;
        // False passes the event on, so the widget still lays itself out while it is being
        // counted.
        return false;
    }
    int count = 0;
};
} // namespace

TEST(LogToolbarLayoutTest, ANewTextOfTheSameSizeRepaintsWithoutLayingTheToolbarOut) {
    QWidget bar;
    // The layout and both items get `bar` as parent, which frees them at the end of the test.
    auto* row = new LogToolbarLayout(&bar);
    auto* badge = new LogChip(QString(), QStringLiteral("2 pods"), &bar);
    auto* count = new ElidedLabel(10, whiteAt(0.35), &bar);
    count->setText(QStringLiteral("10 lines"));
    row->addWidget(badge, LogToolbarLayout::Group::control);
    row->addWidget(count, LogToolbarLayout::Group::label);
    bar.resize(400, 40);
    bar.show();
    // Lets the first layout finish before the counter is installed, so that it is not counted.
    settle();
    // A count that ticks on by a digit of the same width: the usual case while a log streams.
    const QFontMetricsF metrics(count->font());
    QString sameWidth;
    // Digits need not be equally wide in a proportional font, so the test looks for a candidate
    // that measures exactly like "10 lines". "01 lines" comes first because it uses the same
    // digits.
    for (const char* text : {"01 lines", "11 lines", "12 lines", "13 lines", "19 lines"}) {
        if (metrics.horizontalAdvance(QString::fromLatin1(text)) == metrics.horizontalAdvance(count->text())) {
            sameWidth = QString::fromLatin1(text);
            break;
        }
    }
    ASSERT_FALSE(sameWidth.isEmpty()) << "no text of the same width in this font";

    LayoutRequests requests(&bar);
    count->setText(sameWidth);
    badge->setLabel(QStringLiteral("2 pods"));  // set again on every refresh of the merged log
    settle();
    // Zero requests alone would also fit a setText() that did nothing, hence the check of the text
    // after it.
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(count->text(), sameWidth);

    count->setText(QStringLiteral("10000 lines"));  // wider: the toolbar makes room
    settle();
    EXPECT_EQ(requests.count, 1);
    // int() rounds the advance down, so a label of 61 pixels passes for a text of 61.7.
    EXPECT_GE(count->width(), int(metrics.horizontalAdvance(count->text())));
    badge->setLabel(QStringLiteral("12 pods"));
    settle();
    // The counter is not reset: one request for the wider count and one for the wider badge.
    EXPECT_EQ(requests.count, 2);
    EXPECT_GE(badge->width(), badge->sizeHint().width());
}
