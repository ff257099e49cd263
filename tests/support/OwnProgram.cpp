#include "tests/support/OwnProgram.h"

#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace tolvik::test {

namespace {

// Names the test a copy of the program was started for.
constexpr const char* kOwnProgramTest = "TOLVIK_TEST_IN_PROGRAM_OF_ITS_OWN";

QString currentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromStdString(std::string(info->test_suite_name()) + '.' + info->name());
}

} // namespace

AgainRun runThisProgram(const QStringList& command, const char* variable, const QString& value) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    process.setProcessEnvironment(environment);
    process.start(command.first(), command.mid(1));
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(120)));
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, process.readAll()};
}

QStringList thisTestAlone(const QString& name) {
    return {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + name};
}

bool inProgramOfItsOwn() {
    const QString name = currentTestName();
    if (qEnvironmentVariable(kOwnProgramTest) == name) return true;
    const AgainRun run = runThisProgram(thisTestAlone(name), kOwnProgramTest, name);
    EXPECT_TRUE(run.passed) << run.output.toStdString();
    return false;
}

} // namespace tolvik::test
