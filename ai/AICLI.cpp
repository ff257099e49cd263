#include "ai/AICLI.h"

#include "infra/StrictUtf8.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace PandelAI {

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of `json` when it is exactly one JSON string, white space around it allowed, read
// as JSON defines it: no raw control character, no escape but \" \\ \/ \b \f \n \r \t and
// \u with four hex digits, valid UTF-8 throughout. (Qt's reader takes an unknown escape as
// the letter itself and control characters as they are.)
std::optional<QString> strictJsonString(const QByteArray& json) {
    qsizetype at = 0, end = json.size();
    while (at < end && isJsonSpace(json[at])) ++at;
    while (end > at && isJsonSpace(json[end - 1])) --end;
    if (end - at < 2 || json[at] != '"' || json[end - 1] != '"') return std::nullopt;
    QString text;
    QByteArray run; // bytes since the last escape, decoded as UTF-8 as a whole
    const auto flush = [&]() {
        const std::optional<QString> piece = tolvik::decodeStrictUtf8(run);
        run.clear();
        if (piece) text += *piece;
        return piece.has_value();
    };
    for (++at, --end; at < end; ++at) {
        const char c = json[at];
        if (c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        if (c != '\\') {
            run += c;
            continue;
        }
        if (!flush() || ++at == end) return std::nullopt;
        switch (json[at]) {
        case '"': case '\\': case '/': text += QLatin1Char(json[at]); continue;
        case 'b': text += QLatin1Char('\b'); continue;
        case 'f': text += QLatin1Char('\f'); continue;
        case 'n': text += QLatin1Char('\n'); continue;
        case 'r': text += QLatin1Char('\r'); continue;
        case 't': text += QLatin1Char('\t'); continue;
        case 'u': break;
        default: return std::nullopt;
        }
        if (end - at <= 4) return std::nullopt;
        char16_t unit = 0;
        for (const char h : json.sliced(at + 1, 4)) {
            const int digit = hexDigit(h);
            if (digit < 0) return std::nullopt;
            unit = char16_t(unit * 16 + digit);
        }
        text += QChar(unit);
        at += 4;
    }
    if (!flush()) return std::nullopt;
    return text;
}

} // namespace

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
    const std::optional<QString> text = strictJsonString(json);
    if (!text) return std::nullopt;
    return fromRawValue(*text);
}

} // namespace PandelAI
