/*
 * Finds the executable of an AI tool in two stages. A login shell is asked first, because its
 * profile may extend the PATH; pathFromShellOutput picks the path out of what it prints. If that
 * yields nothing, a fixed list of folders is searched. The result is either found with a path or
 * notFound.
 */
#include "app/AIProviderDetector.h"

#include "infra/ShellRunner.h"
#include "infra/async/Await.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>


namespace tolvik {

namespace {

struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

QString trimSpacesAndTabs(const QString& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(line[begin])) ++begin;
    while (end > begin && blank(line[end - 1])) --end;
    return line.mid(begin, end - begin);
}

// Folder order is priority: the first regular, executable file wins.
std::optional<QString> findInFolders(const QString& binary, const QStringList& folders) {
    for (const QString& folder : folders) {
        const QString candidate = folder + u'/' + binary;
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) return candidate;
    }
    return std::nullopt;
}

} // namespace

// Built once, on first use, so the shell and home folder stay as they were then.
const AIProviderDetector::Setup& AIProviderDetector::defaultSetup() {
    static const Setup setup{ShellRunner::loginShell(),
                             {QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
                              QStringLiteral("/usr/bin"), QDir::homePath() + QStringLiteral("/.local/bin")}};
    return setup;
}

// The last line starting with "/" wins, since a profile may print text before the answer:
// "Welcome\n/usr/bin/x\n" gives "/usr/bin/x". An alias definition does not start with "/" and is
// passed over.
std::optional<QString> AIProviderDetector::pathFromShellOutput(const QByteArray& output) {
    const QString text = QString::fromUtf8(output); // invalid sequences become U+FFFD
    std::optional<QString> answer;
    for (const QString& raw : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = trimSpacesAndTabs(raw);
        if (line.startsWith(u'/')) answer = line;
    }
    return answer;
}

QCoro::Task<AIProviderStatus> AIProviderDetector::detect(AIProviderKind kind, CancelToken token) {
    co_return co_await detect(kind, defaultSetup(), std::move(token));
}

QCoro::Task<AIProviderStatus> AIProviderDetector::detect(AIProviderKind kind, Setup setup, CancelToken token) {
    const QString binary = binaryName(kind);
    {
        // The coroutine resumes inside the process's finished signal: the process is
        // deleted only once control is back in the event loop.
        std::unique_ptr<QProcess, DeleteLater> process(new QProcess);
        // With the null device as input, a profile that tries to read gets end of file instead of
        // waiting.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(setup.shell, {QStringLiteral("-lc"), QStringLiteral("command -v ") + binary});
        // Blocks without a time limit until the shell has started or failed to; a failure leads on
        // to the folder search.
        if (process->waitForStarted(-1)) {
            co_await awaitFinished(process.get(), token);
            const QByteArray output = process->readAllStandardOutput();
            if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0) {
                if (auto path = pathFromShellOutput(output); path && !path->isEmpty()) {
                    co_return AIProviderStatus::found(*path);
                }
            }
        }
    }
    // Reached when the shell did not start, crashed, exited with a non-zero code or printed no
    // absolute path.
    if (auto path = findInFolders(binary, setup.folders)) co_return AIProviderStatus::found(*path);
    co_return AIProviderStatus::notFound();
}

} // namespace tolvik
