// The benchmark programs' output: the command line chooses its format and colour as Google
// Benchmark's own runner does, and the table of figures never breaks a machine-read format.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace {

struct ProbeRun {
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
};

// Runs the probe with its output on pipes, as `bench_x | grep` or a script reads it.
ProbeRun runProbe(const QStringList& arguments) {
    QProcess probe;
    probe.start(QStringLiteral(TOLVIK_FIGURES_PROBE), arguments);
    EXPECT_TRUE(probe.waitForStarted());
    probe.closeWriteChannel();
    EXPECT_TRUE(probe.waitForFinished(-1));
    return {probe.readAllStandardOutput(), probe.readAllStandardError(), probe.exitCode()};
}

QList<QByteArray> linesOf(const QByteArray& text) { return text.split('\n'); }

bool anyLineStartsWith(const QByteArray& text, const QByteArray& prefix) {
    for (const QByteArray& line : linesOf(text)) {
        if (line.startsWith(prefix)) return true;
    }
    return false;
}

TEST(BenchOutput, ConsoleRowsOnAPipeCarryNoColourAndBeginWithTheirName) {
    const ProbeRun run = runProbe({});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_FALSE(run.out.contains('\x1b')) << run.out.constData();
    EXPECT_TRUE(anyLineStartsWith(run.out, "BM_ProbeCounts")) << run.out.constData();
    // The table of figures follows the rows, the failed run among them as missed.
    EXPECT_TRUE(anyLineStartsWith(run.out, "probe figure")) << run.out.constData();
    EXPECT_TRUE(run.out.contains("the probe stops here")) << run.out.constData();
}

TEST(BenchOutput, ColourWhenAskedFor) {
    const ProbeRun run = runProbe({QStringLiteral("--benchmark_color=true")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.out.contains('\x1b')) << run.out.constData();
}

TEST(BenchOutput, JsonFormatWritesOneJsonDocumentAndTheFiguresApart) {
    const ProbeRun run = runProbe({QStringLiteral("--benchmark_format=json")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << run.out.constData();
    QStringList names;
    for (const QJsonValue& entry : document.object().value(QStringLiteral("benchmarks")).toArray()) {
        names << entry.toObject().value(QStringLiteral("name")).toString();
    }
    EXPECT_TRUE(names.contains(QStringLiteral("BM_ProbeCounts/iterations:3"))) << names.join(u' ').toStdString();
    EXPECT_TRUE(anyLineStartsWith(run.err, "probe figure")) << run.err.constData();
    EXPECT_TRUE(run.err.contains("the probe stops here")) << run.err.constData();
}

TEST(BenchOutput, CsvFormatWritesCsvRows) {
    const ProbeRun run = runProbe({QStringLiteral("--benchmark_format=csv")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(anyLineStartsWith(run.out, "name,iterations,")) << run.out.constData();
    EXPECT_TRUE(anyLineStartsWith(run.out, "\"BM_ProbeCounts/iterations:3\",3,")) << run.out.constData();
    EXPECT_FALSE(anyLineStartsWith(run.out, "probe figure")) << run.out.constData();
}

} // namespace
