// ShellRunner: finds command-line tools and runs local processes to completion.
//
// Static members only; nothing is kept between calls. A run is a QProcess on the
// calling (main) thread driven through QCoro, so the caller's thread never blocks. The
// runner sets no time limit: a process that never exits keeps its caller waiting, unless
// the caller passes a CancelToken and cancels it (which kills the process).
//
// Every process starts in a session of its own with standard input on the null device:
// it has no controlling terminal and cannot prompt.
//
//   auto out = co_await ShellRunner::run(QStringLiteral("/usr/bin/git"), {QStringLiteral("--version")});
//   if (out.ok()) show(out.standardOutput);
//   std::optional<QString> path = co_await ShellRunner::resolve(QStringLiteral("kubelogin"));
#pragma once

#include "infra/async/Cancel.h"
#include "base/TolvikError.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <map>
#include <optional>

namespace tolvik {

class ShellRunner {
public:
    ShellRunner() = delete; // a namespace of static functions

    // A process environment: variable name to value.
    using Environment = std::map<QString, QString>;

    // How a run's output becomes text: `strict` gives "" for bytes that are not valid
    // UTF-8; `repairing` puts U+FFFD in place of each invalid sequence and keeps the rest
    // (a login shell's profile may print anything before the answer asked for).
    enum class Decoding { strict, repairing };

    struct Output {
        QString standardOutput; // decoded as UTF-8, by the run's Decoding
        QString standardError;  // all of it, read to its end; decoded the same way
        int exitCode = 0;       // the exit status, or the signal number for a killed process
        [[nodiscard]] bool ok() const { return exitCode == 0; }
    };

    // The process could not be started (missing file, no permission, not executable).
    class ShellError : public TolvikError {
    public:
        [[nodiscard]] static ShellError launchFailed(QString reason);
        // The system's text for why the process could not be started.
        [[nodiscard]] const QString& reason() const { return m_reason; }

    private:
        explicit ShellError(QString reason);
        QString m_reason;
    };

    // The folders where command-line tools are commonly installed, in lookup order;
    // built anew on every call, with the home folder of the password database.
    [[nodiscard]] static QStringList commonBinDirs();

    // The application's environment as it is.
    [[nodiscard]] static Environment systemEnvironment();

    // The application's environment with commonBinDirs() in front of PATH ("/usr/bin:/bin"
    // when PATH is unset) and HOME set to the home folder when it is unset.
    [[nodiscard]] static Environment augmentedEnvironment();

    // The folders of `environment`'s PATH, in their order: its absolute entries. An empty or
    // relative entry is skipped, so the current folder is never searched; none when PATH is
    // unset. The folders a lookup searches itself when a login shell (whose profile may set
    // a PATH of its own) finds nothing.
    [[nodiscard]] static QStringList pathFolders(const Environment& environment);

    // Looks a command name up through the user's login shell ("command -v", the name
    // quoted as one literal word), falling back to the first folder of the augmented PATH
    // (the common folders, then the app's own PATH) holding an executable file of that name.
    // The shell's last non-empty output line is returned as it is (a path, or the bare name
    // of a shell built-in). Never throws.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> resolve(QString name);

    // How much of the machine a process may take from the app: `background` runs it at a
    // lower scheduling priority (work nobody waits for, such as looking for tools at start).
    enum class Priority { normal, background };

    // Runs the executable at `executable` (no lookup; a relative path is relative to the
    // current folder) with `arguments` and the given complete environment, or
    // augmentedEnvironment() when none is given. A non-zero exit is no error: it comes back
    // in Output, its texts decoded by `decoding`. Throws ShellError when the process cannot
    // be started (nothing starts once the app's close has begun: reapChildProcesses()), and
    // CancellationError (after killing the process) when `token` is cancelled.
    [[nodiscard]] static QCoro::Task<Output> run(QString executable, QStringList arguments,
                                                 std::optional<Environment> environment = std::nullopt,
                                                 CancelToken token = {}, Priority priority = Priority::normal,
                                                 Decoding decoding = Decoding::strict);

    // The current user's home folder and login shell from the password database; the
    // shell falls back to /bin/sh, the home folder to QDir::homePath().
    [[nodiscard]] static QString homeDirectory();
    [[nodiscard]] static QString loginShell();
};

namespace detail {
// The pieces of ShellRunner with their inputs made explicit, for tests.
[[nodiscard]] QStringList commonBinDirs(const QString& home);
[[nodiscard]] ShellRunner::Environment augment(ShellRunner::Environment base, const QString& home);
// The command string the login shell runs to look `name` up.
[[nodiscard]] QString lookupCommand(const QString& name);
[[nodiscard]] QCoro::Task<std::optional<QString>> resolveWith(QString shell, QStringList dirs,
                                                             ShellRunner::Environment environment, QString name);
} // namespace detail

} // namespace tolvik
