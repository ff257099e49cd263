#include "app/state/AIProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolvik {

QList<AIProviderConfig> AIProviderConfig::defaults() {
    QList<AIProviderConfig> configs;
    for (AIProviderKind kind : allAIProviderKinds()) configs.push_back({rawValue(kind), false, std::nullopt, {}});
    return configs;
}

QByteArray encodeAIProviders(const QList<AIProviderConfig>& configs) {
    QJsonArray array;
    for (const AIProviderConfig& c : configs) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), c.id);
        o.insert(QStringLiteral("enabled"), c.enabled);
        if (c.resolvedPath) o.insert(QStringLiteral("resolvedPath"), *c.resolvedPath);
        o.insert(QStringLiteral("extraArgs"), QJsonArray::fromStringList(c.extraArgs));
        array.push_back(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<AIProviderConfig>> decodeAIProviders(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<AIProviderConfig> configs;
    for (const QJsonValue& element : doc.array()) {
        if (!element.isObject()) return std::nullopt;
        const QJsonObject o = element.toObject();
        const QJsonValue id = o.value(QStringLiteral("id"));
        const QJsonValue enabled = o.value(QStringLiteral("enabled"));
        const QJsonValue path = o.value(QStringLiteral("resolvedPath"));
        const QJsonValue args = o.value(QStringLiteral("extraArgs"));
        if (!id.isString() || !enabled.isBool() || !args.isArray()) return std::nullopt;
        AIProviderConfig config{id.toString(), enabled.toBool(), std::nullopt, {}};
        if (path.isString()) {
            config.resolvedPath = path.toString();
        } else if (!path.isUndefined() && !path.isNull()) {
            return std::nullopt;
        }
        for (const QJsonValue& arg : args.toArray()) {
            if (!arg.isString()) return std::nullopt;
            config.extraArgs.push_back(arg.toString());
        }
        configs.push_back(std::move(config));
    }
    return configs;
}

} // namespace tolvik
