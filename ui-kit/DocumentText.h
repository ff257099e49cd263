// DocumentText: the text of a text document exactly as it holds it.
//
// QTextDocument::toPlainText() (and QPlainTextEdit's) turns no-break spaces into spaces and
// line and paragraph separators (U+2028, U+2029) into line feeds, so a draft read that way
// is no longer what was typed, pasted or loaded. documentText() keeps every character; only
// the separator between blocks, which the document stores as U+2029, becomes the line feed
// it stands for.
//
//   const QString draft = documentText(*editor->document());
#pragma once

#include <QString>
#include <QTextDocument>

namespace tolvik {

[[nodiscard]] inline QString documentText(const QTextDocument& document) {
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

} // namespace tolvik
