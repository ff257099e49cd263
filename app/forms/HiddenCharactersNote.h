// HiddenCharactersNote: the line above a manifest's editor that counts the characters the
// editor shows marked: "This manifest contains %d hidden or blank-looking character(s),
// shown marked.", orange, 11 points, wrapped at its words.
//
// The count is what the editor shows (ExactTextEdit::markedCharacterCount()): taken when the
// note is built and again at every change of the editor's text (typing, a paste, a text set
// anew); the line follows the language and is hidden while the count is 0. Built as
// the child of a widget.
//
//   auto* editor = new ExactTextEdit(this);
//   auto* note = new HiddenCharactersNote(*editor, this);
//   column->addWidget(note);
//   column->addWidget(editor);
#pragma once

#include "ui-kit/PlainText.h"

namespace tolvik {

class ExactTextEdit;

class HiddenCharactersNote final : public PlainLabel {
    Q_OBJECT
public:
    explicit HiddenCharactersNote(const ExactTextEdit& editor, QWidget* parent = nullptr);

    // The characters the editor shows marked.
    [[nodiscard]] int count() const { return m_count; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();

    int m_count = 0;
};

} // namespace tolvik
