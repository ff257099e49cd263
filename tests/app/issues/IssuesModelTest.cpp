// The Issues view's rows: the second line of a row, and row-by-row updates keyed by identity.
#include "app/issues/IssuesModel.h"

#include "tests/app/state/FakeClusterApi.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using Issue = ClusterSession::Issue;
using test::object;

// The JSON may leave out fields on purpose, such as the namespace or the node name, to reach the
// edge cases of the second line.
Issue podIssue(const std::string& json, const QString& reason = QStringLiteral("CrashLoopBackOff")) {
    return {ResourceKinds::ref(ResourceKind::pods), std::make_shared<const K8sObject>(object(json)), reason};
}

// The name doubles as the uid, so two calls with the same namespace and name stand for the same
// pod even when the reasons differ. The update tests rely on that.
Issue namedPod(const std::string& ns, const std::string& name, const QString& reason = QStringLiteral("CrashLoopBackOff")) {
    return podIssue(R"({"metadata":{"uid":")" + name + R"(","name":")" + name + R"(","namespace":")" + ns + R"("}})", reason);
}

Issue nodeIssue(const std::string& name) {
    return {ResourceKinds::ref(ResourceKind::nodes), std::make_shared<const K8sObject>(test::node(name, false)),
            QStringLiteral("NotReady")};
}

TEST(IssueRow, SubtitleJoinsNamespaceAndNodeForPodsOnly) {
    struct Case {
        const char* what;
        Issue issue;
        // No value means that the row has no second line at all. An empty QString means a second
        // line with nothing in it, which is a different result.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"node", nodeIssue("node-a"), std::nullopt},
        {"scheduled pod", podIssue(R"({"metadata":{"name":"web","namespace":"shop"},"spec":{"nodeName":"node-a"}})"),
         QStringLiteral("shop · node-a")},
        {"pending pod", podIssue(R"({"metadata":{"name":"web","namespace":"shop"},"spec":{}})"), QStringLiteral("shop")},
        {"node name not a string", podIssue(R"({"metadata":{"name":"web","namespace":"shop"},"spec":{"nodeName":7}})"),
         QStringLiteral("shop")},
        {"no namespace, scheduled", podIssue(R"({"metadata":{"name":"web"},"spec":{"nodeName":"node-b"}})"),
         QStringLiteral("node-b")},
        {"neither: an empty line", podIssue(R"({"metadata":{"name":"web"}})"), QString()},
    };
    for (const Case& c : cases) {
        const std::optional<QString> subtitle = IssueRow::subtitle(c.issue);
        // Presence is compared first and the text afterwards, so a missing line and an empty one
        // cannot pass for each other. The guard below keeps an absent value from being
        // dereferenced.
        EXPECT_EQ(subtitle.has_value(), c.expected.has_value()) << c.what;
        if (subtitle && c.expected) {
            EXPECT_EQ(*subtitle, *c.expected) << c.what;
        }
    }
}

std::vector<QString> names(const IssuesModel& model) {
    std::vector<QString> out;
    for (int i = 0; i < model.rowCount(); ++i) out.push_back(model.index(i).data(IssuesModel::nameRole).toString());
    return out;
}

TEST(IssuesModel, UpdatesRowByRowKeepingEachRowsIdentity) {
    IssuesModel model(nullptr);
    // Watches the model through all the updates below and reports, as Qt warnings, signals that do
    // not fit the rows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.update({nodeIssue("node-a"), namedPod("a", "p1"), namedPod("a", "p2"), namedPod("b", "p4")});
    // The spies start after the first update, so they count nothing from the initial filling.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // A persistent index follows its row through inserts and removals, but not through a reset. It
    // starts at row 2, after node-a and p1.
    QPersistentModelIndex p2 = model.index(2);

    // p1 heals, p3 breaks, p2's reason changes, the node recovers.
    model.update({namedPod("a", "p2", QStringLiteral("ErrImagePull")), namedPod("a", "p3"), namedPod("b", "p4")});
    EXPECT_EQ(names(model), (std::vector<QString>{"p2", "p3", "p4"}));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
    // node-a and p1 are neighbours, so they may go in one removal or in two; both are right. The
    // one insert is p3, and the one change is p2's reason, while p4 stays silent.
    EXPECT_GE(removed.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(p2.isValid());
    // With the two rows above it gone, p2 has moved from row 2 to row 0 and the index still points
    // at it.
    EXPECT_EQ(p2.row(), 0);
    EXPECT_EQ(p2.data(IssuesModel::reasonRole).toString(), "ErrImagePull");

    // Equal lists change nothing; emptying removes every row.
    model.update({namedPod("a", "p2", QStringLiteral("ErrImagePull")), namedPod("a", "p3"), namedPod("b", "p4")});
    // The spy keeps counting, so 1 is still the change from before. The new list holds freshly
    // built objects, which shows that rows are compared by content and not by pointer.
    EXPECT_EQ(changed.count(), 1);
    model.update({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(resets.count(), 0);
}

// Both lists hold the same two pods, so there is nothing to insert or remove. A changed order is
// answered with a single reset, not with row moves.
TEST(IssuesModel, ANewOrderOfTheSameRowsResets) {
    IssuesModel model(nullptr);
    model.update({namedPod("a", "p1"), namedPod("a", "p2")});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.update({namedPod("a", "p2"), namedPod("a", "p1")});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(names(model), (std::vector<QString>{"p2", "p1"}));
}

} // namespace
} // namespace tolvik
