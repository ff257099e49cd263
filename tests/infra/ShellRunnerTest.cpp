// The process runner: augmented environment, runs, launch failures and command lookup.
#include "infra/ChildProcesses.h"
#include "infra/DeleteLater.h"
#include "infra/ShellRunner.h"
#include "tests/support/OwnProgram.h"
#include "tests/support/QtMessageLog.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestScripts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tolvik::CancelSource;
using tolvik::ShellRunner;
using tolvik::test::processEnded;
using tolvik::test::processGone;
using tolvik::test::readPids;
using tolvik::test::runTask;
using tolvik::test::waitUntil;
using tolvik::test::writeScript;

namespace {

const QString kHome = QStringLiteral("/home/pw-user");

// What Qt prints when it has to kill a process in its destructor, waiting for it there.
const QString kDestroyedRunning = QStringLiteral("QProcess: Destroyed while process");

QString nineDirs() {
    return QStringLiteral("/home/pw-user/.local/bin:/opt/homebrew/bin:/usr/local/bin:/home/pw-user/.bun/bin:"
                          "/home/pw-user/.deno/bin:/home/pw-user/.volta/bin:/home/pw-user/.npm-global/bin:"
                          "/home/pw-user/n/bin:/usr/bin");
}

// Leaving env out passes nullopt, which makes the runner use its augmented environment. The
// script's name is fixed, so a second call with the same folder writes to the same path, after
// runTask has finished the first run.
ShellRunner::Output runScript(const QTemporaryDir& dir, const QByteArray& body,
                              std::optional<ShellRunner::Environment> env = std::nullopt) {
    const QString path = writeScript(dir.filePath(QStringLiteral("script")), body);
    return runTask(ShellRunner::run(path, {}, std::move(env)));
}

} // namespace

TEST(ShellRunnerEnvironment, CommonFoldersComeFirstAndHomeIsFilledIn) {
    struct Case {
        const char* name;
        ShellRunner::Environment base;
        QString path;
        QString home;
    };
    // An unset PATH and an empty one differ: without PATH, /usr/bin:/bin stands in, while an empty
    // PATH is kept, so the result ends in a bare colon. In the second case /usr/bin appears twice,
    // as the last common folder and from the base.
    const std::vector<Case> cases = {
        {"no PATH, no HOME", {{QStringLiteral("LANG"), QStringLiteral("C")}},
         nineDirs() + QStringLiteral(":/usr/bin:/bin"), kHome},
        {"PATH kept behind, duplicates stay",
         {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/opt/x")}, {QStringLiteral("HOME"), QStringLiteral("/elsewhere")}},
         nineDirs() + QStringLiteral(":/usr/bin:/opt/x"), QStringLiteral("/elsewhere")},
        {"empty PATH", {{QStringLiteral("PATH"), QString()}}, nineDirs() + QStringLiteral(":"), kHome},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto env = tolvik::detail::augment(c.base, kHome);
        EXPECT_EQ(env.at(QStringLiteral("PATH")), c.path);
        EXPECT_EQ(env.at(QStringLiteral("HOME")), c.home);
        for (const auto& [name, value] : c.base) {
            if (name != QLatin1String("PATH")) {
                EXPECT_EQ(env.at(name), value);
            }
        }
    }
}

// The environment keeps the HOME variable as set, but the common folders lie under
// homeDirectory(). PATH is built while HOME is /somewhere/else and compared with folders asked for
// after it is restored. Were they taken from HOME, PATH would begin with
// /somewhere/else/.local/bin and the last check would fail.
TEST(ShellRunnerEnvironment, ProcessEnvironmentUsesThePasswordDatabaseHome) {
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/somewhere/else");
    const auto env = ShellRunner::augmentedEnvironment();
    // Put back before the first check, so that an ASSERT leaving the test early cannot carry the
    // changed HOME into later tests.
    qputenv("HOME", savedHome);
    EXPECT_EQ(env.at(QStringLiteral("HOME")), QStringLiteral("/somewhere/else"));
    const QStringList dirs = ShellRunner::commonBinDirs();
    ASSERT_EQ(dirs.size(), 9);
    EXPECT_EQ(dirs[0], ShellRunner::homeDirectory() + QStringLiteral("/.local/bin"));
    EXPECT_TRUE(env.at(QStringLiteral("PATH")).startsWith(dirs.join(QLatin1Char(':')) + QLatin1Char(':')));
}

TEST(ShellRunnerRun, LaunchFailuresThrowWithTheSystemText) {
    QTemporaryDir dir;
    const QString notExecutable = tolvik::test::writeFile(dir.filePath(QStringLiteral("plain")), "echo hi\n");
    struct Case {
        QString path;
        std::string description;
    };
    const std::vector<Case> cases = {
        {dir.filePath(QStringLiteral("missing")), "Failed to launch process: No such file or directory"},
        {notExecutable, "Failed to launch process: Permission denied"},
        {dir.path(), "Failed to launch process: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            runTask(ShellRunner::run(c.path, {}));
            ADD_FAILURE() << "no error";
        } catch (const ShellRunner::ShellError& e) {
            EXPECT_EQ(e.description(), c.description);
        }
    }
}

// A process that was launched and then failed is a result, not an exception as in the launch
// failures above, so callers have to look at ok() or exitCode.
TEST(ShellRunnerRun, NonZeroExitIsReturnedWithStandardError) {
    QTemporaryDir dir;
    const auto out = runScript(dir, "echo partial\necho 'went wrong' >&2\nexit 3\n");
    EXPECT_EQ(out.exitCode, 3);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.standardOutput, QStringLiteral("partial\n"));
    EXPECT_EQ(out.standardError, QStringLiteral("went wrong\n"));
}

