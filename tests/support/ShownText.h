// ShownText: what a label or a tooltip shows of its text, read back from what Qt lays out
// and paints, and the texts from outside the program that the views are tried with.
//
//   for (const QString& text : hostileTexts()) {
//       showEvent(view, text);
//       for (QLabel* label : labelsHolding(&view, text)) EXPECT_EQ(shownText(label), label->text());
//   }
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace tolvik::test {

// Texts that Qt shows as HTML when it guesses their format (a tag, an entity, a comment, a
// first line "<html>"), texts that only look like markup, and the command that hid a part
// of itself on the approval sheet. Every one must be shown exactly as written.
[[nodiscard]] const QStringList& hostileTexts();

// The characters `label` shows, line breaks as "\n": read from the text document Qt lays out
// and paints when the label has one (rich text, or selectable text), else its text, which a
// plain label paints as it is.
[[nodiscard]] QString shownText(QLabel* label);

// The characters the tooltip of `widget` shows: the tooltip is shown over the widget, read
// like a label, and taken down again. Empty when the widget has no tooltip.
[[nodiscard]] QString shownToolTip(QWidget* widget);

// The labels shown under `root` (visible to it) whose text holds `text`.
[[nodiscard]] std::vector<QLabel*> labelsHolding(QWidget* root, const QString& text);

// `text` as a YAML double-quoted scalar, for documents that carry it.
[[nodiscard]] std::string yamlQuoted(const QString& text);

} // namespace tolvik::test
