// ShellCommand: runs one command of the AI assistant in the project folder and turns what
// it printed into the outcome text for the AI tool.
//
// The command runs through the user's login shell ("-lc" and the command text) in the
// folder, with the application's environment, standard input on the null device and one
// pipe for standard output and standard error. The shell starts a session (and process
// group) of its own; cancelling the token kills that whole group, and so does the
// application's quitting. Output is read while the command runs and at most
// outputByteLimit bytes are kept (the rest is counted, not stored). With a time limit, a
// command still running when it passes is killed with its process group, and its outcome
// ends in the line "[stopped after N seconds]".
//
//   QString outcome = co_await runShell("ls -la", "/home/me/app", token);
//   // "Exit code 0:\n<output>"  or  "Failed to run command: <reason>"
#pragma once

#include "infra/async/Cancel.h"
#include "infra/async/Clock.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace tolvik {

inline constexpr qsizetype outputByteLimit = 100'000;

// Never throws but CancellationError (after killing the command's process group).
[[nodiscard]] QCoro::Task<QString> runShell(QString command, QString folder, CancelToken token = {},
                                            std::optional<std::chrono::seconds> timeLimit = std::nullopt);

// The shell commands run through: the password database's login shell when its name is
// sh, dash, bash, zsh, ksh or mksh and it is an executable file, else /bin/sh.
[[nodiscard]] QString commandShell();

namespace detail {
// runShell() through the given shell; the time limit runs on `clock` (the system clock
// when none is given).
[[nodiscard]] QCoro::Task<QString> runShellWith(QString shell, QString command, QString folder, CancelToken token,
                                                std::optional<std::chrono::seconds> timeLimit = std::nullopt,
                                                std::shared_ptr<Clock> clock = nullptr);
// commandShell() for a given password-database entry.
[[nodiscard]] QString commandShellFor(const QString& loginShell);

// The kept head of a command's output and the count of every byte it wrote.
class OutputCapture {
public:
    explicit OutputCapture(qsizetype limit = outputByteLimit) : m_limit(limit) {}
    void append(const QByteArray& bytes);
    [[nodiscard]] qint64 total() const { return m_total; }
    // The kept bytes cut back to a whole UTF-8 sequence when something was dropped,
    // decoded (invalid bytes as U+FFFD), then, when something was dropped, the line
    // "[output truncated: N bytes in all]".
    [[nodiscard]] QString text() const;

private:
    qsizetype m_limit;
    QByteArray m_kept;
    qint64 m_total = 0;
};

// "Exit code <status>:\n<output>".
[[nodiscard]] QString commandOutcome(int exitStatus, const QString& output);

// `text` with `note` on a line of its own after it.
[[nodiscard]] QString withNoteLine(QString text, const QString& note);
} // namespace detail

} // namespace tolvik