TEST(ShellRunnerRun, ArgumentsAndTheGivenEnvironmentAreUsedAsTheyAre) {
    QTemporaryDir dir;
    const QString path = writeScript(dir.filePath(QStringLiteral("args")),
                                     "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    // The printed brackets make an empty argument visible. "a b" has to stay one argument, the
    // empty string must not be dropped, and $HOME, the semicolon and the quotes must arrive as
    // text, so no shell may read them on the way.
    const auto args = runTask(ShellRunner::run(path, {QStringLiteral("a b"), QString(), QStringLiteral("$HOME;'x'")}));
    EXPECT_EQ(args.standardOutput, QStringLiteral("[a b][][$HOME;'x']"));
    // A given environment is the whole environment: nothing is merged into it.
    const auto env = runTask(ShellRunner::run(QStringLiteral("/usr/bin/env"), {},
                                              ShellRunner::Environment{{QStringLiteral("ONLY"), QStringLiteral("this")}}));
    // env is run directly, since a shell in between could add variables of its own, such as PWD,
    // and spoil the exact comparison.
    EXPECT_EQ(env.standardOutput, QStringLiteral("ONLY=this\n"));
}

TEST(ShellRunnerRun, WithoutEnvironmentTheAugmentedOneIsUsed) {
    QTemporaryDir dir;
    const auto out = runScript(dir, "printf '%s' \"$PATH\"\n");
    EXPECT_TRUE(out.standardOutput.startsWith(ShellRunner::commonBinDirs().join(QLatin1Char(':'))));
}

TEST(ShellRunnerRun, InvalidUtf8GivesTheEmptyTextButKeepsTheExitCode) {
    QTemporaryDir dir;
    // Octal 377 and 376 occur nowhere in valid UTF-8, so the whole text is given up, the readable
    // "ok" included. The streams are decoded separately: 303 251 is a correct two-byte é, so
    // standard error is kept.
    const auto out = runScript(dir, "printf 'ok\\377\\376'\nprintf 'caf\\303\\251' >&2\nexit 4\n");
    EXPECT_EQ(out.standardOutput, QString());
    EXPECT_EQ(out.standardError, QStringLiteral("caf\u00e9"));
    EXPECT_EQ(out.exitCode, 4);
    // A sequence cut short at the very end is invalid too.
    const auto cut = runScript(dir, "printf 'caf\\303'\n");
    EXPECT_EQ(cut.standardOutput, QString());
}

TEST(ShellRunnerRun, RepairingPutsAReplacementInPlaceOfEachInvalidSequence) {
    QTemporaryDir dir;
    const QString script = writeScript(dir.filePath(QStringLiteral("script")),
                                       "printf 'Andr\\351\\n/usr/bin/tool\\n'\nprintf 'caf\\303' >&2\nexit 2\n");
    // Octal 351 is é in Latin-1, but in UTF-8 it opens a three-byte sequence. The line feed after
    // it cannot continue that sequence, so one replacement stands for the single byte and the line
    // feed survives, leaving the second line usable.
    const auto out = runTask(ShellRunner::run(script, {}, std::nullopt, {}, ShellRunner::Priority::normal,
                                              ShellRunner::Decoding::repairing));
    EXPECT_EQ(out.standardOutput, QStringLiteral("Andr\uFFFD\n/usr/bin/tool\n"));
    EXPECT_EQ(out.standardError, QStringLiteral("caf\uFFFD"));
    EXPECT_EQ(out.exitCode, 2);
}

TEST(ShellRunnerRun, MegabytesOnBothStreamsDoNotBlock) {
    QTemporaryDir dir;
    // About 4 MB on standard output interleaved with 1 MB on standard error.
    const auto out = runScript(dir,
                               "i=0\nline=$(printf '%0100d' 0)\n"
                               "while [ $i -lt 40000 ]; do echo \"$line\"; "
                               "if [ $((i % 4)) -eq 0 ]; then echo \"$line\" >&2; fi; i=$((i+1)); done\n");
    EXPECT_EQ(out.exitCode, 0);
    // A line is 100 zeros and a line feed, 101 bytes, and every fourth one also goes to standard
    // error. Both sizes exceed a pipe's buffer, so reading one stream to its end before the other
    // would leave the script stuck in a write.
    EXPECT_EQ(out.standardOutput.size(), 40000 * 101);
    EXPECT_EQ(out.standardError.size(), 10000 * 101);
}

TEST(ShellRunnerRun, StandardErrorIsReadToItsEnd) {
    QTemporaryDir dir;
    // Standard output closes long before the last bytes reach standard error.
    const auto out = runScript(dir, "echo out\nexec 1>&-\nsleep 0.2\nprintf 'first ' >&2\nsleep 0.1\nprintf 'last' >&2\n");
    EXPECT_EQ(out.standardOutput, QStringLiteral("out\n"));
    // The end of standard output must not be taken for the end of the run. The pauses make the two
    // pieces arrive apart, so their joining is checked too.
    EXPECT_EQ(out.standardError, QStringLiteral("first last"));
}

TEST(ShellRunnerRun, KilledProcessIsNeverOk) {
    QTemporaryDir dir;
    const auto out = runScript(dir, "kill -TERM $$\nsleep 5\n");
    EXPECT_FALSE(out.ok());
    // For a process ended by a signal, exitCode holds the signal's number, 15 for SIGTERM. The
    // number alone looks like an ordinary exit with status 15.
    EXPECT_EQ(out.exitCode, 15);
}

TEST(ShellRunnerRun, ConcurrentRunsEachGetTheirOwnOutput) {
    QTemporaryDir dir;
    const QString slow = writeScript(dir.filePath(QStringLiteral("slow")), "sleep 0.3\necho slow\necho e1 >&2\nexit 1\n");
    const QString fast = writeScript(dir.filePath(QStringLiteral("fast")), "echo fast\n");
    QElapsedTimer timer;
    timer.start();
    auto both = [](QString a, QString b) -> QCoro::Task<std::pair<ShellRunner::Output, ShellRunner::Output>> {
        // A QCoro task starts running when it is created, so both processes are under way before
        // the first co_await. The fast one ends while the slow one is awaited, and its result has
        // to be kept until asked for.
        auto first = ShellRunner::run(a, {});
        auto second = ShellRunner::run(b, {});
        auto x = co_await std::move(first);
        auto y = co_await std::move(second);
        co_return std::make_pair(x, y);
    };
    const auto [s, f] = runTask(both(slow, fast));
    EXPECT_EQ(s.standardOutput, QStringLiteral("slow\n"));
    EXPECT_EQ(s.standardError, QStringLiteral("e1\n"));
    EXPECT_EQ(s.exitCode, 1);
    EXPECT_EQ(f.standardOutput, QStringLiteral("fast\n"));
    EXPECT_EQ(f.exitCode, 0);
}

TEST(ShellRunnerRun, CancellingKillsTheProcess) {
    QTemporaryDir dir;
    // The script outlasts the test's deadline: only the kill can end the run.
    const QString path = writeScript(dir.filePath(QStringLiteral("sleeper")), "echo $$ > \"$0.pid\"\nexec sleep 3600\n");
    tolvik::test::QtMessageLog log;
    CancelSource source;
    auto run = ShellRunner::run(path, {}, std::nullopt, source.token());
    // A pid in the file shows that the script is running, so the cancel does not hit the launch
    // instead. exec replaces the shell with sleep under the same pid, so this is the process to be
    // killed.
    ASSERT_TRUE(waitUntil([&] { return !readPids(path + QStringLiteral(".pid")).isEmpty(); }));
    const qint64 pid = readPids(path + QStringLiteral(".pid")).front();
    source.cancel();
    EXPECT_THROW(runTask(std::move(run)), tolvik::CancellationError);
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); })) << "killed and reaped";
    EXPECT_FALSE(log.contains(kDestroyedRunning)) << "never deleted before its end was reaped";
}

