// The pure rules of the action forms: port parsing and forward rows, file copy paths,
// drain lines, rollout rows, and the newest-only background diff.
#include "app/forms/DrainText.h"
#include "app/forms/FileCopyLogic.h"
#include "app/forms/PortForwardLogic.h"
#include "app/forms/RolloutRows.h"
#include "app/detail/YamlDiffRunner.h"
#include "app/common/ObjectRowCells.h"
#include "kube/core/model/Json.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <latch>

using namespace tolvik;
using namespace tolvik::test;
using Kind = LineDiff::LineChange::Kind;

namespace {

// The result of fromJson is dereferenced unchecked, so every literal given to this helper must be
// one that parses into an object.
K8sObject obj(const std::string& json) { return *K8sObject::fromJson(parseJson(json)); }

// The text is spliced in as the inside of the ports array: comma-separated port objects without
// the outer brackets. They all land in one container, "a".
K8sObject podWithPorts(const std::string& ports) {
    return obj(R"({"metadata":{"name":"web","namespace":"shop"},"spec":{"containers":[{"name":"a","ports":[)" + ports +
               R"(]}]}})");
}

} // namespace

TEST(ForwardRules, PortTextsParseByOneRule) {
    struct Case {
        QString text;
        std::optional<std::int64_t> parsed;
        bool valid;
    };
    // Parsing and validity are separate answers: "0", "-1" and "65536" parse to numbers yet fail
    // the 1 to 65535 range. An empty optional means the text is no whole number: surrounding
    // spaces, a lone sign and non-ASCII digits are refused, not repaired. The last rows sit on
    // both ends of int64, where one step further must give no value instead of a wrapped one.
    const std::vector<Case> cases{
        {"8080", 8080, true},     {"+8080", 8080, true},  {"0080", 80, true},       {"1", 1, true},
        {"65535", 65535, true},   {"0", 0, false},        {"-1", -1, false},        {"65536", 65536, false},
        {"", {}, false},          {" 80", {}, false},     {"80 ", {}, false},       {"8o", {}, false},
        {"+", {}, false},         {"+-1", {}, false},     {"٨٠", {}, false},        {"1e3", {}, false},
        {"9223372036854775807", INT64_MAX, false},        {"9223372036854775808", {}, false},
        {"-9223372036854775808", INT64_MIN, false},       {"-9223372036854775809", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ForwardRules::parsePort(c.text), c.parsed) << c.text.toStdString();
        EXPECT_EQ(ForwardRules::validPort(c.text).has_value(), c.valid) << c.text.toStdString();
    }
}

TEST(ForwardRules, RowsAndManualFieldsFollowTheDeclaredPorts) {
    // 8080 is declared first and then repeated, so one object tells the two rules apart: the rows
    // are sorted without duplicates, giving 80, 8080, while the manual field keeps declaration
    // order and takes 8080.
    const K8sObject pod = podWithPorts(R"({"containerPort":8080},{"containerPort":80},{"containerPort":8080})");
    EXPECT_EQ(ForwardRules::podRowPorts(pod), (std::vector<std::int64_t>{80, 8080}));
    EXPECT_EQ(ForwardRules::firstDeclaredPort(pod), "8080") << "the first declared, not the smallest";
    const K8sObject bare = obj(R"({"metadata":{"name":"bare"},"spec":{"containers":[{"name":"a"}]}})");
    EXPECT_TRUE(ForwardRules::podRowPorts(bare).empty());
    EXPECT_EQ(ForwardRules::firstDeclaredPort(bare), "");
    // The third field, "web", stays out of the label. With no name the separator goes too, leaving
    // just the number.
    EXPECT_EQ(ForwardRules::serviceRowLabel({"http", 80, "web"}), "http · 80");
    EXPECT_EQ(ForwardRules::serviceRowLabel({std::nullopt, 443, std::nullopt}), "443");
}

TEST(ForwardRules, ARecordBelongsToTheObjectOfItsOwnerAndNamespace) {
    const K8sObject web = obj(R"({"metadata":{"name":"web","namespace":"shop"}})");
    const K8sObject node = obj(R"({"metadata":{"name":"web"}})");
    auto record = [](QString owner, QString ns) { return ActiveForward{QUuid::createUuid(), owner, ns, "pod-1", 80, 8080}; };
    EXPECT_TRUE(ForwardRules::belongsTo(record("web", "shop"), web));
    EXPECT_FALSE(ForwardRules::belongsTo(record("web", "default"), web)) << "same name, other namespace";
    EXPECT_FALSE(ForwardRules::belongsTo(record("web-1", "shop"), web));
    EXPECT_TRUE(ForwardRules::belongsTo(record("web", "default"), node)) << "no namespace reads as default";
    const ActiveForward f = record("web", "shop");
    // The record ends in 80, 8080. Both texts must put 8080 on the localhost side, so swapping the
    // two ports would show here.
    EXPECT_EQ(ForwardRules::chipText(f), "localhost:8080 → :80");
    EXPECT_EQ(ForwardRules::browserUrl(f).toString(), "http://localhost:8080");
}

