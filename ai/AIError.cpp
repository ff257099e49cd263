/*
 * Builds the fixed English texts for the four ways a prompt run can fail and carries them in the
 * exception itself. The four factories are the way in: each picks a kind and passes only the data
 * that kind uses. The private constructor turns these into the text through describe, and
 * errorDescription reads that text back as a QString.
 */
#include "ai/AIError.h"

#include "infra/Graphemes.h"

namespace PandelAI {

namespace {

// How much of a failed tool's message the description shows, in characters.
constexpr int kFailureDetailCharacters = 200;

// Reads cli only for notFound, so that kind must come with a tool; AIError::notFound supplies one.
QString describe(AIError::Kind kind, const std::optional<AICLI>& cli, const QString& message) {
    switch (kind) {
    case AIError::Kind::notFound:
        return cli->displayName() + QStringLiteral(" not found on your PATH.");
    case AIError::Kind::failed: {
        // Cut first, then trim: a message that opens with 200 blanks has no detail.
        const QString detail = tolvik::graphemePrefix(message, kFailureDetailCharacters).trimmed();
        return QStringLiteral("AI CLI failed: ") + (detail.isEmpty() ? QStringLiteral("no output") : detail);
    }
    case AIError::Kind::noProvider:
        return QStringLiteral("No AI provider configured.");
    case AIError::Kind::emptyInput:
        return QStringLiteral("Nothing to send to the AI.");
    }
    return {};
}

} // namespace

// The base class is initialised first, so describe reads message before it is moved into
// m_message.
AIError::AIError(Kind kind, std::optional<AICLI> cli, QString message)
    : TolvikError(describe(kind, cli, message).toStdString()), m_kind(kind), m_cli(cli), m_message(std::move(message)) {}

AIError AIError::notFound(AICLI cli) { return AIError(Kind::notFound, cli, {}); }
AIError AIError::failed(QString message) { return AIError(Kind::failed, std::nullopt, std::move(message)); }
AIError AIError::noProvider() { return AIError(Kind::noProvider, std::nullopt, {}); }
AIError AIError::emptyInput() { return AIError(Kind::emptyInput, std::nullopt, {}); }

std::optional<QString> AIError::errorDescription() const { return QString::fromStdString(description()); }

} // namespace PandelAI