// A cancelled run takes what its process started with it: a shell's children do not run
// on without it.
TEST(ShellRunnerRun, CancellingKillsWhatTheProcessStarted) {
    QTemporaryDir dir;
    const QString path = writeScript(dir.filePath(QStringLiteral("parent")),
                                     "sleep 3600 &\necho $! > \"$0.child\"\necho $$ > \"$0.pid\"\nwait\n");
    CancelSource source;
    auto run = ShellRunner::run(path, {}, std::nullopt, source.token());
    // The script writes the child's pid before its own, so once .pid has content, .child can be
    // read below without waiting. Swapping the two echo commands would turn that read into a race.
    ASSERT_TRUE(waitUntil([&] { return !readPids(path + QStringLiteral(".pid")).isEmpty(); }));
    const qint64 pid = readPids(path + QStringLiteral(".pid")).front();
    const qint64 child = readPids(path + QStringLiteral(".child")).front();
    ASSERT_FALSE(tolvik::test::processEnded(child));
    source.cancel();
    EXPECT_THROW(runTask(std::move(run)), tolvik::CancellationError);
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
    // The child belongs to the shell, not to this program, so who reaps it and when is out of the
    // runner's hands. The check therefore asks for its end, not its disappearance.
    EXPECT_TRUE(waitUntil([&] { return tolvik::test::processEnded(child); })) << "the child went with its shell";
}

