#include "infra/ShellRunner.h"

#include "infra/ChildProcesses.h"
#include "infra/DeleteLater.h"
#include "infra/StrictUtf8.h"
#include "infra/async/Await.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace tolvik {

namespace {

// Qt prefixes the system's text with the failing call ("execvp: No such file or directory").
QString launchFailureText(const QString& qtText) {
    const int colon = qtText.indexOf(QLatin1String(": "));
    if (colon > 0 && qtText.startsWith(QLatin1String("exec"))) return qtText.mid(colon + 2);
    return qtText;
}

QProcessEnvironment toProcessEnvironment(const ShellRunner::Environment& env) {
    QProcessEnvironment out;
    for (const auto& [name, value] : env) out.insert(name, value);
    return out;
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

const passwd* passwordEntry() { return ::getpwuid(::getuid()); }

QString decoded(const QByteArray& bytes, ShellRunner::Decoding decoding) {
    if (decoding == ShellRunner::Decoding::repairing) return QString::fromUtf8(bytes); // U+FFFD for what is invalid
    return decodeStrictUtf8(bytes).value_or(QString());
}

} // namespace

ShellRunner::ShellError::ShellError(QString reason)
    : TolvikError("Failed to launch process: " + reason.toStdString()), m_reason(std::move(reason)) {}

ShellRunner::ShellError ShellRunner::ShellError::launchFailed(QString reason) { return ShellError(std::move(reason)); }

QString ShellRunner::homeDirectory() {
    const passwd* pw = passwordEntry();
    if (pw && pw->pw_dir && *pw->pw_dir) return QString::fromLocal8Bit(pw->pw_dir);
    return QDir::homePath();
}

QString ShellRunner::loginShell() {
    const passwd* pw = passwordEntry();
    if (pw && pw->pw_shell && *pw->pw_shell) {
        const QString shell = QString::fromLocal8Bit(pw->pw_shell);
        if (isExecutableFile(shell)) return shell;
    }
    return QStringLiteral("/bin/sh");
}

QStringList detail::commonBinDirs(const QString& home) {
    return {
        home + QLatin1String("/.local/bin"),
        QStringLiteral("/opt/homebrew/bin"),
        QStringLiteral("/usr/local/bin"),
        home + QLatin1String("/.bun/bin"),
        home + QLatin1String("/.deno/bin"),
        home + QLatin1String("/.volta/bin"),
        home + QLatin1String("/.npm-global/bin"),
        home + QLatin1String("/n/bin"),
        QStringLiteral("/usr/bin"),
    };
}

QStringList ShellRunner::commonBinDirs() { return detail::commonBinDirs(homeDirectory()); }

ShellRunner::Environment detail::augment(ShellRunner::Environment env, const QString& home) {
    const auto path = env.find(QStringLiteral("PATH"));
    const QString oldPath = path != env.end() ? path->second : QStringLiteral("/usr/bin:/bin");
    env[QStringLiteral("PATH")] = commonBinDirs(home).join(QLatin1Char(':')) + QLatin1Char(':') + oldPath;
    env.try_emplace(QStringLiteral("HOME"), home);
    return env;
}

ShellRunner::Environment ShellRunner::systemEnvironment() {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment env;
    for (const QString& name : system.keys()) env.emplace(name, system.value(name));
    return env;
}

ShellRunner::Environment ShellRunner::augmentedEnvironment() { return detail::augment(systemEnvironment(), homeDirectory()); }

QString detail::lookupCommand(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1String("command -v '") + quoted + QLatin1Char('\'');
}

QCoro::Task<std::optional<QString>> detail::resolveWith(QString shell, QStringList dirs,
                                                        ShellRunner::Environment environment, QString name) {
    std::optional<ShellRunner::Output> out;
    QStringList arguments; // not a braced list inside co_await: g++ 12 miscompiles it
    arguments << QStringLiteral("-ilc") << lookupCommand(name);
    try {
        out = co_await ShellRunner::run(shell, arguments, std::move(environment));
    } catch (const ShellRunner::ShellError&) {
        // The shell could not be started: fall back to the folder scan.
    }
    if (out && out->ok()) {
        const QString trimmed = out->standardOutput.trimmed();
        if (!trimmed.isEmpty()) {
            const QStringList lines = trimmed.split(QLatin1Char('\n'));
            for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
                if (!it->isEmpty()) co_return *it;
            }
        }
    }
    for (const QString& dir : dirs) {
        const QString candidate = dir + QLatin1Char('/') + name;
        if (isExecutableFile(candidate)) co_return candidate;
    }
    co_return std::nullopt;
}

