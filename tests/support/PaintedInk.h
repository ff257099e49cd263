// PaintedInk: what a widget paints as text, each text item with the colour it is painted
// in, read from the paint itself; and the check that a text from outside the program is
// painted as shown text: its marks (escapes, tab arrows) in the mark colour, every other
// character in another. A name written with the escape's own characters ("a⟨U+200B⟩") has
// no marks and must not be painted in the mark colour.
//
//   EXPECT_EQ(inkMismatch(paintedInk(card), context.name), "");
#pragma once

#include "tests/support/PaintedText.h"
#include "ui-kit/VisibleText.h"

#include <QWidget>

#include <string>
#include <vector>

namespace tolvik::test {

struct InkRun {
    QString text;
    QColor colour;
};

// Every text item `widget` and its children paint, in painting order, with its colour.
inline std::vector<InkRun> paintedInk(QWidget* widget) {
    QStringList texts;
    QList<QColor> colours;
    detail::TextRecordingDevice device(widget->size(), &texts, &colours);
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    std::vector<InkRun> runs;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QColor colour = colours[i];
        colour.setAlpha(255); // the ink, whatever its opacity
        runs.push_back({texts[i], colour});
    }
    return runs;
}

// "" when `original` is painted somewhere in `runs` as visibleText(original) shows it, spaces
// aside (a layout passes no space before a change of format): each character of a mark in
// the mark colour, every other character in another colour. Otherwise what is wrong (at the
// last place the shown text is painted: a view may paint a look-alike elsewhere).
inline std::string inkMismatch(const std::vector<InkRun>& runs, const QString& original) {
    const QColor mark = [] {
        QColor c = visibleMarkFormat().foreground().color();
        c.setAlpha(255);
        return c;
    }();
    QString painted;
    std::vector<bool> paintedMark;
    for (const InkRun& run : runs) {
        for (const QChar c : run.text) {
            if (c == QLatin1Char(' ') || c == QChar(0x202D)) continue; // a layout's own override
            painted += c;
            paintedMark.push_back(run.colour == mark);
        }
    }
    const VisibleText shown = visibleText(original);
    QString expected;
    std::vector<bool> expectedMark;
    for (qsizetype i = 0; i < shown.text.size(); ++i) {
        if (shown.text[i] == QLatin1Char(' ')) continue;
        bool inMark = false;
        for (const VisibleText::Mark& m : shown.marks) inMark = inMark || (i >= m.start && i < m.start + m.length);
        expected += shown.text[i];
        expectedMark.push_back(inMark);
    }
    qsizetype at = painted.indexOf(expected);
    if (at < 0) return "not painted: " + expected.toStdString() + " in " + painted.toStdString();
    std::string wrong;
    for (; at >= 0; at = painted.indexOf(expected, at + 1)) { // any place it is painted right
        wrong.clear();
        for (qsizetype i = 0; i < expected.size() && wrong.empty(); ++i) {
            if (paintedMark[std::size_t(at + i)] != expectedMark[std::size_t(i)]) {
                wrong = "character " + std::to_string(i) + " of " + expected.toStdString() +
                        (expectedMark[std::size_t(i)] ? " is not in the mark colour" : " is in the mark colour");
            }
        }
        if (wrong.empty()) return {};
    }
    return wrong;
}

} // namespace tolvik::test
