// AIGenerateState: the AI generation sheet without its window: the chosen tool and folder,
// the conversation with the agent session, the action awaiting the user's decision, and
// the carrying out of decided actions.
//
// Turn loop: startAgent() runs the tool's first turn; handleTurnResult() routes each
// result: a finished manifest goes to onGenerated (and the sheet is asked to close), a
// plain read-only command that keeps to the folder (runsUnasked) runs at once as if
// approved, within unaskedTimeLimit; any other action waits in pendingAction() for
// resolveAction(); its outcome (or the denial) starts the next turn. A text reply or a
// failure ends the loop. One turn or action runs at a time; while a command's routing is
// decided (off this thread), the state is working.
//
// Lifetime: the sheet owns the state while it is shown. cancel() ends the tool and any
// command still running (their whole process group) and starts nothing more. When the
// sheet goes, it hands the state over with closeSheet(): the turn under way finishes and a
// finished manifest still reaches onGenerated (which must guard what it captures), but no
// unasked action runs and no turn starts; the state then deletes itself. Quitting the
// application cancels like cancel().
//
//   auto* state = new AIGenerateState([draft](const QString& yaml) { if (draft) draft->setText(yaml); });
//   state->setProjectFolder("/home/me/shop");
//   state->startAgent(AIProviderKind::claude, "/usr/local/bin/claude");
#pragma once

#include "app/state/AIProvider.h"
#include "infra/async/Cancel.h"
#include "kube/agent/AIAgentSession.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tolvik {

// A command that runs unasked is killed when it is still running after this long.
inline constexpr std::chrono::seconds unaskedTimeLimit{10};

// The tool the sheet offers: the first configured tool that is enabled and has a path,
// when that is Claude Code or Codex.
struct AIGenerateProvider {
    AIProviderKind kind;
    QString path;
    friend bool operator==(const AIGenerateProvider&, const AIGenerateProvider&) = default;
};
[[nodiscard]] std::optional<AIGenerateProvider> availableAIProvider(const QList<AIProviderConfig>& configs);

class AIGenerateState final : public QObject {
    Q_OBJECT
public:
    // One entry of the conversation.
    struct Turn {
        enum class Kind { actionApproved, actionDenied, assistantText };
        QUuid id;
        Kind kind;
        QString summary; // actionApproved, actionDenied: the action's summary
        QString text;    // assistantText: the tool's reply; actionDenied: the summary
    };
    using OnGenerated = std::function<void(const QString& yaml)>;
    // Runs a command in a folder to its outcome text, within the time limit when there is
    // one (runShell unless a test gives its own).
    using CommandRunner = std::function<QCoro::Task<QString>(QString command, QString folder, CancelToken token,
                                                             std::optional<std::chrono::seconds> timeLimit)>;

    explicit AIGenerateState(OnGenerated onGenerated, QObject* parent = nullptr, CommandRunner runCommand = {});
    ~AIGenerateState() override; // cancels

    [[nodiscard]] const std::optional<QString>& projectFolder() const { return m_projectFolder; }
    void setProjectFolder(const QString& folder);
    [[nodiscard]] const QString& instruction() const { return m_instruction; }
    void setInstruction(const QString& text) { m_instruction = text; }
    [[nodiscard]] bool started() const { return m_agent != nullptr; }
    [[nodiscard]] bool working() const { return m_working; }
    [[nodiscard]] const QList<Turn>& turns() const { return m_turns; }
    [[nodiscard]] const std::optional<AIAction>& pendingAction() const { return m_pendingAction; }
    [[nodiscard]] const std::optional<QString>& sessionError() const { return m_sessionError; }
    [[nodiscard]] AIAgentSession* agent() const { return m_agent; }
    // Cancelled, or handed over by a sheet that has gone.
    [[nodiscard]] bool isEnded() const { return m_cancelled || m_closed; }

    // Creates the agent session for the chosen folder and runs its first turn; once only,
    // and only with a folder.
    void startAgent(AIProviderKind kind, const QString& executablePath);
    void handleTurnResult(const AIAgentSession::TurnResult& result);
    // The decision on `action`: runs it (approved) or tells the tool it was denied, then
    // starts the next turn.
    void resolveAction(const AIAction& action, bool approved);
    // The approval sheet went away without a decision: the conversation stays idle.
    void dropPendingAction();
    // Ends the tool and any running command; no further turn starts.
    void cancel();
    // The sheet is gone: see the header comment. Takes ownership of this object.
    void closeSheet();

    // An action that runs without asking: a read-only command the agent session calls safe,
    // that holds none of < ( ) (process substitution, glob qualifiers), and whose options
    // and paths keep to `folder` (staysInFolder). Reads the file system: off this thread.
    [[nodiscard]] static bool runsUnasked(const AIAction& action, const QString& folder);
    // The conversation's and the denial's text: "Edit <path>" (translated), the command as
    // written, or "Done".
    [[nodiscard]] static QString summary(const AIAction& action);
    // The approval sheet's title: "Edit <path>" or "Run a command" (translated).
    [[nodiscard]] static QString approvalTitle(const AIAction& action);
    // Carries out a file edit or a command in `folder` (a command within `timeLimit` when
    // given); the outcome text for the tool. Throws only CancellationError (the command was
    // killed).
    [[nodiscard]] static QCoro::Task<QString> executeAction(AIAction action, QString folder, CancelToken token,
                                                            CommandRunner runCommand = {},
                                                            std::optional<std::chrono::seconds> timeLimit = std::nullopt);

signals:
    // Any of started, working, turns, pendingAction, sessionError or the folder changed.
    void changed();
    // A finished manifest went to onGenerated: the sheet should close.
    void dismissRequested();

private:
    static QCoro::Task<void> runFirstTurn(QPointer<AIGenerateState> self, QPointer<AIAgentSession> agent,
                                          QString instruction);
    static QCoro::Task<void> routeCommand(QPointer<AIGenerateState> self, AIAction action, QString folder);
    static QCoro::Task<void> runDecision(QPointer<AIGenerateState> self, QPointer<AIAgentSession> agent,
                                         AIAction action, bool approved, QString summary, QString folder,
                                         CancelToken token, CommandRunner runCommand,
                                         std::optional<std::chrono::seconds> timeLimit);
    void decide(const AIAction& action, bool approved, std::optional<std::chrono::seconds> timeLimit);
    void setWorking(bool on);
    void taskEnded();

    OnGenerated m_onGenerated;
    CommandRunner m_runCommand;
    std::optional<QString> m_projectFolder;
    QString m_instruction;
    AIAgentSession* m_agent = nullptr; // child
    bool m_working = false;
    QList<Turn> m_turns;
    std::optional<AIAction> m_pendingAction;
    std::optional<QString> m_sessionError;
    CancelSource m_commands; // cancelled by cancel(): kills a running command
    int m_tasksUnderWay = 0;
    bool m_cancelled = false;
    bool m_closed = false;
};

} // namespace tolvik
