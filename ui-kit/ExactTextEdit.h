// ExactTextEdit: a plain-text editor that holds its text exactly as it was set, pasted or
// typed.
//
// A QPlainTextEdit keeps its text as blocks: setPlainText() and a paste turn CR, CR LF,
// U+2029 and U+FDD0/U+FDD1 into block breaks, and the document reads every break back as a
// line feed, so a text that goes through it is no longer the text that came in. This
// editor keeps every character:
// - a line feed is a block break, and so is a CR LF pair, whose break remembers its CR: a
//   CR LF text shows as its lines and reads back with its CR LF line ends;
// - CR, U+2028, U+2029, U+FDD0 and U+FDD1 (where they are not the line end of a CR LF
//   pair) are each one held character, drawn as a marked escape such as "⟨U+2029⟩": they
//   break no line on screen, and a backspace removes one whole;
// - copying and dragging give the exact text of the selection, pasting and dropping insert
//   the exact text, Return makes a line break that ends like its neighbours (CR LF in a
//   CR LF text), and undo and redo take back and redo exactly.
// exactText() is the text character for character; setPlainText() and toPlainText() keep
// Qt's own meaning.
//
// Owned by its parent. It draws its held characters through its own document's layout:
// do not give it another document.
//
//   auto* editor = new ExactTextEdit(parent);
//   editor->setExactText(fileText);                  // exactText() == fileText
//   connect(editor, &ExactTextEdit::exactTextChanged, [=] { draft = editor->exactText(); });
#pragma once

#include <QPlainTextEdit>
#include <QTextObjectInterface>

class QTextCursor;

namespace tolvik {

class ExactTextEdit final : public QPlainTextEdit, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit ExactTextEdit(QWidget* parent = nullptr);

    // Replaces the whole text; like setPlainText(), it starts a new undo history and puts
    // the cursor at the start.
    void setExactText(const QString& text);
    // The text, character for character.
    [[nodiscard]] QString exactText() const;
    // The exact text of the document range [from, to).
    [[nodiscard]] QString exactText(int from, int to) const;

    // Whether the editor holds `c` as a marked character of its own (in a CR LF pair, a CR
    // is the line end instead).
    [[nodiscard]] static bool isHeld(QChar c);
    // The mark drawn for a held character: "⟨U+2029⟩".
    [[nodiscard]] static QString markText(QChar c);

    // QTextObjectInterface: the marks of the held characters.
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

signals:
    // The text changed, by an edit or by setExactText() (once it is complete).
    void exactTextChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Inserts `text` at `cursor` exactly (within the caller's edit block).
    static void insertExact(QTextCursor& cursor, const QString& text);

    bool m_settingText = false;
};

} // namespace tolvik
