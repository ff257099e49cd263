#include "kube/agent/AIAction.h"

#include "infra/Blanks.h"
#include "kube/agent/StrictJson.h"

#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace tolvik {

namespace {

// Shell operators and line breaks: a command holding one always asks. Checked per UTF-16
// unit, so a combining mark after the character (or "\r\n" as one character) still counts.
bool isRefused(QChar c) {
    switch (c.unicode()) {
    case u'>': case u'|': case u';': case u'&': case u'`': case u'$': case u'\n': case u'\r': return true;
    default: return false;
    }
}

// The first balanced {...} of the text, braces inside JSON strings not counted, walked by
// whole characters (grapheme clusters): a brace, quote or backslash with a combining mark on
// it is another character. None when there is no brace or the object never closes.
std::optional<QString> firstBalancedObject(const QString& text) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = -1;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to != -1; from = to, to = graphemes.toNextBoundary()) {
        // Only a character of one UTF-16 unit can be one of the ASCII marks that matter.
        const QChar c = to - from == 1 ? text.at(from) : QChar(0xFFFF);
        if (start < 0) {
            if (c != u'{') continue;
            start = from;
        }
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == u'\\') {
                escaped = true;
            } else if (c == u'"') {
                inString = false;
            }
        } else if (c == u'"') {
            inString = true;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (--depth == 0) return text.mid(start, to - start);
        }
    }
    return std::nullopt;
}

// A command or a path reaches the system as a C string, which ends at the first NUL: what
// would run or be written is not what the user was shown.
bool holdsNul(const QString& text) { return text.contains(QChar(u'\0')); }

std::optional<QString> nonEmptyStringMember(const AnyCodable& object, std::string_view name) {
    std::optional<QString> value = jsonStringMember(object, name);
    if (value && value->isEmpty()) return std::nullopt;
    return value;
}

} // namespace

const QSet<QString>& AIAction::readOnlyCommandWords() {
    static const QSet<QString> words{
        QStringLiteral("cat"),  QStringLiteral("ls"),   QStringLiteral("pwd"),  QStringLiteral("cd"),
        QStringLiteral("echo"), QStringLiteral("grep"), QStringLiteral("head"), QStringLiteral("tail"),
        QStringLiteral("wc"),   QStringLiteral("file"), QStringLiteral("stat"), QStringLiteral("tree"),
        QStringLiteral("which"), QStringLiteral("type"), QStringLiteral("printenv"),
    };
    return words;
}

AIAction AIAction::editFile(QString path, QString content, QString reason) {
    AIAction a;
    a.m_kind = Kind::editFile;
    a.m_path = std::move(path);
    a.m_content = std::move(content);
    a.m_reason = std::move(reason);
    return a;
}

AIAction AIAction::runCommand(QString command, QString reason) {
    AIAction a;
    a.m_kind = Kind::runCommand;
    a.m_command = std::move(command);
    a.m_reason = std::move(reason);
    return a;
}

AIAction AIAction::done(QString yaml) {
    AIAction a;
    a.m_kind = Kind::done;
    a.m_yaml = std::move(yaml);
    return a;
}

QString AIAction::id() const {
    switch (m_kind) {
    case Kind::editFile: return QStringLiteral("edit:") + m_path;
    case Kind::runCommand: return QStringLiteral("run:") + m_command;
    case Kind::done: return QStringLiteral("done");
    }
    return {};
}

bool AIAction::isSafeToAutoApprove() const {
    if (m_kind != Kind::runCommand) return false;
    const QString command = trimBlanks(m_command);
    if (command.isEmpty()) return false;
    for (QChar c : command) {
        if (isRefused(c)) return false;
    }
    // Only the space separates words here: a tab makes the whole run one word.
    const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return !words.isEmpty() && readOnlyCommandWords().contains(words.first());
}

std::optional<AIAction> AIActionParser::parse(const QString& reply) {
    const std::optional<QString> objectText = firstBalancedObject(reply);
    if (!objectText) return std::nullopt;
    const std::optional<AnyCodable> decoded = strictJsonObject(*objectText);
    if (!decoded) return std::nullopt;
    const AnyCodable& object = *decoded;
    const std::optional<QString> name = jsonStringMember(object, "action");
    if (!name) return std::nullopt;
    const QString reason = jsonStringMember(object, "reason").value_or(QString());

    if (*name == QLatin1String("edit_file")) {
        const std::optional<QString> path = nonEmptyStringMember(object, "path");
        const std::optional<QString> content = jsonStringMember(object, "content");
        if (!path || !content || holdsNul(*path)) return std::nullopt;
        return AIAction::editFile(*path, *content, reason);
    }
    if (*name == QLatin1String("run_command")) {
        const std::optional<QString> command = nonEmptyStringMember(object, "command");
        if (!command || holdsNul(*command)) return std::nullopt;
        return AIAction::runCommand(*command, reason);
    }
    if (*name == QLatin1String("done")) {
        const std::optional<QString> yaml = nonEmptyStringMember(object, "yaml");
        if (!yaml) return std::nullopt;
        return AIAction::done(*yaml);
    }
    return std::nullopt;
}

} // namespace tolvik
