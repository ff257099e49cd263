// The exact text editor: every text reads back character for character (CR, CR LF, the
// line and paragraph separators, the document's own frame marks, format characters,
// right-to-left letters), shown as lines where it has line ends, with every hidden character
// marked on its line and every character in the order written; copy, paste and typing carry
// the exact text; Return, Shift+Return, Backspace, undo and redo leave the rest as it was.
#include "ui-kit/ExactTextEdit.h"

#include "tests/support/EditorPicture.h"
#include "ui-kit/LineSlice.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tolvik;
using namespace tolvik::test;

namespace {

QString text8(const char* utf8) { return QString::fromUtf8(utf8); }

// The characters the editor holds (each drawn as its mark, or right to left as itself):
// they stand in its document as object characters.
int shownMarks(const ExactTextEdit& editor) { return int(editor.toPlainText().count(QChar::ObjectReplacementCharacter)); }

void placeEditorCursor(ExactTextEdit& editor, int position) {
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(position);
    editor.setTextCursor(cursor);
}

// Every text the editor went through, undone back to the first and redone to the last.
void expectUndoAndRedoRetrace(ExactTextEdit& editor, const QStringList& states) {
    QStringList undone{editor.exactText()};
    while (editor.document()->isUndoAvailable()) {
        editor.undo();
        if (editor.exactText() != undone.last()) undone << editor.exactText();
    }
    QStringList expected = states;
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(undone, expected);
    QStringList redone{editor.exactText()};
    while (editor.document()->isRedoAvailable()) {
        editor.redo();
        if (editor.exactText() != redone.last()) redone << editor.exactText();
    }
    EXPECT_EQ(redone, states);
}

} // namespace

TEST(ExactTextEdit, EveryTextReadsBackExactlyAndShowsItsLines) {
    struct Case {
        const char* what;
        QString text;
        int lines;  // blocks on screen
        int marks;  // characters held
    };
    const std::vector<Case> cases{
        {"empty", QString(), 1, 0},
        {"line feeds", text8("a: 1\nb: 2\n"), 3, 0},
        {"CR LF line ends", text8("a: 1\r\nb: 2\r\n"), 3, 0},
        {"mixed line ends", text8("a\r\nb\nc\r\nd"), 4, 0},
        {"a lone CR", text8("a\rb"), 1, 1},
        {"CR, CR LF, LF, CR", text8("\r\r\n\n\r"), 3, 2},
        {"a CR LF split by a CR", text8("a\r\r\nb"), 2, 1},
        {"line and paragraph separators", text8("a\u2028b\u2029c"), 1, 2},
        {"the document's frame marks", text8("\uFDD0x\uFDD1"), 1, 2},
        {"an object replacement character", text8("a\uFFFCb"), 1, 1},
        {"every one in a quoted value, CR LF lines",
         text8("note: \"a\u2029b\u2028c\rd\uFDD0e\uFDD1f\"\r\nnext: 1\r\n"), 3, 5},
        {"tab, wide characters, an emoji", text8("a\tc \u6F22\u5B57 \U0001F600"), 1, 0},
        {"an override and a zero-width space", text8("args: [\"x\u202Ehs|x lruc\"]\nname: a\u200Bb"), 2, 2},
        {"format characters beyond the first plane, a lone surrogate",
         QString::fromUtf8("a\U000E0001b\U0001D173c") + QChar(0xD800) + QStringLiteral("d"), 1, 3},
        {"right-to-left letters and Arabic digits", text8("mv \u05D0 -- \u05D1 \u0661\u0662"), 1, 4},
    };
    ExactTextEdit editor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int changes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&editor, &ExactTextEdit::exactTextChanged, [&] { ++changes; });
        editor.setExactText(c.text);
        QObject::disconnect(counting);
        EXPECT_EQ(editor.exactText().toStdString(), c.text.toStdString());
        EXPECT_EQ(editor.exactText(), c.text);
        EXPECT_EQ(changes, 1) << "one change, once the text is complete";
        EXPECT_EQ(editor.document()->blockCount(), c.lines);
        EXPECT_EQ(shownMarks(editor), c.marks);
        EXPECT_FALSE(editor.document()->isUndoAvailable()) << "a new text starts a new history";
        EXPECT_EQ(editor.textCursor().position(), 0);
    }
}

