#include "kube/agent/AIAgentSession.h"

#include <QProcess>

namespace tolvik {

AIAgentSession::TurnResult AIAgentSession::TurnResult::action(AIAction action) {
    return {Kind::action, std::move(action), {}};
}

AIAgentSession::TurnResult AIAgentSession::TurnResult::rawText(QString text) { return {Kind::rawText, std::nullopt, std::move(text)}; }

AIAgentSession::TurnResult AIAgentSession::TurnResult::failed(QString message) {
    return {Kind::failed, std::nullopt, std::move(message)};
}

AIAgentSession::AIAgentSession(AIProviderKind kind, QString resolvedPath, QString workingDirectory, QObject* parent)
    : QObject(parent), m_kind(kind), m_resolvedPath(std::move(resolvedPath)), m_workingDirectory(std::move(workingDirectory)) {}

AIAgentSession::~AIAgentSession() = default;

QCoro::Task<AIAgentSession::TurnResult> AIAgentSession::start(QString) {
    co_return TurnResult::failed(QStringLiteral("not yet"));
}

QCoro::Task<AIAgentSession::TurnResult> AIAgentSession::continueSession(QString) {
    co_return TurnResult::failed(QStringLiteral("not yet"));
}

void AIAgentSession::cancel() {}

} // namespace tolvik
