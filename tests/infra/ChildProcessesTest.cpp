// Process groups started in a session of their own: a stop's request and its kill after the
// grace, groups that no process of ours holds any more, and the orphans the app adopts.
#include "infra/ChildProcesses.h"
#include "infra/DeleteLater.h"
#include "tests/support/ManualClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestScripts.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>

using namespace std::chrono_literals;
using tolvik::test::ManualClock;
using tolvik::test::processEnded;
using tolvik::test::processGone;
using tolvik::test::readPids;
using tolvik::test::waitUntil;
using tolvik::test::writeScript;

namespace {

using GroupLeader = std::unique_ptr<QProcess, tolvik::DeleteLater>;

// Starts `body` as a script in a session of its own, in `dir`, once it has written "ready".
GroupLeader startGroupLeader(const QTemporaryDir& dir, const QByteArray& body) {
    GroupLeader process(tolvik::newChildProcess());
    process->setProgram(writeScript(dir.filePath("script"), body));
    process->setWorkingDirectory(dir.path());
    process->setStandardInputFile(QProcess::nullDevice());
    tolvik::startInSessionOfItsOwn(*process);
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
    EXPECT_TRUE(waitUntil([&] {
        (void)tolvik::liveProcessGroupCount(); // reaps the adopted job's end
        return clock->pendingSleeps() == 0;
    })) << "the pending kill is dropped with the group";
    EXPECT_TRUE(processGone(job)) << "the adopted job is reaped";

    tolvik::stopWithItsGroup(leader.get(), 5s, clock);
    EXPECT_EQ(clock->sleeps().size(), 1U) << "no request and no kill for a group that is gone";
}

// A process that leaves its own session behind (a double fork, as a detached start does) is
// adopted by the app when its parent ends; its end is reaped, not left as a zombie.
TEST(ProcessGroups, AnAdoptedOrphanIsReapedOnceItEnds) {
    QTemporaryDir dir;
    GroupLeader leader = startGroupLeader(dir, "touch ready\n");
    ASSERT_TRUE(leaderEnded(leader)); // the app is now the subreaper of what its children leave
    qint64 orphan = 0;
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("3600")}, dir.path(), &orphan));
    ASSERT_GT(orphan, 0);
    ASSERT_FALSE(processEnded(orphan));

    ASSERT_EQ(::kill(pid_t(orphan), SIGKILL), 0); // a child of ours: its id is held until reaped
    EXPECT_TRUE(waitUntil([&] {
        (void)tolvik::liveProcessGroupCount();
        return processGone(orphan);
    }));
}
