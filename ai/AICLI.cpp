#include "ai/AICLI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace PandelAI {

std::optional<AICLI> AICLI::fromRawValue(const QString& raw) {
    for (AICLI cli : allCases()) {
        if (cli.rawValue() == raw) return cli;
    }
    return std::nullopt;
}

const std::array<AICLI, 2>& AICLI::allCases() {
    static const std::array<AICLI, 2> cases = {claude, codex};
    return cases;
}

QString AICLI::rawValue() const {
    switch (m_value) {
    case claude: return QStringLiteral("claude");
    case codex: return QStringLiteral("codex");
    }
    return {};
}

QString AICLI::displayName() const {
    switch (m_value) {
    case claude: return QStringLiteral("Claude Code");
    case codex: return QStringLiteral("OpenAI Codex");
    }
    return {};
}

QString AICLI::installHint() const {
    switch (m_value) {
    case claude: return QStringLiteral("npm i -g @anthropic-ai/claude-code");
    case codex: return QStringLiteral("npm i -g @openai/codex");
    }
    return {};
}

QStringList AICLI::arguments(const QString& prompt) const {
    switch (m_value) {
    case claude: return {QStringLiteral("-p"), prompt};
    case codex: return {QStringLiteral("exec"), QStringLiteral("-q"), prompt};
    }
    return {prompt};
}

QByteArray AICLI::encode() const {
    // A one-element array is the only way Qt 6.4 writes a bare JSON value: keep its inside.
    const QByteArray array = QJsonDocument(QJsonArray{rawValue()}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::optional<AICLI> AICLI::decode(const QByteArray& json) {
    // Qt 6.4 parses only arrays and objects at the top: wrap the value in one. A text that
    // is more than one value ends up as a longer array, or as no JSON at all.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson('[' + json + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    const QJsonArray values = document.array();
    if (values.size() != 1 || !values.first().isString()) return std::nullopt;
    return fromRawValue(values.first().toString());
}

} // namespace PandelAI
