// MarkdownInline: the inline Markdown of one text block (a heading, a paragraph, a list
// item) as rich text for a label. Only inline syntax is read: emphasis and strong emphasis
// (* and _), strikethrough (~~), code spans, links, autolinks, backslash escapes and
// character references; block syntax ("# ", "- ", "+ ", "1. ", "> ", fences, indented
// code, tables) is plain text wherever it stands. White space is kept as written, line
// breaks included. Every piece of the source reaches the result escaped, so raw HTML in it
// is shown as text; an image shows its description.
//
//   label->setText(markdownInlineHtml(QStringLiteral("**bold** and `code`"), Brand::accent()));
#pragma once

#include <QColor>
#include <QString>

namespace tolvik {

// The rich text of `markdown`, links drawn in `linkColour`.
[[nodiscard]] QString markdownInlineHtml(const QString& markdown, const QColor& linkColour);

} // namespace tolvik
