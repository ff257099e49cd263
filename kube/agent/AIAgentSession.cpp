#include "kube/agent/AIAgentSession.h"

#include "infra/ChildProcesses.h"
#include "infra/DeleteLater.h"
#include "infra/async/Await.h"
#include "kube/agent/StrictJson.h"

#include <QProcess>

#include <memory>

namespace tolvik {

namespace {

// The first turn's prompt: how the tool is to answer. 1,224 bytes of UTF-8.
const QString& agentInstructions() {
    static const QString text = QString::fromUtf16(
        u"You're helping deploy a project to Kubernetes, working in a project folder. You can freely read files and explore the project as much as you need — that never requires permission, just use your own tools for it directly. Once you're ready to make a change or run something that isn't just inspection (write a file, run a build/install command, etc.), respond with EXACTLY ONE JSON object and nothing else, matching one of these shapes:\n"
        u"{\"action\": \"edit_file\", \"path\": \"relative/path/from/project/root\", \"content\": \"the full new file contents\", \"reason\": \"one short sentence explaining why, shown to the user\"}\n"
        u"{\"action\": \"run_command\", \"command\": \"the shell command to run\", \"reason\": \"one short sentence explaining why, shown to the user\"}\n"
        u"{\"action\": \"done\", \"yaml\": \"the complete Kubernetes manifest(s) needed to deploy this project\"}\n"
        u"A human reviews and either approves or denies each of those specific requests before it happens, then tells you the result — command output, or whether an edit/command was approved. Only reply with \"done\" once you're confident the manifest is complete and correct for what you've learned about the project. Do not wrap the JSON in a code fence or add any other text to your response.");
    return text;
}

QString firstPrompt(const QString& instruction) {
    const QString note = instruction.trimmed();
    if (note.isEmpty()) return agentInstructions();
    return agentInstructions() + QStringLiteral("\n\nAdditional instruction from the user: ") + note;
}

// The text of one Codex event: "text", else "message", else "item"."text"; an empty string
// counts as a text.
std::optional<QString> codexEventText(const AnyCodable& event) {
    if (std::optional<QString> text = jsonStringMember(event, "text")) return text;
    if (std::optional<QString> message = jsonStringMember(event, "message")) return message;
    if (const AnyCodable* item = event["item"]; item && item->isObject()) return jsonStringMember(*item, "text");
    return std::nullopt;
}

AIAgentSession::TurnResult fromReplyText(const QString& text) {
    if (std::optional<AIAction> action = AIActionParser::parse(text)) return AIAgentSession::TurnResult::action(std::move(*action));
    return AIAgentSession::TurnResult::rawText(text);
}

// The exit status alone decides success: standard error is the failure's text when there is
// any, and is ignored after a success.
template <typename RunOutput>
std::optional<AIAgentSession::TurnResult> launchOrExitFailure(const std::optional<RunOutput>& out, const QString& name) {
    if (!out) return AIAgentSession::TurnResult::failed(QStringLiteral("Couldn't launch ") + name + QLatin1Char('.'));
    if (out->status == 0) return std::nullopt;
    if (!out->standardError.isEmpty()) return AIAgentSession::TurnResult::failed(out->standardError);
    return AIAgentSession::TurnResult::failed(name + QStringLiteral(" exited with an error."));
}

} // namespace

AIAgentSession::TurnResult AIAgentSession::TurnResult::action(AIAction action) {
    return {Kind::action, std::move(action), {}};
}

AIAgentSession::TurnResult AIAgentSession::TurnResult::rawText(QString text) {
    return {Kind::rawText, std::nullopt, std::move(text)};
}

AIAgentSession::TurnResult AIAgentSession::TurnResult::failed(QString message) {
    return {Kind::failed, std::nullopt, std::move(message)};
}

AIAgentSession::AIAgentSession(AIProviderKind kind, QString resolvedPath, QString workingDirectory, QObject* parent)
    : QObject(parent), m_kind(kind), m_resolvedPath(std::move(resolvedPath)), m_workingDirectory(std::move(workingDirectory)) {}

AIAgentSession::~AIAgentSession() {
    // Nobody is left to read the tool's answer: end it for good, with all it started. The
    // turn awaiting it then ends too, without touching this session.
    if (m_currentProcess) killWithItsGroup(m_currentProcess);
}

QCoro::Task<AIAgentSession::TurnResult> AIAgentSession::start(QString instruction) {
    return runTurn(firstPrompt(instruction), false);
}

QCoro::Task<AIAgentSession::TurnResult> AIAgentSession::continueSession(QString result) {
    return runTurn(std::move(result), true);
}

void AIAgentSession::cancel() {
    if (m_currentProcess && m_currentProcess->state() != QProcess::NotRunning) stopWithItsGroup(m_currentProcess);
    m_currentProcess = nullptr;
}

QCoro::Task<AIAgentSession::TurnResult> AIAgentSession::runTurn(QString prompt, bool resume) {
    switch (m_kind) {
    case AIProviderKind::claude: return runClaudeTurn(std::move(prompt), resume);
    case AIProviderKind::codex: return runCodexTurn(std::move(prompt), resume);
    case AIProviderKind::opencode: break;
    }
    return []() -> QCoro::Task<TurnResult> {
        co_return TurnResult::failed(QStringLiteral("opencode isn't wired up for AI-assisted generation yet."));
    }();
}

QCoro::Task<AIAgentSession::TurnResult> AIAgentSession::runClaudeTurn(QString prompt, bool resume) {
    QStringList arguments;
    arguments << QStringLiteral("-p") << prompt << QStringLiteral("--output-format") << QStringLiteral("json")
              << QStringLiteral("--tools") << QStringLiteral("Read,Grep,Glob");
    if (resume && m_sessionID) arguments << QStringLiteral("--resume") << *m_sessionID;
    // Read before the wait: the session may be gone when the tool has ended.
    const QString name = displayName(m_kind);
    QString executable = m_resolvedPath;
    QPointer<AIAgentSession> self(this);

    const std::optional<RunOutput> out = co_await run(std::move(executable), std::move(arguments));
    if (std::optional<TurnResult> failure = launchOrExitFailure(out, name)) co_return std::move(*failure);
    const std::optional<AnyCodable> reply = strictJsonObject(out->standardOutput);
    if (!reply) co_return TurnResult::failed(QStringLiteral("Couldn't parse ") + name + QStringLiteral("'s response."));
    // The id is kept before the result is looked at: a reply without one still resumes later.
    std::optional<QString> sessionID = jsonStringMember(*reply, "session_id");
    if (sessionID && self) m_sessionID = std::move(sessionID);
    const std::optional<QString> result = jsonStringMember(*reply, "result");
    if (!result) co_return TurnResult::failed(name + QStringLiteral("'s response had no result text."));
    co_return fromReplyText(*result);
}

QCoro::Task<AIAgentSession::TurnResult> AIAgentSession::runCodexTurn(QString prompt, bool resume) {
    QStringList arguments;
    if (resume && m_sessionID) {
        // Every turn runs read-only, like the first. `exec resume` takes no --sandbox (nor -C;
        // the tool runs in the project folder anyway): the sandbox goes in as a config
        // override, which every subcommand accepts. Options come before the positionals.
        arguments << QStringLiteral("exec") << QStringLiteral("resume") << QStringLiteral("--json")
                  << QStringLiteral("--skip-git-repo-check") << QStringLiteral("-c")
                  << QStringLiteral("sandbox_mode=\"read-only\"") << *m_sessionID << prompt;
    } else {
        arguments << QStringLiteral("exec") << QStringLiteral("--json") << QStringLiteral("--sandbox")
                  << QStringLiteral("read-only") << QStringLiteral("--skip-git-repo-check") << QStringLiteral("-C")
                  << m_workingDirectory << prompt;
    }
    const QString name = displayName(m_kind);
    QString executable = m_resolvedPath;
    QPointer<AIAgentSession> self(this);

    const std::optional<RunOutput> out = co_await run(std::move(executable), std::move(arguments));
    if (std::optional<TurnResult> failure = launchOrExitFailure(out, name)) co_return std::move(*failure);
    std::optional<QString> lastText;
    const QStringList lines = out->standardOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const std::optional<AnyCodable> event = strictJsonObject(line);
        if (!event) continue; // not an event: skipped without notice
        std::optional<QString> threadID = jsonStringMember(*event, "thread_id");
        if (jsonStringMember(*event, "type") == QLatin1String("thread.started") && threadID && self)
            m_sessionID = std::move(threadID);
        if (std::optional<QString> text = codexEventText(*event)) lastText = std::move(text);
    }
    if (!lastText) co_return TurnResult::failed(name + QStringLiteral(" produced no text response."));
    co_return fromReplyText(*lastText);
}

