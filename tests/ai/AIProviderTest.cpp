// Choosing and running an AI tool: detection order, the stored choice, prompt runs with
// their exit codes and standard error, and the errors thrown before a tool runs.
//
// The tools are shell scripts named "claude" and "codex" in a folder of the test's own; they
// are looked up through the process runner's lookup with a stand-in login shell whose PATH
// is that folder alone, so nothing installed on the machine is ever found.
#include "ai/AIError.h"
#include "ai/AIProvider.h"
#include "infra/ShellRunner.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestScripts.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using PandelAI::AICLI;
using PandelAI::AIError;
using PandelAI::AIProvider;
using tolvik::ShellRunner;
using tolvik::test::runTask;
using tolvik::test::writeScript;

namespace {

// Every name looked up, in order, and how many lookups ran at once at the most.
struct LookupLog {
    // Holds binary names in the order asked for. A name is added before its lookup starts, so a
    // tool that is not installed leaves a trace too.
    QStringList names;
    int running = 0;
    int mostRunning = 0;
};

// Every parameter is taken by value. They live in the coroutine's frame, so a suspended lookup
// depends on neither the lambda that started it nor the fixture's strings.
QCoro::Task<std::optional<QString>> standInLookup(std::shared_ptr<LookupLog> log, QString shell, QString folder,
                                                  QString name) {
    log->names << name;
    // The new lookup counts itself first, so a lone one gives 1. If a second started before the
    // first had returned, the maximum would stay at 2 even after both were done.
    log->mostRunning = std::max(log->mostRunning, ++log->running);
    ShellRunner::Environment environment{{QStringLiteral("PATH"), folder}, {QStringLiteral("HOME"), folder}};
    // An empty list, so the usual install folders of the machine are not searched besides the
    // given PATH. A tool really installed there would otherwise turn up in the "none" cases.
    QStringList noCommonFolders;
    std::optional<QString> found = co_await tolvik::detail::resolveWith(std::move(shell), std::move(noCommonFolders),
                                                                        std::move(environment), std::move(name));
    --log->running;
    co_return found;
}

// Each test gets a fresh fixture, but the rows of a table inside one test share it. Scripts,
// settings and log therefore carry over from row to row until the loop clears them.
class AIProviderTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last. QSettings writes pending changes when it is destroyed,
    // and the folder of its file has to exist until then.
    QTemporaryDir dir;
    QString bin;
    QString shell;
    // Shared with the lookups handed to the providers. Tests reset it with `*log = {}`, which
    // empties the object in place; a new pointer here would leave existing lookups writing to the
    // old log.
    std::shared_ptr<LookupLog> log = std::make_shared<LookupLog>();
    std::shared_ptr<QSettings> settings;

    void SetUp() override {
        bin = dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // Keeps the given PATH, as a login shell whose profile sets none would.
        shell = writeScript(dir.filePath(QStringLiteral("shell")), "exec /bin/sh -c \"$2\"\n");
        settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }

    // Replaces a script of the same tool if there is one, so a test can give a tool a new body
    // without removing it first. The returned path is what detection is expected to report.
    QString install(AICLI cli, const QByteArray& body = "exit 0\n") {
        return writeScript(bin + QLatin1Char('/') + cli.binary(), body);
    }

    // Captures copies instead of `this`, so the function may be called after the fixture method
    // has returned. The log is the exception: copying its pointer still leads to the one shared
    // object.
    AIProvider::Lookup lookup() const {
        return [log = log, shell = shell, bin = bin](QString name) { return standInLookup(log, shell, bin, std::move(name)); };
    }

    AIProvider withoutStore() const { return AIProvider(std::nullopt, lookup()); }

    // A store in the namespace "tolvik"; `stored` is written under its full key as it is.
    AIProvider withStore(const std::optional<QString>& stored) const {
        // With no value the key is left as it is, not removed. A caller that needs "nothing
        // stored" after an earlier row has to clear the settings first.
        if (stored) settings->setValue(QStringLiteral("tolvik.aiProvider"), *stored);
        return AIProvider(tolvik::PrefsStore(QStringLiteral("tolvik"), settings), lookup());
    }

    // Takes a callable instead of a task, so that an error thrown while the task is being created
    // is caught as well. An exception of another type passes through and fails the test.
    template <typename F>
    AIError expectAIError(F run) {
        try {
            runTask(run());
        } catch (const AIError& e) {
            return e;
        }
        // ADD_FAILURE instead of FAIL, which returns without a value and so cannot be used here.
        // The error returned below only satisfies the signature; the test has already failed, even
        // where a row expects noProvider.
        ADD_FAILURE() << "no AIError";
        return AIError::noProvider();
    }
};