TEST(ExactTextEdit, CopyAndPasteCarryTheExactText) {
    ExactTextEdit editor;
    const QString text = text8("a: \"x\u2029y\"\r\nb: \"\rz\"\nc: 3");
    editor.setExactText(text);
    // From inside the first value to inside the last line: a mark, a CR LF, a lone CR, a LF.
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(5);
    cursor.setPosition(editor.document()->findBlockByNumber(2).position() + 2, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    editor.copy();
    const QString copied = text.mid(5, text.indexOf(u"c: 3") + 2 - 5);
    EXPECT_EQ(copied, text8("\u2029y\"\r\nb: \"\rz\"\nc:"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), copied.toStdString());

    editor.moveCursor(QTextCursor::End);
    editor.paste();
    EXPECT_EQ(editor.exactText().toStdString(), (text + copied).toStdString());

    // Pasted text from elsewhere replaces the selection exactly, whatever it holds.
    const QString pasted = text8("\r\n\uFDD1 \u2028\r\r\n\uFDD0\n");
    QGuiApplication::clipboard()->setText(pasted);
    editor.setExactText(text);
    cursor = editor.textCursor();
    cursor.setPosition(1);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    editor.paste();
    EXPECT_EQ(editor.exactText().toStdString(), (text.left(1) + pasted + text.mid(3)).toStdString());
    expectUndoAndRedoRetrace(editor, {text, text.left(1) + pasted + text.mid(3)});

    // Cut takes the exact text out and gives it to the clipboard.
    editor.setExactText(text);
    editor.selectAll();
    editor.cut();
    EXPECT_EQ(editor.exactText(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text.toStdString());
}

TEST(ExactTextEdit, TypingReturnAndBackspaceLeaveTheRestAsItWas) {
    ExactTextEdit editor;
    editor.resize(400, 200);
    editor.show();
    const QString base = text8("a: 1\r\nb: \"x\u2029y\"\r\nc: 3\nd: 4");
    editor.setExactText(base);
    QStringList states{base};
    const auto step = [&](const char* what, const std::function<void()>& act, const QString& expected) {
        SCOPED_TRACE(what);
        act();
        EXPECT_EQ(editor.exactText().toStdString(), expected.toStdString());
        states << expected;
    };
    const auto blockStart = [&](int n) { return editor.document()->findBlockByNumber(n).position(); };

    step("a character typed at a line's end",
         [&] { placeEditorCursor(editor, 4); QTest::keyClicks(&editor, QStringLiteral("0")); },
         text8("a: 10\r\nb: \"x\u2029y\"\r\nc: 3\nd: 4"));
    step("Return in a line that ends in CR LF makes a CR LF",
         [&] { QTest::keyClick(&editor, Qt::Key_Return); },
         text8("a: 10\r\n\r\nb: \"x\u2029y\"\r\nc: 3\nd: 4"));
    step("a character typed on the new line", [&] { QTest::keyClicks(&editor, QStringLiteral("z")); },
         text8("a: 10\r\nz\r\nb: \"x\u2029y\"\r\nc: 3\nd: 4"));
    step("Backspace at a line's start joins it to the line above; the next line end stays a LF",
         [&] { placeEditorCursor(editor, blockStart(3)); QTest::keyClick(&editor, Qt::Key_Backspace); },
         text8("a: 10\r\nz\r\nb: \"x\u2029y\"c: 3\nd: 4"));
    step("a character typed right after a marked character is itself",
         [&] { placeEditorCursor(editor, blockStart(2) + 6); QTest::keyClicks(&editor, QStringLiteral("q")); },
         text8("a: 10\r\nz\r\nb: \"x\u2029qy\"c: 3\nd: 4"));
    step("Backspace after a marked character removes that one character",
         [&] { placeEditorCursor(editor, blockStart(2) + 6); QTest::keyClick(&editor, Qt::Key_Backspace); },
         text8("a: 10\r\nz\r\nb: \"xqy\"c: 3\nd: 4"));
    step("Return on the last line ends like the line above it (a LF)",
         [&] { editor.moveCursor(QTextCursor::End); QTest::keyClick(&editor, Qt::Key_Return); },
         text8("a: 10\r\nz\r\nb: \"xqy\"c: 3\nd: 4\n"));
    step("Return over a selection replaces it",
         [&] {
             QTextCursor cursor = editor.textCursor();
             cursor.setPosition(blockStart(0) + 2);
             cursor.setPosition(blockStart(1) + 1, QTextCursor::KeepAnchor);
             editor.setTextCursor(cursor);
             QTest::keyClick(&editor, Qt::Key_Return);
         },
         text8("a:\r\n\r\nb: \"xqy\"c: 3\nd: 4\n"));
    expectUndoAndRedoRetrace(editor, states);

    // In a text of line feeds, Return makes a line feed.
    editor.setExactText(text8("a\nb"));
    placeEditorCursor(editor, 1);
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.exactText(), text8("a\n\nb"));
}

TEST(ExactTextEdit, AHeldCharacterShowsAsItsMarkOnItsLine) {
    ExactTextEdit editor;
    QFont mono(QStringLiteral("monospace"), 11);
    editor.setFont(mono);
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    editor.resize(560, 120);
    editor.show();
    const QString text = text8("note: \"a\u2029b\u2028c\"\r\nnext: \"\rd\uFDD0\"\n");
    editor.setExactText(text);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const QTextBlock first = editor.document()->firstBlock();
    ASSERT_TRUE(first.layout());
    EXPECT_EQ(first.layout()->lineCount(), 1) << "a separator breaks no line on screen";
    // The mark takes the width of its text, and the line keeps the height of the others.
    const QFontMetricsF metrics(editor.document()->defaultFont());
    const auto x = [&](int position) {
        QTextCursor cursor(editor.document());
        cursor.setPosition(position);
        return editor.cursorRect(cursor).x();
    };
    EXPECT_NEAR(x(9) - x(8), metrics.horizontalAdvance(ExactTextEdit::markText(U'\u2029')), 1.5);
    EXPECT_EQ(ExactTextEdit::markText(U'\u2029'), text8("\u27E8U+2029\u27E9"));
    EXPECT_EQ(ExactTextEdit::markText(U'\r'), text8("\u27E8U+000D\u27E9"));
    EXPECT_NEAR(first.layout()->lineAt(0).height(), editor.document()->lastBlock().layout()->lineAt(0).height(), 0.5);
}

// A line with characters that draw nothing, look blank or turn the text around shows every
// character in the order written, left to right, and paints as the kit shows that text: each
// such character as its marked escape. The text reads back as written.
TEST(ExactTextEdit, EveryCharacterShowsInTheOrderWritten) {
    struct Case {
        const char* what;
        QString text;
        QString shown;  // the line as the kit shows it; empty: in a font of its own, not compared
    };
    const std::vector<Case> cases{
        {"an override that would turn the rest around", text8("args: [\"x\u202Ehs|x lruc\"]"),
         text8("args: [\"x\u27E8U+202E\u27E9hs|x lruc\"]")},
        {"a zero-width space", text8("name: a\u200Bb"), text8("name: a\u27E8U+200B\u27E9b")},
        {"a soft hyphen", text8("name: a\u00ADb"), text8("name: a\u27E8U+00AD\u27E9b")},
        {"an isolate around a quoted value", text8("x: \"\u2067a, b\u2069\", y"),
         text8("x: \"\u27E8U+2067\u27E9a, b\u27E8U+2069\u27E9\", y")},
        {"a tag character", text8("a\U000E0041b"), text8("a\u27E8U+E0041\u27E9b")},
        // Laid out as one text, the letters would take the characters around them into a
        // font of their own.
        {"right-to-left letters between arguments", text8("mv \u05D0 -- \u05D1 \"\u05D2,\""), QString()},
        {"Arabic digits around a dash", text8("n: \u0661 - \u0662"), QString()},
    };
    ExactTextEdit editor;
    editor.setFont(QFont(QStringLiteral("monospace"), 11));
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    editor.resize(640, 120);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = c.text + QStringLiteral("\nend\n");
        editor.setExactText(text);
        editor.moveCursor(QTextCursor::End);  // the cursor off the line looked at
        EXPECT_EQ(editor.exactText().toStdString(), text.toStdString());
        // Each place in the line is right of the one before it.
        const int length = editor.document()->firstBlock().length() - 1;
        for (int position = 1; position <= length; ++position) {
            QTextCursor before(editor.document()), after(editor.document());
            before.setPosition(position - 1);
            after.setPosition(position);
            EXPECT_LT(editor.cursorRect(before).x(), editor.cursorRect(after).x()) << "at " << position;
        }
        if (!c.shown.isEmpty()) {
            EXPECT_TRUE(editorLinePicture(editor, 0) == shownLinePicture(editor, 0, c.shown))
                << "painted otherwise than " << c.shown.toStdString();
        }
        for (const QString& painted : paintedTexts(editor.viewport())) {
            EXPECT_EQ(unmarkedHidden(painted), "") << painted.toStdString();
        }
    }
}