QCoro::Task<std::optional<AIAgentSession::RunOutput>> AIAgentSession::run(QString executable, QStringList arguments) {
    // The coroutine resumes inside the process's own signals: delete it only once control
    // has gone back to the event loop.
    std::unique_ptr<QProcess, DeleteLater> process(newChildProcess());
    process->setProgram(executable);
    process->setArguments(arguments);
    process->setWorkingDirectory(m_workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    // Standard output and standard error stay two channels; Qt reads both as they come, so
    // a tool that writes more than a pipe holds never blocks. The environment is inherited.
    // A session of its own: the tool leads a process group holding all it starts (a shell's
    // background jobs), which the app's close and the session's end kill with it.
    startInGroupTheAppEnds(*process);
    if (!startChildProcess(*process)) co_return std::nullopt; // the app's close has begun: a failed launch
    const QPointer<QProcess> earlier = m_currentProcess;
    m_currentProcess = process.get();
    QPointer<AIAgentSession> self(this);

    const CancelToken never; // cancel() reaches the process itself, not this wait
    while (process->state() == QProcess::Starting) co_await untilSignal(process.get(), &QProcess::stateChanged, never);
    // A started process passes through Running; straight to NotRunning is a failed launch.
    if (process->state() == QProcess::NotRunning) {
        if (self && m_currentProcess == process.get()) m_currentProcess = earlier;
        co_return std::nullopt;
    }
    co_await awaitFinished(process.get(), never);

    RunOutput out;
    // The process has ended and Qt has read both pipes to their end.
    out.standardOutput = QString::fromUtf8(process->readAllStandardOutput());
    out.standardError = QString::fromUtf8(process->readAllStandardError());
    out.status = process->exitCode();
    // Ended by a signal: never a success, whatever Qt reports as the code.
    if (process->exitStatus() == QProcess::CrashExit && out.status == 0) out.status = -1;
    co_return out;
}

} // namespace tolvik
