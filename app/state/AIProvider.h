// AI command-line tools: the user's stored setting for each, and the result of looking for a
// tool's executable. The kinds themselves (AIProviderKind, rawValue, displayName, ...) live
// beside the agent session in kube/agent/AIProviderKind.h and come with this header.
//
// Plain values. The list of settings lives in AppState (aiProviders) and is stored under
// "tolvik.aiProviders" as the JSON array that encodeAIProviders() writes.
//
//   auto configs = tolvik::decodeAIProviders(bytes).value_or(tolvik::AIProviderConfig::defaults());
#pragma once

#include "kube/agent/AIProviderKind.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvik {

// The result of one detection.
struct AIProviderStatus {
    enum class State { found, checking, notFound };
    State state = State::notFound;
    QString path; // the executable's full path, for found only

    static AIProviderStatus found(QString path) { return {State::found, std::move(path)}; }
    static AIProviderStatus checking() { return {State::checking, {}}; }
    static AIProviderStatus notFound() { return {State::notFound, {}}; }
    friend bool operator==(const AIProviderStatus&, const AIProviderStatus&) = default;
};

// The stored setting of one tool.
struct AIProviderConfig {
    QString id; // the raw value of the tool's kind
    bool enabled = false;
    std::optional<QString> resolvedPath; // where the last detection found it
    QStringList extraArgs;

    friend bool operator==(const AIProviderConfig&, const AIProviderConfig&) = default;

    // One configuration per kind, in kind order: off, no path, no extra arguments.
    static QList<AIProviderConfig> defaults();
};

// The compact JSON array: "id", "enabled", "extraArgs" and, only when set, "resolvedPath".
[[nodiscard]] QByteArray encodeAIProviders(const QList<AIProviderConfig>& configs);
// None unless the data is such an array; one bad element rejects the whole array.
// "resolvedPath" may be absent or null; other keys are ignored.
[[nodiscard]] std::optional<QList<AIProviderConfig>> decodeAIProviders(const QByteArray& data);

} // namespace tolvik
