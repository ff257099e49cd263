// ExactTextEdit: a plain-text editor that holds its text exactly as it was set, pasted or
// typed, and shows every character of it in the order written.
//
// A QPlainTextEdit keeps its text as blocks: setPlainText() and a paste turn CR, CR LF,
// U+2029 and U+FDD0/U+FDD1 into block breaks, and the document reads every break back as a
// line feed, so a text that goes through it is no longer the text that came in. Its layout
// draws format characters as nothing and lets U+202E or a right-to-left letter reorder
// what is around it. This editor keeps and shows every character:
// - a line feed is a block break, and so is a CR LF pair, whose break remembers its CR: a
//   CR LF text shows as its lines and reads back with its CR LF line ends;
// - every character that the kit shows as a marked escape (isHiddenCharacter(): CR where
//   it is not the line end of a CR LF pair, the separators, format and control characters,
//   noncharacters, …) and U+FFFC is one held character, drawn as its escape such as
//   "⟨U+2029⟩" in the kit's mark colours: it breaks no line on screen, changes the layout
//   of nothing around it, and a backspace removes it whole;
// - a right-to-left character (letters of right-to-left scripts, Arabic digits) is held
//   too and drawn as itself where it stands, so a line reads left to right in the order
//   written, as the kit lays its shown texts out;
// - copying and dragging give the exact text of the selection, pasting, dropping and typing
//   insert the exact text, Return and Shift+Return make a line break that ends like its
//   neighbours (CR LF in a CR LF text), and undo and redo take back and redo exactly;
// - text from a key, an input method's commit, a paste or a drop goes in by one path, marked
//   as above; an input method's composition is shown while it lasts and goes when its
//   commit comes;
// - a character stays as it went in and shows as it did: a lone CR that a line break comes
//   to follow (by Return, a paste or a deletion) stays its mark, though the text then reads
//   CR LF there. markedCharacterCount() counts the marks shown (setExactText() of that text
//   would show a CR LF line end instead: markedCount() of a text counts as that shows it).
// exactText() is the text character for character; setPlainText() and toPlainText() keep
// Qt's own meaning (toPlainText() shows a held character as U+FFFC).
//
// A line of kLongLineLength characters or more keeps its shaped glyphs between paints and
// is drawn only as far as a paint reaches (LineSlice), so a caret resting in a line of
// hundreds of thousands of characters costs what it costs in a short one; it is drawn as the
// plain editor draws it. While the caret rests in such a line, the editor blinks it itself:
// the plain editor's blink asks the line for the caret's place, a walk over the line from
// its start, where this one takes it from the slice last drawn and repaints the same area;
// the caret shows and hides at the same pace and place.
//
// Typing into such a line does not lay the line out again. Qt lays a block out whole, so a
// key typed into a line of 800,000 characters would cost tens of milliseconds; instead the
// editor's document layout leaves the line unlaid while a character is typed or taken back
// by Backspace there, and a LineRuler, which measured the line in pieces, measures again the
// piece the key changed. The line is drawn, its caret placed and blinked and shown to an
// input method from the ruler, to the same pixels; whatever else asks for the line (a move
// of the caret by an arrow, a click, an undo) has it laid out then, as before.
//
// Owned by its parent. It draws its held characters through its own document's layout:
// do not give it another document.
//
//   auto* editor = new ExactTextEdit(parent);
//   editor->setExactText(fileText);                  // exactText() == fileText
//   connect(editor, &ExactTextEdit::exactTextChanged, [=] { draft = editor->exactText(); });
#pragma once

#include "ui-kit/LineRuler.h"
#include "ui-kit/LineSlice.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextObjectInterface>

#include <optional>

class QTextCursor;

namespace tolvik {

class LongLineLayout;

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

    // Whether the editor holds the code point `c` as a character of its own (in a CR LF
    // pair, a CR is the line end instead).
    [[nodiscard]] static bool isHeld(char32_t c);
    // Whether a held `c` is drawn as its mark (otherwise as itself).
    [[nodiscard]] static bool isMarked(char32_t c);
    // The number of characters of `text` the editor shows as marks once set as its text.
    [[nodiscard]] static int markedCount(QStringView text);
    // The number of characters the editor shows as marks now: what a line that counts the
    // hidden characters on screen must say.
    [[nodiscard]] int markedCharacterCount() const;
    // The mark drawn for a held character: "⟨U+2029⟩".
    [[nodiscard]] static QString markText(char32_t c);

    // The caret's and the anchor's rectangles of a line typed into and not laid out since
    // come from the line's ruler.
    [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // QTextObjectInterface: the marks of the held characters.
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

signals:
    // The text changed, by an edit or by setExactText() (once it is complete).
    void exactTextChanged();

protected:
    // Draws as the plain editor does; a very long line that shows is drawn only as far as the
    // paint's clip reaches (drawLineSlice()).
    void paintEvent(QPaintEvent* e) override;
    // Takes the plain editor's caret blink over while the caret rests in a very long line.
    bool eventFilter(QObject* watched, QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    [[nodiscard]] QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Inserts `text` at `cursor` exactly (within the caller's edit block).
    static void insertExact(QTextCursor& cursor, QStringView text);
    // Whether typing `typed` at `cursor` (or a Backspace there, for an empty `typed`) may
    // leave its very long line unlaid: the line is measured (or measures now) and the typed
    // characters keep its metrics.
    [[nodiscard]] bool typesQuickly(const QTextCursor& cursor, QStringView typed);
    // Makes `cursor`, moved by a key typed quickly, the editor's, leaving the view where it is.
    void placeQuickCursor(const QTextCursor& cursor);
    // Scrolls the caret into view after a key typed quickly, as ensureCursorVisible() does.
    void revealCaret();
    // The caret's rectangle at document `position`, in the viewport, from the ruler of its
    // line (which holds it, unlaid), as cursorRect() gives it for the line laid out.
    [[nodiscard]] QRectF ruledCaretRect(int position) const;
    // The line of `block` as the slicer places it: its layout's, or its ruler's while unlaid.
    [[nodiscard]] std::optional<SlicedLine> slicedLine(const QTextBlock& block) const;
    // Inserts typed `text` exactly over the selection, as one step to undo (a run of ordinary
    // characters joins the typing just before it).
    void insertTyped(const QString& text);
    // Lets the layouts of the very long lines among the blocks from `from` to `to` keep their
    // shaped glyphs between paints, so that a paint or a caret blink does not shape the line
    // again (an edit of the line still lays it out anew).
    void keepLongLineGlyphs(int from, int to);
    // Whether a tick of the plain editor's caret blink is this editor's to show: the caret
    // shows, alone, in a very long line that this editor draws (no block with a background
    // of its own next to it).
    [[nodiscard]] bool blinksCaretItself() const;
    // The area a blink repaints: the caret's rectangle with the room the plain editor gives
    // it, the caret's place taken from the slice of the line last drawn where it holds it.
    [[nodiscard]] QRect blinkArea() const;

    bool m_settingText = false;
    LongLineLayout* m_layout = nullptr;  // the document's layout, owned by the document
    QTextBlock m_refusedLine;  // a very long line its ruler could not measure
    LineSlicer m_slicer;  // draws what shows of a very long line
    QObject* m_control = nullptr;  // the plain editor's text control, which blinks the caret
    bool m_caretHidden = false;  // blinked off by this editor (while it blinks the caret itself)
    QElapsedTimer m_doubleClicked;  // since the last double click: the control times a triple click
};

} // namespace tolvik
