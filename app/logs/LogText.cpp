#include "app/logs/LogText.h"

#include "ui-kit/VisibleCells.h"
#include "ui-kit/VisibleText.h"

#include <QChar>

#include <algorithm>
#include <iterator>
#include <utility>

namespace tolvik {

LogUpdatePlan planLogUpdate(const QList<LogTextLine>& rendered, const QList<LogTextLine>& next) {
    const qsizetype old = rendered.size();
    if (next.size() < old) return {LogUpdatePlan::Kind::renderAll, 0};
    // Lists that share their storage are equal as far as the old one goes.
    if (rendered.constData() != next.constData()) {
        for (qsizetype i = 0; i < old; ++i) {
            if (!(rendered[i] == next[i])) return {LogUpdatePlan::Kind::renderAll, 0};
        }
    }
    if (next.size() == old) return {LogUpdatePlan::Kind::unchanged, old};
    return {LogUpdatePlan::Kind::append, old};
}

namespace LogText {

namespace {

struct Range {
    char32_t first, last;
};

// East Asian Wide (W) and Fullwidth (F) blocks and the emoji shown in emoji presentation.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1AFF0, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202},
    {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kEmojiPresentation = 0xFE0F;  // turns a one-cell symbol into a two-cell emoji

bool isWide(char32_t c) noexcept {
    const auto it = std::upper_bound(std::begin(kWide), std::end(kWide), c,
                                     [](char32_t v, const Range& r) { return v < r.first; });
    return it != std::begin(kWide) && c <= std::prev(it)->last;
}

// The code point at `at` and its length (a lone surrogate is itself). The kit's
// codePointAt() says the same; this one is inlined into the loops that lay out every line.
std::pair<char32_t, qsizetype> codePointHere(QStringView text, qsizetype at) noexcept {
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[at + 1]), 2};
    return {c.unicode(), 1};
}

bool isSpace(QChar c) noexcept { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Lays `text` out row by row and hands each row to `take`.
template <typename Take>
void wrap(QStringView text, int columns, Take&& take) {
    columns = std::max(1, columns);
    const qsizetype n = text.size();
    qsizetype rowFrom = 0, at = 0, breakAt = -1;  // breakAt: a row may end here (after spaces)
    int cell = 0;
    while (at < n) {
        const LogCluster cluster = clusterAt(text, at);
        const bool space = isSpace(text[at]);
        const int cells = cluster.tab ? tabCells(cell, columns) : cluster.cells;
        if (cell > 0 && cell + cells > columns) {
            if (space) {
                // Spaces past the edge stay at the end of the row.
                while (at < n && isSpace(text[at])) ++at;
                take(LogRow{rowFrom, at});
                rowFrom = at;
            } else if (breakAt > rowFrom) {
                take(LogRow{rowFrom, breakAt});
                rowFrom = at = breakAt;  // the word starts the next row: lay it out again
            } else {
                take(LogRow{rowFrom, at});
                rowFrom = at;
            }
            cell = 0;
            breakAt = -1;
            continue;
        }
        cell += cells;
        at += cluster.length;
        if (space) breakAt = at;
    }
    if (rowFrom < n || n == 0) take(LogRow{rowFrom, n});
}

} // namespace

int cellWidth(char32_t c) noexcept {
    if (c < 0x300) return 1;
    if (c == kJoiner || (c >= 0x1160 && c <= 0x11FF) || (c >= 0x1F3FB && c <= 0x1F3FF)) return 0;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    return isWide(c) ? 2 : 1;
}

LogCluster clusterAt(QStringView text, qsizetype at) noexcept {
    const char16_t first = text[at].unicode();
    // Printable ASCII before a character below U+0300 (which takes a cell of its own, or is a
    // tab): one cell alone. Most of a log is this.
    if (first >= 0x20 && first < 0x7F && (at + 1 == text.size() || text[at + 1].unicode() < 0x300)) return {1, 1, false};
    if (first == u'\t') return {1, 0, true};
    const auto [c, length] = codePointHere(text, at);
    LogCluster cluster{length, cellWidth(c), false};
    if (!(c >= 0x20 && c < 0x7F) && isMarkedInCells(text, at)) {
        cluster.cells = int(visibleEscape(c).size());
        cluster.marked = true;
    }
    // Zero-width characters join the cluster, but a hidden one starts its own; the joiner of
    // an emoji sequence joins, and so does the pictographic character after it.
    bool afterJoiner = false;
    while (at + cluster.length < text.size()) {
        const qsizetype from = at + cluster.length;
        if (text[from] == QLatin1Char('\t')) break;
        const auto [following, next] = codePointHere(text, from);
        if (!afterJoiner && (cellWidth(following) != 0 || isMarkedInCells(text, from))) break;
        cluster.length += next;
        if (following == kEmojiPresentation && cluster.cells == 1) cluster.cells = 2;
        afterJoiner = following == kJoiner;
    }
    return cluster;
}

std::vector<LogRow> wrapRows(QStringView text, int columns) {
    std::vector<LogRow> rows;
    wrap(text, columns, [&](LogRow row) { rows.push_back(row); });
    return rows;
}

qsizetype rowCount(QStringView text, int columns) {
    qsizetype count = 0;
    wrap(text, columns, [&](LogRow) { ++count; });
    return count;
}

qsizetype displayLength(const LogTextLine& line) noexcept {
    return (line.prefix ? line.prefix->size() + 2 : 0) + line.text.size();
}

QString displayText(const LogTextLine& line) {
    if (!line.prefix) return line.text;
    return *line.prefix + QStringLiteral("  ") + line.text;
}

QString plainText(const QList<LogTextLine>& lines, qsizetype from) {
    qsizetype size = 0;
    for (qsizetype i = from; i < lines.size(); ++i) size += displayLength(lines[i]) + (breakBefore(i) ? 1 : 0);
    QString out;
    out.reserve(size);
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (breakBefore(i)) out += QLatin1Char('\n');
        const LogTextLine& line = lines[i];
        if (line.prefix) {
            out += *line.prefix;
            out += QLatin1String("  ");
        }
        out += line.text;
    }
    return out;
}

const std::array<QColor, 6>& podTintPalette() {
    static const std::array<QColor, 6> palette = {
        QColor::fromRgbF(0.45f, 0.75f, 1.0f), QColor::fromRgbF(0.6f, 0.85f, 0.55f), QColor::fromRgbF(0.95f, 0.7f, 0.4f),
        QColor::fromRgbF(0.8f, 0.62f, 0.98f), QColor::fromRgbF(0.4f, 0.85f, 0.85f), QColor::fromRgbF(0.98f, 0.62f, 0.72f),
    };
    return palette;
}

QColor podTint(qsizetype podIndex) {
    const auto& palette = podTintPalette();
    return palette[std::size_t(podIndex % qsizetype(palette.size()))];
}

} // namespace LogText

} // namespace tolvik