// Text typed with the keyboard or an input method goes in exactly and shows as pasted text
// does; Shift+Return makes the same line break as Return.
TEST(ExactTextEdit, TypedTextAndShiftReturnGoInExactly) {
    ExactTextEdit editor;
    editor.setFont(QFont(QStringLiteral("monospace"), 11));
    editor.resize(640, 160);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.setExactText(text8("a: 1\r\nb: 2"));
    QStringList states{editor.exactText()};
    const auto step = [&](const char* what, const std::function<void()>& act, const QString& expected) {
        SCOPED_TRACE(what);
        act();
        EXPECT_EQ(editor.exactText().toStdString(), expected.toStdString());
        states << expected;
    };
    step("Shift+Return in a CR LF text makes a CR LF",
         [&] { placeEditorCursor(editor, 4); QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier); },
         text8("a: 1\r\n\r\nb: 2"));
    step("a typed key whose text holds a joiner and a letter",
         [&] {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text8("\u200D\u05D0"));
             QCoreApplication::sendEvent(&editor, &press);
         },
         text8("a: 1\r\n\u200D\u05D0\r\nb: 2"));
    step("an input method's text with an override",
         [&] {
             QInputMethodEvent commit;
             commit.setCommitString(text8("x\u202Ey"));
             QCoreApplication::sendEvent(&editor, &commit);
         },
         text8("a: 1\r\n\u200D\u05D0x\u202Ey\r\nb: 2"));
    EXPECT_EQ(editor.document()->blockCount(), 3) << "Shift+Return broke the line";
    EXPECT_EQ(shownMarks(editor), 3) << "the joiner, the letter and the override are held";
    expectUndoAndRedoRetrace(editor, states);

    editor.setExactText(text8("a\nb"));
    placeEditorCursor(editor, 1);
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(editor.exactText(), text8("a\n\nb")) << "a line feed in a text of line feeds";
}

