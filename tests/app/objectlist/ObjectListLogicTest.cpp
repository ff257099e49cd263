// The object list's pure logic: compact age, row texts, restarts emphasis, capacity bars,
// the column table and its geometry, header labels, the filter, the content choice, the
// empty texts, the confirmation texts, the row menus per kind and the skeleton's shape.
#include "app/objectlist/ObjectListColumns.h"
#include "app/objectlist/ObjectListRules.h"
#include "app/objectlist/ObjectListSkeleton.h"
#include "app/common/ObjectRowCells.h"
#include "app/objectlist/RowMenu.h"

#include "kube/core/l10n/L10n.h"
#include "kube/core/model/K8sQuantity.h"
#include "tests/app/state/FakeClusterApi.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/Skeleton.h"

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace std::chrono_literals;

namespace {

// Checks the rules behind the object list by feeding literal inputs to free functions and
// comparing exact texts, colours, rectangles and menu items, without a session or a cluster. Most
// tests walk a table of cases in which neighbouring rows sit on the two sides of a limit, so
// moving a limit means changing both rows. Objects are built from JSON by the helpers below, and
// ages are measured against the fixed midnight held here, so results do not depend on the clock.
// The language is shared state: the expected texts are English, and the one test that switches it
// has to switch it back.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1));

ResourceRef refOf(ResourceKind kind) { return ResourceKinds::ref(kind); }

// A kind described only by CRD information, outside ResourceKind, so the confirmation and menu
// tests also reach the rules for kinds that have no case of their own.
ResourceRef customRef() { return CRDInfo{"example.com", "v1", "widgets", "Widget", true}.ref(); }

// The argument is pasted in unquoted as the value of capacity, so it must be complete JSON; that
// lets a case pass a number where a string belongs. "{}" gives a node without any capacity. The
// object has no namespace, which the row text and filter tests rely on.
K8sObject nodeWithCapacity(const std::string& capacityJson) {
    return object(R"({"metadata":{"uid":"n1","name":"node-1"},"status":{"capacity":)" + capacityJson + "}}");
}

// Reduces a menu to its titles in order. The divider is recognised by its action and written as
// "---", so its position is compared along with the items.
std::vector<std::string> titles(const std::vector<RowMenuItem>& items) {
    std::vector<std::string> out;
    for (const RowMenuItem& item : items) out.push_back(item.action == RowAction::divider ? "---" : std::string(item.titleKey));
    return out;
}

} // namespace

