#include "tests/support/OwnProgram.h"

#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvik::test {

namespace {

// Names the test a copy of the program was started for.
constexpr const char* kOwnProgramTest = "TOLVIK_TEST_IN_PROGRAM_OF_ITS_OWN";

QString currentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromStdString(std::string(info->test_suite_name()) + '.' + info->name());
}

// What gtest reads from the environment: its flags (GTEST_REPEAT, GTEST_FILTER, …), the
// run's sharding, and the variables a test runner sets for filters and output files. They
// belong to the run that started the copy, never to the copy.
bool isGtestVariable(const QString& name) {
    static const QStringList others{QStringLiteral("XML_OUTPUT_FILE"), QStringLiteral("TESTBRIDGE_TEST_ONLY"),
                                    QStringLiteral("TESTBRIDGE_TEST_RUNNER_FAIL_FAST"),
                                    QStringLiteral("TEST_PREMATURE_EXIT_FILE")};
    return name.startsWith(QLatin1String("GTEST_")) || others.contains(name);
}

// Why the copy's report (gtest's JSON output at `path`) does not say that the test `name`
// ran alone and passed; empty when it does.
QString reportProblem(const QString& path, const QString& name) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("the copy wrote no report");
    QJsonParseError error{};
    const QJsonDocument report = QJsonDocument::fromJson(file.readAll(), &error);
    if (!report.isObject()) return QStringLiteral("the copy's report cannot be read: ") + error.errorString();
    QStringList ran;
    QString outcome;
    for (const QJsonValue& suite : report[QLatin1String("testsuites")].toArray()) {
        for (const QJsonValue& test : suite[QLatin1String("testsuite")].toArray()) {
            if (test[QLatin1String("status")].toString() != QLatin1String("RUN")) continue;
            ran << suite[QLatin1String("name")].toString() + u'.' + test[QLatin1String("name")].toString();
            const QString result = test[QLatin1String("result")].toString();
            if (result != QLatin1String("COMPLETED")) outcome = QStringLiteral("its result is ") + result;
            else if (test.toObject().contains(QLatin1String("failures"))) outcome = QStringLiteral("it failed");
        }
    }
    if (ran != QStringList{name}) {
        return QStringLiteral("the copy ran %1 instead of %2 alone")
            .arg(ran.isEmpty() ? QStringLiteral("no test") : ran.join(QLatin1String(", ")), name);
    }
    if (!outcome.isEmpty()) return QStringLiteral("in the copy, ") + outcome;
    return {};
}

} // namespace

AgainRun runThisProgram(const QStringList& command, const char* variable, const QString& value) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (isGtestVariable(name)) environment.remove(name);
    }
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
    // The copy's report tells what it ran: a copy that ran no test also ends with 0.
    const QTemporaryDir reportFolder;
    const QString report = reportFolder.filePath(QStringLiteral("report.json"));
    const QStringList command = thisTestAlone(name) + QStringList{QStringLiteral("--gtest_output=json:") + report};
    const AgainRun run = runThisProgram(command, kOwnProgramTest, name);
    EXPECT_TRUE(run.passed) << run.output.toStdString();
    if (run.passed) {
        const QString problem = reportProblem(report, name);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString() << "\n" << run.output.toStdString();
    }
    return false;
}

} // namespace tolvik::test