// The runners' deleter: a process goes only once it has ended, however far it got.
TEST(ProcessDeleter, DeletesAProcessOnlyOnceItHasEnded) {
    QTemporaryDir dir;
    const QString sleeper = writeScript(dir.filePath(QStringLiteral("sleeper")), "exec sleep 3600\n");
    struct Case {
        const char* name;
        QString program; // empty: never started
        bool waitForRunning;
    };
    const Case cases[] = {
        {"running", sleeper, true},
        {"still starting", sleeper, false},
        {"failing to start", dir.filePath(QStringLiteral("missing")), false},
        {"never started", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tolvik::test::QtMessageLog log;
        auto* process = new QProcess;
        // start returns before the program is reported as running, so without the wait below the
        // deleter gets a process that is still starting.
        if (!c.program.isEmpty()) process->start(c.program, QStringList());
        if (c.waitForRunning) {
            ASSERT_TRUE(waitUntil([&] { return process->state() == QProcess::Running; }));
        }
        // Read before the handover, since the object may be gone after it. A process without a pid
        // gives 0, which skips the pid check below.
        const qint64 pid = process->processId();
        QPointer<QProcess> guard(process);
        tolvik::DeleteLater()(process);
        EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
        if (pid > 0) {
            // Checked at once, without waiting: when the object is deleted, the process must
            // already be reaped. Finding it here would mean that the deletion came too early.
            EXPECT_TRUE(processGone(pid));
        }
        EXPECT_FALSE(log.contains(kDestroyedRunning));
    }
}

// The app's close, after which the event loop may not run again: the processes still running
// are killed and reaped at once, the tasks awaiting them see their ends, and every process
// left to the deleter is deleted, all without the event loop. Each close in a program of its
// own: once it has begun, no process of the program starts again.
TEST(ProcessDeleter, ReapingAtTheCloseEndsEveryChildWithoutTheEventLoop) {
    if (!tolvik::test::inProgramOfItsOwn()) return; // the close is for good
    QTemporaryDir dir;
    // Both runs write to the same file, so pids are appended. With a plain > one run could wipe
    // out the other's pid, and the wait for two would fail.
    const QString sleeper = writeScript(dir.filePath(QStringLiteral("sleeper")), "echo $$ >> \"$0.pids\"\nexec sleep 3600\n");
    const int processesBefore = tolvik::childProcessCount();
    CancelSource source;
    auto cancelled = ShellRunner::run(sleeper, {}, std::nullopt, source.token());
    auto awaited = ShellRunner::run(sleeper, {}); // nobody cancels it
    ASSERT_TRUE(waitUntil([&] { return readPids(sleeper + QStringLiteral(".pids")).size() == 2; }));
    source.cancel(); // killed; its process is left to the deleter, its end not reaped yet

    // From here to the process count below nothing calls waitUntil or runTask, so what the checks
    // find is the work of this call and not of an event loop.
    EXPECT_TRUE(tolvik::reapChildProcesses(20s));

    for (const qint64 pid : readPids(sleeper + QStringLiteral(".pids"))) {
        EXPECT_TRUE(processGone(pid)) << pid << " is killed and reaped";
    }
    EXPECT_TRUE(awaited.isReady()) << "the task saw its process end";
    EXPECT_LE(tolvik::childProcessCount(), processesBefore) << "both processes are deleted";
    // Both processes were killed, but the runs end differently: the cancelled one throws, while
    // the one nobody cancelled returns a result whose exitCode is 9, the number of SIGKILL.
    EXPECT_THROW(runTask(std::move(cancelled)), tolvik::CancellationError);
    EXPECT_EQ(runTask(std::move(awaited)).exitCode, 9) << "killed";
}

// A run still going at the app's close (an exec credential plugin, the tool lookup) is ended
// with everything in its group: only what it leaves once it has ended by itself is not the
// app's.
TEST(ProcessDeleter, ARunStillGoingAtTheCloseEndsWithItsGroup) {
    if (!tolvik::test::inProgramOfItsOwn()) return; // the close is for good
    QTemporaryDir dir;
    // The job's output goes to /dev/null so that it does not hold the run's pipes open, and wait
    // keeps the shell alive until the close. The pid is written after the job was started, so the
    // test cannot close too early.
    const QString script = writeScript(dir.filePath(QStringLiteral("plugin")),
                                       "sleep 3600 >/dev/null 2>&1 &\necho $! > \"$0.job\"\nwait\n");
    auto run = ShellRunner::run(script, {});
    ASSERT_TRUE(waitUntil([&] { return readPids(script + QStringLiteral(".job")).size() == 1; }));

    EXPECT_TRUE(tolvik::reapChildProcesses(20s));

    EXPECT_TRUE(waitUntil([&] { return processEnded(readPids(script + QStringLiteral(".job")).value(0)); }))
        << "the job ends with the run";
    EXPECT_EQ(runTask(std::move(run)).exitCode, 9) << "killed";
}

TEST(ShellRunnerRun, ProcessHasNoControllingTerminal) {
    QTemporaryDir dir;
    // The open is tried in a subshell, because a failed redirection on exec ends a POSIX shell
    // before the else branch. It fails without a controlling terminal, so a program started this
    // way cannot prompt there.
    const auto out = runScript(dir, "if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo none; fi\n");
    EXPECT_EQ(out.standardOutput, QStringLiteral("none\n"));
}

// Work nobody waits for runs 10 steps nicer than the app (as far as the system allows).
TEST(ShellRunnerRun, BackgroundRunsAtALowerPriority) {
    QTemporaryDir dir;
    const QString path = writeScript(dir.filePath(QStringLiteral("nice")), "nice\n");
    const auto niceness = [&](ShellRunner::Priority priority) {
        const auto out = runTask(ShellRunner::run(path, {}, std::nullopt, {}, priority));
        return out.standardOutput.trimmed().toInt();
    };
    const int normal = niceness(ShellRunner::Priority::normal);
    // The normal value is measured, not taken as 0, since the tests may run niced themselves. 19
    // is the highest niceness on Linux: from 0 the background run gets 10, from 12 it gets 19 and
    // not 22.
    EXPECT_EQ(niceness(ShellRunner::Priority::background), std::min(normal + 10, 19));
}

// Command lookup with a stand-in login shell and stand-in common folders.
class ShellRunnerResolve : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QStringList dirs;
    ShellRunner::Environment env;

    void SetUp() override {
        for (int i = 1; i <= 9; ++i) {
            const QString d = dir.filePath(QStringLiteral("bin%1").arg(i));
            QDir().mkpath(d);
            dirs << d;
        }
        // /usr/bin and /bin stay on PATH so that the shells find ordinary tools. HOME points into
        // the temporary folder, away from the real user's profile.
        env = {{QStringLiteral("PATH"), dir.filePath(QStringLiteral("onpath")) + QStringLiteral(":/usr/bin:/bin")},
               {QStringLiteral("HOME"), dir.path()}};
        QDir().mkpath(dir.filePath(QStringLiteral("onpath")));
    }
    std::optional<QString> resolve(const QString& shell, const QString& name) {
        return runTask(tolvik::detail::resolveWith(shell, dirs, env, name));
    }
};

