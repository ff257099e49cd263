#include "app/apply/ShellCommand.h"

#include "infra/ChildProcesses.h"
#include "infra/DeleteLater.h"
#include "infra/async/Await.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>

#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace tolvik {

namespace {

bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Kills the process group once `limit` has passed, unless `token` is cancelled first (the
// command ended); `stopped` tells the command's task that it was killed for the limit.
QCoro::Task<void> killAfter(std::shared_ptr<Clock> clock, std::chrono::seconds limit, CancelToken token,
                            QPointer<QProcess> leader, std::shared_ptr<bool> stopped) {
    const std::chrono::milliseconds duration = limit;
    try {
        co_await clock->sleep(duration, token);
    } catch (const CancellationError&) {
        co_return;
    }
    *stopped = true;
    killProcessGroup(leader);
}

// Cancels the source when the scope ends, however it ends.
struct CancelOnExit {
    CancelSource& source;
    ~CancelOnExit() { source.cancel(); }
};

} // namespace

QString detail::commandShellFor(const QString& loginShell) {
    static const QStringList allowed = {
        QStringLiteral("sh"),  QStringLiteral("dash"), QStringLiteral("bash"),
        QStringLiteral("zsh"), QStringLiteral("ksh"),  QStringLiteral("mksh"),
    };
    const QFileInfo info(loginShell);
    if (info.isAbsolute() && allowed.contains(info.fileName()) && info.isFile() && info.isExecutable()) return loginShell;
    return QStringLiteral("/bin/sh");
}

QString commandShell() {
    const passwd* pw = ::getpwuid(::getuid());
    return detail::commandShellFor(pw && pw->pw_shell ? QString::fromLocal8Bit(pw->pw_shell) : QString());
}

void detail::OutputCapture::append(const QByteArray& bytes) {
    m_total += bytes.size();
    const qsizetype room = m_limit - m_kept.size();
    if (room > 0) m_kept.append(bytes.left(room));
}

QString detail::OutputCapture::text() const {
    const bool cut = m_total > m_kept.size();
    qsizetype end = m_kept.size();
    if (cut && end > 0) {
        // Drop a last character that the limit split: find its lead byte and its length.
        qsizetype lead = end - 1;
        while (lead > 0 && end - lead < 4 && isUtf8Continuation(m_kept[lead])) --lead;
        const auto byte = static_cast<unsigned char>(m_kept[lead]);
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (end - lead < length) end = lead;
    }
    QString out = QString::fromUtf8(m_kept.constData(), end);
    if (cut) out = withNoteLine(std::move(out), QStringLiteral("[output truncated: %1 bytes in all]").arg(m_total));
    return out;
}

QString detail::withNoteLine(QString text, const QString& note) {
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
    return text + note;
}

QString detail::commandOutcome(int exitStatus, const QString& output) {
    return QStringLiteral("Exit code %1:\n").arg(exitStatus) + output;
}

QCoro::Task<QString> runShell(QString command, QString folder, CancelToken token,
                              std::optional<std::chrono::seconds> timeLimit) {
    QString shell = commandShell(); // named first: g++ 12 and temporaries in co_await
    co_return co_await detail::runShellWith(std::move(shell), std::move(command), std::move(folder), std::move(token),
                                            timeLimit);
}

QCoro::Task<QString> detail::runShellWith(QString shell, QString command, QString folder, CancelToken token,
                                          std::optional<std::chrono::seconds> timeLimit, std::shared_ptr<Clock> clock) {
    token.throwIfCancelled();
    // The coroutine resumes inside the process's own signals: delete it only once control
    // has gone back to the event loop.
    std::unique_ptr<QProcess, DeleteLater> process(newChildProcess());
    QStringList arguments;
    arguments << QStringLiteral("-lc") << command;
    process->setProgram(shell);
    process->setArguments(arguments);
    process->setWorkingDirectory(folder);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A session and process group of its own: no controlling terminal to prompt on, and
    // one signal reaches everything the command started, even once the command has ended.
    startInGroupTheAppEnds(*process);

    auto capture = std::make_shared<detail::OutputCapture>();
    QProcess* raw = process.get();
    const QMetaObject::Connection reading = QObject::connect(
        raw, &QProcess::readyReadStandardOutput, raw, [raw, capture] { capture->append(raw->readAllStandardOutput()); });
    if (!startChildProcess(*process)) {
        co_return QLatin1String("Failed to run command: ") + QLatin1String(kClosingLaunchFailure);
    }

    // Named first: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    std::function<void()> kill = [raw] { raw->kill(); };
    while (process->state() == QProcess::Starting) {
        co_await untilSignal(raw, &QProcess::stateChanged, token, kill);
    }
    if (process->state() == QProcess::NotRunning) {
        // Qt reports the error just after the state change that resumed us.
        if (process->error() != QProcess::FailedToStart) {
            const CancelToken never;
            co_await sleepFor(std::chrono::milliseconds(0), never);
        }
        co_return QLatin1String("Failed to run command: ") + process->errorString();
    }

    const QPointer<QProcess> leader(raw);
    const CancelRegistration onCancel = token.onCancel([leader] { killProcessGroup(leader); });
    const QMetaObject::Connection onQuit = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                                            raw, [leader] { killProcessGroup(leader); });
    // The watch ends with this task.
    CancelSource watch;
    const CancelOnExit endWatch{watch};
    auto stopped = std::make_shared<bool>(false);
    if (timeLimit) (void)killAfter(clock ? std::move(clock) : Clock::system(), *timeLimit, watch.token(), leader, stopped);
    try {
        co_await awaitFinished(raw, token);
    } catch (const CancellationError&) {
        // Killed: nothing more is read; the deleter lets the process go once it is reaped. Only
        // this command's own connection is cut: the process list keeps its hooks.
        QObject::disconnect(reading);
        throw;
    }

    capture->append(process->readAllStandardOutput());
    int status = process->exitCode();
    if (process->exitStatus() == QProcess::CrashExit && status == 0) status = -1;
    QString output = capture->text();
    if (*stopped) output = withNoteLine(std::move(output), QStringLiteral("[stopped after %1 seconds]").arg(timeLimit->count()));
    co_return detail::commandOutcome(status, output);
}

} // namespace tolvik