TEST(ObjectListLogic, CompactAgeTable) {
    // Ages are cut down to whole units, never rounded up: 59.9 s is still "59s" and 3599 s is
    // "59m". Hours run on to 47, so 172,799 s (one second short of two days) is "47h" and 172,800
    // s is "2d". Days are the largest unit tried, 240 h giving "10d". A time in the future, as
    // clock skew can produce, reads "0s".
    struct Case {
        std::chrono::milliseconds ago;
        const char* text;
    } cases[] = {
        {59'900ms, "59s"},       {60s, "1m"},          {3599s, "59m"},   {3600s, "1h"},
        {172'799s, "47h"},       {172'800s, "2d"},     {240h, "10d"},    {-5s, "0s"},
        {-500ms, "0s"},          {0ms, "0s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compactAge(kNow - c.ago, kNow), c.text) << c.ago.count() << " ms";
    }
    // Without a creation timestamp there is no age to compute, so the text is a dash and not "0s".
    EXPECT_EQ(ageText(object(R"({"metadata":{"name":"x"}})"), kNow), "\u2014");
    EXPECT_EQ(ageText(pod("a", "x", {}, "2026-02-28T00:00:00Z"), kNow), "24h") << "hours up to 47";
    // February 2026 has 28 days, so this is exactly 48 hours before kNow, the first age shown in
    // days.
    EXPECT_EQ(ageText(pod("a", "x", {}, "2026-02-27T00:00:00Z"), kNow), "2d");
}

// An event is titled by the object it is about, as kind/name, and its message takes the second
// line whether or not namespaces are shown. Without an involved object it falls back to its own
// name, and without a message the second line stays absent: the namespace is not put there, even
// when asked for.
TEST(ObjectListLogic, RowTextsPerKind) {
    const K8sObject event = object(R"({"metadata":{"uid":"e","name":"web.17","namespace":"shop"},)"
                                   R"("involvedObject":{"kind":"Pod","name":"web-1"},"message":"Back-off restarting"})");
    const K8sObject bareEvent = object(R"({"metadata":{"uid":"e2","name":"odd","namespace":"shop"}})");
    const K8sObject webPod = pod("shop", "web-1");
    const K8sObject node = nodeWithCapacity("{}");
    struct Case {
        const K8sObject* object;
        ResourceKind kind;
        bool showNamespace;
        std::string primary;
        std::optional<std::string> secondary;
    } cases[] = {
        {&event, ResourceKind::events, true, "Pod/web-1", "Back-off restarting"},
        {&event, ResourceKind::events, false, "Pod/web-1", "Back-off restarting"},
        {&bareEvent, ResourceKind::events, true, "odd", std::nullopt},
        {&webPod, ResourceKind::pods, true, "web-1", "shop"},
        {&webPod, ResourceKind::pods, false, "web-1", std::nullopt},
        {&node, ResourceKind::nodes, true, "node-1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(primaryText(*c.object, refOf(c.kind)), c.primary);
        EXPECT_EQ(secondaryText(*c.object, refOf(c.kind), c.showNamespace), c.secondary) << c.primary;
    }
    // The namespace line needs both a namespaced kind and no chosen namespace; with "shop" chosen,
    // every row would repeat the same word.
    EXPECT_TRUE(showsNamespaceLine(refOf(ResourceKind::pods), std::nullopt));
    EXPECT_FALSE(showsNamespaceLine(refOf(ResourceKind::pods), std::string("shop")));
    EXPECT_FALSE(showsNamespaceLine(refOf(ResourceKind::nodes), std::nullopt));
}

// An unknown count is kept apart from zero: both are faint, but unknown reads as a dash. The
// strong emphasis starts at exactly 5, with 4 as the last normal value.
TEST(ObjectListLogic, RestartsTextAndEmphasis) {
    struct Case {
        std::optional<std::int64_t> count;
        const char* text;
        RestartsEmphasis emphasis;
    } cases[] = {{0, "0", RestartsEmphasis::faint},
                 {4, "4", RestartsEmphasis::normal},
                 {5, "5", RestartsEmphasis::strong},
                 {std::nullopt, "\u2014", RestartsEmphasis::faint}};
    for (const Case& c : cases) {
        EXPECT_EQ(restartsText(c.count), c.text);
        EXPECT_EQ(restartsEmphasis(c.count), c.emphasis) << c.text;
    }
}

TEST(ObjectListLogic, CapacityFractionAndBars) {
    const auto nodes = refOf(ResourceKind::nodes);
    // Four cores make the limit checks exact. Dividing by a power of two loses nothing in floating
    // point, so 3.4 / 4 is the very same double as 0.85 and 2.6 / 4 the same as 0.65. With 3 or 10
    // cores the quotient could land just beside the limit and pick the other colour.
    const K8sObject node = nodeWithCapacity(R"({"cpu":"4","memory":"8Gi"})");
    const auto cpu = [&](double used) { return capacityFraction(node, nodes, "cpu", K8sQuantity::cpuCores, used); };
    ASSERT_TRUE(cpu(3.5));
    EXPECT_DOUBLE_EQ(*cpu(3.5), 0.875);
    EXPECT_EQ(usageBarColor(*cpu(3.5)), systemColor(SystemColor::red));
    EXPECT_EQ(usageBarColor(*cpu(3.4)), systemColor(SystemColor::orange)) << "0.85 is not above 0.85";
    EXPECT_EQ(usageBarColor(*cpu(2.6)), systemColor(SystemColor::green)) << "0.65 is not above 0.65";
    // 6 of 4 cores is a fraction of 1.5, which would be 69 points wide; the fill is held to the 46
    // points of the bar.
    EXPECT_DOUBLE_EQ(usageBarFill(*cpu(6), 46), 46) << "over capacity fills the bar";
    // A thousandth of 8 GiB would fill 0.052 of the 52 points, too little to see, so the fill is
    // raised to its minimum of 2.
    const auto memory = capacityFraction(node, nodes, "memory", K8sQuantity::bytes, 0.001 * 8 * 1024.0 * 1024 * 1024);
    ASSERT_TRUE(memory);
    EXPECT_DOUBLE_EQ(usageBarFill(*memory, 52), 2) << "a sliver is still 2 points";
    EXPECT_DOUBLE_EQ(usageBarFill(0.5, 52), 26);

    // No bar: other kinds, and a capacity that is missing, not a string, not a quantity or 0.
    EXPECT_FALSE(capacityFraction(node, refOf(ResourceKind::pods), "cpu", K8sQuantity::cpuCores, 1));
    // A fraction is refused rather than guessed for each of these. The plain number is refused
    // even though it equals 8 GiB, because a quantity is read from a string only, and "0" is
    // refused because the fraction would divide by it.
    for (const char* capacity : {R"({"cpu":"4"})", R"({"memory":8589934592})", R"({"memory":"lots"})", R"({"memory":"0"})"}) {
        EXPECT_FALSE(capacityFraction(nodeWithCapacity(capacity), nodes, "memory", K8sQuantity::bytes, 1)) << capacity;
    }
    EXPECT_FALSE(capacityFraction(object(R"({"metadata":{"name":"n"}})"), nodes, "cpu", K8sQuantity::cpuCores, 1));
}

// Dot and text agree on warn and bad but not on ok and neutral: a healthy row has a green dot
// beside plain translucent white text, so colour in the text marks rows that need attention. The
// two whites differ only in alpha, which QColor's equality takes into account.
TEST(ObjectListLogic, ToneColours) {
    using T = ObjectSummary::Tone;
    EXPECT_EQ(toneDotColor(T::ok), systemColor(SystemColor::green));
    EXPECT_EQ(toneDotColor(T::warn), systemColor(SystemColor::orange));
    EXPECT_EQ(toneDotColor(T::bad), systemColor(SystemColor::red));
    EXPECT_EQ(toneDotColor(T::neutral), systemColor(SystemColor::gray));
    EXPECT_EQ(toneTextColor(T::ok), QColor::fromRgbF(1, 1, 1, 0.7f));
    EXPECT_EQ(toneTextColor(T::warn), systemColor(SystemColor::orange));
    EXPECT_EQ(toneTextColor(T::bad), systemColor(SystemColor::red));
    EXPECT_EQ(toneTextColor(T::neutral), QColor::fromRgbF(1, 1, 1, 0.55f));
}

TEST(ObjectListLogic, ColumnSetsAndHeaderLabels) {
    // Collects the title keys in column order, so each expectation covers both which columns
    // appear and where they stand.
    const auto names = [](bool restarts, bool usage) {
        std::vector<std::string> out;
        for (const ListColumn& c : listColumns(restarts, usage)) out.emplace_back(c.titleKey);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(true, true), (V{"Name", "Status", "Restarts", "CPU", "Mem", "Age"})) << "pods with usage";
    EXPECT_EQ(names(true, false), (V{"Name", "Status", "Restarts", "Age"})) << "pods without usage";
    EXPECT_EQ(names(false, true), (V{"Name", "Status", "CPU", "Mem", "Age"})) << "nodes with usage";
    EXPECT_EQ(names(false, false), (V{"Name", "Status", "Age"}));

    // Name ascending; a click on Age sorts newest first, a second click oldest first; a
    // click on Status then sorts it ascending. Only the sorted column carries an arrow.
    const auto columns = listColumns(false, false);
    // These are references into columns, which therefore has to stay alive and unchanged until the
    // end of the test.
    const ListColumn& name = columns[0];
    const ListColumn& status = columns[1];
    const ListColumn& age = columns[2];
    ObjectSortOrder sort{SortColumn::name, true};
    EXPECT_EQ(sortHeaderLabel(name, sort), QStringLiteral("Name \u2191"));
    EXPECT_EQ(sortHeaderLabel(age, sort), QStringLiteral("Age"));
    // toggled returns the new order and the result must be assigned back. A column that was not
    // sorted starts in its own first direction, descending for Age and ascending for Status, while
    // toggling the sorted column flips it.
    sort = sort.toggled(SortColumn::age);
    EXPECT_EQ(sortHeaderLabel(age, sort), QStringLiteral("Age \u2193"));
    sort = sort.toggled(SortColumn::age);
    EXPECT_EQ(sortHeaderLabel(age, sort), QStringLiteral("Age \u2191"));
    sort = sort.toggled(SortColumn::status);
    EXPECT_EQ(sortHeaderLabel(status, sort), QStringLiteral("Status \u2191"));
    EXPECT_EQ(sortHeaderTooltip(age), QStringLiteral("Sort by Age"));
}

// The cells other than the name have fixed widths and are set against the right edge with 8 points
// between neighbours; the name takes what is left. The edge comparisons can be exact because
// QRectF's right() is left plus width, without the one-pixel offset of QRect.
TEST(ObjectListLogic, RowCellsLineUpAndHiddenCellsTakeNoRoom) {
    const QRectF row(0, 0, 800, 36);
    const RowCells full = rowCells(row, true, true);
    EXPECT_EQ(full.status.width(), 130);
    EXPECT_EQ(full.restarts.width(), 66);
    EXPECT_EQ(full.cpu.width(), 46);
    EXPECT_EQ(full.memory.width(), 52);
    EXPECT_EQ(full.age.width(), 44);
    EXPECT_EQ(full.menu.width(), 18);
    EXPECT_EQ(full.name.left(), RowMetrics::leadingInset);
    EXPECT_EQ(full.menu.right(), 800 - RowMetrics::trailingInset);
    EXPECT_EQ(full.age.right() + 8, full.menu.left());
    EXPECT_EQ(full.name.right() + 8, full.status.left());
    // Without the usage columns: age and menu stay, the status cell moves right, the name grows.
    const RowCells bare = rowCells(row, true, false);
    // A hidden cell must be an empty rectangle, which is how the other tests here tell that a
    // column has been dropped.
    EXPECT_TRUE(bare.cpu.isEmpty());
    EXPECT_TRUE(bare.memory.isEmpty());
    EXPECT_EQ(bare.age, full.age);
    EXPECT_EQ(bare.menu, full.menu);
    // Two hidden cells give back their widths and also one 8-point gap each: 46 + 52 + 16 = 114
    // points, all of which go to the name.
    EXPECT_EQ(bare.status.left(), full.status.left() + 46 + 52 + 16);
    EXPECT_EQ(bare.name.width(), full.name.width() + 46 + 52 + 16);
    // Too narrow for every cell: the name cell shrinks to nothing, never below.
    EXPECT_EQ(rowCells(QRectF(0, 0, 200, 36), true, true).name.width(), 0);
}

TEST(ObjectListLogic, OptionalColumnsGiveWayToKeepTheNameReadable) {
    // CPU and Mem go first (together), then Restarts; Name, Status and Age always stay.
    struct Case {
        // The limits follow from the cell widths. Everything except the name needs 438 points, so
        // with 150 for the name all columns fit from 588. Dropping CPU and Mem saves 114, giving
        // 474. Without Restarts but with usage, 66 and its gap of 8 are saved instead, giving 514.
        // Each limit is tried together with the width one point below it.
        qreal width;
        ShownColumns wanted, shown;
    } cases[] = {
        {588, {true, true}, {true, true}},   // 438 for the other cells and 150 for the name
        {587, {true, true}, {true, false}},
        {474, {true, true}, {true, false}},
        {473, {true, true}, {false, false}},
        {200, {true, true}, {false, false}},
        {514, {false, true}, {false, true}}, // nodes: usage without restarts
        {513, {false, true}, {false, false}},
        {300, {false, false}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(fitColumns(c.width, c.wanted), c.shown);
        // rowCells is given the wanted columns, not the fitted ones, so this proves that it drops
        // the same columns as fitColumns. If the two disagreed, headers and rows could show
        // different columns.
        const RowCells cells = rowCells(QRectF(0, 0, c.width, 36), c.wanted.restarts, c.wanted.usage);
        EXPECT_EQ(cells.restarts.isEmpty(), !c.shown.restarts);
        EXPECT_EQ(cells.cpu.isEmpty(), !c.shown.usage);
        EXPECT_EQ(cells.memory.isEmpty(), !c.shown.usage);
        // The room for the name is promised only while the remaining columns fit. At 200 and 300
        // points there is nothing optional left to drop and the name has to shrink, so those cases
        // skip the check.
        if (c.width >= rowWidthWanted(c.shown)) {
            EXPECT_GE(cells.name.width(), RowMetrics::nameRoom);
        }
    }
}

TEST(ObjectListLogic, EveryRowValueStandsUnderItsHeaderCell) {
    // A Pending, Succeeded or ImagePullBackOff pod, or a NotReady node, has no usage figures
    // while other rows of its list do: its status, restarts and age stay under their
    // headers and its CPU and memory cells stay empty.
    const QRectF row(0, 0, 900, 36);
    // usageColumns belongs to the whole list and hasUsage to one row. The last case has no usage
    // columns at all, where the header's own CPU and Mem cells are empty too.
    struct Case {
        bool restarts, usageColumns, hasUsage;
    } cases[] = {
        {true, true, true}, {true, true, false}, {false, true, true}, {false, true, false}, {true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "restarts " << c.restarts << ", usage columns " << c.usageColumns
                                        << ", row has usage " << c.hasUsage);
        const RowCells header = rowCells(row, c.restarts, c.usageColumns);
        // The layout has to come from the list's columns, with the row's own missing figures only
        // blanking two cells. Laying the row out by hasUsage instead would push its status 114
        // points to the right of the header.
        const RowCells cells = objectRowCells(row, c.restarts, c.usageColumns, c.hasUsage);
        EXPECT_EQ(cells.name, header.name);
        EXPECT_EQ(cells.status, header.status);
        EXPECT_EQ(cells.restarts, header.restarts);
        EXPECT_EQ(cells.age, header.age);
        EXPECT_EQ(cells.menu, header.menu);
        EXPECT_EQ(cells.cpu, c.hasUsage ? header.cpu : QRectF());
        EXPECT_EQ(cells.memory, c.hasUsage ? header.memory : QRectF());
    }
}

TEST(ObjectListLogic, FilterMatchesNameOrNamespaceInAnyCase) {
    const K8sObject kubeDns = pod("kube-system", "coredns-1");
    const K8sObject web = pod("shop", "Web-API");
    const K8sObject node = nodeWithCapacity("{}");
    const K8sObject spaced = pod("shop", "has space");
    const K8sObject accented = pod("café", "Ürün-1");
    // The filter is a substring test that ignores case beyond ASCII as well, so "CAFÉ" finds
    // "café". Name and namespace are searched separately and not as one joined path, which is why
    // "/" finds nothing. Spaces are not trimmed: " " matches only a name that contains one. An
    // object without a namespace is still found by its name.
    struct Case {
        const char* filter;
        const K8sObject* object;
        bool passes;
    } cases[] = {
        {"", &web, true},           {"kube", &kubeDns, true},    {"KUBE", &kubeDns, true},   {"web-api", &web, true},
        {"WEB", &web, true},        {"api", &web, true},         {"shopx", &web, false},     {" ", &web, false},
        {" ", &spaced, true},       {"node-1", &node, true},     {"/", &web, false},         {"ürün", &accented, true},
        {"CAFÉ", &accented, true},  {"é", &web, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ObjectFilter(QString::fromUtf8(c.filter)).passes(*c.object), c.passes)
            << "'" << c.filter << "' on " << c.object->name();
    }
    EXPECT_TRUE(ObjectFilter().isEmpty());
    // A single space counts as a real filter; were it treated as empty, the list would show
    // everything while the field held text.
    EXPECT_FALSE(ObjectFilter(QStringLiteral(" ")).isEmpty());
}

TEST(ObjectListLogic, ContentChoice) {
    // objects is what the session holds and shown is what passes the filter. The order of the
    // checks matters: an error wins even over objects already held, and loading shows only while
    // nothing is held, so a refresh keeps the old rows on screen. With 3 objects all filtered away
    // the answer is empty, even during loading.
    struct Case {
        bool error, loading;
        std::size_t objects, shown;
        ListContent content;
    } cases[] = {
        {true, false, 5, 5, ListContent::failure},  {true, true, 0, 0, ListContent::failure},
        {false, true, 0, 0, ListContent::loading},  {false, true, 3, 3, ListContent::rows},
        {false, false, 3, 3, ListContent::rows},    {false, false, 3, 0, ListContent::empty},
        {false, false, 0, 0, ListContent::empty},   {false, true, 3, 0, ListContent::empty},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listContent(c.error, c.loading, c.objects, c.shown), c.content)
            << c.error << c.loading << c.objects << c.shown;
    }
}

TEST(ObjectListLogic, EmptyMessages) {
    // A filter takes precedence over the namespace in the message, and its text is quoted exactly
    // as typed, so a lone space can be seen between the quotes.
    EXPECT_EQ(emptyMessage(QStringLiteral("zz"), "Pods", std::string("shop")), QStringLiteral("Nothing matches \u201czz\u201d"));
    EXPECT_EQ(emptyMessage(QStringLiteral(" "), "Pods", std::nullopt), QStringLiteral("Nothing matches \u201c \u201d"));
    EXPECT_EQ(emptyMessage({}, "Pods", std::nullopt), QStringLiteral("No Pods found in this cluster"));
    EXPECT_EQ(emptyMessage({}, "Nodes", std::string("shop")), QStringLiteral("No Nodes found in shop"));
    L10n::setLanguage("es", "");
    EXPECT_NE(emptyMessage({}, "Pods", std::nullopt), QStringLiteral("No Pods found in this cluster"));
    EXPECT_TRUE(emptyMessage({}, "Pods", std::nullopt).contains("Pods")) << "the kind label is not translated";
    // The language outlives this test, so it has to be put back or later comparisons with English
    // texts would fail. The checks in between are EXPECT and not ASSERT, so a failure does not
    // return before reaching this line.
    L10n::setLanguage("en", "");
}

TEST(ObjectListLogic, ConfirmationTexts) {
    const K8sObject standalone = pod("shop", "solo");
    const K8sObject owned = object(R"({"metadata":{"uid":"o","name":"web-1","namespace":"shop",)"
                                   R"("ownerReferences":[{"kind":"ReplicaSet","name":"web","controller":true}]}})");
    const auto pods = refOf(ResourceKind::pods);
    // Which warning appears depends on the ref first and the object second. Only for pods does the
    // owner matter: a pod with a controller will be replaced, one without is lost. The same two
    // objects under another ref get the general text, even the one with an owner. Restarting a pod
    // deletes it, so a standalone pod gets the same warning either way and only title and button
    // differ.
    struct Case {
        const K8sObject* object;
        ResourceRef ref;
        bool restart;
        const char* title;
        const char* message;
        const char* button;
    } cases[] = {
        {&standalone, pods, true, "Restart solo?", "This standalone pod has no controller \u2014 it will be gone for good.",
         "Restart"},
        {&owned, pods, true, "Restart web-1?", "The pod is deleted and its controller schedules a replacement.", "Restart"},
        {&owned, pods, false, "Delete web-1?", "The pod is deleted; its controller will schedule a replacement.", "Delete"},
        {&standalone, pods, false, "Delete solo?", "This standalone pod has no controller \u2014 it will be gone for good.",
         "Delete"},
        {&standalone, customRef(), false, "Delete solo?", "This deletes the object from the cluster. There is no undo.",
         "Delete"},
        {&owned, refOf(ResourceKind::deployments), false, "Delete web-1?",
         "This deletes the object from the cluster. There is no undo.", "Delete"},
    };
    for (const Case& c : cases) {
        const ListConfirmation got = deleteConfirmation(*c.object, c.ref, c.restart);
        EXPECT_EQ(got.title, QString::fromUtf8(c.title));
        EXPECT_EQ(got.message, QString::fromUtf8(c.message)) << c.title;
        EXPECT_EQ(got.confirmButton, QString::fromUtf8(c.button));
    }
    const ListConfirmation drain = drainConfirmation(nodeWithCapacity("{}"));
    EXPECT_EQ(drain.title, QStringLiteral("Drain node-1?"));
    EXPECT_TRUE(drain.message.startsWith("Cordons the node and evicts its pods."));
    EXPECT_EQ(drain.confirmButton, QStringLiteral("Drain"));
}

TEST(ObjectListLogic, RowMenuPerKind) {
    using V = std::vector<std::string>;
    const K8sObject any = pod("shop", "x");
    const K8sObject cordoned = object(R"({"metadata":{"uid":"n","name":"n"},"spec":{"unschedulable":true}})");
    // Only the JSON boolean true counts as cordoned. The string "true" must not, so this node is
    // still offered Cordon.
    const K8sObject almostCordoned = object(R"({"metadata":{"uid":"n","name":"n"},"spec":{"unschedulable":"true"}})");
    // The ref decides the menu, which is why one pod object can stand in for nearly every kind;
    // only for nodes is the object looked at, to choose between Cordon and Uncordon. Nodes and
    // namespaces have no Delete, and events have neither Edit nor Delete, which leaves their
    // divider in first place.
    struct Case {
        ResourceRef ref;
        const K8sObject* object;
        V items;
    } cases[] = {
        {refOf(ResourceKind::pods), &any,
         {"Forward Ports\u2026", "Copy Files\u2026", "Restart", "Edit YAML\u2026", "---", "Delete\u2026", "Copy Name"}},
        {refOf(ResourceKind::services), &any, {"Forward Ports\u2026", "Edit YAML\u2026", "---", "Delete\u2026", "Copy Name"}},
        {refOf(ResourceKind::deployments), &any,
         {"Scale\u2026", "Rollout History\u2026", "Edit YAML\u2026", "---", "Delete\u2026", "Copy Name"}},
        {refOf(ResourceKind::replicaSets), &any, {"Scale\u2026", "Edit YAML\u2026", "---", "Delete\u2026", "Copy Name"}},
        {refOf(ResourceKind::statefulSets), &any, {"Scale\u2026", "Edit YAML\u2026", "---", "Delete\u2026", "Copy Name"}},
        {refOf(ResourceKind::nodes), &any, {"Cordon", "Drain\u2026", "Edit YAML\u2026", "---", "Copy Name"}},
        {refOf(ResourceKind::nodes), &cordoned, {"Uncordon", "Drain\u2026", "Edit YAML\u2026", "---", "Copy Name"}},
        {refOf(ResourceKind::nodes), &almostCordoned, {"Cordon", "Drain\u2026", "Edit YAML\u2026", "---", "Copy Name"}},
        {refOf(ResourceKind::namespaces), &any, {"Edit YAML\u2026", "---", "Copy Name"}},
        {refOf(ResourceKind::events), &any, {"---", "Copy Name"}},
        {refOf(ResourceKind::configMaps), &any, {"Edit YAML\u2026", "---", "Delete\u2026", "Copy Name"}},
        {refOf(ResourceKind::daemonSets), &any, {"Edit YAML\u2026", "---", "Delete\u2026", "Copy Name"}},
        {customRef(), &any, {"Edit YAML\u2026", "---", "Delete\u2026", "Copy Name"}},
    };
    for (const Case& c : cases) EXPECT_EQ(titles(rowMenuItems(c.ref, *c.object)), c.items) << c.ref.plural;

    // Symbols and roles of the items that have a particular one.
    const auto nodeItems = rowMenuItems(refOf(ResourceKind::nodes), cordoned);
    // Items compare as a whole, including the symbol and the closing flag, which is set for Drain
    // and Delete and unset for Uncordon and Copy Name.
    EXPECT_EQ(nodeItems[0], (RowMenuItem{RowAction::uncordon, "Uncordon", "play.circle", false}));
    EXPECT_EQ(nodeItems[1], (RowMenuItem{RowAction::drain, "Drain\u2026", "arrow.down.to.line.compact", true}));
    EXPECT_EQ(rowMenuItems(refOf(ResourceKind::nodes), any)[0].symbol, std::string("pause.circle"));
    const auto podItems = rowMenuItems(refOf(ResourceKind::pods), any);
    // The divider is an item too and takes index 4, so Delete is at 5 and Copy Name at 6.
    EXPECT_EQ(podItems[5], (RowMenuItem{RowAction::deleteObject, "Delete\u2026", "trash", true}));
    EXPECT_EQ(podItems[6], (RowMenuItem{RowAction::copyName, "Copy Name", "doc.on.doc", false}));
}

TEST(ObjectListSkeleton, BarsPerRowAndDividers) {
    ObjectListSkeleton ten(10, true);
    // The name widths repeat after eight rows, so rows 8 and 9 have the widths of rows 0 and 1.
    const qreal widths[] = {190, 130, 240, 160, 210, 120, 175, 145, 190, 130};
    for (int i = 0; i < 10; ++i) {
        const QList<SkeletonRow*> bars = ten.barsOfRow(i);
        // Every third row (2, 5 and 8) lacks the second text line and so has one bar fewer. The
        // size is asserted before any bar is indexed, as a shorter list would be read out of
        // range.
        const bool second = i % 3 != 2;
        ASSERT_EQ(bars.size(), second ? 6 : 5) << "row " << i;
        EXPECT_EQ(bars[0]->sizeHint(), QSizeF(widths[i], 11).toSize());
        if (second) {
            // The second line is 55% as wide as the name bar: in row 3, 0.55 × 160 = 88.
            EXPECT_EQ(bars[1]->sizeHint(), QSizeF(0.55 * widths[i], 8).toSize());
        }
        // Counted from the end, the dot, status, restarts and age bars have the same positions
        // whether or not the row has a second line.
        EXPECT_EQ(bars[bars.size() - 4]->sizeHint(), QSize(5, 5));
        EXPECT_EQ(bars[bars.size() - 3]->sizeHint(), QSize(70, 10));
        EXPECT_EQ(bars[bars.size() - 2]->sizeHint(), QSize(14, 9)) << "restarts";
        EXPECT_EQ(bars.last()->sizeHint(), QSize(30, 9));
    }
    EXPECT_EQ(ten.dividerCount(), 9);
    EXPECT_EQ(ObjectListSkeleton(1, false).dividerCount(), 0);
    // Row 0 does have a second line, so 5 bars instead of 6 means that the restarts bar is the
    // missing one.
    EXPECT_EQ(ObjectListSkeleton(3, false).barsOfRow(0).size(), 5) << "no restarts bar";
    ObjectListSkeleton none(0, true);
    EXPECT_EQ(none.sizeHint().height(), 4) << "only the top padding";
    EXPECT_TRUE(none.findChildren<SkeletonRow*>().isEmpty());
    // A negative count is treated as zero rows.
    EXPECT_EQ(ObjectListSkeleton(-3, true).rows(), 0);
}
