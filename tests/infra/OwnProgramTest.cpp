// A test in a program of its own: the copy of the program runs that one test once, whatever
// gtest variables the run that started it holds (shards, repeats), and the run reports the
// copy's outcome.
#include "infra/ChildProcesses.h"
#include "infra/ShellRunner.h"
#include "tests/support/OwnProgram.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestScripts.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The file each run of the probe's body notes its process id in, one a line.
constexpr const char* kProbeLog = "TOLVIK_TEST_OWN_PROGRAM_PROBE_LOG";
// Set: the probe's body fails.
constexpr const char* kProbeFails = "TOLVIK_TEST_OWN_PROGRAM_PROBE_FAILS";

} // namespace

// Comes before the probe in its suite, so that of two shards the second holds the probe.
TEST(OwnProgramProbe, ComesFirst) {}

// A test that closes the app, in a program of its own. It runs a process first: a second
// round of it after the close would find that refused.
TEST(OwnProgramProbe, ClosesTheApp) {
    if (!tolvik::test::inProgramOfItsOwn()) return;
    if (const QString log = qEnvironmentVariable(kProbeLog); !log.isEmpty()) {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    }
    const tolvik::ShellRunner::Output out =
        tolvik::test::runTask(tolvik::ShellRunner::run(QStringLiteral("/bin/true"), QStringList()));
    EXPECT_TRUE(out.ok());
    EXPECT_TRUE(tolvik::reapChildProcesses(20s));
    EXPECT_FALSE(qEnvironmentVariableIsSet(kProbeFails)) << "the probe was told to fail";
}

TEST(OwnProgram, TheCopyRunsItsOneTestOnceWhateverGtestVariablesTheRunHolds) {
    const struct {
        const char* name;
        QStringList variables; // NAME=value, for the run of this program
        QString filter;
        bool fails;  // the probe is told to fail
        int copies;  // the copies of the program that ran the probe's body
    } cases[] = {
        {"the second of two shards", {"GTEST_TOTAL_SHARDS=2", "GTEST_SHARD_INDEX=1"}, "OwnProgramProbe.*", false, 1},
        {"the second of two shards, failing", {"GTEST_TOTAL_SHARDS=2", "GTEST_SHARD_INDEX=1"}, "OwnProgramProbe.*", true, 1},
        {"repeated", {"GTEST_REPEAT=2"}, "OwnProgramProbe.ClosesTheApp", false, 2},
        {"repeated, failing", {"GTEST_REPEAT=2"}, "OwnProgramProbe.ClosesTheApp", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("log"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& variable : c.variables) {
            const qsizetype equals = variable.indexOf(u'=');
            environment.insert(variable.left(equals), variable.mid(equals + 1));
        }
        environment.insert(QString::fromLatin1(kProbeLog), log);
        if (c.fails) environment.insert(QString::fromLatin1(kProbeFails), QStringLiteral("1"));
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.setProcessEnvironment(environment);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + c.filter});
        ASSERT_TRUE(tolvik::test::waitUntil([&] { return run.state() == QProcess::NotRunning; }, 240s));
        const std::string output = run.readAll().toStdString();
        const bool passed = run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
        EXPECT_EQ(passed, !c.fails) << output;
        EXPECT_EQ(tolvik::test::readPids(log).size(), c.copies) << output;
        if (c.fails) {
            EXPECT_NE(output.find("the probe was told to fail"), std::string::npos) << output;
        }
    }
}