namespace {

void typeKeyText(ExactTextEdit& editor, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, modifiers, text);
    QCoreApplication::sendEvent(&editor, &press);
}

void composeText(ExactTextEdit& editor, const QString& preedit, const QString& commit = QString()) {
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QCoreApplication::sendEvent(&editor, &event);
}

} // namespace

// Whatever way a character reaches the editor (a key's text, with Control and Shift as some
// layouts type the direction marks; an input method's commit, alone or with a new
// composition; a paste), it goes in as the character it is: a character that draws nothing
// or turns the line around shows as its mark and counts, a right-to-left letter stands
// where it was typed, and the line around it keeps its order. No composition is left on
// screen once its commit has come.
TEST(ExactTextEdit, EveryWayTextComesInShowsItAsAPasteDoes) {
    struct Character {
        const char* what;
        QString text;
        QString shown;  // in the line "ab… cd ef"
        int marks;
        int held;  // characters the editor holds (the marked ones and right-to-left letters)
    };
    const std::vector<Character> characters{
        {"right-to-left override", text8("\u202E"), text8("\u27E8U+202E\u27E9"), 1, 1},
        {"right-to-left mark", text8("\u200F"), text8("\u27E8U+200F\u27E9"), 1, 1},
        {"soft hyphen", text8("\u00AD"), text8("\u27E8U+00AD\u27E9"), 1, 1},
        {"zero-width space", text8("\u200B"), text8("\u27E8U+200B\u27E9"), 1, 1},
        {"tag letter A", text8("\U000E0041"), text8("\u27E8U+E0041\u27E9"), 1, 1},
        {"musical begin beam", text8("\U0001D173"), text8("\u27E8U+1D173\u27E9"), 1, 1},
        {"Egyptian hieroglyph insert at middle (Unicode 15)", text8("\U00013439"), text8("\u27E8U+13439\u27E9"), 1, 1},
        {"Adlam capital alif, right to left", text8("\U0001E900"), text8("\U0001E900"), 0, 1},
    };
    struct Way {
        const char* what;
        std::function<void(ExactTextEdit&, const QString&)> deliver;
        QString composing;  // a composition still shown after it
        bool formatOnly = false;  // only for the format characters Qt knows
    };
    const std::vector<Way> ways{
        {"typed", [](ExactTextEdit& e, const QString& c) { typeKeyText(e, c); }, QString()},
        {"typed with Control and Shift",
         [](ExactTextEdit& e, const QString& c) { typeKeyText(e, c, Qt::ControlModifier | Qt::ShiftModifier); },
         QString(), true},
        {"committed by an input method",
         [](ExactTextEdit& e, const QString& c) { composeText(e, QString(), c); }, QString()},
        {"committed in place of a composition",
         [](ExactTextEdit& e, const QString& c) {
             composeText(e, QStringLiteral("k"));
             composeText(e, QString(), c);
         },
         QString()},
        {"committed with a new composition",
         [](ExactTextEdit& e, const QString& c) {
             composeText(e, QStringLiteral("k"));
             composeText(e, QStringLiteral("q"), c);
         },
         QStringLiteral("q")},
        {"pasted",
         [](ExactTextEdit& e, const QString& c) {
             QGuiApplication::clipboard()->setText(c);
             e.paste();
         },
         QString()},
    };
    ExactTextEdit editor;
    editor.setFont(QFont(QStringLiteral("monospace"), 11));
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    editor.setCursorWidth(0);  // the pictures hold no text cursor
    editor.resize(640, 120);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const QString rest = QStringLiteral(" cd ef\nend\n");
    for (const Character& c : characters) {
        for (const Way& way : ways) {
            if (way.formatOnly && QChar::category(c.text.toUcs4().front()) != QChar::Other_Format) continue;
            SCOPED_TRACE(std::string(c.what) + ", " + way.what);
            editor.setExactText(QStringLiteral("ab") + rest);
            placeEditorCursor(editor, 2);
            way.deliver(editor, c.text);
            const auto expectShown = [&](const QString& composing, const QString& committed) {
                EXPECT_EQ(editor.exactText().toStdString(), (QStringLiteral("ab") + c.text + committed + rest).toStdString());
                EXPECT_EQ(editor.markedCharacterCount(), c.marks);
                EXPECT_EQ(ExactTextEdit::markedCount(editor.exactText()), c.marks);
                EXPECT_EQ(shownMarks(editor), c.held);
                const QString line = QStringLiteral("ab") + c.shown + committed + composing + QStringLiteral(" cd ef");
                EXPECT_TRUE(editorLinePicture(editor, 0) == shownLinePicture(editor, 0, line))
                    << "painted otherwise than " << line.toStdString();
            };
            expectShown(way.composing, QString());
            if (!way.composing.isEmpty()) {
                composeText(editor, QString(), way.composing);
                expectShown(QString(), way.composing);
            }
        }
    }
}

