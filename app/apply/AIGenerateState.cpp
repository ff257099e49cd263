/*
 * Carries the conversation from one agent turn to the next through coroutines: handleTurnResult()
 * routes a turn's result, a decided action goes through decide() and runDecision(), and its
 * outcome text becomes the prompt of the following turn. The coroutines that touch the state are
 * static and hold it by QPointer, because it may be deleted while they are suspended; they test
 * that pointer after resuming. Whoever starts one first raises m_tasksUnderWay, and the coroutine
 * lowers it through taskEnded(), so a closed state deletes itself once the count is back at zero.
 */
#include "app/apply/AIGenerateState.h"

#include "app/apply/ProjectFile.h"
#include "app/apply/ShellCommand.h"
#include "app/apply/UnaskedCommand.h"
#include "ui-kit/L10nText.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace tolvik {

using TurnResult = AIAgentSession::TurnResult;

std::optional<AIGenerateProvider> availableAIProvider(const QList<AIProviderConfig>& configs) {
    for (const AIProviderConfig& config : configs) {
        if (!config.enabled || !config.resolvedPath) continue;
        // Only the first qualifying entry counts, even when it names no usable tool.
        const auto kind = aiProviderKindFromRawValue(config.id);
        // An id that maps to no kind leaves `kind` empty, which equals neither enumerator, so
        // *kind is read only when it holds a value.
        if (kind == AIProviderKind::claude || kind == AIProviderKind::codex) return AIGenerateProvider{*kind, *config.resolvedPath};
        return std::nullopt;
    }
    return std::nullopt;
}

AIGenerateState::AIGenerateState(OnGenerated onGenerated, QObject* parent, CommandRunner runCommand)
    : QObject(parent), m_onGenerated(std::move(onGenerated)), m_runCommand(std::move(runCommand)) {
    // Quitting ends the tool and any command with the application.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AIGenerateState::cancel);
}

AIGenerateState::~AIGenerateState() {
    // The body runs before members and children are destroyed, so m_commands and m_agent can still
    // be used here.
    cancel();
    // The agent session, a child, kills its tool as it goes.
}

void AIGenerateState::setProjectFolder(const QString& folder) {
    // The agent session took the folder when it was created and decide() runs actions in
    // m_projectFolder, so the two must stay the same after the start.
    if (started()) return;
    m_projectFolder = folder;
    emit changed();
}

void AIGenerateState::setWorking(bool on) {
    m_working = on;
    emit changed();
}

void AIGenerateState::startAgent(AIProviderKind kind, const QString& executablePath) {
    if (!m_projectFolder || started() || isEnded()) return;
    m_agent = new AIAgentSession(kind, executablePath, *m_projectFolder, this);
    setWorking(true);
    // Raised before the call because the coroutine runs at once up to its first suspension, and
    // its taskEnded() must find itself counted.
    ++m_tasksUnderWay;
    (void)runFirstTurn(QPointer(this), QPointer(m_agent), m_instruction);
}

QCoro::Task<void> AIGenerateState::runFirstTurn(QPointer<AIGenerateState> self, QPointer<AIAgentSession> agent,
                                                QString instruction) {
    TurnResult result = co_await agent->start(std::move(instruction));
    if (!self) co_return;
    // Handled before this task is counted out: a follow-up task takes the count from 1 to 2 and
    // taskEnded() back to 1. If dismissRequested() leads to closeSheet() in here, the count is
    // still 1 and deletion is left to taskEnded().
    self->handleTurnResult(result);
    self->taskEnded();
}

void AIGenerateState::handleTurnResult(const TurnResult& result) {
    // Set directly, not through setWorking(), so that changed() goes out after the rest of the
    // result is in place.
    m_working = false;
    switch (result.kind) {
    case TurnResult::Kind::action: {
        const AIAction& action = *result.proposedAction;
        // Tested before isEnded(), which is what lets a manifest through after closeSheet().
        if (action.kind() == AIAction::Kind::done) {
            emit changed();
            if (m_onGenerated) m_onGenerated(action.yaml());
            emit dismissRequested();
        } else if (isEnded()) {
            // Nobody is there to approve it, and nothing runs unasked any more.
            emit changed();
        } else if (action.kind() == AIAction::Kind::runCommand && action.isSafeToAutoApprove() && m_projectFolder) {
            // Whether it may run unasked depends on the disk: decided off this thread.
            m_working = true;
            emit changed();
            ++m_tasksUnderWay;
            (void)routeCommand(QPointer(this), action, *m_projectFolder);
        } else {
            m_pendingAction = action;
            emit changed();
        }
        break;
    }
    case TurnResult::Kind::rawText:
        // No task follows and m_agent stays set, so startAgent() cannot begin again on this state.
        m_turns.append(Turn{QUuid::createUuid(), Turn::Kind::assistantText, QString(), result.text});
        emit changed();
        break;
    case TurnResult::Kind::failed:
        m_sessionError = result.text;
        emit changed();
        break;
    }
}

QCoro::Task<void> AIGenerateState::routeCommand(QPointer<AIGenerateState> self, AIAction action, QString folder) {
    QFuture<bool> check = QtConcurrent::run(&AIGenerateState::runsUnasked, action, folder);
    const bool unasked = co_await check;
    if (!self) co_return;
    self->m_working = false;
    // Asked again because cancel() or closeSheet() may have come while the check ran.
    if (self->isEnded()) {
        // Nobody is there to approve it, and nothing runs unasked any more.
        emit self->changed();
    } else if (unasked) {
        // decide() turns m_working back on before it emits, so listeners see no idle moment
        // between the check and the command.
        self->decide(action, true, unaskedTimeLimit);
    } else {
        self->m_pendingAction = action;
        emit self->changed();
    }
    self->taskEnded();
}

