// Process groups of the app's: a stop's request and its kill after the grace, groups that no
// process of ours holds any more or whose id a later group has taken, the children the app
// adopts, and the ones Qt reaps itself.
#include "infra/ChildProcesses.h"
#include "infra/DeleteLater.h"
#include "tests/support/ManualClock.h"
#include "tests/support/OwnProgram.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestScripts.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <csignal>

using namespace std::chrono_literals;
using tolvik::test::AgainRun;
using tolvik::test::ManualClock;
using tolvik::test::processEnded;
using tolvik::test::processGone;
using tolvik::test::readPids;
using tolvik::test::runThisProgram;
using tolvik::test::thisTestAlone;
using tolvik::test::waitUntil;
using tolvik::test::writeScript;

namespace {

using GroupLeader = std::unique_ptr<QProcess, tolvik::DeleteLater>;

// Starts `body` as a script leading a group of the app's, in `dir`, once it has written
// "ready". Its standard input is the null device unless `input` is set.
GroupLeader startGroupLeader(const QTemporaryDir& dir, const QByteArray& body, bool input = false) {
    GroupLeader process(tolvik::newChildProcess());
    process->setProgram(writeScript(dir.filePath("script"), body));
    process->setWorkingDirectory(dir.path());
    if (!input) process->setStandardInputFile(QProcess::nullDevice());
    tolvik::startInGroupTheAppEnds(*process);
    process->start();
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath("ready")) || process->state() == QProcess::NotRunning; }));
    return process;
}

// A leader whose shell runs `prelude`, then starts a long job in the background and waits.
struct GroupWithJob {
    GroupLeader leader;
    qint64 job = 0;
};
GroupWithJob startGroupWithJob(const QTemporaryDir& dir, const QByteArray& prelude) {
    GroupLeader leader = startGroupLeader(dir, prelude + "sleep 3600 &\necho $! > job\ntouch ready\nwait\n");
    const QList<qint64> pids = readPids(dir.filePath("job"));
    EXPECT_EQ(pids.size(), 1);
    return {std::move(leader), pids.value(0)};
}

bool leaderEnded(const GroupLeader& process) {
    return waitUntil([&] { return process->state() == QProcess::NotRunning; });
}

// Whether the process ended (reaped or not) while `meanwhile` ran again and again, with no
// event loop: Qt has not heard of the end by then.
bool endedWhileSpinning(qint64 pid, const std::function<void()>& meanwhile = [] { QThread::yieldCurrentThread(); }) {
    const QDeadlineTimer limit(tolvik::test::runner::hangLimit(20s));
    while (!processEnded(pid) && !limit.hasExpired()) meanwhile();
    return processEnded(pid);
}

} // namespace

// A leader and a job that both ignore the request to stop are killed once the grace has
// passed on the clock, not before anyone asks.
TEST(ProcessGroups, WhatIgnoresAStopIsKilledOnceTheGraceHasPassed) {
    QTemporaryDir dir;
    GroupWithJob group = startGroupWithJob(dir, "trap '' TERM\n");
    const GroupLeader& leader = group.leader;
    const qint64 job = group.job;
    ASSERT_GT(job, 0);
    auto clock = std::make_shared<ManualClock>();

    tolvik::stopWithItsGroup(leader.get(), 5s, clock);
    tolvik::stopWithItsGroup(leader.get(), 5s, clock); // asked twice: one grace
    EXPECT_EQ(clock->sleeps(), (std::vector<std::chrono::milliseconds>{5s}));
    clock->advance(5s);
    EXPECT_TRUE(leaderEnded(leader));
    EXPECT_EQ(leader->exitCode(), SIGKILL) << "killed";
    EXPECT_TRUE(waitUntil([&] { return processEnded(job); })) << "the job is killed with the leader";
}

// A stop reaches every process of the group; once the group is empty its kill is dropped,
// and an empty group is never signalled again: its id may belong to another process by now.
TEST(ProcessGroups, AnEmptyGroupIsForgottenAndNeverSignalled) {
    QTemporaryDir dir;
    GroupWithJob group = startGroupWithJob(dir, "");
    const GroupLeader& leader = group.leader;
    const qint64 job = group.job;
    ASSERT_GT(job, 0);
    auto clock = std::make_shared<ManualClock>();

    tolvik::stopWithItsGroup(leader.get(), 5s, clock);
    EXPECT_TRUE(leaderEnded(leader));
    EXPECT_EQ(leader->exitCode(), SIGTERM) << "ended by the request, not by the kill";
    EXPECT_TRUE(waitUntil([&] { return processEnded(job); })) << "the job got the request too";
    // The adopted job's end is reaped as it comes, and the group forgotten with it.
    EXPECT_TRUE(waitUntil([&] { return clock->pendingSleeps() == 0; })) << "the pending kill is dropped with the group";
    EXPECT_TRUE(processGone(job)) << "the adopted job is reaped";

    tolvik::stopWithItsGroup(leader.get(), 5s, clock);
    EXPECT_EQ(clock->sleeps().size(), 1U) << "no request and no kill for a group that is gone";
}

