// VisibleDocument: a text from outside the program (an object's JSON, a script) as a
// read-only text document shows it, with every character visible and in the order written,
// and the way back from what is shown to the text itself, for copies.
//
// The shown text is visibleText() of the source, with each line that holds a right-to-left
// letter led by a LEFT-TO-RIGHT OVERRIDE, so that the line reads left to right as
// layOutVisibleText() lays a line out; the document showing it is laid out left to right
// (QTextOption::setTextDirection). The override and the escapes are only shown: sourceOf()
// gives the text a stretch of the shown text stands for. Pure; any thread.
//
//   const VisibleDocument shown = visibleDocument(json);
//   edit->setPlainText(shown.text);                        // marks: shown.marks
//   clip = shown.sourceOf(cursor.selectionStart(), cursor.selectionEnd());
#pragma once

#include "ui-kit/VisibleText.h"

#include <QString>

#include <vector>

namespace tolvik {

struct VisibleDocument {
    // A stretch of the shown text that stands for another of the source: an escape for the
    // character it names, a tab's arrow and padding for the tab, an override for nothing.
    struct Piece {
        qsizetype shown;
        qsizetype shownLength;
        qsizetype source;
        qsizetype sourceLength;
    };
    QString source;
    QString text;                    // what is shown: lines at line feeds, as in the source
    QList<VisibleText::Mark> marks;  // positions in `text`
    std::vector<Piece> pieces;       // in order
    int hiddenCount = 0;

    // The source of the shown stretch [from, to): a piece that the stretch reaches into
    // stands for its whole source.
    [[nodiscard]] QString sourceOf(qsizetype from, qsizetype to) const;
};

[[nodiscard]] VisibleDocument visibleDocument(const QString& source);

} // namespace tolvik