void AIGenerateState::resolveAction(const AIAction& action, bool approved) { decide(action, approved, std::nullopt); }

void AIGenerateState::decide(const AIAction& decided, bool approved, std::optional<std::chrono::seconds> timeLimit) {
    const AIAction action = decided; // `decided` may be the pending action cleared here
    m_pendingAction.reset();
    if (!m_agent || !m_projectFolder || isEnded()) {
        // The pending action is already cleared, so listeners must hear of it even though nothing
        // runs.
        emit changed();
        return;
    }
    const QString text = summary(action);
    if (approved) {
        m_turns.append(Turn{QUuid::createUuid(), Turn::Kind::actionApproved, text, QString()});
    } else {
        m_turns.append(Turn{QUuid::createUuid(), Turn::Kind::actionDenied, text, text});
    }
    // This one signal also announces the new turn and the cleared pending action.
    setWorking(true);
    ++m_tasksUnderWay;
    (void)runDecision(QPointer(this), QPointer(m_agent), action, approved, text, *m_projectFolder, m_commands.token(),
                      m_runCommand, timeLimit);
}

QCoro::Task<void> AIGenerateState::runDecision(QPointer<AIGenerateState> self, QPointer<AIAgentSession> agent,
                                               AIAction action, bool approved, QString summary, QString folder,
                                               CancelToken token, CommandRunner runCommand,
                                               std::optional<std::chrono::seconds> timeLimit) {
    QString prompt;
    if (approved) {
        try {
            prompt = co_await executeAction(std::move(action), std::move(folder), token, std::move(runCommand),
                                            timeLimit);
        } catch (const CancellationError&) {
            // Cancelled: the command was killed and no turn follows.
            if (self) {
                self->setWorking(false);
                self->taskEnded();
            }
            co_return;
        }
    } else {
        // The denial takes the place of an outcome: refusing `make build` sends "User denied this
        // action: make build".
        prompt = QLatin1String("User denied this action: ") + summary;
    }
    if (!self) co_return;
    if (self->isEnded() || !agent) {
        // Cancelled or closed while the action ran: its outcome starts no turn.
        self->setWorking(false);
        self->taskEnded();
        co_return;
    }
    TurnResult result = co_await agent->continueSession(std::move(prompt));
    if (!self) co_return;
    self->handleTurnResult(result);
    self->taskEnded();
}

void AIGenerateState::taskEnded() {
    --m_tasksUnderWay;
    // deleteLater() waits for the event loop, since the coroutine that called this is still
    // running.
    if (m_closed && m_tasksUnderWay == 0) deleteLater();
}

void AIGenerateState::dropPendingAction() {
    // Once decide() has taken the action there is nothing to drop, and no signal goes out.
    if (!m_pendingAction) return;
    m_pendingAction.reset();
    emit changed();
}

void AIGenerateState::cancel() {
    // Set first, so that a coroutine resumed by the calls below already finds isEnded() true.
    // Nothing resets it.
    m_cancelled = true;
    m_commands.cancel();
    if (m_agent) m_agent->cancel();
}

void AIGenerateState::closeSheet() {
    m_closed = true;
    m_pendingAction.reset();
    // An idle state, such as one awaiting approval, is scheduled for deletion here, so the caller
    // must not use it afterwards.
    if (m_tasksUnderWay == 0) deleteLater();
}

bool AIGenerateState::runsUnasked(const AIAction& action, const QString& folder) {
    if (!action.isSafeToAutoApprove()) return false;
    // The raw text is searched, quotes included, before the disk is read: `grep "f(" a.c` is put
    // to the user.
    for (const QChar c : action.command()) {
        if (c == QLatin1Char('<') || c == QLatin1Char('(') || c == QLatin1Char(')')) return false;
    }
    return staysInFolder(action.command(), folder);
}

QString AIGenerateState::summary(const AIAction& action) {
    switch (action.kind()) {
    case AIAction::Kind::editFile:
        return l10n("Edit %@", action.path());
    case AIAction::Kind::runCommand:
        return action.command();
    case AIAction::Kind::done:
        break;
    }
    return l10n("Done");
}

QString AIGenerateState::approvalTitle(const AIAction& action) {
    // handleTurnResult() keeps a finished manifest out of m_pendingAction, so a pending action
    // that is no edit is a command.
    return action.kind() == AIAction::Kind::editFile ? l10n("Edit %@", action.path()) : l10n("Run a command");
}

QCoro::Task<QString> AIGenerateState::executeAction(AIAction action, QString folder, CancelToken token,
                                                    CommandRunner runCommand,
                                                    std::optional<std::chrono::seconds> timeLimit) {
    if (action.kind() == AIAction::Kind::runCommand) {
        if (!runCommand) runCommand = runShell;
        co_return co_await runCommand(action.command(), folder, token, timeLimit);
    }
    // The write takes no token, so cancel() does not stop it; runDecision() then finds isEnded()
    // true and sends no outcome.
    if (action.kind() == AIAction::Kind::editFile) {
        // File-system work off the interface thread; a write is short and runs to its end.
        QFuture<QString> write = QtConcurrent::run(writeProjectFile, action.path(), action.content(), folder);
        co_return co_await write;
    }
    co_return QString();
}

} // namespace tolvik