// What the app adopts is reaped once it ends, whatever session it leads: what detached starts
// leave (the way a link opens in the browser), and a job a tool made a daemon of. Nothing
// here calls into the process list while it waits: the ends alone bring the reaping.
TEST(ProcessGroups, AnAdoptedChildIsReapedOnceItEndsWhateverSessionItLeads) {
    QTemporaryDir dir;
    // The app is the subreaper of what its children leave from the first group of its own.
    GroupLeader leader = startGroupLeader(dir, "setsid sleep 3600 >/dev/null 2>&1 &\necho $! > daemon\ntouch ready\n");
    ASSERT_TRUE(leaderEnded(leader));
    const QList<qint64> daemon = readPids(dir.filePath("daemon"));
    ASSERT_EQ(daemon.size(), 1);
    ASSERT_FALSE(processEnded(daemon[0]));
    QList<qint64> detached;
    for (int i = 0; i < 3; ++i) {
        qint64 pid = 0;
        ASSERT_TRUE(QProcess::startDetached(QStringLiteral("/bin/true"), {}, dir.path(), &pid));
        detached << pid;
    }

    ASSERT_EQ(::kill(pid_t(daemon[0]), SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] {
        return tolvik::test::zombieChildren().isEmpty() && processGone(daemon[0]) &&
               std::all_of(detached.begin(), detached.end(), [](qint64 pid) { return processGone(pid); });
    })) << "zombies left: " << tolvik::test::zombieChildren().size();
}

// A leader that ends by itself while the groups are looked at without pause: its job, which
// ignores the stop, is the app's from the leader's end on, and the stop's kill still reaches
// it once the grace has passed. Many rounds, as the end may fall anywhere in a look.
TEST(ProcessGroups, AStopsKillOutlastsALeaderEndingWhileTheGroupsAreLookedAt) {
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        const GroupLeader leader =
            startGroupLeader(dir, "trap '' TERM\nsleep 3600 &\necho $! > job\ntouch ready\nread line\n", true);
        const qint64 job = readPids(dir.filePath("job")).value(0);
        ASSERT_GT(job, 0);
        const qint64 leaderId = leader->processId();
        auto clock = std::make_shared<ManualClock>();
        tolvik::stopWithItsGroup(leader.get(), 5s, clock);
        ASSERT_EQ(clock->pendingSleeps(), 1U);

        leader->closeWriteChannel(); // the leader ends by itself
        ASSERT_TRUE(endedWhileSpinning(leaderId, [] { (void)tolvik::liveProcessGroupCount(); }));
        (void)tolvik::liveProcessGroupCount();
        EXPECT_EQ(clock->pendingSleeps(), 1U) << "the group still holds the job: its kill stays";

        clock->advance(5s);
        EXPECT_TRUE(waitUntil([&] { return processEnded(job); })) << "the job is killed once the grace has passed";
        EXPECT_TRUE(leaderEnded(leader));
        if (!processEnded(job)) (void)::kill(pid_t(job), SIGKILL);
    }
}

// A start that fails leaves its child to Qt, which reaps it after it has reported NotRunning:
// Qt reads the child's own status, never one a look at the groups took from it first.
TEST(ProcessGroups, AFailedStartIsReapedByQtWithItsOwnStatus) {
    QTemporaryDir dir;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        GroupLeader process(tolvik::newChildProcess());
        process->setProgram(dir.filePath("no-such-program"));
        tolvik::startInGroupTheAppEnds(*process);
        process->start();
        // The child has ended before Qt, in the event loop, hears of the failure.
        const qint64 child = process->processId();
        ASSERT_GT(child, 0);
        EXPECT_TRUE(endedWhileSpinning(child));
        EXPECT_TRUE(leaderEnded(process));
        EXPECT_EQ(process->error(), QProcess::FailedToStart);
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 255) << "the failed child's own exit";
    }
    EXPECT_TRUE(tolvik::test::zombieChildren().isEmpty());
}

