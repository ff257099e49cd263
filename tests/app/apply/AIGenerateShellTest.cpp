// Commands of the AI assistant: the shell they run through, the outcome text (exit code,
// both streams in order, invalid UTF-8, the output bound) and the end of a cancelled
// command's whole process group.
#include "app/apply/ShellCommand.h"
#include "infra/ChildProcesses.h"

#include "tests/support/ManualClock.h"
#include "tests/support/OwnProgram.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestScripts.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// Through /bin/sh: the login shell here (bash -l) takes seconds to start.
QString run(const QString& command, const QString& folder) {
    return runTask(tolvik::detail::runShellWith("/bin/sh", command, folder, {}));
}

pid_t readPid(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return pid_t(file.readAll().trimmed().toInt());
}

} // namespace

TEST(AIGenerateShellTest, TheLoginShellServesOnlyWhenItIsAKnownPlainShell) {
    QTemporaryDir dir;
    const QString ownBash = writeScript(dir.filePath("bash"), "exit 0\n");
    const QString fish = writeScript(dir.filePath("fish"), "exit 0\n");
    writeFile(dir.filePath("dash"), "not executable");
    struct Case {
        QString login;
        QString used;
    };
    const Case cases[] = {
        {"/bin/bash", "/bin/bash"},
        {"/bin/sh", "/bin/sh"},
        {"/bin/dash", "/bin/dash"},
        {ownBash, ownBash},
        {fish, "/bin/sh"},
        {dir.filePath("dash"), "/bin/sh"},
        {"/usr/sbin/nologin", "/bin/sh"},
        {"/bin/false", "/bin/sh"},
        {"/bin/zsh-absent/zsh", "/bin/sh"},
        {"bash", "/bin/sh"},
        {"", "/bin/sh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login.toStdString());
        EXPECT_EQ(tolvik::detail::commandShellFor(c.login), c.used);
    }
}

TEST(AIGenerateShellTest, OutputIsKeptUpToTheLimitAndCutAtACharacterBoundary) {
    struct Case {
        const char* name;
        std::vector<QByteArray> pieces;
        QString text;
    };
    const QString e = QString::fromUtf8("é");   // 2 bytes
    const QString check = QString::fromUtf8("✓");  // 3 bytes
    const QString clef = QString::fromUtf8("𝄞");   // 4 bytes
    const Case cases[] = {
        {"under", {"abc\n"}, "abc\n"},
        {"exactly the limit", {"0123456789"}, "0123456789"},
        {"over, in pieces", {"01234", "56789", "abc"}, "0123456789\n[output truncated: 13 bytes in all]"},
        {"over, ending in a line feed", {"012345678\nxyz"}, "012345678\n[output truncated: 13 bytes in all]"},
        {"split two-byte", {"012345678" + e.toUtf8()}, "012345678\n[output truncated: 11 bytes in all]"},
        {"split three-byte", {"01234567" + check.toUtf8()}, "01234567\n[output truncated: 11 bytes in all]"},
        {"split four-byte", {"0123456" + clef.toUtf8()}, "0123456\n[output truncated: 11 bytes in all]"},
        {"whole four-byte at the edge", {"012345" + clef.toUtf8() + "x"}, "012345" + clef + "\n[output truncated: 11 bytes in all]"},
        {"invalid bytes", {"a\xff" "b"}, QString("a") + QChar(0xFFFD) + "b"},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tolvik::detail::OutputCapture capture(10);
        for (const QByteArray& piece : c.pieces) capture.append(piece);
        EXPECT_EQ(capture.text(), c.text);
    }
}

TEST(AIGenerateShellTest, ACommandRunsInTheFolderWithBothStreamsInOrder) {
    QTemporaryDir dir;
    ScopedEnv marker("TOLVIK_SHELL_MARK", QByteArray("from-app"));
    struct Case {
        QString command;
        QString outcome;
    };
    const Case cases[] = {
        {"printf 'oops\\n' >&2; exit 2", "Exit code 2:\noops\n"},
        {"echo out; echo err >&2; echo out2", "Exit code 0:\nout\nerr\nout2\n"},
        {"pwd", "Exit code 0:\n" + dir.path() + "\n"},
        {"printenv TOLVIK_SHELL_MARK", "Exit code 0:\nfrom-app\n"},
        {"cat; echo after", "Exit code 0:\nafter\n"},  // standard input is the null device
        {"printf 'a\\377b'", QString("Exit code 0:\na") + QChar(0xFFFD) + "b"},
        {"echo 'two words' | wc -w", "Exit code 0:\n2\n"},
        {"kill -9 $$", "Exit code 9:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        EXPECT_EQ(run(c.command, dir.path()), c.outcome);
    }
}

TEST(AIGenerateShellTest, CommandsRunThroughTheLoginShell) {
    QTemporaryDir dir;
    const QString outcome = runTask(runShell("echo \"$0\"; shopt -q login_shell 2>/dev/null && echo login", dir.path()),
                                    kLoginShellHangLimit);
    EXPECT_TRUE(outcome.startsWith("Exit code 0:\n")) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains(commandShell() + "\n")) << outcome.toStdString();
    if (commandShell().endsWith("/bash")) {
        EXPECT_TRUE(outcome.endsWith("login\n")) << outcome.toStdString();
    }
}

TEST(AIGenerateShellTest, AShellThatCannotStartGivesTheFailureText) {
    const QString outcome = run("echo hi", "/nonexistent-folder/for/sure");
    EXPECT_TRUE(outcome.startsWith("Failed to run command: ")) << outcome.toStdString();
    EXPECT_GT(outcome.size(), QString("Failed to run command: ").size());
}

TEST(AIGenerateShellTest, OutputFarBeyondAPipeFinishesAndIsBounded) {
    QTemporaryDir dir;
    const QString outcome = run("head -c 3000000 /dev/zero | tr '\\000' a", dir.path());
    EXPECT_EQ(outcome, "Exit code 0:\n" + QString(outputByteLimit, 'a') + "\n[output truncated: 3000000 bytes in all]");
}

TEST(AIGenerateShellTest, CancelKillsTheWholeProcessGroup) {
    QTemporaryDir dir;
    CancelSource source;
    auto task = tolvik::detail::runShellWith("/bin/sh", "sleep 1000 & echo $! > child.pid; touch started; cat /dev/zero",
                                             dir.path(), source.token());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(dir.filePath("started")); }));
    const pid_t child = readPid(dir.filePath("child.pid"));
    ASSERT_GT(child, 0);
    source.cancel();
    EXPECT_THROW(runTask(std::move(task)), CancellationError);
    EXPECT_TRUE(waitUntil([&] { return tolvik::test::processEnded(child); })) << "the background child outlived the cancel";
}

