// What the app's close ends of what its child processes left running once they had ended by
// themselves: the AI tool's and the approved commands' jobs are the app's; what an exec
// credential plugin or the login shell that looks tools up leaves is the user's. Once the
// close has begun, nothing starts.
#include "app/apply/ShellCommand.h"
#include "app/state/AIProviderDetector.h"
#include "infra/ChildProcesses.h"
#include "infra/ShellRunner.h"
#include "kube/agent/AIAgentSession.h"
#include "kube/auth/AuthResolver.h"
#include "tests/support/OwnProgram.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestScripts.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// A job that outlives the script that starts it, its id written to "job" beside it.
const QByteArray kJobLeftRunning = "sleep 3600 >/dev/null 2>&1 &\necho $! > \"$(dirname \"$0\")/job\"\n";

struct LeavingProcess {
    const char* name;
    bool endedByTheClose;
    // Runs `script` (which starts the job, then answers as its caller expects) to its end.
    void (*runToItsEnd)(const QTemporaryDir& dir, const QString& script);
};

const LeavingProcess kLeavingProcesses[] = {
    {"the AI tool", true,
     [](const QTemporaryDir& dir, const QString& script) {
         writeScript(script, kJobLeftRunning + "echo '{\"session_id\":\"s\",\"result\":\"done\"}'\n");
         AIAgentSession session(AIProviderKind::claude, script, dir.path());
         EXPECT_EQ(runTask(session.start(QString())).text, QStringLiteral("done"));
     }},
    {"an approved command", true,
     [](const QTemporaryDir& dir, const QString& script) {
         writeScript(script, kJobLeftRunning);
         EXPECT_EQ(runTask(detail::runShellWith(QStringLiteral("/bin/sh"), script, dir.path(), {})),
                   QStringLiteral("Exit code 0:\n"));
     }},
    {"an exec credential plugin", false,
     [](const QTemporaryDir&, const QString& script) {
         writeScript(script, kJobLeftRunning + "echo '{\"status\":{\"token\":\"from-plugin\"}}'\n");
         User user;
         user.exec = ExecConfig{script, {}, {}, ExecConfig::kDefaultApiVersion};
         const AuthResolver resolver([](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
         EXPECT_EQ(runTask(resolver.credential(user, QDateTime::currentDateTimeUtc())).bearerToken,
                   QStringLiteral("from-plugin"));
     }},
    {"the tool lookup", false,
     [](const QTemporaryDir& dir, const QString& script) {
         // The login shell it starts: it answers the lookup with a path.
         writeScript(script, kJobLeftRunning + "echo /opt/tools/claude\n");
         const AIProviderDetector::Setup setup{script, {dir.path()}};
         (void)runTask(AIProviderDetector::detect(AIProviderKind::claude, setup));
     }},
};

} // namespace

// One close for all of them, in a program of its own: once the close has begun, no process of
// the program starts again.
TEST(WhatTheCloseEnds, OnlyTheJobsOfTheAIToolAndTheApprovedCommands) {
    if (!inProgramOfItsOwn()) return;
    struct Left {
        const LeavingProcess* process;
        std::unique_ptr<QTemporaryDir> dir;
        qint64 job = 0;
    };
    std::vector<Left> left;
    for (const LeavingProcess& process : kLeavingProcesses) {
        SCOPED_TRACE(process.name);
        auto dir = std::make_unique<QTemporaryDir>();
        process.runToItsEnd(*dir, dir->filePath(QStringLiteral("script")));
        const QList<qint64> job = readPids(dir->filePath(QStringLiteral("job")));
        ASSERT_EQ(job.size(), 1);
        ASSERT_FALSE(processEnded(job[0])) << "the job runs on after the process that started it";
        left.push_back({&process, std::move(dir), job[0]});
    }

    EXPECT_TRUE(reapChildProcesses(std::chrono::seconds(20)));

    for (const Left& l : left) {
        SCOPED_TRACE(l.process->name);
        if (l.process->endedByTheClose) {
            EXPECT_TRUE(processGone(l.job)) << "killed and reaped by the close";
        } else {
            EXPECT_FALSE(processEnded(l.job)) << "left running by the close";
            ASSERT_EQ(::kill(pid_t(l.job), SIGKILL), 0);
            // Adopted by the app once its parent had ended: its end is reaped as it comes.
            EXPECT_TRUE(waitUntil([&] { return processGone(l.job); }));
        }
    }
}

// Once the close has begun, no runner starts a process: each reports a launch that failed,
// at once, without the event loop, and nothing of the app's is left running.
TEST(WhatTheCloseEnds, NothingStartsOnceTheCloseHasBegun) {
    if (!inProgramOfItsOwn()) return;
    QTemporaryDir dir;
    const QString started = dir.filePath(QStringLiteral("started"));
    const QString tool = writeScript(dir.filePath(QStringLiteral("tool")), "touch '" + started.toUtf8() + "'\n");
    ASSERT_TRUE(reapChildProcesses(std::chrono::seconds(20)));
    const int processesBefore = childProcessCount();

    QCoro::Task<ShellRunner::Output> run = ShellRunner::run(tool, {});
    ASSERT_TRUE(run.isReady());
    try {
        (void)runTask(std::move(run));
        ADD_FAILURE() << "the run started";
    } catch (const ShellRunner::ShellError& e) {
        EXPECT_EQ(e.description(), "Failed to launch process: The app is closing");
    }
    QCoro::Task<QString> command = detail::runShellWith(QStringLiteral("/bin/sh"), tool, dir.path(), {});
    ASSERT_TRUE(command.isReady());
    EXPECT_EQ(runTask(std::move(command)), QStringLiteral("Failed to run command: The app is closing"));
    AIAgentSession session(AIProviderKind::claude, tool, dir.path());
    QCoro::Task<AIAgentSession::TurnResult> turn = session.start(QString());
    ASSERT_TRUE(turn.isReady());
    EXPECT_EQ(runTask(std::move(turn)), AIAgentSession::TurnResult::failed(QStringLiteral("Couldn't launch Claude Code.")));

    EXPECT_FALSE(QFile::exists(started)) << "nothing started";
    EXPECT_TRUE(reapChildProcesses(std::chrono::seconds(20))) << "nothing of the app's is left";
    EXPECT_LE(childProcessCount(), processesBefore);
}
