// The agent session against fake Claude Code and Codex executables written by the tests:
// exact command lines, resumed ids, the reply shapes of each tool, failures, cancel.
#include "kube/agent/AIAgentSession.h"
#include "infra/ChildProcesses.h"
#include "tests/kube/agent/AgentTestPrinting.h"
#include "tests/support/OwnProgram.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestScripts.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tolvik {
namespace {

using test::runTask;
using test::waitUntil;
using test::writeFile;
using test::writeScript;
using Result = AIAgentSession::TurnResult;

const QString kInstructionsStart = QStringLiteral("You're helping deploy a project to Kubernetes, working in a project folder.");
const QString kInstructionsEnd = QStringLiteral("Do not wrap the JSON in a code fence or add any other text to your response.");

// A stand-in tool. Its n-th run (from 1) records its arguments and folder, prints the
// prepared out.n and err.n and exits with status.n (0 when none was prepared).
class FakeTool {
public:
    FakeTool() {
        const QString d = m_dir.path();
        m_path = writeScript(d + "/tool",
                             ("d='" + d + "'\n"
                              "n=$(( $(cat \"$d/count\" 2>/dev/null || echo 0) + 1 ))\n"
                              "echo $n > \"$d/count\"\n"
                              "pwd > \"$d/cwd.$n\"\n"
                              "printf '%s\\0' \"$@\" > \"$d/args.$n\"\n"
                              "[ -f \"$d/run.$n\" ] && . \"$d/run.$n\"\n"
                              "[ -f \"$d/err.$n\" ] && cat \"$d/err.$n\" >&2\n"
                              "[ -f \"$d/out.$n\" ] && cat \"$d/out.$n\"\n"
                              "exit $(cat \"$d/status.$n\" 2>/dev/null || echo 0)\n")
                                 .toUtf8());
        QDir(d).mkdir("project");
    }

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] QString project() const { return m_dir.filePath("project"); }

    // What the n-th run prints and how it ends.
    void answer(int n, const QByteArray& out, const QByteArray& err = {}, int status = 0) const {
        writeFile(file("out", n), out);
        if (!err.isEmpty()) writeFile(file("err", n), err);
        writeFile(file("status", n), QByteArray::number(status));
    }
    // Shell lines the n-th run executes before it prints.
    void script(int n, const QByteArray& lines) const { writeFile(file("run", n), lines); }