TEST(FileCopyRules, PathsAreTrimmedOfSpacesAndTabsOnly) {
    // Spaces include the no-break space U+00A0 and the em space U+2003, so an ASCII-only trim
    // fails this table. QString::trimmed fails it as well, because it would strip the newline that
    // "/x\n" must keep.
    const std::vector<std::pair<QString, QString>> trims{
        {"  /var/log/app.log\t", "/var/log/app.log"}, {"\t \t", ""}, {"/a b/c", "/a b/c"},
        {QString::fromUtf8("\u00a0/x\u2003"), "/x"},   {"/x\n", "/x\n"}};
    for (const auto& [in, out] : trims) EXPECT_EQ(FileCopyRules::trimmed(in), out) << in.toStdString();
    // A trailing slash is passed over, so "/var/log/" yields "log"; a path with no component at
    // all yields an empty name.
    const std::vector<std::pair<QString, QString>> names{
        {"/var/log/app.log", "app.log"}, {"/var/log/", "log"}, {"app.log", "app.log"}, {"/", ""}, {"", ""}};
    for (const auto& [in, out] : names) EXPECT_EQ(FileCopyRules::lastPathComponent(in), out) << in.toStdString();
    EXPECT_FALSE(FileCopyRules::isUsablePath(" \t "));
    EXPECT_TRUE(FileCopyRules::isUsablePath(" /a "));
}

TEST(FileCopyRules, ChoosingAFileFillsOnlyAnEmptyDestination) {
    EXPECT_EQ(FileCopyRules::destinationAfterChoosing("", "/home/me/notes.txt"), "/tmp/notes.txt");
    EXPECT_EQ(FileCopyRules::destinationAfterChoosing("/srv/x", "/home/me/notes.txt"), "/srv/x");
    // Emptiness is judged on the untrimmed text here, unlike isUsablePath, which refuses a path of
    // only blanks.
    EXPECT_EQ(FileCopyRules::destinationAfterChoosing("  ", "/home/me/notes.txt"), "  ")
        << "spaces are text: the field stays as typed";
}

TEST(FileCopyRules, LocalFilesAreWrittenWholeAndReadBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.bin");
    QByteArray bytes(3000, '\0');
    // The pattern holds zero bytes, line endings and values above 127, so text conversion or
    // stopping at a zero would change it. Its period of 251 doesn't divide power-of-two block
    // sizes, so a misplaced block shows as well.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i % 251);
    runTask(FileCopyRules::writeLocalFile(path, bytes));
    EXPECT_EQ(runTask(FileCopyRules::readLocalFile(path)), bytes);
    // Five bytes replace 3000: a write that didn't shorten the file would read back with the old
    // tail.
    runTask(FileCopyRules::writeLocalFile(path, "short"));
    EXPECT_EQ(runTask(FileCopyRules::readLocalFile(path)), "short") << "replaced, not overwritten in place";
    EXPECT_THROW(runTask(FileCopyRules::readLocalFile(dir.filePath("missing"))), LocalFileError);
    EXPECT_THROW(runTask(FileCopyRules::writeLocalFile(dir.filePath("no/such/dir/f"), "x")), LocalFileError);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.bin"}) << "no temporary file left behind";
}

TEST(DrainText, LinesFollowTheReport) {
    using P = K8sClient::DrainProgress;
    // The fields run total, evicted, current pod, skipped. A named pod selects the "Evicting"
    // line, which leaves out the 3 skipped; without one, the skipped count is appended only when
    // it isn't zero.
    const std::vector<std::pair<P, QString>> cases{
        {P{5, 2, QStringLiteral("web-1"), 3}, "Evicting web-1 — 2/5"},
        {P{5, 2, std::nullopt, 0}, "2/5 evicted"},
        {P{5, 3, std::nullopt, 2}, "3/5 evicted · 2 skipped"},
        {P{0, 0, std::nullopt, 0}, "0/0 evicted"},
    };
    for (const auto& [p, line] : cases) EXPECT_EQ(DrainText::progressLine(p), line);
    EXPECT_EQ(DrainText::resultLine(P{4, 4, std::nullopt, 1}), "Drained — 4 pods evicted");
    EXPECT_EQ(DrainText::resultLine(std::nullopt), "Drained — 0 pods evicted");
    // A total of 0 is raised to 1, so a bar using it as its maximum has no empty range; 7 passes
    // unchanged.
    EXPECT_EQ(DrainText::barTotal(P{0, 0, std::nullopt, 0}), 1);
    EXPECT_EQ(DrainText::barTotal(P{7, 0, std::nullopt, 0}), 7);
}

