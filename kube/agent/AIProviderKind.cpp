#include "kube/agent/AIProviderKind.h"

namespace tolvik {

const QList<AIProviderKind>& allAIProviderKinds() {
    static const QList<AIProviderKind> kinds{AIProviderKind::claude, AIProviderKind::codex, AIProviderKind::opencode};
    return kinds;
}

QString rawValue(AIProviderKind kind) {
    switch (kind) {
    case AIProviderKind::claude: return QStringLiteral("claude");
    case AIProviderKind::codex: return QStringLiteral("codex");
    case AIProviderKind::opencode: return QStringLiteral("opencode");
    }
    return {};
}

QString displayName(AIProviderKind kind) {
    switch (kind) {
    case AIProviderKind::claude: return QStringLiteral("Claude Code");
    case AIProviderKind::codex: return QStringLiteral("Codex");
    case AIProviderKind::opencode: return QStringLiteral("opencode");
    }
    return {};
}

QString binaryName(AIProviderKind kind) { return rawValue(kind); }

std::optional<AIProviderKind> aiProviderKindFromRawValue(const QString& raw) {
    for (AIProviderKind kind : allAIProviderKinds()) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

} // namespace tolvik
