// PlainText: how text from outside the program (names, paths, commands, events, errors, the
// AI tool's replies) reaches a label or a tooltip: shown as the characters it holds, always.
//
// Qt guesses the format of a label's and a tooltip's text (Qt::AutoText): a text with
// something like a tag before its first line break is rendered as HTML, so a command
// `true '<b>x</b>'; <!-- rm -rf ~ -->` would show without its hidden part. The interface
// therefore builds every label as a PlainLabel (the kit's label factories make them too) and
// gives every tooltip that holds such text through plainToolTip(). Rich text is set only
// where the program builds the markup itself from escaped parts (MarkdownText), explicitly.
//
//   auto* name = new PlainLabel(objectName, parent);   // Qt::PlainText from the start
//   button->setToolTip(plainToolTip(command));         // shows `command` as written
#pragma once

#include <QLabel>
#include <QString>

namespace tolvik {

// A QLabel whose text format is Qt::PlainText from construction.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(QWidget* parent = nullptr);
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr);
};

// The tooltip that shows `text` exactly, line breaks and runs of spaces kept: `text` itself
// when Qt would show it as plain text anyway, else the text escaped into rich text whose
// rendering is those same characters. The empty text stays empty (no tooltip).
[[nodiscard]] QString plainToolTip(const QString& text);

// Says that `text` is the program's own (a translation, a count, a date or an age, a built-in
// kind's label, the user's own typing into a field of ours) and may be drawn or set as it is.
// It returns `text` unchanged; the interface-text check lets a text through drawText()/setText()
// in app/ only as a literal, a translation or through ownText(), and ownText() only where the
// text is made: not of a parameter the caller fills in. A text from outside the program (a
// name, a custom kind's label, a message, a reason, a server, an error, a file's name) is
// shown by the kit's marking painters (drawVisibleLine(), VisibleTextLabel, …); it goes
// through ownText() only into an editable field that must hold it exactly (a chosen file's
// name as a destination), and the view then shows it marked beside the field too.
[[nodiscard]] inline QString ownText(QString text) { return text; }

} // namespace tolvik