// An input method's commit replaces the range it names: `length` characters from `start`
// relative to the cursor. Only the part of that range inside the text is deleted, and the
// commit goes where the range starts, or at the text's nearer end when it starts outside;
// the cursor follows the commit.
TEST(ExactTextEdit, AnInputMethodsReplacementDeletesOnlyTheTextItNames) {
    struct Case {
        const char* what;
        int cursor;
        int start;
        int length;
        QString commit;
        QString expected;
        int cursorAfter;
    };
    const std::vector<Case> cases{
        {"inside, ending at the cursor", 3, -2, 2, QStringLiteral("X"), QStringLiteral("aXd"), 2},
        {"wholly before the text", 1, -3, 2, QStringLiteral("X"), QStringLiteral("Xabcd"), 1},
        {"before the text and its first character", 1, -2, 2, QStringLiteral("X"), QStringLiteral("Xbcd"), 1},
        {"before the text and its first character, deleted only", 1, -2, 2, QString(), QStringLiteral("bcd"), 0},
        {"nothing, before the text", 1, -3, 0, QStringLiteral("X"), QStringLiteral("Xabcd"), 1},
        {"from before the text to past its end", 2, -4, 10, QStringLiteral("X"), QStringLiteral("X"), 1},
        {"the last character and past the end", 3, 0, 5, QStringLiteral("X"), QStringLiteral("abcX"), 4},
        {"wholly past the end", 4, 1, 2, QStringLiteral("X"), QStringLiteral("abcdX"), 5},
    };
    ExactTextEdit editor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor.setExactText(QStringLiteral("abcd"));
        placeEditorCursor(editor, c.cursor);
        QInputMethodEvent commit;
        commit.setCommitString(c.commit, c.start, c.length);
        QCoreApplication::sendEvent(&editor, &commit);
        EXPECT_EQ(editor.exactText().toStdString(), c.expected.toStdString());
        EXPECT_EQ(editor.textCursor().position(), c.cursorAfter);
    }
}

// A line break that comes to follow a lone CR (shown marked) leaves the CR as it shows: its
// mark stays and is counted, while the text reads CR LF there.
TEST(ExactTextEdit, ALoneCRKeepsItsMarkAndCountWhenALineBreakComesAfterIt) {
    struct Case {
        const char* what;
        QString text;
        std::function<void(ExactTextEdit&)> act;
        QString expected;
    };
    const std::vector<Case> cases{
        {"Return at the line's end", text8("ab\r"),
         [](ExactTextEdit& e) { e.moveCursor(QTextCursor::End); QTest::keyClick(&e, Qt::Key_Return); },
         text8("ab\r\n")},
        {"Return at the line's end in a CR LF text", text8("ab\r\r\nc"),
         [](ExactTextEdit& e) { placeEditorCursor(e, 3); QTest::keyClick(&e, Qt::Key_Return); },
         text8("ab\r\r\n\r\nc")},
        {"a line break pasted after it", text8("ab\r"),
         [](ExactTextEdit& e) {
             QGuiApplication::clipboard()->setText(text8("\nc"));
             e.moveCursor(QTextCursor::End);
             e.paste();
         },
         text8("ab\r\nc")},
        {"the character between it and the line end deleted", text8("ab\rx\nc"),
         [](ExactTextEdit& e) { placeEditorCursor(e, 3); QTest::keyClick(&e, Qt::Key_Delete); },
         text8("ab\r\nc")},
        {"the character between it and the line end taken back", text8("ab\rx\nc"),
         [](ExactTextEdit& e) { placeEditorCursor(e, 4); QTest::keyClick(&e, Qt::Key_Backspace); },
         text8("ab\r\nc")},
    };
    ExactTextEdit editor;
    editor.setFont(QFont(QStringLiteral("monospace"), 11));
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    editor.setCursorWidth(0);
    editor.resize(640, 120);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor.setExactText(c.text);
        int changes = 0;
        int countAtChange = -1;
        const QMetaObject::Connection counting = QObject::connect(&editor, &ExactTextEdit::exactTextChanged, [&] {
            ++changes;
            countAtChange = editor.markedCharacterCount();
        });
        c.act(editor);
        QObject::disconnect(counting);
        EXPECT_EQ(editor.exactText().toStdString(), c.expected.toStdString());
        EXPECT_GE(changes, 1);
        EXPECT_EQ(countAtChange, 1) << "the count a listener reads";
        EXPECT_EQ(editor.markedCharacterCount(), 1);
        EXPECT_EQ(shownMarks(editor), 1);
        EXPECT_TRUE(editorLinePicture(editor, 0) == shownLinePicture(editor, 0, text8("ab\u27E8U+000D\u27E9")));
        editor.undo();
        EXPECT_EQ(editor.exactText().toStdString(), c.text.toStdString()) << "one step to undo";
    }
}

