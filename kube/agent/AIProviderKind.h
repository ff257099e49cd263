// AIProviderKind: the local AI command-line tools the app knows, with their ids and names.
//
// Plain values shared by the agent session (which tool it drives) and the app's stored
// tool settings (app/state/AIProvider.h).
//
//   for (AIProviderKind kind : tolvik::allAIProviderKinds()) show(tolvik::displayName(kind));
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tolvik {

enum class AIProviderKind { claude, codex, opencode };

// claude, codex, opencode: in this order.
[[nodiscard]] const QList<AIProviderKind>& allAIProviderKinds();
// The kind's id: "claude", "codex", "opencode".
[[nodiscard]] QString rawValue(AIProviderKind kind);
// "Claude Code", "Codex", "opencode"; never translated.
[[nodiscard]] QString displayName(AIProviderKind kind);
// The executable's file name.
[[nodiscard]] QString binaryName(AIProviderKind kind);
// None for any text other than a kind's raw value.
[[nodiscard]] std::optional<AIProviderKind> aiProviderKindFromRawValue(const QString& raw);

} // namespace tolvik