// The child-end hook calls the action that was there before it only when that is a function:
// an ignoring one set with SA_SIGINFO is passed over. In a program of its own, since the hook
// is set once, at the first group of the app's.
TEST(ProcessGroups, TheChildEndHookCallsTheFormerActionOnlyWhenItIsAFunction) {
    if (!tolvik::test::inProgramOfItsOwn()) return;
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    ignoring.sa_flags = SA_SIGINFO;
    sigemptyset(&ignoring.sa_mask);
    ASSERT_EQ(::sigaction(SIGCHLD, &ignoring, nullptr), 0);
    QTemporaryDir dir;
    GroupLeader leader = startGroupLeader(dir, "touch ready\n");
    EXPECT_TRUE(leaderEnded(leader));
    EXPECT_EQ(leader->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(leader->exitCode(), 0);
}

namespace {

constexpr const char* kInPidNamespace = "TOLVIK_TEST_IN_PID_NAMESPACE";

// Runs the test `name` of this program again, alone, in a pid namespace of its own, where no
// other program takes process ids: there the next id can be chosen. Skips when the machine
// makes no such namespace.
void runInPidNamespace(const char* name) {
    const QStringList unshare{"unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"};
    if (!runThisProgram(unshare + QStringList{QStringLiteral("/bin/true")}, kInPidNamespace).passed)
        GTEST_SKIP() << "this machine makes no pid namespace";
    // A shell is the namespace's first process, so that the program runs as any other does.
    const AgainRun run = runThisProgram(
        unshare + QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\"; exit $?")} +
            thisTestAlone(QString::fromLatin1(name)),
        kInPidNamespace);
    EXPECT_TRUE(run.passed) << run.output.toStdString();
}

// Makes the next process this program starts get `id` (inside a pid namespace of its own).
bool nextProcessGets(qint64 id) {
    QFile last(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
    return last.open(QIODevice::WriteOnly) && last.write(QByteArray::number(id - 1)) > 0;
}

// A group leader whose runner cut every connection of it, as a runner may, and that ended
// then: nothing about the process told the list of its end. Returns its id, free again: the
// leader started nothing (the shell's own echo writes "ready"), so its group ends with it.
qint64 endedLeaderCutOffByItsRunner() {
    QTemporaryDir dir;
    GroupLeader leader = startGroupLeader(dir, "echo > ready\nexec sleep 3600\n");
    const qint64 id = leader->processId();
    QObject::disconnect(leader.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(::kill(pid_t(id), SIGKILL), 0);
    EXPECT_TRUE(leaderEnded(leader));
    return id;
}

} // namespace

// A group whose id comes free and goes to a later group of the app's: the later group is
// remembered as its own, a stop reaches all of it, and its leader's end is Qt's to reap.
TEST(ProcessGroups, AGroupGoneNeverStandsForALaterOneOfTheSameId) {
    if (!qEnvironmentVariableIsSet(kInPidNamespace)) return runInPidNamespace("ProcessGroups.AGroupGoneNeverStandsForALaterOneOfTheSameId");

    {
        SCOPED_TRACE("a stop reaches the later group's job");
        const qint64 id = endedLeaderCutOffByItsRunner();
        ASSERT_TRUE(nextProcessGets(id));
        QTemporaryDir dir;
        GroupWithJob later = startGroupWithJob(dir, "");
        ASSERT_EQ(later.leader->processId(), id) << "the id went to another process";
        auto clock = std::make_shared<ManualClock>();
        tolvik::stopWithItsGroup(later.leader.get(), 5s, clock);
        EXPECT_TRUE(leaderEnded(later.leader));
        EXPECT_TRUE(waitUntil([&] { return processEnded(later.job); })) << "the job got the request too";
    }
    {
        SCOPED_TRACE("the later leader's own end is reported as it was");
        const qint64 id = endedLeaderCutOffByItsRunner();
        ASSERT_TRUE(nextProcessGets(id));
        QTemporaryDir dir;
        GroupLeader later = startGroupLeader(dir, "touch ready\nread line\nexit 7\n", true);
        ASSERT_EQ(later->processId(), id) << "the id went to another process";
        later->closeWriteChannel();
        // Ended, and not yet seen by Qt, which sees it only in the event loop: a look at the
        // groups now must leave the end to Qt.
        ASSERT_TRUE(endedWhileSpinning(id));
        (void)tolvik::liveProcessGroupCount();
        EXPECT_TRUE(leaderEnded(later));
        EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later->exitCode(), 7);
    }
}
