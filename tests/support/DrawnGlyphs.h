// DrawnGlyphs: whether a text is drawn character by character, each by its own glyph.
//
// charactersDrawnOtherwise() lays a text out in a font as painting does and lists the
// characters whose glyph is not the one the drawing font maps that character to: a
// contextual alternate ("9x2" drawn "9×2"), a ligature that draws several characters as one
// sign ("->" as an arrow), or a joined form of a letter (Arabic, which must join).
// paintedTextItems() gives the text items a widget paints, each with its font.
//
//   for (const auto& [text, font] : paintedTextItems(header)) EXPECT_TRUE(charactersDrawnOtherwise(text, font).empty());
#pragma once

#include "tests/support/PaintedText.h"

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <utility>

namespace tolvik::test {

// The positions of the characters of `text` (one line) that `font` draws by another glyph
// than their own.
inline QList<qsizetype> charactersDrawnOtherwise(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    layout.createLine().setLineWidth(1e6);
    layout.endLayout();
    QList<qsizetype> otherwise;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isLowSurrogate()) continue;
        const qsizetype units = text.at(i).isHighSurrogate() ? 2 : 1;
        const QList<QGlyphRun> runs = layout.glyphRuns(int(i), int(units));
        const bool own = runs.size() == 1 && runs.front().glyphIndexes().size() == 1 &&
                         runs.front().glyphIndexes().front() ==
                             runs.front().rawFont().glyphIndexesForString(text.mid(i, units)).value(0);
        if (!own) otherwise.append(i);
    }
    return otherwise;
}

// Every text item `widget` and its children paint, with its font, in painting order.
inline QList<std::pair<QString, QFont>> paintedTextItems(QWidget* widget) {
    QStringList texts;
    QList<QFont> fonts;
    detail::TextRecordingDevice device(widget->size(), &texts, nullptr, &fonts);
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    QList<std::pair<QString, QFont>> items;
    for (qsizetype i = 0; i < texts.size(); ++i) items.append({texts[i], fonts[i]});
    return items;
}

} // namespace tolvik::test