TEST_F(ShellRunnerResolve, LastNonEmptyLineOfTheShellWins) {
    const QString shell = writeScript(dir.filePath(QStringLiteral("greeting-shell")),
                                      "echo 'Welcome, operator'\necho\nexec /bin/sh -c \"$2\"\n");
    const QString tool = writeScript(dir.filePath(QStringLiteral("onpath/kubelogin")), "exit 0\n");
    EXPECT_EQ(resolve(shell, QStringLiteral("kubelogin")), tool);
}

TEST_F(ShellRunnerResolve, ShellAnswersAreReturnedUnchecked) {
    const QString shell = writeScript(dir.filePath(QStringLiteral("odd-shell")),
                                      "printf '\\n  first\\n  not a path  \\n\\n'\n");
    // Trailing blanks and line feeds are cut, but leading blanks stay. A caller has to be ready
    // for an answer that names no file.
    EXPECT_EQ(resolve(shell, QStringLiteral("anything")), QStringLiteral("  not a path"));
}

TEST_F(ShellRunnerResolve, BuiltinGivesTheShellsAnswer) {
    EXPECT_EQ(resolve(QStringLiteral("/bin/sh"), QStringLiteral("cd")), QStringLiteral("cd"));
}

TEST_F(ShellRunnerResolve, FallsBackToTheFirstCommonFolderHoldingAnExecutable) {
    writeScript(dirs[5] + QStringLiteral("/tool"), "exit 0\n");
    const QString fourth = writeScript(dirs[3] + QStringLiteral("/tool"), "exit 0\n");
    tolvik::test::writeFile(dirs[1] + QStringLiteral("/tool"), "not executable\n");
    QDir().mkpath(dirs[0] + QStringLiteral("/tool")); // a folder is no executable file
    // bin1 holds a folder of that name, bin2 a file without the execute bit, bin4 and bin6 an
    // executable. The scan passes over the first two and stops at bin4, although bin6 was written
    // first.
    EXPECT_EQ(resolve(QStringLiteral("/bin/sh"), QStringLiteral("tool")), fourth);
    // A shell that cannot be started, or that fails, also falls back.
    EXPECT_EQ(resolve(dir.filePath(QStringLiteral("no-shell")), QStringLiteral("tool")), fourth);
    const QString failing = writeScript(dir.filePath(QStringLiteral("failing-shell")), "echo /x/tool\nexit 1\n");
    // The shell printed /x/tool but exited with 1, so its answer is dropped and the scan decides.
    EXPECT_EQ(resolve(failing, QStringLiteral("tool")), fourth);
    EXPECT_EQ(resolve(QStringLiteral("/bin/sh"), QStringLiteral("nowhere-at-all")), std::nullopt);
}