    [[nodiscard]] int runs() const {
        QFile f(m_dir.filePath("count"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
    }
    [[nodiscard]] QStringList arguments(int n) const {
        QFile f(file("args", n));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QByteArray all = f.readAll();
        all.chop(1); // the last terminator
        QStringList out;
        for (const QByteArray& a : all.split('\0')) out << QString::fromUtf8(a);
        return out;
    }
    [[nodiscard]] QString folder(int n) const {
        QFile f(file("cwd", n));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().trimmed()) : QString();
    }
    [[nodiscard]] QString file(const char* name, int n) const {
        return m_dir.filePath(QString::fromLatin1(name) + "." + QString::number(n));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QByteArray claudeReply(const std::optional<QString>& sessionID, const QJsonValue& result) {
    QJsonObject o;
    if (sessionID) o.insert("session_id", *sessionID);
    if (!result.isUndefined()) o.insert("result", result);
    o.insert("total_cost_usd", 0.01); // a member the session does not read
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
}

QByteArray codexEvent(const QJsonObject& event) { return QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n"; }

const QString kDoneJson = QStringLiteral(R"({"action":"done","yaml":"kind: Namespace"})");

QStringList claudeArguments(const QString& prompt) {
    return {"-p", prompt, "--output-format", "json", "--tools", "Read,Grep,Glob"};
}

QStringList claudeResumed(const QString& prompt, const QString& sessionID) {
    return claudeArguments(prompt) << "--resume" << sessionID;
}

QStringList codexFirstArguments(const QString& folder, const QString& prompt) {
    return {"exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check", "-C", folder, prompt};
}

// --- Command lines and resumed conversations -------------------------------------------

TEST(AIAgentSessionTest, ClaudeFirstTurnSendsTheInstructionsInTheProjectFolder) {
    FakeTool tool;
    tool.answer(1, claudeReply("s-1", kDoneJson));
    AIAgentSession session(AIProviderKind::claude, tool.path(), tool.project());

    EXPECT_EQ(runTask(session.start(QString())), Result::action(AIAction::done("kind: Namespace")));

    const QStringList args = tool.arguments(1);
    ASSERT_EQ(args.size(), 6);
    const QString prompt = args[1];
    EXPECT_EQ(args, claudeArguments(prompt));
    EXPECT_EQ(prompt.toUtf8().size(), 1224);
    EXPECT_TRUE(prompt.startsWith(kInstructionsStart));
    EXPECT_TRUE(prompt.endsWith(kInstructionsEnd));
    EXPECT_EQ(prompt.count('\n'), 4);
    EXPECT_EQ(prompt.count(QChar(0x2014)), 2); // em dashes, not hyphens
    EXPECT_EQ(tool.folder(1), QDir(tool.project()).canonicalPath());
    EXPECT_EQ(session.sessionID(), QString("s-1"));
}

TEST(AIAgentSessionTest, TheUsersNoteIsAppendedTrimmed) {
    const struct {
        const char* name;
        QString note;
        QString appended; // empty: the plain instructions
    } cases[] = {
        {"no note", "", ""},
        {"blanks and line breaks only", " \n\t \r\n ", ""},
        {"surrounding blank lines trimmed, inner line break kept", "\n\n  keep it small\nuse port 8080 \n\n",
         "\n\nAdditional instruction from the user: keep it small\nuse port 8080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTool tool;
        tool.answer(1, claudeReply("s-1", "ok"));
        AIAgentSession session(AIProviderKind::claude, tool.path(), tool.project());
        EXPECT_EQ(runTask(session.start(c.note)), Result::rawText("ok"));
        const QString prompt = tool.arguments(1).value(1);
        EXPECT_TRUE(prompt.startsWith(kInstructionsStart));
        EXPECT_TRUE(prompt.endsWith(kInstructionsEnd + c.appended)) << prompt.right(120).toStdString();
    }
}

TEST(AIAgentSessionTest, ClaudeLaterTurnsResumeTheLatestSessionID) {
    FakeTool tool;
    tool.answer(1, claudeReply("s-1", "Looking around."));
    tool.answer(2, claudeReply("s-2", R"({"action":"run_command","command":"make","reason":"build"})"));
    tool.answer(3, claudeReply(std::nullopt, kDoneJson)); // names no id: the last one stays
    tool.answer(4, claudeReply(std::nullopt, "bye"));
    AIAgentSession session(AIProviderKind::claude, tool.path(), tool.project());

    EXPECT_EQ(runTask(session.start("x")), Result::rawText("Looking around."));
    EXPECT_EQ(runTask(session.continueSession("go on")), Result::action(AIAction::runCommand("make", "build")));
    EXPECT_EQ(runTask(session.continueSession("Exit code 0:\nbuilt\n")), Result::action(AIAction::done("kind: Namespace")));
    EXPECT_EQ(runTask(session.continueSession("thanks")), Result::rawText("bye"));

    EXPECT_EQ(tool.arguments(2), claudeResumed("go on", "s-1"));
    EXPECT_EQ(tool.arguments(3), claudeResumed("Exit code 0:\nbuilt\n", "s-2"));
    EXPECT_EQ(tool.arguments(4), claudeResumed("thanks", "s-2"));
}

TEST(AIAgentSessionTest, CodexTurnsUseTheFirstFormUntilAThreadStartedAndAllStayReadOnly) {
    FakeTool tool;
    // The first turn reports no thread: the second is still a first-turn form.
    tool.answer(1, codexEvent({{"type", "item.completed"}, {"item", QJsonObject{{"type", "agent_message"}, {"text", "hm"}}}}));
    tool.answer(2, codexEvent({{"type", "thread.started"}, {"thread_id", "th-1"}}) +
                       codexEvent({{"type", "turn.started"}}) +
                       codexEvent({{"type", "item.completed"}, {"item", QJsonObject{{"text", kDoneJson}}}}));
    tool.answer(3, codexEvent({{"type", "item.completed"}, {"item", QJsonObject{{"text", "fine"}}}}));
    AIAgentSession session(AIProviderKind::codex, tool.path(), tool.project());

    EXPECT_EQ(runTask(session.start(QString())), Result::rawText("hm"));
    EXPECT_EQ(runTask(session.continueSession("Exit code 1:\nno\n")), Result::action(AIAction::done("kind: Namespace")));
    EXPECT_EQ(runTask(session.continueSession("denied")), Result::rawText("fine"));

    const QStringList first = tool.arguments(1);
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first, codexFirstArguments(tool.project(), first[7]));
    EXPECT_TRUE(first[7].startsWith(kInstructionsStart));
    EXPECT_EQ(tool.arguments(2), codexFirstArguments(tool.project(), "Exit code 1:\nno\n"));
    // A resumed turn keeps the first turn's read-only sandbox and its leave to run outside git.
    EXPECT_EQ(tool.arguments(3), (QStringList{"exec", "resume", "--json", "--skip-git-repo-check", "-c",
                                              "sandbox_mode=\"read-only\"", "th-1", "denied"}));
    EXPECT_EQ(tool.folder(3), QDir(tool.project()).canonicalPath());
}

TEST(AIAgentSessionTest, ClaudeContinueBeforeAnyIdRunsWithoutResume) {
    FakeTool tool;
    tool.answer(1, claudeReply(std::nullopt, "ok"));
    AIAgentSession session(AIProviderKind::claude, tool.path(), tool.project());
    EXPECT_EQ(runTask(session.continueSession("User denied this action: Run make")), Result::rawText("ok"));
    EXPECT_EQ(tool.arguments(1), claudeArguments("User denied this action: Run make"));
}

TEST(AIAgentSessionTest, TheToolInheritsTheApplicationsEnvironment) {
    FakeTool tool;
    tool.script(1, "printf '{\"result\":\"%s\"}' \"$TOLVIK_AGENT_PROBE\" > \"$d/out.1\"\n");
    test::ScopedEnv probe("TOLVIK_AGENT_PROBE", QByteArray("seen"));
    AIAgentSession session(AIProviderKind::claude, tool.path(), tool.project());
    EXPECT_EQ(runTask(session.start(QString())), Result::rawText("seen"));
}

// --- Replies and failures -----------------------------------------------------------------

struct ReplyCase {
    const char* name;
    AIProviderKind kind;
    QByteArray out;
    QByteArray err;
    int status;
    Result expected;
};

TEST(AIAgentSessionTest, EachReplyEndsInAnActionATextOrAFailure) {
    const QByteArray lineWithAction =
        codexEvent({{"type", "item.completed"}, {"item", QJsonObject{{"text", "Sure:\n```\n" + kDoneJson + "\n```"}}}});
    const ReplyCase cases[] = {
        {"claude prose", AIProviderKind::claude, claudeReply("s", "I need more detail."), {}, 0,
         Result::rawText("I need more detail.")},
        {"claude stderr after success is ignored", AIProviderKind::claude, claudeReply("s", kDoneJson), "warning\n", 0,
         Result::action(AIAction::done("kind: Namespace"))},
        {"claude output not JSON", AIProviderKind::claude, "Error: not logged in\n", {}, 0,
         Result::failed("Couldn't parse Claude Code's response.")},
        {"claude output a JSON array", AIProviderKind::claude, "[{\"result\":\"x\"}]", {}, 0,
         Result::failed("Couldn't parse Claude Code's response.")},
        // A lenient reader would take these; they are not JSON.
        {"claude result with a raw line feed", AIProviderKind::claude, "{\"session_id\":\"s\",\"result\":\"a\nb\"}", {}, 0,
         Result::failed("Couldn't parse Claude Code's response.")},
        {"claude result with an unknown escape", AIProviderKind::claude, R"({"session_id":"s","result":"\q"})", {}, 0,
         Result::failed("Couldn't parse Claude Code's response.")},
        {"claude reply with text after the object", AIProviderKind::claude, claudeReply("s", "x").trimmed() + " x", {}, 0,
         Result::failed("Couldn't parse Claude Code's response.")},
        {"claude result not a string", AIProviderKind::claude, claudeReply("s", 42), {}, 0,
         Result::failed("Claude Code's response had no result text.")},
        {"claude failure with stderr, exactly as read", AIProviderKind::claude, claudeReply("s", "x"),
         "Error: rate limited\n  retry later\n", 1, Result::failed("Error: rate limited\n  retry later\n")},
        {"stderr of only a line feed", AIProviderKind::claude, {}, "\n", 2, Result::failed("\n")},
        {"claude failure without stderr", AIProviderKind::claude, claudeReply("s", "x"), {}, 3,
         Result::failed("Claude Code exited with an error.")},
        {"invalid UTF-8 in stderr", AIProviderKind::claude, {}, "bad \xff byte", 1,
         Result::failed(QString::fromUtf8("bad \xEF\xBF\xBD byte"))},
        {"codex fenced action in an item", AIProviderKind::codex, lineWithAction, {}, 0,
         Result::action(AIAction::done("kind: Namespace"))},
        {"codex last text wins; non-JSON lines skipped", AIProviderKind::codex,
         codexEvent({{"type", "item.completed"}, {"item", QJsonObject{{"text", kDoneJson}}}}) + "not json\n\n[1,2]\n" +
             codexEvent({{"type", "error"}, {"message", "stream disconnected"}}) + codexEvent({{"type", "turn.failed"}}),
         {}, 0, Result::rawText("stream disconnected")},
        {"codex events that are not strict JSON are skipped", AIProviderKind::codex,
         codexEvent({{"type", "item.completed"}, {"item", QJsonObject{{"text", "kept"}}}}) +
             "{\"type\":\"item.completed\",\"item\":{\"text\":\"raw\ttab\"}}\n" +
             R"({"type":"error","message":"unknown \q escape"})" "\n",
         {}, 0, Result::rawText("kept")},
        {"codex top-level text before message", AIProviderKind::codex,
         codexEvent({{"text", "first"}, {"message", "second"}}), {}, 0, Result::rawText("first")},
        {"codex empty text counts", AIProviderKind::codex, codexEvent({{"item", QJsonObject{{"text", ""}}}}), {}, 0,
         Result::rawText("")},
        {"codex item text not a string", AIProviderKind::codex, codexEvent({{"item", QJsonObject{{"text", 1}}}}), {}, 0,
         Result::failed("Codex produced no text response.")},
        {"codex events without text", AIProviderKind::codex,
         codexEvent({{"type", "thread.started"}, {"thread_id", "t"}}) + codexEvent({{"type", "turn.completed"}}), {}, 0,
         Result::failed("Codex produced no text response.")},
        {"codex no output", AIProviderKind::codex, {}, {}, 0, Result::failed("Codex produced no text response.")},
        {"codex failure with stderr; stdout unused", AIProviderKind::codex, lineWithAction, "unauthorized\n", 1,
         Result::failed("unauthorized\n")},
        {"codex failure without stderr", AIProviderKind::codex, lineWithAction, {}, 1,
         Result::failed("Codex exited with an error.")},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTool tool;
        tool.answer(1, c.out, c.err, c.status);
        AIAgentSession session(c.kind, tool.path(), tool.project());
        EXPECT_EQ(runTask(session.start(QString())), c.expected);
    }
}

TEST(AIAgentSessionTest, AClaudeReplyWithoutResultStillSetsTheSessionID) {
    FakeTool tool;
    tool.answer(1, claudeReply("s-9", QJsonValue::Undefined));
    tool.answer(2, claudeReply("s-9", "ok"));
    AIAgentSession session(AIProviderKind::claude, tool.path(), tool.project());
    EXPECT_EQ(runTask(session.start(QString())), Result::failed("Claude Code's response had no result text."));
    EXPECT_EQ(runTask(session.continueSession("again")), Result::rawText("ok"));
    EXPECT_EQ(tool.arguments(2), claudeResumed("again", "s-9"));
}

TEST(AIAgentSessionTest, AToolThatCannotBeLaunchedFails) {
    QTemporaryDir dir;
    const QString notExecutable = writeFile(dir.filePath("claude"), "#!/bin/sh\n");
    const struct {
        AIProviderKind kind;
        QString path;
        QString expected;
    } cases[] = {
        {AIProviderKind::claude, dir.filePath("missing"), "Couldn't launch Claude Code."},
        {AIProviderKind::codex, dir.filePath("missing"), "Couldn't launch Codex."},
        {AIProviderKind::claude, notExecutable, "Couldn't launch Claude Code."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        AIAgentSession session(c.kind, c.path, dir.path());
        EXPECT_EQ(runTask(session.start(QString())), Result::failed(c.expected));
        EXPECT_EQ(runTask(session.continueSession("x")), Result::failed(c.expected));
    }
}

TEST(AIAgentSessionTest, OpencodeFailsAtOnceWithoutLaunching) {
    FakeTool tool;
    AIAgentSession session(AIProviderKind::opencode, tool.path(), tool.project());
    const Result expected = Result::failed("opencode isn't wired up for AI-assisted generation yet.");
    EXPECT_EQ(runTask(session.start("deploy it")), expected);
    EXPECT_EQ(runTask(session.continueSession("result")), expected);
    EXPECT_EQ(tool.runs(), 0);
}

TEST(AIAgentSessionTest, SeveralMegabytesOnBothPipesCompleteTheTurn) {
    FakeTool tool;
    // 4 MB of result and 1 MB of stderr, far beyond a pipe's buffer, written together.
    tool.script(1, "head -c 1000000 /dev/zero | tr '\\0' e >&2\n"
                   "printf '{\"session_id\":\"s\",\"result\":\"'\n"
                   "head -c 4000000 /dev/zero | tr '\\0' a\n"
                   "printf '\"}'\n");
    AIAgentSession session(AIProviderKind::claude, tool.path(), tool.project());
    const Result result = runTask(session.start(QString()));
    ASSERT_EQ(result.kind, Result::Kind::rawText);
    EXPECT_EQ(result.text.size(), 4000000);
    EXPECT_EQ(result.text.count('a'), 4000000);
}

// --- Cancel and the session's end ---------------------------------------------------------

// Starts a turn whose tool prints `err`, marks itself ready and then waits for a signal.
QCoro::Task<Result> startBlockingTurn(AIAgentSession& session, const FakeTool& tool, const QByteArray& err) {
    QByteArray lines;
    if (!err.isEmpty()) lines += "printf '" + err + "' >&2\n";
    lines += "touch \"$d/ready\"\nexec sleep 1000\n";
    tool.script(1, lines);
    return session.start(QString());
}

bool toolIsReady(const FakeTool& tool) {
    const QString ready = QFileInfo(tool.file("count", 1)).dir().filePath("ready");
    return waitUntil([&] { return QFile::exists(ready); });
}

TEST(AIAgentSessionTest, CancelEndsTheRunningToolAndItsTurnFails) {
    const struct {
        AIProviderKind kind;
        QByteArray err;
        QString expected;
    } cases[] = {
        {AIProviderKind::claude, "thinking...\\n", "thinking...\n"},
        {AIProviderKind::codex, {}, "Codex exited with an error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        FakeTool tool;
        AIAgentSession session(c.kind, tool.path(), tool.project());
        QCoro::Task<Result> turn = startBlockingTurn(session, tool, c.err);
        ASSERT_TRUE(toolIsReady(tool));
        session.cancel();
        EXPECT_EQ(runTask(std::move(turn)), Result::failed(c.expected));

        // The session is still usable: the next turn runs a new tool.
        tool.answer(2, c.kind == AIProviderKind::claude ? claudeReply("s", "again")
                                                        : codexEvent({{"item", QJsonObject{{"text", "again"}}}}));
        EXPECT_EQ(runTask(session.continueSession("retry")), Result::rawText("again"));
    }
}

TEST(AIAgentSessionTest, CancelWithNoToolRunningDoesNothing) {
    FakeTool tool;
    tool.answer(1, claudeReply("s", "one"));
    tool.answer(2, claudeReply("s", "two"));
    AIAgentSession session(AIProviderKind::claude, tool.path(), tool.project());
    session.cancel(); // nothing started yet
    EXPECT_EQ(runTask(session.start(QString())), Result::rawText("one"));
    session.cancel(); // the tool has already ended
    EXPECT_EQ(runTask(session.continueSession("x")), Result::rawText("two"));
}

// A tool whose shell started a long job in the background and still runs when the app
// closes, when its session is destroyed or when its turn is cancelled: the job ends with the
// tool, though nothing but the tool's session ties it to the tool.
TEST(AIAgentSessionTest, WhatTheToolStartedEndsWithIt) {
    if (!test::inProgramOfItsOwn()) return; // the close is for good
    const struct {
        const char* name;
        void (*end)(std::unique_ptr<AIAgentSession>&);
    } ends[] = {
        {"the session is destroyed", [](std::unique_ptr<AIAgentSession>& session) { session.reset(); }},
        {"the turn is cancelled", [](std::unique_ptr<AIAgentSession>& session) { session->cancel(); }},
        // Last: once the close has begun, nothing starts.
        {"the app's close reaps",
         [](std::unique_ptr<AIAgentSession>&) { EXPECT_TRUE(reapChildProcesses(std::chrono::seconds(20))); }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        FakeTool tool;
        auto session = std::make_unique<AIAgentSession>(AIProviderKind::claude, tool.path(), tool.project());
        tool.script(1, "sleep 3600 &\necho $! > \"$d/job\"\ntouch \"$d/ready\"\nwait\n");
        QCoro::Task<Result> turn = session->start(QString());
        ASSERT_TRUE(toolIsReady(tool));
        const QList<qint64> job = test::readPids(QFileInfo(tool.file("count", 1)).dir().filePath("job"));
        ASSERT_EQ(job.size(), 1);

        end.end(session);
        // Adopted once the tool is gone: its end is seen, not reaped here.
        EXPECT_TRUE(waitUntil([&] { return test::processEnded(job[0]); })) << "the background job ends with the tool";
        EXPECT_EQ(runTask(std::move(turn)).kind, Result::Kind::failed);
    }
}

// A tool that answers and ends, leaving a job running in the background: the job outlives
// the turn and ends with the app's close, which says nothing is left only once it is gone.
TEST(AIAgentSessionTest, WhatAnEndedToolLeftRunningEndsWithTheClose) {
    if (!test::inProgramOfItsOwn()) return; // the close is for good
    FakeTool tool;
    AIAgentSession session(AIProviderKind::claude, tool.path(), tool.project());
    tool.script(1, "sleep 3600 &\necho $! > \"$d/job\"\n");
    tool.answer(1, claudeReply("s", "done"));
    EXPECT_EQ(runTask(session.start(QString())), Result::rawText("done"));
    const QList<qint64> job = test::readPids(QFileInfo(tool.file("count", 1)).dir().filePath("job"));
    ASSERT_EQ(job.size(), 1);
    ASSERT_FALSE(test::processEnded(job[0])) << "the job runs on after the turn";
    EXPECT_GE(liveProcessGroupCount(), 1) << "its group is remembered";

    ASSERT_TRUE(reapChildProcesses(std::chrono::seconds(20)));
    EXPECT_TRUE(test::processGone(job[0])) << "killed and reaped by the close";
    EXPECT_EQ(liveProcessGroupCount(), 0);
}

// In a session of its own the tool still reads the null device, never the app's input,
// has no terminal to prompt on, and gets cancel's request to stop, which it can handle; its
// background job gets the same request. The shell marks itself ready without a program of
// its own (a "touch" may still run when the request comes, and the shell would report it
// killed on its error output).
TEST(AIAgentSessionTest, TheToolKeepsItsInputAndItsSignals) {
    FakeTool tool;
    AIAgentSession session(AIProviderKind::claude, tool.path(), tool.project());
    tool.script(1, "cat > \"$d/input\"\n"
                   "if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo none; fi > \"$d/terminal\"\n"
                   "trap 'echo TERM > \"$d/signal\"; exit 3' TERM\n"
                   "sleep 3600 &\necho $! > \"$d/job\"\n"
                   ": > \"$d/ready\"\n"
                   "wait\n");
    QCoro::Task<Result> turn = session.start(QString());
    ASSERT_TRUE(toolIsReady(tool));
    session.cancel();
    EXPECT_EQ(runTask(std::move(turn)), Result::failed("Claude Code exited with an error."));

    const QDir d = QFileInfo(tool.file("count", 1)).dir();
    const auto contents = [&](const char* name) {
        QFile f(d.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    EXPECT_EQ(contents("input"), "");
    EXPECT_EQ(contents("terminal"), "none\n");
    EXPECT_EQ(contents("signal"), "TERM\n") << "the tool handled the request to stop";
    const QList<qint64> job = test::readPids(d.filePath("job"));
    ASSERT_EQ(job.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return test::processEnded(job[0]); })) << "the job ends with the request";
}

TEST(AIAgentSessionTest, DestroyingTheSessionEndsItsToolAndTheAwaitedTurn) {
    FakeTool tool;
    auto session = std::make_unique<AIAgentSession>(AIProviderKind::claude, tool.path(), tool.project());
    QCoro::Task<Result> turn = startBlockingTurn(*session, tool, "partial\\n");
    ASSERT_TRUE(toolIsReady(tool));
    session.reset();
    // Without the kill the tool would sleep on and this would never end.
    EXPECT_EQ(runTask(std::move(turn)), Result::failed("partial\n"));
}

} // namespace
} // namespace tolvik