TEST(RolloutRows, RowsShowRevisionImageAndAgeNewestFirst) {
    using namespace std::chrono;
    // Noon on 10 January makes the ages exact: 11:55 that day is 5m ago, and midnight on 1 January
    // is nine and a half days ago, cut to 9d.
    const auto now = sys_days{2026y / 1 / 10} + 12h;
    const std::vector<K8sObject> history{
        obj(R"({"metadata":{"uid":"u3","name":"web-3","creationTimestamp":"2026-01-10T11:55:00Z",
               "annotations":{"deployment.kubernetes.io/revision":"3"}},
               "spec":{"template":{"spec":{"containers":[{"image":"nginx:1.27"},{"image":"sidecar:1"}]}}}})"),
        obj(R"({"metadata":{"uid":"u2","name":"web-2","creationTimestamp":"2026-01-01T00:00:00Z",
               "annotations":{"deployment.kubernetes.io/revision":"2"}},
               "spec":{"template":{"spec":{"containers":[{"name":"no-image"}]}}}})"),
        obj(R"({"metadata":{"uid":"u0","name":"web-0"},"spec":{"template":{"spec":{"containers":[]}}}})"),
    };
    const std::vector<RolloutRow> rows = rolloutRows(history, now);
    // Only the first container's image is shown. Missing revisions and images become a dash, but a
    // missing creation time stays an empty optional. The final flag is true for the first row
    // alone.
    const std::vector<RolloutRow> expected{
        {"u3", "3", "nginx:1.27", QStringLiteral("5m"), true},
        {"u2", "2", "—", QStringLiteral("9d"), false},
        {"u0", "—", "—", std::nullopt, false},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(rolloutRows({}, now).empty());
}

TEST(RolloutRows, CompactAgeRoundsTowardZero) {
    using namespace std::chrono;
    const system_clock::time_point t0{};
    // A negative age, as from a clock running behind, reads 0s. Hours continue to 47h, days start
    // at 48 hours, and no larger unit follows, hence 400d.
    const std::vector<std::pair<seconds, std::string>> cases{
        {-5s, "0s"}, {0s, "0s"}, {59s, "59s"}, {60s, "1m"}, {3599s, "59m"}, {3600s, "1h"},
        {hours(47) + 59min, "47h"}, {hours(48), "2d"}, {hours(24 * 400), "400d"}};
    for (const auto& [age, text] : cases) EXPECT_EQ(compactAge(t0, t0 + age), text) << age.count();
}

// Two diff requests: the first, overtaken while it still runs, is dropped when it ends;
// the second is delivered.
TEST(YamlDiffRunner, OnlyTheNewestStandingRequestIsDelivered) {
    auto firstMayEnd = std::make_shared<std::latch>(1);
    // The "slow" request blocks inside the diff function until the latch opens. The test can only
    // proceed if diffs run off this thread and the second needn't wait for the first. Capturing
    // the shared pointer by value keeps the latch alive for a diff still using it.
    YamlDiffRunner runner(nullptr, [firstMayEnd](const std::string& a, const std::string& b) {
        if (a == "slow") firstMayEnd->wait();
        return LineDiff::diff(a, b);
    });
    bool released = false;
    // A failed ASSERT returns early, so this guard opens the latch on the way out; being declared
    // after the runner, it runs before the runner is destroyed. The flag ensures a single
    // count_down, since taking a latch below zero is undefined behaviour.
    const auto release = qScopeGuard([&] {
        if (!std::exchange(released, true)) firstMayEnd->count_down();
    });
    std::vector<YamlDiffRunner::Changes> delivered;
    int ended = 0;
    QObject::connect(&runner, &YamlDiffRunner::computed, [&](const auto& c) { delivered.push_back(*c); });
    QObject::connect(&runner, &YamlDiffRunner::computationEnded, [&] { ++ended; });

    runner.request("slow", "a\n");
    runner.request("x", "y");
    // The first request is still blocked, so this one end must belong to the second.
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], (YamlDiffRunner::Changes{{Kind::removed, "x"}, {Kind::added, "y"}}));
    // The overtaken diff is still running at this point, so isComputing reflects the standing
    // request and not leftover work.
    EXPECT_FALSE(runner.isComputing());
    released = true;
    firstMayEnd->count_down();
    // Dropped requests also emit computationEnded. Waiting for it matters: before the first diff
    // has ended, an unchanged delivery count would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }));
    EXPECT_EQ(delivered.size(), 1u) << "the overtaken result is dropped";

    // A withdrawn request (the editor left Diff mode) is dropped too.
    runner.request("p", "q");
    runner.cancel();
    ASSERT_TRUE(waitUntil([&] { return ended == 3; }));
    EXPECT_EQ(delivered.size(), 1u);
}