// An approved command that ends by itself, leaving a job in the background: the job runs on
// until the app's close, which ends it and only then says nothing is left.
TEST(AIGenerateShellTest, WhatAnEndedCommandLeftRunningEndsWithTheClose) {
    if (!tolvik::test::inProgramOfItsOwn()) return; // the close is for good
    QTemporaryDir dir;
    EXPECT_EQ(run("sleep 3600 & echo $! > child.pid", dir.path()), "Exit code 0:\n");
    const pid_t child = readPid(dir.filePath("child.pid"));
    ASSERT_GT(child, 0);
    ASSERT_FALSE(tolvik::test::processEnded(child)) << "the job runs on after the command";
    EXPECT_GE(tolvik::liveProcessGroupCount(), 1) << "its group is remembered";

    ASSERT_TRUE(tolvik::reapChildProcesses(std::chrono::seconds(20)));
    EXPECT_TRUE(tolvik::test::processGone(child)) << "killed and reaped by the close";
    EXPECT_EQ(tolvik::liveProcessGroupCount(), 0);
}

TEST(AIGenerateShellTest, ACommandStillRunningAtItsTimeLimitIsStoppedWithItsGroup) {
    QTemporaryDir dir;
    auto clock = std::make_shared<ManualClock>();
    auto task = tolvik::detail::runShellWith(
        "/bin/sh", "head -c 150000 /dev/zero | tr '\\000' a; sleep 1000 & echo $! > child.pid; touch started; wait",
        dir.path(), {}, std::chrono::seconds(10), clock);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(dir.filePath("started")) && clock->pendingSleeps() == 1; }));
    const pid_t child = readPid(dir.filePath("child.pid"));
    ASSERT_GT(child, 0);
    clock->advance(std::chrono::seconds(10));
    EXPECT_EQ(runTask(std::move(task)), "Exit code 9:\n" + QString(outputByteLimit, 'a') +
                                            "\n[output truncated: 150000 bytes in all]\n[stopped after 10 seconds]");
    EXPECT_TRUE(waitUntil([&] { return tolvik::test::processEnded(child); })) << "the background child outlived the limit";
}

TEST(AIGenerateShellTest, TheTimeLimitEndsWithTheCommand) {
    QTemporaryDir dir;
    auto clock = std::make_shared<ManualClock>();
    EXPECT_EQ(runTask(tolvik::detail::runShellWith("/bin/sh", "echo hi", dir.path(), {}, std::chrono::seconds(10), clock)),
              "Exit code 0:\nhi\n");
    EXPECT_EQ(clock->pendingSleeps(), 0u);

    CancelSource source;
    auto task = tolvik::detail::runShellWith("/bin/sh", "touch started; exec sleep 1000", dir.path(), source.token(),
                                             std::chrono::seconds(10), clock);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(dir.filePath("started")) && clock->pendingSleeps() == 1; }));
    source.cancel();
    EXPECT_THROW(runTask(std::move(task)), CancellationError);
    EXPECT_EQ(clock->pendingSleeps(), 0u);
    EXPECT_EQ(clock->sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(10), std::chrono::seconds(10)}));
}
