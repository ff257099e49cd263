// AIAgentSession: drives one AI command-line tool (Claude Code or Codex) through a
// conversation in a project folder, one turn at a time.
//
// Each turn starts the tool once as a child process (directly, no shell, the application's
// environment, standard input on the null device, in a session of its own, so that what it
// starts ends with it when it is killed), waits for it to exit with no time limit
// and turns its output into a TurnResult: an action the tool proposes, its plain reply text,
// or an English failure text (shown as it is, never translated). The first turn sends the
// fixed instructions that tell the tool how to answer; every later turn sends only the
// given text and resumes the tool's own conversation by the id it reported.
//
// Lives on the main thread; the caller owns it (parent or unique_ptr) and runs one turn at
// a time. cancel() asks the running tool and everything it started to stop (SIGTERM, which
// the tool may handle), kills what lingers after kStopGrace, and that turn returns `failed`.
// Destroying the session kills its running tool and everything it started; a turn still
// awaited then ends (as `failed`) rather than hanging. What a tool leaves running after it
// has ended by itself ends with the app's close (reapChildProcesses).
//
//   auto* agent = new AIAgentSession(AIProviderKind::claude, "/usr/local/bin/claude", "/home/me/shop", this);
//   AIAgentSession::TurnResult turn = co_await agent->start(note);
//   if (turn.kind == AIAgentSession::TurnResult::Kind::action && turn.proposedAction->kind() != AIAction::Kind::done)
//       turn = co_await agent->continueSession(outcomeOf(*turn.proposedAction));
#pragma once

#include "kube/agent/AIAction.h"
#include "kube/agent/AIProviderKind.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class QProcess;

namespace tolvik {

class AIAgentSession : public QObject {
    Q_OBJECT

public:
    // The end of one turn.
    struct TurnResult {
        enum class Kind { action, rawText, failed };
        Kind kind = Kind::failed;
        std::optional<AIAction> proposedAction; // Kind::action only
        QString text; // Kind::rawText: the reply, which held no valid action; Kind::failed: the failure

        [[nodiscard]] static TurnResult action(AIAction action);
        [[nodiscard]] static TurnResult rawText(QString text);
        [[nodiscard]] static TurnResult failed(QString message);

        friend bool operator==(const TurnResult&, const TurnResult&) = default;
    };

    // Starts nothing. `resolvedPath` is the tool's executable, `workingDirectory` the project
    // folder the tool runs in.
    AIAgentSession(AIProviderKind kind, QString resolvedPath, QString workingDirectory, QObject* parent = nullptr);
    ~AIAgentSession() override; // kills the running tool

    [[nodiscard]] AIProviderKind kind() const { return m_kind; }
    [[nodiscard]] const QString& resolvedPath() const { return m_resolvedPath; }
    [[nodiscard]] const QString& workingDirectory() const { return m_workingDirectory; }
    // The conversation (Claude Code) or thread (Codex) id of the latest reply that named one.
    [[nodiscard]] const std::optional<QString>& sessionID() const { return m_sessionID; }

    // The first turn: the fixed instructions, plus `instruction` (the user's optional note,
    // trimmed) when it is not blank. Never throws.
    [[nodiscard]] QCoro::Task<TurnResult> start(QString instruction);
    // A later turn: `result` is the whole prompt, as given; the tool's conversation is
    // resumed when an id is known. Never throws.
    [[nodiscard]] QCoro::Task<TurnResult> continueSession(QString result);
    // Asks the tool started last and its process group to stop, if it still runs, and forgets
    // it; nothing is awaited (what lingers is killed after kStopGrace). The turn that waits on
    // it returns `failed`. Later turns may still be started.
    void cancel();

private:
    struct RunOutput {
        int status = 0;
        QString standardOutput;
        QString standardError;
    };

    [[nodiscard]] QCoro::Task<TurnResult> runTurn(QString prompt, bool resume);
    [[nodiscard]] QCoro::Task<TurnResult> runClaudeTurn(QString prompt, bool resume);
    [[nodiscard]] QCoro::Task<TurnResult> runCodexTurn(QString prompt, bool resume);
    // None when the tool could not be launched.
    [[nodiscard]] QCoro::Task<std::optional<RunOutput>> run(QString executable, QStringList arguments);

    const AIProviderKind m_kind;
    const QString m_resolvedPath;
    const QString m_workingDirectory;
    std::optional<QString> m_sessionID;
    QPointer<QProcess> m_currentProcess; // not owned: the turn awaiting it owns it
};

} // namespace tolvik
