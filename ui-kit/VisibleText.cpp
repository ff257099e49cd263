#include "ui-kit/VisibleText.h"

#include "ui-kit/KitStyle.h"

#include <QTextCharFormat>

namespace tolvik {

namespace {

constexpr char16_t kArrow = u'\u2192';

// The code point at `i` and its length in UTF-16 units; a lone surrogate is itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i) {
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        return {QChar::surrogateToUcs4(unit, text[i + 1].unicode()), 2};
    }
    return {unit, 1};
}

// Whether `text` shows as it is.
bool needsNoMarks(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Printable ASCII and the line feed are the common case; everything else is looked at.
        if ((u >= 0x20 && u < 0x7F) || u == u'\n') continue;
        return false;
    }
    return true;
}

// Whether `text` holds a character of a right-to-left script: laid out by the bidirectional
// algorithm, such a character would reorder itself and the neutral characters around it.
bool turnsAnyRun(QStringView text) {
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        if (c >= 0x590) {
            const QChar::Direction d = QChar::direction(c);
            if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN) return true;
        }
        i += units;
    }
    return false;
}

// LEFT-TO-RIGHT OVERRIDE: the layout's own, never taken from the shown text (visibleText()
// turns every such character there into an escape).
constexpr char16_t kLeftToRightOverride = u'\u202D';

} // namespace

QString visibleEscape(char32_t c) {
    return QStringLiteral("\u27E8U+%1\u27E9").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

bool isHiddenCharacter(char32_t c) {
    if (c == U'\n' || c == U'\t') return false;
    if (c > 0x10FFFF) return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
        return true;
    default:
        return QChar::isNonCharacter(c);
    }
}

VisibleText visibleText(QStringView text) {
    VisibleText out;
    if (needsNoMarks(text)) {
        out.text = text.toString();
        return out;
    }
    out.text.reserve(text.size() + 16);
    qsizetype column = 0; // shown characters since the last line feed
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        if (c == U'\n') {
            out.text += QLatin1Char('\n');
            column = 0;
        } else if (c == U'\t') {
            const qsizetype width = visibleTabWidth - column % visibleTabWidth;
            out.marks.append({out.text.size(), width});
            out.text += QChar(kArrow);
            out.text += QString(width - 1, QLatin1Char(' '));
            column += width;
        } else if (isHiddenCharacter(c)) {
            const QString escape = visibleEscape(c);
            out.marks.append({out.text.size(), escape.size()});
            out.text += escape;
            column += escape.size();
            ++out.hiddenCount;
        } else {
            out.text += text.mid(i, units);
            ++column;
        }
        i += units;
    }
    return out;
}

bool holdsRightToLeft(QStringView text) { return turnsAnyRun(text); }

int hiddenCharacterCount(QStringView text) {
    if (needsNoMarks(text)) return 0;
    int count = 0;
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        if (isHiddenCharacter(c)) ++count;
        i += units;
    }
    return count;
}

QTextCharFormat visibleMarkFormat() {
    const QColor mark = systemColor(SystemColor::yellow);
    QColor plate = mark;
    plate.setAlphaF(0.16f);
    QTextCharFormat format;
    format.setForeground(mark);
    format.setBackground(plate);
    return format;
}

qreal layOutVisibleText(QTextLayout& layout, const VisibleText& shown, const QFont& font, qreal width,
                        Qt::Alignment alignment) {
    layout.clearLayout();
    // Every character shows in the order it is written, the first on the left: text with
    // right-to-left letters is laid out under an override, so that no run of it, and no
    // neutral character next to it, is shown reversed.
    const int shift = turnsAnyRun(shown.text) ? 1 : 0;
    layout.setText(shift ? QString(QChar(kLeftToRightOverride)) + shown.text : shown.text);
    layout.setFont(font);
    QTextOption option(width > 0 && (alignment & Qt::AlignHCenter) ? Qt::AlignHCenter : Qt::AlignLeft);
    // The shown text reads left to right whatever its first strong character is.
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    if (!shown.marks.isEmpty()) {
        const QTextCharFormat format = visibleMarkFormat();
        formats.reserve(shown.marks.size());
        for (const VisibleText::Mark& mark : shown.marks) formats.append({int(mark.start) + shift, int(mark.length), format});
    }
    layout.setFormats(formats);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width > 0 ? width : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace tolvik