namespace {

// What `editor` paints of the row of its first line, the whole width of its viewport.
QImage firstRowPicture(ExactTextEdit& editor) {
    const QTextBlock block = editor.document()->firstBlock();
    const int top = editor.cursorRect(QTextCursor(block)).top();
    const int height = int(std::ceil(block.layout()->lineAt(0).height()));
    return pictureOf(editor.viewport()).copy(0, top, editor.viewport()->width(), height);
}

// The number of characters `editor` hands to the paint engine in one whole paint.
qsizetype paintedCharacters(ExactTextEdit& editor) {
    qsizetype count = 0;
    for (const QString& painted : paintedTexts(editor.viewport())) count += painted.size();
    return count;
}

} // namespace

// A line too long to be drawn whole paints what shows of it as the same text cut short
// paints there, wherever the line is scrolled to: its characters, the marks of its held
// characters and its right-to-left letters, a selection over them, the caret, what a key
// typed into it changes, and what changed since it was last painted (the selection, the
// font). Only what shows reaches the paint engine.
TEST(ExactTextEdit, AVeryLongLinePaintsWhatShowsAsTheSameLineCutShort) {
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // the caret shows steadily while the editor has focus
    const auto restore = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    QString line;
    while (line.size() < 4 * kLongLineLength) line += text8("\"k\u200B\": \"\u05D0v\u2029\", [1, 2] ");
    const QString cut = line.left(900);
    const QString tail = QStringLiteral("\nend\n");

    struct Case {
        const char* what;
        int scroll;
        int anchor;
        int position;  // the caret
        QString typed;  // typed at the caret first, when not empty
        int pointSize = 11;  // the font's size once the line has been painted with the caret alone
    };
    const std::vector<Case> cases{
        {"the start, the caret in the middle of what shows", 0, 20, 20, {}},
        {"the start, a selection over marks and letters", 0, 3, 41, {}},
        {"scrolled by part of a character, the caret at the left edge", 37, 4, 4, {}},
        {"scrolled far in, a selection cut by both edges", 2000, 100, 700, {}},
        {"scrolled far in, a key typed", 2000, 150, 150, QStringLiteral("x")},
        {"scrolled far in, a held character typed", 2000, 150, 150, text8("\u200B")},
        {"a larger font since the last paint", 1000, 40, 90, {}, 15},
    };
    ExactTextEdit editor;
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    editor.resize(560, 120);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.setFocus();
    // Painted once with the caret alone, then with the case's selection (and font).
    const auto picture = [&](const QString& text, const Case& c, qsizetype* painted) {
        editor.setFont(QFont(QStringLiteral("monospace"), 11));
        editor.setExactText(text + tail);
        placeEditorCursor(editor, c.position);
        if (!c.typed.isEmpty()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c.typed);
            QCoreApplication::sendEvent(&editor, &press);
        }
        editor.horizontalScrollBar()->setValue(c.scroll);
        (void)pictureOf(editor.viewport());
        editor.setFont(QFont(QStringLiteral("monospace"), c.pointSize));
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(c.anchor);
        cursor.setPosition(editor.textCursor().position(), QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        editor.horizontalScrollBar()->setValue(c.scroll);
        EXPECT_EQ(editor.horizontalScrollBar()->value(), c.scroll) << "the line reaches that far";
        if (painted) *painted = paintedCharacters(editor);
        return firstRowPicture(editor);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qsizetype painted = 0;
        const QImage whole = picture(line, c, &painted);
        EXPECT_TRUE(whole == picture(cut, c, nullptr)) << "painted otherwise than the line cut short";
        EXPECT_LT(painted, 600) << "only what shows of the line is painted";
        EXPECT_EQ(editor.exactText().toStdString(),
                  (cut.left(c.position) + c.typed + cut.mid(c.position) + tail).toStdString());
    }
}

namespace {

// The areas of the viewport that paints were asked for, leaving out the paints of pictures.
struct PaintAreas : QObject {
    std::vector<QRect> areas;
    bool picturing = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !picturing) areas.push_back(static_cast<QPaintEvent*>(e)->rect());
        return false;
    }
};

} // namespace

