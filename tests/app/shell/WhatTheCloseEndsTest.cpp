// What the app's close ends of what its child processes left running once they had ended by
// themselves: the AI tool's and the approved commands' jobs are the app's; what an exec
// credential plugin or the login shell that looks tools up leaves is the user's.
#include "app/apply/ShellCommand.h"
#include "app/state/AIProviderDetector.h"
#include "infra/ChildProcesses.h"
#include "kube/agent/AIAgentSession.h"
#include "kube/auth/AuthResolver.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestScripts.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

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

TEST(WhatTheCloseEnds, OnlyTheJobsOfTheAIToolAndTheApprovedCommands) {
    for (const LeavingProcess& process : kLeavingProcesses) {
        SCOPED_TRACE(process.name);
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("script"));
        process.runToItsEnd(dir, script);
        const QList<qint64> job = readPids(dir.filePath(QStringLiteral("job")));
        ASSERT_EQ(job.size(), 1);
        ASSERT_FALSE(processEnded(job[0])) << "the job runs on after the process that started it";

        EXPECT_TRUE(reapChildProcesses(std::chrono::seconds(20)));
        if (process.endedByTheClose) {
            EXPECT_TRUE(processGone(job[0])) << "killed and reaped by the close";
        } else {
            EXPECT_FALSE(processEnded(job[0])) << "left running by the close";
            ASSERT_EQ(::kill(pid_t(job[0]), SIGKILL), 0);
            // Adopted by the app once its parent had ended: its end is reaped as it comes.
            EXPECT_TRUE(waitUntil([&] { return processGone(job[0]); }));
        }
    }
}
