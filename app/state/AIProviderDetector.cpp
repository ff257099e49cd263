#include "app/state/AIProviderDetector.h"

#include "infra/ShellRunner.h"

#include <QDir>
#include <QRandomGenerator>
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

QStringList AIProviderDetector::searchedFolders(const QString& home, const ShellRunner::Environment& app) {
    QStringList folders{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                        home + QStringLiteral("/.local/bin")};
    folders << ShellRunner::pathFolders(app);
    return folders;
}

const AIProviderDetector::Setup& AIProviderDetector::defaultSetup() {
    static const Setup setup{ShellRunner::loginShell(), searchedFolders(QDir::homePath(), ShellRunner::systemEnvironment())};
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

QString AIProviderDetector::lookupScript(const QStringList& names, const QString& marker) {
    QStringList steps;
    for (const QString& name : names) {
        // printf and a single-quoted word read alike in sh, bash, zsh and fish.
        steps << detail::lookupCommand(name) << QStringLiteral("printf '\\n%s\\n' '") + marker + u'\'';
    }
    return steps.join(QLatin1String("; "));
}

std::vector<std::optional<QString>> AIProviderDetector::pathsFromScriptOutput(const QByteArray& output,
                                                                            const QString& marker, qsizetype names) {
    std::vector<std::optional<QString>> paths(static_cast<std::size_t>(names));
    std::size_t answered = 0;
    QByteArray section;
    const QByteArray markerBytes = marker.toUtf8();
    for (const QByteArray& line : output.split('\n')) {
        if (line != markerBytes) {
            section += line + '\n';
            continue;
        }
        if (answered == paths.size()) break;
        paths[answered++] = pathFromShellOutput(section);
        section.clear();
    }
    return paths;
}

QCoro::Task<AIProviderStatus> AIProviderDetector::detect(AIProviderKind kind, CancelToken token) {
    co_return co_await detect(kind, defaultSetup(), std::move(token));
}

QCoro::Task<AIProviderStatus> AIProviderDetector::detect(AIProviderKind kind, Setup setup, CancelToken token) {
    QList<AIProviderKind> kinds{kind};
    std::vector<AIProviderStatus> statuses = co_await detectAll(std::move(kinds), std::move(setup), std::move(token));
    co_return statuses.front();
}

QCoro::Task<std::vector<AIProviderStatus>> AIProviderDetector::detectAll(QList<AIProviderKind> kinds, Setup setup,
                                                                        CancelToken token) {
    QStringList binaries;
    for (AIProviderKind kind : kinds) binaries << binaryName(kind);
    // A line no profile prints: where one answer ends and the next begins.
    const QString marker = QStringLiteral("--tolvik-lookup-%1--")
                               .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    // The app's environment as it is: the login shell sets up its own PATH.
    const ShellRunner::Environment environment = ShellRunner::systemEnvironment();
    QStringList arguments; // not a braced list inside co_await: g++ 12 miscompiles it
    arguments << QStringLiteral("-lc") << lookupScript(binaries, marker);
    std::optional<ShellRunner::Output> output;
    try {
        // Nobody waits for the answer: the shell (a login shell may take seconds of CPU)
        // yields to the app. What a profile prints around the answers may be in any
        // encoding: it is repaired, never allowed to blank out the answers.
        output = co_await ShellRunner::run(setup.shell, arguments, environment, token, ShellRunner::Priority::background,
                                           ShellRunner::Decoding::repairing);
    } catch (const ShellRunner::ShellError&) {
        // The shell cannot be started: the folders are searched instead.
    }
    std::vector<std::optional<QString>> answers(std::size_t(binaries.size()));
    if (output && output->exitCode == 0) {
        answers = pathsFromScriptOutput(output->standardOutput.toUtf8(), marker, binaries.size());
    }
    std::vector<AIProviderStatus> statuses;
    for (qsizetype i = 0; i < binaries.size(); ++i) {
        const std::optional<QString>& answer = answers[std::size_t(i)];
        if (answer && !answer->isEmpty()) {
            statuses.push_back(AIProviderStatus::found(*answer));
        } else if (auto path = findInFolders(binaries[i], setup.folders)) {
            statuses.push_back(AIProviderStatus::found(*path));
        } else {
            statuses.push_back(AIProviderStatus::notFound());
        }
    }
    co_return statuses;
}

} // namespace tolvik