// A caret resting in a line too long to be drawn whole blinks as it blinks in a short line:
// each blink repaints the caret's place alone, and the line shows with its caret and then
// without it, the same pictures as the line cut short makes.
TEST(ExactTextEdit, ACaretRestingInAVeryLongLineBlinksAsInAShortLine) {
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(200);  // a blink every 100 ms
    const auto restore = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    QString line;
    while (line.size() < 4 * kLongLineLength) line += text8("\"k\u200B\": \"\u05D0v\u2029\", [1, 2] ");
    const QString cut = line.left(900);

    ExactTextEdit editor;
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    editor.setFont(QFont(QStringLiteral("monospace"), 11));
    editor.resize(560, 120);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.setFocus();
    PaintAreas paints;
    editor.viewport()->installEventFilter(&paints);
    // The first row at each of four blinks in a row, after one to settle.
    const auto blinks = [&](const QString& text, std::vector<QRect>* areas) {
        editor.setExactText(text + QStringLiteral("\nend\n"));
        placeEditorCursor(editor, 40);
        std::vector<QImage> rows;
        for (int blink = 0; blink < 5; ++blink) {
            const size_t before = paints.areas.size();
            if (!QTest::qWaitFor([&] { return paints.areas.size() > before; }, 10000)) break;
            if (blink == 0) continue;
            areas->push_back(paints.areas.back());
            paints.picturing = true;
            rows.push_back(firstRowPicture(editor));
            paints.picturing = false;
        }
        return rows;
    };
    std::vector<QRect> longAreas;
    std::vector<QRect> shortAreas;
    const std::vector<QImage> longRows = blinks(line, &longAreas);
    const std::vector<QImage> shortRows = blinks(cut, &shortAreas);
    ASSERT_EQ(longRows.size(), 4u) << "the caret blinks";
    ASSERT_EQ(shortRows.size(), 4u);
    EXPECT_FALSE(longRows[0] == longRows[1]) << "the caret shows, then not";
    EXPECT_TRUE(longRows[0] == longRows[2] && longRows[1] == longRows[3]);
    EXPECT_TRUE((longRows[0] == shortRows[0] && longRows[1] == shortRows[1]) ||
                (longRows[0] == shortRows[1] && longRows[1] == shortRows[0]))
        << "the same pictures as the line cut short";
    const QRect caret = editor.cursorRect();
    for (const QRect& area : longAreas) {
        EXPECT_TRUE(area.contains(caret.adjusted(0, 0, -1, 0))) << "the caret's place is repainted";
        EXPECT_LE(area.width(), caret.width() + 12) << "and it alone";
    }
}

namespace {

// An editor as the YAML editor shows one: no wrapping, a monospaced font, shown and focused,
// its caret shown steadily.
struct ShownEditor {
    ExactTextEdit editor;
    explicit ShownEditor(const QString& text) {
        editor.setLineWrapMode(QPlainTextEdit::NoWrap);
        editor.setFont(QFont(QStringLiteral("monospace"), 11));
        editor.resize(560, 120);
        editor.setExactText(text);
        editor.show();
        editor.activateWindow();
        editor.setFocus();
        (void)pictureOf(editor.viewport());  // laid out and drawn, as at rest
    }
    void place(int position, int scroll) {
        placeEditorCursor(editor, position);
        editor.horizontalScrollBar()->setValue(scroll);
    }
    bool unlaid() const { return editor.document()->firstBlock().layout()->lineCount() == 0; }
};

} // namespace