TEST_F(ShellRunnerResolve, NamesWithShellCharactersAreLookedUpLiterally) {
    // A shell that keeps the given PATH (a login shell may reset it from the profile).
    const QString shell = writeScript(dir.filePath(QStringLiteral("plain-shell")), "exec /bin/sh -c \"$2\"\n");
    const QString marker = dir.filePath(QStringLiteral("pwned"));
    const QString odd = writeScript(dir.filePath(QStringLiteral("onpath/it's; a b")), "exit 0\n");
    EXPECT_EQ(resolve(shell, QStringLiteral("it's; a b")), odd);
    // These names would run touch if they got out of the quoting: by closing the quote, by a
    // separator, by $( ) or by backticks. An empty result alone proves little, as touch could have
    // run anyway, hence the marker check.
    const QStringList attacks = {
        QStringLiteral("x'; touch ") + marker + QStringLiteral("; echo '"),
        QStringLiteral("x; touch ") + marker,
        QStringLiteral("$(touch ") + marker + QStringLiteral(")"),
        QStringLiteral("x` touch ") + marker + QStringLiteral("`"),
    };
    for (const QString& name : attacks) {
        EXPECT_EQ(resolve(shell, name), std::nullopt) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(marker));
    // Single quotes have no escape for the quote itself, so the quoted part is closed, an escaped
    // quote added and a new part opened. The shell joins 'a', \' and 'b' into the one word a'b.
    EXPECT_EQ(tolvik::detail::lookupCommand(QStringLiteral("a'b")), QStringLiteral("command -v 'a'\\''b'"));
}

