// EditorPicture: what an ExactTextEdit paints of one of its lines, and the picture that
// line should make: the expected shown text ("x⟨U+202E⟩hs") laid out as the kit lays out
// a shown text, left to right in the order written, the marks in their own format.
//
//   EXPECT_TRUE(editorLinePicture(editor, 0) == shownLinePicture(editor, "a⟨U+200B⟩b"));
#pragma once

#include "tests/support/PaintedText.h"
#include "ui-kit/ExactTextEdit.h"
#include "ui-kit/VisibleText.h"

#include <QTextBlock>
#include <QTextCursor>

namespace tolvik::test {

// Where the `blockNumber`th line of `editor` is painted in its viewport: from the start of
// its text to the viewport's right edge, one line high.
inline QRect editorLineRect(const ExactTextEdit& editor, int blockNumber) {
    const QTextBlock block = editor.document()->findBlockByNumber(blockNumber);
    QTextCursor start(block);
    const QRect cursor = editor.cursorRect(start);
    const int height = int(std::ceil(block.layout()->lineAt(0).height()));
    return {cursor.left(), cursor.top(), editor.viewport()->width() - cursor.left(), height};
}

// What `editor` paints of its `blockNumber`th line (the first row of it), on a transparent
// picture (under the viewport's own background where it fills one).
inline QImage editorLinePicture(ExactTextEdit& editor, int blockNumber) {
    return pictureOf(editor.viewport()).copy(editorLineRect(editor, blockNumber));
}

// The picture of `shown` (one line; its "⟨U+…⟩" escapes marked) as that line of `editor`
// should paint it: in the editor's font and text colour, laid out by the kit's rule, over
// the viewport's background.
inline QImage shownLinePicture(const ExactTextEdit& editor, int blockNumber, const QString& shown) {
    const QRect rect = editorLineRect(editor, blockNumber);
    QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
    const QWidget* viewport = editor.viewport();
    image.fill(viewport->autoFillBackground() ? viewport->palette().color(viewport->backgroundRole())
                                              : QColor(Qt::transparent));
    VisibleText expected;
    expected.text = shown;
    for (const QTextLayout::FormatRange& mark : expectedMarks(shown)) expected.marks.append({mark.start, mark.length});
    QTextLayout layout;
    layOutVisibleText(layout, expected, editor.document()->defaultFont());
    QPainter p(&image);
    p.setPen(editor.palette().color(QPalette::Text));
    layout.draw(&p, QPointF());
    return image;
}

} // namespace tolvik::test