QStringList ShellRunner::pathFolders(const Environment& environment) {
    const auto path = environment.find(QStringLiteral("PATH"));
    if (path == environment.end()) return {};
    QStringList folders;
    for (const QString& entry : path->second.split(QLatin1Char(':'))) {
        if (entry.startsWith(QLatin1Char('/'))) folders << entry;
    }
    return folders;
}

QCoro::Task<std::optional<QString>> ShellRunner::resolve(QString name) {
    // Named first: g++ 12 may destroy temporaries of a co_await expression twice.
    QString shell = loginShell();
    Environment environment = augmentedEnvironment();
    // A login profile may set a PATH of its own: the folders of the augmented PATH (the
    // common ones, then the app's own) are scanned too.
    QStringList dirs = pathFolders(environment);
    co_return co_await detail::resolveWith(std::move(shell), std::move(dirs), std::move(environment), std::move(name));
}

QCoro::Task<ShellRunner::Output> ShellRunner::run(QString executable, QStringList arguments,
                                                  std::optional<Environment> environment, CancelToken token,
                                                  Priority priority, Decoding decoding) {
    token.throwIfCancelled();
    const Environment env = environment ? std::move(*environment) : augmentedEnvironment();

    // The coroutine resumes inside the process's own signals: delete it only once control
    // has gone back to the event loop.
    std::unique_ptr<QProcess, DeleteLater> process(newChildProcess());
    // No lookup on the search path: the path as given, made absolute against the current folder.
    process->setProgram(executable.isEmpty() ? executable : QFileInfo(executable).absoluteFilePath());
    process->setArguments(arguments);
    process->setProcessEnvironment(toProcessEnvironment(env));
    process->setStandardInputFile(QProcess::nullDevice());
    // A session of its own: no controlling terminal, so an interactive shell cannot take
    // the terminal of the app that started it, and no tool can prompt on it.
    startInSessionOfItsOwn(*process, priority == Priority::background ? 10 : 0);
    if (!startChildProcess(*process)) throw ShellError::launchFailed(QString::fromLatin1(kClosingLaunchFailure));

    QPointer<QProcess> guard(process.get());
    std::function<void()> kill = [guard] {
        if (guard) killWithItsGroup(guard);
    };
    while (process->state() == QProcess::Starting) {
        co_await untilSignal(process.get(), &QProcess::stateChanged, token, kill);
    }
    // A started process passes through Running; straight to NotRunning is a failed start.
    if (process->state() == QProcess::NotRunning) {
        // Qt reports the error just after the state change that resumed us.
        if (process->error() != QProcess::FailedToStart) {
            const CancelToken never;
            co_await sleepFor(std::chrono::milliseconds(0), never);
        }
        throw ShellError::launchFailed(launchFailureText(process->errorString()));
    }
    co_await awaitFinished(process.get(), token);

    // The process has ended and Qt has read both pipes: take everything, stderr included.
    Output out;
    out.standardOutput = decoded(process->readAllStandardOutput(), decoding);
    out.standardError = decoded(process->readAllStandardError(), decoding);
    out.exitCode = process->exitCode();
    if (process->exitStatus() == QProcess::CrashExit && out.exitCode == 0) out.exitCode = -1;
    co_return out;
}

} // namespace tolvik
