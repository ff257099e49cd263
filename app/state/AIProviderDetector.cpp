#include "app/state/AIProviderDetector.h"

#include "infra/ShellRunner.h"

#include <QDir>
#include <QFileInfo>


namespace tolvik {

namespace {

QString trimSpacesAndTabs(const QString& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(line[begin])) ++begin;
    while (end > begin && blank(line[end - 1])) --end;
    return line.mid(begin, end - begin);
}

std::optional<QString> findInFolders(const QString& binary, const QStringList& folders) {
    for (const QString& folder : folders) {
        const QString candidate = folder + u'/' + binary;
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) return candidate;
    }
    return std::nullopt;
}

} // namespace

const AIProviderDetector::Setup& AIProviderDetector::defaultSetup() {
    static const Setup setup{ShellRunner::loginShell(),
                             {QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
                              QStringLiteral("/usr/bin"), QDir::homePath() + QStringLiteral("/.local/bin")}};
    return setup;
}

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
    // The app's environment as it is: the login shell sets up its own PATH.
    const ShellRunner::Environment environment = ShellRunner::systemEnvironment();
    const QStringList arguments{QStringLiteral("-lc"), QStringLiteral("command -v ") + binary};
    std::optional<ShellRunner::Output> output;
    try {
        // Nobody waits for the answer: the shell (a login shell may take seconds of CPU)
        // yields to the app.
        output = co_await ShellRunner::run(setup.shell, arguments, environment, token, ShellRunner::Priority::background);
    } catch (const ShellRunner::ShellError&) {
        // The shell cannot be started: the folders are searched instead.
    }
    if (output && output->exitCode == 0) {
        if (auto path = pathFromShellOutput(output->standardOutput.toUtf8()); path && !path->isEmpty()) {
            co_return AIProviderStatus::found(*path);
        }
    }
    if (auto path = findInFolders(binary, setup.folders)) co_return AIProviderStatus::found(*path);
    co_return AIProviderStatus::notFound();
}

} // namespace tolvik
