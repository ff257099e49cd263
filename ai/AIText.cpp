/*
 * Cleans up tool answers with pure functions that take a text and return a new one. stripFences
 * works on the whole text, firstMeaningfulLine splits it into lines and peels the chosen one, and
 * truncated cuts on whole characters.
 */
#include "ai/AIText.h"

#include "infra/Graphemes.h"

#include <QStringList>
#include <QtGlobal>

namespace PandelAI::AIText {

namespace {

const QString kFence = QStringLiteral("```");

// A space separator (U+0020, U+00A0, U+2000..U+200A, ...) or a tab; no line break.
bool isSpaceOrTab(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`'); }

template <typename Pred>
QString trimmedBy(const QString& text, Pred drop) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && drop(text.at(begin))) ++begin;
    while (end > begin && drop(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

// The non-empty lines of `text`; a carriage return and line feed pair leaves no empty line.
QStringList nonEmptyLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i))) {
            if (i > start) lines << text.mid(start, i - start);
            start = i + 1;
        }
    }
    return lines;
}

} // namespace

QString stripFences(const QString& text) {
    QString body = text.trimmed();
    if (!body.startsWith(kFence)) return body;
    const qsizetype lineFeed = body.indexOf(QLatin1Char('\n'));
    if (lineFeed >= 0) body.remove(0, lineFeed + 1);
    // The opening line is already gone, so this finds a later fence and not the opening one. For
    // "```yaml\na: 1\n```" the body is now "a: 1\n```" and is cut to "a: 1". With no closing fence
    // the rest is kept.
    const qsizetype closing = body.lastIndexOf(kFence);
    if (closing >= 0) body.truncate(closing);
    return body.trimmed();
}

QString firstMeaningfulLine(const QString& text) {
    QString chosen = text;
    for (const QString& line : nonEmptyLines(text)) {
        const QString trimmed = trimmedBy(line, isSpaceOrTab);
        if (!trimmed.isEmpty() && !trimmed.startsWith(kFence)) {
            chosen = trimmed;
            break;
        }
    }
    // Quotes go last, so blanks just inside them stay.
    return trimmedBy(chosen.trimmed(), isQuote);
}

QString truncated(const QString& text, int limit) {
    Q_ASSERT(limit >= 0);
    const QString head = tolvik::graphemePrefix(text, limit);
    // The head is a prefix, so equal sizes mean nothing was cut. The marker comes on top of the
    // limit.
    if (head.size() == text.size()) return text;
    return head + QStringLiteral("\n\u2026(truncated)\u2026");
}

} // namespace PandelAI::AIText
