/*
 * Keeps a warning label in step with an editor: the constructor reads the editor's
 * marked-character count, and a text change reads it again, sets the visibility and rewrites the
 * sentence.
 */
#include "app/forms/HiddenCharactersNote.h"

#include "app/forms/FormKit.h"
#include "ui-kit/ExactTextEdit.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nCount.h"

#include <QEvent>

namespace tolvik {

HiddenCharactersNote::HiddenCharactersNote(const ExactTextEdit& editor, QWidget* parent) : PlainLabel(parent) {
    setFont(KitFonts::system(11));
    FormKit::setColor(this, systemColor(SystemColor::orange));
    setWordWrap(true);
    m_count = editor.markedCharacterCount();
    if (m_count == 0) hide();  // shown with its parent otherwise
    retranslate();
    // With this as context, the connection ends when the note or the editor is destroyed, so the
    // captured reference is not used past the editor's life.
    connect(&editor, &ExactTextEdit::exactTextChanged, this, [this, &editor] {
        m_count = editor.markedCharacterCount();
        setVisible(m_count > 0);
        retranslate();
    });
}

void HiddenCharactersNote::retranslate() {
    // At 0 the note is hidden, so its old text may stay until the next nonzero count.
    if (m_count == 0) return;
    setText(ownText(l10nCount(m_count, "This manifest contains %d hidden or blank-looking character, shown marked.",
                              "This manifest contains %d hidden or blank-looking characters, shown marked.")));
}

void HiddenCharactersNote::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    PlainLabel::changeEvent(e);
}

} // namespace tolvik
