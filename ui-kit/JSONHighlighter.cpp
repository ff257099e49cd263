/*
 * Colours JSON text for display and reprints it with indentation. highlight() scans once from left
 * to right without parsing, so incomplete or invalid JSON is coloured too. isJSON() and
 * prettyPrint() rely on Qt's parser instead, and prettyPrint() then walks the parsed values
 * recursively to write new text. None of them keeps state between calls, so their order is free.
 */
#include "ui-kit/JSONHighlighter.h"

#include "ui-kit/Brand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <cmath>
#include <cstring>
#include <vector>

namespace tolvik {

namespace {

// The text's characters (grapheme clusters) as slices of it.
std::vector<QStringView> characters(const QString& text) {
    // The slices point into text without copying it, so text must outlive them unchanged. A letter
    // with its combining marks stays whole, and CR LF is one slice.
    std::vector<QStringView> out;
    out.reserve(std::size_t(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        out.push_back(QStringView(text).mid(from, to - from));
        from = to;
    }
    return out;
}

// Joins a surrogate pair into one code point; a lone surrogate comes back as it is, and an empty
// slice gives 0.
char32_t firstScalar(QStringView c) {
    if (c.isEmpty()) return 0;
    if (c.size() >= 2 && QChar::isHighSurrogate(c[0].unicode()) && QChar::isLowSurrogate(c[1].unicode()))
        return QChar::surrogateToUcs4(c[0], c[1]);
    return c[0].unicode();
}

bool is(QStringView c, char ascii) { return c.size() == 1 && c[0] == QLatin1Char(ascii); }
bool isWhite(QStringView c) { return QChar::isSpace(firstScalar(c)); }
bool isNumberChar(QStringView c) { return QChar::isNumber(firstScalar(c)); }
bool isLetter(QStringView c) { return QChar::isLetter(firstScalar(c)); }

} // namespace

AttributedText JSONHighlighter::highlight(const QString& text) {
    const QList<QColor> palette = Brand::palette();
    // The palette must hold at least two colours, because at() does not accept an index past the
    // end.
    return highlight(text, palette.at(0), palette.at(1));
}

AttributedText JSONHighlighter::highlight(const QString& text, const QColor& keyColor, const QColor& literalColor) {
    AttributedText out;
    if (text.isEmpty()) return out;
    const std::vector<QStringView> chars = characters(text);
    const std::size_t n = chars.size();
    out.text.reserve(text.size());
    out.runs.reserve(n / 4 + 1);
    // Turns slice indices back into UTF-16 offsets by pointer distance, which works because the
    // slices lie in text's own buffer. It needs from < to, since it reads chars[to - 1].
    auto put = [&](std::size_t from, std::size_t to, const QColor& colour) { // [from, to)
        const qsizetype start = chars[from].data() - text.data();
        const qsizetype end = chars[to - 1].data() - text.data() + chars[to - 1].size();
        out.append(text.mid(start, end - start), colour);
    };
    static constexpr const char* literals[] = {"true", "false", "null"};
    std::size_t i = 0;
    // Each pass puts exactly the slices it steps over, at least one, so the loop ends and no input
    // is lost or repeated.
    while (i < n) {
        const QStringView c = chars[i];
        if (is(c, '"')) {
            std::size_t j = i + 1;
            std::size_t close = n - 1; // an unterminated string runs to the end
            while (j < n) {
                // A backslash takes the next character with it, so \" does not close the string,
                // while in "a\\" the pair is skipped and the last quote closes it.
                if (is(chars[j], '\\') && j + 1 < n) {
                    j += 2;
                    continue;
                }
                if (is(chars[j], '"')) {
                    close = j;
                    break;
                }
                ++j;
            }
            // A string is a key when a colon follows it, white space aside: "id" : 1 has a key,
            // ["id"] has none. An unterminated string leaves k at n and counts as a value.
            std::size_t k = close + 1;
            while (k < n && isWhite(chars[k])) ++k;
            const bool key = k < n && is(chars[k], ':');
            put(i, close + 1, key ? keyColor : stringColor());
            i = close + 1;
            continue;
        }
        // The run is gathered, not validated: -1.5e+3 is one run, and so is 1-2. A plus, a dot or
        // an e can continue a run but not start it.
        if (is(c, '-') || isNumberChar(c)) {
            std::size_t j = i;
            while (j < n && (is(chars[j], '-') || is(chars[j], '+') || is(chars[j], '.') || is(chars[j], 'e') ||
                             is(chars[j], 'E') || isNumberChar(chars[j])))
                ++j;
            put(i, j, numberColor());
            i = j;
            continue;
        }
        if (isLetter(c)) {
            bool matched = false;
            for (const char* lit : literals) {
                const std::size_t len = std::strlen(lit);
                if (i + len > n) continue;
                bool same = true;
                for (std::size_t m = 0; m < len && same; ++m) same = is(chars[i + m], lit[m]);
                if (!same) continue;
                const std::size_t after = i + len;
                // Keeps the null in nullable from being coloured, because a letter follows it.
                if (after < n && (isLetter(chars[after]) || isNumberChar(chars[after]) || is(chars[after], '_'))) continue;
                put(i, after, literalColor);
                i = after;
                matched = true;
                break;
            }
            if (matched) continue;
        }
        const bool structural = is(c, '{') || is(c, '}') || is(c, '[') || is(c, ']') || is(c, ':') || is(c, ',');
        put(i, i + 1, structural ? punctuationColor() : plainColor());
        ++i;
    }
    return out;
}

bool JSONHighlighter::isJSON(const QString& text) {
    const QString t = text.trimmed();
    // A bare value such as 42 is turned away before parsing; only an object or an array counts.
    if (!t.startsWith(QLatin1Char('{')) && !t.startsWith(QLatin1Char('['))) return false;
    QJsonParseError error{};
    QJsonDocument::fromJson(t.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

namespace {

void writeString(QString& out, const QString& s) {
    out += QLatin1Char('"');
    // Goes by UTF-16 unit: both halves of a surrogate pair reach the default branch and are copied
    // unchanged.
    for (QChar ch : s) {
        switch (ch.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '/': out += QLatin1String("\\/"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        default:
            if (ch.unicode() < 0x20) {
                out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += ch;
            }
        }
    }
    out += QLatin1Char('"');
}

void writeNumber(QString& out, double d) {
    // Whole numbers below the limit print without an exponent, 1e6 as 1000000, and the limit keeps
    // the cast within qint64. Others get the shortest form that reads back as the same double.
    if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9007199254740992.0) {
        out += QString::number(qint64(d));
    } else {
        out += QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
}

// The caller has already indented the value's first line. At depth 1, members get 4 spaces and the
// closing bracket 2. An empty object or array gets a blank line between its brackets.
void writeValue(QString& out, const QJsonValue& v, int depth) {
    const QString indent(2 * (depth + 1), QLatin1Char(' '));
    const QString closing(2 * depth, QLatin1Char(' '));
    switch (v.type()) {
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        out += QLatin1String("{\n");
        // QJsonObject iterates its keys sorted.
        bool first = true;
        for (auto it = o.begin(); it != o.end(); ++it) {
            // Writing the comma before each member but the first leaves none after the last.
            if (!first) out += QLatin1String(",\n");
            first = false;
            out += indent;
            writeString(out, it.key());
            out += QLatin1String(" : ");
            writeValue(out, it.value(), depth + 1);
        }
        out += QLatin1Char('\n') + closing + QLatin1Char('}');
        break;
    }
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        out += QLatin1String("[\n");
        bool first = true;
        for (const QJsonValue& e : a) {
            if (!first) out += QLatin1String(",\n");
            first = false;
            out += indent;
            writeValue(out, e, depth + 1);
        }
        out += QLatin1Char('\n') + closing + QLatin1Char(']');
        break;
    }
    case QJsonValue::String: writeString(out, v.toString()); break;
    case QJsonValue::Double: writeNumber(out, v.toDouble()); break;
    case QJsonValue::Bool: out += v.toBool() ? QLatin1String("true") : QLatin1String("false"); break;
    case QJsonValue::Null:
    case QJsonValue::Undefined: out += QLatin1String("null"); break;
    }
}

} // namespace

QString JSONHighlighter::prettyPrint(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Text that does not parse comes back unchanged, so the result can be shown either way.
    if (error.error != QJsonParseError::NoError || doc.isNull()) return text;
    QString out;
    // The text is rebuilt from parsed values, so the source's own spacing and key order are not
    // kept.
    writeValue(out, doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()), 0);
    return out;
}

} // namespace tolvik