const QString kClaude = QStringLiteral("claude");
const QString kCodex = QStringLiteral("codex");

} // namespace

TEST_F(AIProviderTest, DetectionLooksForClaudeThenCodexOneAtATime) {
    struct Case {
        const char* name;
        std::vector<AICLI> installed;
        std::optional<AICLI> backend;
        // What detectBackend looks up, which stops at the first tool found: with both installed
        // only claude is asked for, with codex alone both are.
        QStringList backendLookups;
    };
    const std::vector<Case> cases = {
        {"none", {}, std::nullopt, {kClaude, kCodex}},
        {"claude only", {AICLI::claude}, AICLI::claude, {kClaude}},
        {"codex only", {AICLI::codex}, AICLI::codex, {kClaude, kCodex}},
        {"both", {AICLI::claude, AICLI::codex}, AICLI::claude, {kClaude}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous row installed. A file that is not there only makes remove()
        // return false, which does not matter here.
        for (AICLI cli : AICLI::allCases()) QFile::remove(bin + QLatin1Char('/') + cli.binary());
        QHash<AICLI, QString> expected;
        for (AICLI cli : c.installed) expected.insert(cli, install(cli));

        *log = {};
        EXPECT_EQ(runTask(withoutStore().detect()), expected);
        // Unlike detectBackend, detect asks for both tools even when claude is found, as it
        // reports all of them with their paths.
        EXPECT_EQ(log->names, QStringList({kClaude, kCodex}));

        *log = {};
        EXPECT_EQ(runTask(withoutStore().detectBackend()), c.backend);
        EXPECT_EQ(log->names, c.backendLookups);
        // Two lookups started together would leave 2 here, though the order of the names might
        // still look right.
        EXPECT_EQ(log->mostRunning, 1);
    }
}

TEST_F(AIProviderTest, StoredChoiceIsHonouredWhenThatToolIsInstalled) {
    struct Case {
        const char* name;
        bool store;
        std::optional<QString> stored;
        std::vector<AICLI> installed;
        std::optional<AICLI> resolved;
        // Shows how the choice falls back. A chosen tool is looked up first, and if it is missing,
        // detection starts from the beginning: claude chosen with only codex installed gives
        // claude, claude, codex. A stored value that names no tool is not looked up at all.
        QStringList lookups;
    };
    const std::vector<Case> cases = {
        {"no store: detection", false, std::nullopt, {AICLI::codex}, AICLI::codex, {kClaude, kCodex}},
        {"nothing stored: automatic", true, std::nullopt, {AICLI::codex}, AICLI::codex, {kClaude, kCodex}},
        {"auto", true, QStringLiteral("auto"), {AICLI::claude, AICLI::codex}, AICLI::claude, {kClaude}},
        {"codex chosen and installed", true, kCodex, {AICLI::claude, AICLI::codex}, AICLI::codex, {kCodex}},
        {"claude chosen and installed", true, kClaude, {AICLI::claude, AICLI::codex}, AICLI::claude, {kClaude}},
        {"codex chosen, only claude installed", true, kCodex, {AICLI::claude}, AICLI::claude, {kCodex, kClaude}},
        {"claude chosen, only codex installed", true, kClaude, {AICLI::codex}, AICLI::codex, {kClaude, kClaude, kCodex}},
        {"unknown name: detection", true, QStringLiteral("opencode"), {AICLI::codex}, AICLI::codex, {kClaude, kCodex}},
        {"capitalised name: detection", true, QStringLiteral("Codex"), {AICLI::claude, AICLI::codex}, AICLI::claude,
         {kClaude}},
        {"chosen, nothing installed", true, kCodex, {}, std::nullopt, {kCodex, kClaude, kCodex}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (AICLI cli : AICLI::allCases()) QFile::remove(bin + QLatin1Char('/') + cli.binary());
        for (AICLI cli : c.installed) install(cli);
        // Without this, the row with nothing stored would find the value of an earlier row.
        settings->clear();
        *log = {};
        const AIProvider provider = c.store ? withStore(c.stored) : withoutStore();
        EXPECT_EQ(runTask(provider.resolveBackend()), c.resolved);
        EXPECT_EQ(log->names, c.lookups);
    }
    // The module reads the choice and never writes it.
    EXPECT_EQ(settings->value(QStringLiteral("tolvik.aiProvider")).toString(), kCodex);
    EXPECT_EQ(AIProvider::backendPrefKey, QStringLiteral("aiProvider"));
    EXPECT_EQ(AIProvider::autoValue, QStringLiteral("auto"));
}

TEST_F(AIProviderTest, PromptRunGivesTheTrimmedAnswerOrTheToolsError) {
    struct Case {
        const char* name;
        QByteArray body;
        // Decides which branch a row takes. An empty QString is still a value, so "exit 0, no
        // output" is a success with an empty answer and not a failure.
        std::optional<QString> answer;      // when the run succeeds
        std::optional<QString> description; // when it fails
    };
    // In the failing rows standard output is dropped, even when it holds an answer. The message is
    // the trimmed standard error, or the exit code when that is blank; for a signal its number
    // takes the place of the code, 15 for SIGTERM.
    const std::vector<Case> cases = {
        {"answer trimmed", "echo\necho '  apiVersion: v1  '\necho\n", QStringLiteral("apiVersion: v1"), std::nullopt},
        {"exit 0, no output: empty answer", "exit 0\n", QString(), std::nullopt},
        {"exit 0 with noise on standard error", "echo ok\necho warning >&2\n", QStringLiteral("ok"), std::nullopt},
        {"exit 2, nothing on standard error", "echo 'some answer'\nexit 2\n", std::nullopt,
         QStringLiteral("AI CLI failed: Exited with code 2")},
        {"exit 1 with standard error", "echo partial\nprintf '\\n  Error: not logged in \\n' >&2\nexit 1\n", std::nullopt,
         QStringLiteral("AI CLI failed: Error: not logged in")},
        {"standard error of blanks only", "printf ' \\n\\t ' >&2\nexit 7\n", std::nullopt,
         QStringLiteral("AI CLI failed: Exited with code 7")},
        {"long standard error cut to 200", "printf 'E%.0s' $(seq 300) >&2\nexit 1\n", std::nullopt,
         QStringLiteral("AI CLI failed: ") + QString(200, QLatin1Char('E'))},
        {"killed by a signal is no success", "echo half\nkill -TERM $$\n", std::nullopt,
         QStringLiteral("AI CLI failed: Exited with code 15")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install(AICLI::codex, c.body);
        const AIProvider provider = withoutStore();
        if (c.answer) {
            EXPECT_EQ(runTask(provider.run(QStringLiteral("hi"), AICLI::codex)), *c.answer);
        } else {
            const AIError e = expectAIError([&] { return provider.run(QStringLiteral("hi"), AICLI::codex); });
            EXPECT_EQ(e.kind(), AIError::Kind::failed);
            EXPECT_EQ(e.errorDescription(), c.description);
        }
    }
}

TEST_F(AIProviderTest, ToolGetsItsCommandLineWithTheUntrimmedPromptAndTheAugmentedEnvironment) {
    // The brackets show where each argument begins and ends. They also shield the blanks around
    // the prompt: the answer is trimmed as a whole, but it starts with "<" and ends with PATH.
    const QByteArray echoArgs = "for a in \"$@\"; do printf '<%s>' \"$a\"; done\nprintf '\\n%s' \"$PATH\"\n";
    install(AICLI::claude, echoArgs);
    install(AICLI::codex, echoArgs);
    // A shell that parsed this text would act on the quotes, the semicolon and the substitution.
    // It has to arrive as one argument, character for character.
    const QString prompt = QStringLiteral("  list pods\n in \"kube-system\"; $(rm -rf x) ");
    const QString path = ShellRunner::commonBinDirs().join(QLatin1Char(':'));
    struct Case {
        AICLI cli;
        QString arguments;
    };
    const std::vector<Case> cases = {
        {AICLI::claude, QStringLiteral("<-p><") + prompt + QLatin1Char('>')},
        {AICLI::codex, QStringLiteral("<exec><-q><") + prompt + QLatin1Char('>')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cli.rawValue().toStdString());
        const QStringList lines = runTask(withoutStore().run(prompt, c.cli)).split(QLatin1Char('\n'));
        // The prompt holds one line feed and the script adds another before PATH, which makes
        // three lines. This is an ASSERT because the indexing below relies on them.
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0] + QLatin1Char('\n') + lines[1], c.arguments);
        EXPECT_TRUE(lines[2].startsWith(path)) << lines[2].toStdString();
    }
    // Resolved through the stored choice, the same tool gets the same command line.
    const QStringList chosen = runTask(withStore(kCodex).run(prompt)).split(QLatin1Char('\n'));
    // Index 1 is the codex row, so this depends on the order of the table.
    EXPECT_EQ(chosen[0] + QLatin1Char('\n') + chosen[1], cases[1].arguments);
}

TEST_F(AIProviderTest, ErrorsBeforeAToolRuns) {
    // Created by any tool that runs, and not removed between rows. The single check after the loop
    // therefore covers them all.
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QByteArray body = "touch '" + marker.toUtf8() + "'\necho answer\n";
    struct Case {
        const char* name;
        std::vector<AICLI> installed;
        std::optional<AICLI> cli; // none: the tool is resolved
        QString prompt;
        AIError::Kind kind;
        QString description;
        QStringList lookups;
    };
    const QString blanks = QStringLiteral(" \n\t\u00a0\r\n");
    // The order of the checks depends on the call. With a given tool the prompt is checked before
    // any lookup; without one the tool is resolved first, so a blank prompt gives noProvider when
    // nothing is installed and emptyInput only when a tool was found.
    const std::vector<Case> cases = {
        {"blank prompt to a given tool: no lookup", {AICLI::claude}, AICLI::claude, blanks, AIError::Kind::emptyInput,
         QStringLiteral("Nothing to send to the AI."), {}},
        {"empty prompt to a given tool", {}, AICLI::codex, QString(), AIError::Kind::emptyInput,
         QStringLiteral("Nothing to send to the AI."), {}},
        {"given tool missing", {AICLI::claude}, AICLI::codex, QStringLiteral("hi"), AIError::Kind::notFound,
         QStringLiteral("OpenAI Codex not found on your PATH."), {kCodex}},
        {"blank prompt with a tool installed", {AICLI::codex}, std::nullopt, blanks, AIError::Kind::emptyInput,
         QStringLiteral("Nothing to send to the AI."), {kClaude, kCodex}},
        {"blank prompt with no tool installed", {}, std::nullopt, blanks, AIError::Kind::noProvider,
         QStringLiteral("No AI provider configured."), {kClaude, kCodex}},
        {"prompt with no tool installed", {}, std::nullopt, QStringLiteral("hi"), AIError::Kind::noProvider,
         QStringLiteral("No AI provider configured."), {kClaude, kCodex}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (AICLI cli : AICLI::allCases()) QFile::remove(bin + QLatin1Char('/') + cli.binary());
        for (AICLI cli : c.installed) install(cli, body);
        *log = {};
        const AIProvider provider = withoutStore();
        const AIError e = expectAIError([&] { return c.cli ? provider.run(c.prompt, *c.cli) : provider.run(c.prompt); });
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.errorDescription(), c.description);
        EXPECT_EQ(log->names, c.lookups);
    }
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(AIProviderTest, LaunchFailureComesThroughUnchanged) {
    install(AICLI::claude, "echo never\n");
    // Linux takes no single argument over 128 KiB: such a prompt cannot be started.
    const QString huge(200 * 1024, QLatin1Char('a'));
    try {
        runTask(withoutStore().run(huge, AICLI::claude));
        ADD_FAILURE() << "no error";
    } catch (const ShellRunner::ShellError& e) {
        EXPECT_EQ(e.description(), "Failed to launch process: " + e.reason().toStdString());
        EXPECT_EQ(e.reason(), QStringLiteral("Argument list too long"));
    }
}

TEST_F(AIProviderTest, CancellingARunKillsTheTool) {
    // The script creates this file just before `exec sleep`. The exec puts sleep in the place of
    // the shell, so the kill hits sleep itself and leaves no child behind.
    const QString started = dir.filePath(QStringLiteral("started"));
    // The tool outlasts the test's deadline: only the kill can end the run.
    install(AICLI::claude, "touch '" + started.toUtf8() + "'\nexec sleep 3600\n");
    tolvik::CancelSource source;
    auto run = withStore(kClaude).run(QStringLiteral("hi"), source.token());
    // Waits until the tool is really running. Cancelling earlier could end the run before there
    // was a process to kill.
    ASSERT_TRUE(tolvik::test::waitUntil([&] { return QFile::exists(started); }));
    source.cancel();
    EXPECT_THROW(runTask(std::move(run)), tolvik::CancellationError);
}

TEST_F(AIProviderTest, RunOutlivesTheProviderThatStartedIt) {
    install(AICLI::codex, "echo done\n");
    // The provider is destroyed when this lambda returns, while the run may still be waiting for
    // its first lookup. The task must hold its own copies of the store and the lookup; reading
    // them through the provider would touch a dead object.
    auto run = [&] {
        const AIProvider provider = withStore(QStringLiteral("auto"));
        return provider.run(QStringLiteral("hi"));
    }();
    EXPECT_EQ(runTask(std::move(run)), QStringLiteral("done"));
}