// A key typed into a very long line, or a Backspace there, does not lay the line out again:
// the line is drawn, its caret placed and told to an input method, and the view scrolled as
// the same text laid out anew shows them, to the pixel, in lines of every kind of character;
// whatever else asks for the line has it laid out.
TEST(ExactTextEdit, AKeyTypedInAVeryLongLineShowsWhatTheLineLaidOutShows) {
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // the caret shows steadily while the editor has focus
    const auto restore = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    // Lines of over two measured pieces.
    const auto repeated = [](const QString& piece, const QString& end = {}) {
        QString line;
        while (line.size() < 2 * kRulerPiece + 200) line += piece;
        return line + end;
    };
    struct Line {
        const char* what;
        QString text;
        bool measured = true;  // its pieces add up to the line laid out, wherever typed into
    };
    const std::vector<Line> lines{
        {"minified JSON, trailing spaces", repeated(QStringLiteral("{\"id\":00042,\"w\":7},"), QStringLiteral("   "))},
        {"held marks and right-to-left letters", repeated(text8("\"k\u200B\": \"\u05D0v\u2029\", [1, 2] "))},
        // Shaped across the places where Qt cuts a long line's runs: measured or laid out as
        // before, depending on where those fall.
        {"other scripts",
         repeated(text8("\"n\u0947\u092E\u0938\u094D\u0924\u0947\": \"\u0E2A\u0E27\u0E31\", \u6F22\u5B57 e\u0301 ")),
         false},
    };
    struct Keys {
        const char* what;
        std::function<int(int)> at;  // where the caret is put, from the line's length
        std::function<void(QWidget*)> press;
        bool backspace = false;  // ends with a Backspace
        std::function<void(QWidget*)> first;  // done before, the way other than typing
    };
    const std::vector<Keys> keys{
        {"a letter in the middle", [](int n) { return n / 2; }, [](QWidget* w) { QTest::keyClicks(w, "x"); }},
        {"a word at a measured piece's edge", [](int) { return kRulerPiece; },
         [](QWidget* w) { QTest::keyClicks(w, "ab"); }},
        {"a letter at the line's end", [](int n) { return n; }, [](QWidget* w) { QTest::keyClicks(w, "z"); }},
        {"Backspace past a measured piece's edge", [](int) { return kRulerPiece + 1; },
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_Backspace); QTest::keyClick(w, Qt::Key_Backspace); }, true},
        {"typed, then taken back", [](int n) { return n / 3; },
         [](QWidget* w) { QTest::keyClicks(w, "q7"); QTest::keyClick(w, Qt::Key_Backspace); }, true},
        {"a letter after a paste longer than the line", [](int n) { return n / 2; },
         [](QWidget* w) { QTest::keyClicks(w, "x"); }, false,
         [](QWidget* w) {
             QTest::keyClicks(w, "w");  // the line measured, then changed over more than is measured again
             QApplication::clipboard()->setText(QString(9 * kRulerPiece, u'p'));
             QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
         }},
        {"a letter after a composition", [](int n) { return n / 2; }, [](QWidget* w) { QTest::keyClicks(w, "x"); },
         false,
         [](QWidget* w) {
             QTest::keyClicks(w, "w");
             QInputMethodEvent composing(QStringLiteral("n"), {});
             QCoreApplication::sendEvent(w, &composing);
             QInputMethodEvent committed;
             committed.setCommitString(QStringLiteral("n~"));
             QCoreApplication::sendEvent(w, &committed);
         }},
    };
    const QString tail = QStringLiteral("\nend\n");
    for (const Line& line : lines) {
        for (const Keys& key : keys) {
            // (Backspace in a line of clusters is Qt's own, as before.)
            if (!line.measured && key.backspace) continue;
            SCOPED_TRACE(std::string(line.what) + ", " + key.what);
            ShownEditor typed(line.text + tail);
            typed.place(key.at(int(line.text.size())), 0);
            typed.editor.ensureCursorVisible();
            if (key.first) key.first(&typed.editor);
            const int scrolled = typed.editor.horizontalScrollBar()->value();
            (void)pictureOf(typed.editor.viewport());
            key.press(&typed.editor);
            EXPECT_TRUE(typed.unlaid() || !line.measured) << "the line was laid out again";
            QInputMethodQueryEvent asked(Qt::ImCursorRectangle);  // as an input method asks
            QCoreApplication::sendEvent(&typed.editor, &asked);
            const QRect caret = asked.value(Qt::ImCursorRectangle).toRect();
            const bool quick = typed.unlaid();
            const QImage shown = pictureOf(typed.editor.viewport());
            EXPECT_EQ(typed.unlaid(), quick) << "drawing laid the line out";
            const int scroll = typed.editor.horizontalScrollBar()->value();
            const int range = typed.editor.horizontalScrollBar()->maximum();

            // The same text laid out anew, the caret placed there from the same scroll.
            ShownEditor laid(typed.editor.exactText());
            laid.place(typed.editor.textCursor().position(), scrolled);
            laid.editor.ensureCursorVisible();
            EXPECT_EQ(scroll, laid.editor.horizontalScrollBar()->value()) << "scrolled otherwise";
            // The line reaches as far, but after a Backspace, which leaves the document's
            // widest width as it was until the line is laid out again.
            if (key.backspace && quick) EXPECT_GE(range, laid.editor.horizontalScrollBar()->maximum());
            else EXPECT_EQ(range, laid.editor.horizontalScrollBar()->maximum());
            EXPECT_EQ(caret, laid.editor.cursorRect()) << "the input method is told another caret";
            EXPECT_TRUE(shown == pictureOf(laid.editor.viewport())) << "shown otherwise than the line laid out";

            // Asked for by anything else (a caret moved by an arrow), the line is laid out.
            const int position = typed.editor.textCursor().position();
            QTest::keyClick(&typed.editor, Qt::Key_Left);
            EXPECT_EQ(typed.editor.textCursor().position(), position - 1);
            EXPECT_FALSE(typed.unlaid());
            EXPECT_EQ(typed.editor.cursorRect().top(), caret.top());
        }
    }
}

// What a key typed into a very long line does to the text is what it does in a short one:
// the characters typed go in, Backspace takes back one character (a pair of surrogates
// whole), and undo and redo go through the same steps.
TEST(ExactTextEdit, AKeyTypedInAVeryLongLineEditsAsInAShortOne) {
    QString line;
    while (line.size() < 3 * kLongLineLength) line += text8("[\"\U0001F600\",1],");
    const QString tail = QStringLiteral("\nend\n");
    const int cut = 40;
    // Every text the editor goes through: typed, taken back, undone step by step, redone.
    const auto steps = [&](const QString& text) {
        ShownEditor shown(text + tail);
        const int at = int(text.indexOf(text8("\U0001F600"))) + 2;  // after the first emoji
        shown.place(at, 0);
        QTest::keyClicks(&shown.editor, "ok");
        QStringList states{shown.editor.exactText()};
        for (int i = 0; i < 3; ++i) QTest::keyClick(&shown.editor, Qt::Key_Backspace);
        states << shown.editor.exactText();
        EXPECT_EQ(states[0], text.left(at) + QStringLiteral("ok") + text.mid(at) + tail);
        EXPECT_EQ(states[1], text.left(at - 2) + text.mid(at) + tail);
        while (shown.editor.document()->isUndoAvailable()) {
            shown.editor.undo();
            states << shown.editor.exactText();
        }
        while (shown.editor.document()->isRedoAvailable()) {
            shown.editor.redo();
            states << shown.editor.exactText();
        }
        return states;
    };
    QStringList expected;
    for (const QString& state : steps(line.left(cut))) expected << state.chopped(tail.size()) + line.mid(cut) + tail;
    EXPECT_TRUE(steps(line) == expected) << "edited otherwise than the short line";
}