// The folders scanned when the shell finds nothing: those of the augmented PATH (the common
// folders, then the app's own) in their order, never the current folder.
TEST(ShellRunnerResolveFolders, TheScanTakesTheAbsoluteFoldersOfTheAugmentedPath) {
    const QStringList common = nineDirs().split(u':');
    // ":/opt/a::/opt/b:" splits into five entries, three of them empty. A shell reads an empty
    // entry as the current folder, so these are dropped, like the relative ones. ~/bin counts as
    // relative because the tilde is not expanded.
    const struct {
        const char* name;
        std::optional<QString> path; // the app's own PATH; none when unset
        QStringList after;           // the folders scanned after the common ones
    } cases[] = {
        {"the app's folders in their order", QStringLiteral("/opt/tools/bin:/usr/bin:/bin"),
         {QStringLiteral("/opt/tools/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")}},
        {"empty entries name no folder", QStringLiteral(":/opt/a::/opt/b:"), {QStringLiteral("/opt/a"), QStringLiteral("/opt/b")}},
        {"relative entries are skipped", QStringLiteral(".:bin:./tools:/opt/a:~/bin"), {QStringLiteral("/opt/a")}},
        {"an empty PATH", QString(), {}},
        {"PATH unset", std::nullopt, {QStringLiteral("/usr/bin"), QStringLiteral("/bin")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRunner::Environment app{{QStringLiteral("HOME"), kHome}};
        // An unset PATH stays out of the map, which is not the same as an empty one: unset,
        // augment adds /usr/bin and /bin; empty, no folder follows the common ones.
        if (c.path) app[QStringLiteral("PATH")] = *c.path;
        EXPECT_EQ(ShellRunner::pathFolders(tolvik::detail::augment(app, kHome)), common + c.after);
    }
}

// A tool on the PATH the app was started with is found, whatever PATH the login profile sets
// (Debian's resets it): the shell's answer, or the scan's, is that file.
TEST(ShellRunnerResolveLoginShell, FindsAToolOnTheAppsOwnPath) {
    QTemporaryDir dir;
    const QString tool = writeScript(dir.filePath(QStringLiteral("tolvik-test-plugin")), "exit 0\n");
    // The old PATH is kept behind the temporary folder so that the login shell and its profile
    // still find their tools.
    tolvik::test::ScopedEnv path("PATH", dir.path().toUtf8() + ":" + qgetenv("PATH"));
    EXPECT_EQ(runTask(ShellRunner::resolve(QStringLiteral("tolvik-test-plugin")), tolvik::test::kLoginShellHangLimit), tool);
}

TEST(ShellRunnerResolveLoginShell, FindsAToolThroughTheUsersLoginShell) {
    const auto found = runTask(ShellRunner::resolve(QStringLiteral("sh")), tolvik::test::kLoginShellHangLimit);
    // Stops here when nothing was found, since the next line dereferences the optional. That line
    // compares just the end, because the folder holding sh differs between systems.
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->endsWith(QStringLiteral("/sh"))) << found->toStdString();
}
