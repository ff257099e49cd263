// The terminal model fed byte sequences and read through its cells: colours, attributes
// (faint included), cursor movement, wide characters, the alternate screen, scrollback,
// keys and pastes, OSC 52 and the bell.
#include "app/terminal/FaintFilter.h"
#include "app/terminal/TerminalModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

// Collects everything the model sends while the action runs, joined in order, so a reply split
// over several signals still compares as one. The lambda writes to a local by reference, so it
// must be disconnected before returning; a later signal would otherwise write into a dead object.
QByteArray sent(TerminalModel& model, const std::function<void()>& action) {
    QByteArray all;
    auto c = QObject::connect(&model, &TerminalModel::bytesToSend, [&](const QByteArray& b) { all += b; });
    action();
    QObject::disconnect(c);
    return all;
}

// Faint is carried as font choice 19 and ended by font choice 10, so parameter 2 becomes 19 and 22
// becomes "22;10". A font choice made by the program itself is dropped, which keeps it from being
// taken for faint.
TEST(FaintFilter, RewritesFaintAndLeavesColourArgumentsAlone) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Colour arguments have to be counted to tell which 2 means faint. After 38;2 three parts
    // follow, so every 2 there is colour. After 48;5 just one index follows, so in "48;5;2;2" the
    // first 2 is the index and the second becomes 19.
    const Case cases[] = {
        {"\x1b[2mdim\x1b[0m", "\x1b[19mdim\x1b[0m"},
        {"\x1b[1;2;31m", "\x1b[1;19;31m"},
        {"\x1b[22m", "\x1b[22;10m"},
        {"\x1b[38;2;2;2;2m", "\x1b[38;2;2;2;2m"},     // truecolour whose parts are 2
        {"\x1b[48;5;2;2m", "\x1b[48;5;2;19m"},        // 256-colour index 2, then faint
        {"\x1b[38:2::2:2:2m", "\x1b[38:2::2:2:2m"},   // colon sub-parameters kept whole
        {"\x1b[12m", ""},                             // a font choice alone: nothing (not a reset)
        {"\x1b[m", "\x1b[m"},
        {"\x1b[?2m", "\x1b[?2m"},                     // private: not graphic rendition
        {"\x1b[2J\x1b[2K", "\x1b[2J\x1b[2K"},
        {"a\x1b" "b\x1b[2", "a\x1b" "b"},             // cut sequence held
    };
    // A filter remembers an unfinished sequence between calls, so each case gets a new one; the
    // held "\x1b[2" of the last case would otherwise run into the next input.
    for (const Case& c : cases) {
        FaintFilter filter;
        EXPECT_EQ(filter.filter(c.in), QByteArray(c.out)) << c.in;
    }
    // The first call gives out "x" and holds "\x1b[", the second gives nothing, and the third
    // completes the sequence with "m" and lets "y" through.
    FaintFilter split;
    QByteArray out = split.filter("x\x1b[");
    out += split.filter("2");
    out += split.filter("my");
    EXPECT_EQ(out, QByteArray("x\x1b[19my"));
}

// Each letter sits in its own column, R I T B U V F N X P in columns 0 to 9, so a cell's column
// tells which sequence it checks.
TEST(TerminalModel, ColoursAndAttributesReachTheCells) {
    TerminalModel model(5, 40);
    // Alpha 235 of 255 is about 0.92. Mixed over the background's red of 13, the foreground's red
    // comes to roughly 235 + 1 = 236, which is why it is expected below 255 at the end.
    model.setDefaultColors(QColor(255, 255, 255, 235), QColor(13, 11, 22));
    model.feed("\x1b[31mR\x1b[0m"                 // palette red
               "\x1b[38;5;196mI\x1b[0m"           // 256 colours
               "\x1b[38;2;10;20;30;48;2;200;100;50mT\x1b[0m"  // truecolour on truecolour
               "\x1b[1mB\x1b[4mU\x1b[0m"
               "\x1b[7mV\x1b[0m"
               "\x1b[2mF\x1b[22mN"
               "\x1b[1;2mX\x1b[0mP");
    const TerminalCell r = model.cell(0, 0);
    EXPECT_EQ(r.text, "R");
    EXPECT_EQ(r.foreground, model.paletteColor(1));
    EXPECT_TRUE(r.defaultBackground);
    EXPECT_EQ(model.cell(0, 1).foreground, model.paletteColor(196));
    const TerminalCell t = model.cell(0, 2);
    EXPECT_EQ(t.foreground, QColor(10, 20, 30));
    EXPECT_EQ(t.background, QColor(200, 100, 50));
    EXPECT_FALSE(t.defaultBackground);
    EXPECT_TRUE(model.cell(0, 3).bold);
    // SGR 4 adds to the attributes already set, so U is still bold from the sequence before B.
    EXPECT_TRUE(model.cell(0, 4).bold && model.cell(0, 4).underline);
    const TerminalCell v = model.cell(0, 5);
    // The cell only records the reverse flag; the swap is made by the painted colours, which is
    // why those are compared here.
    EXPECT_TRUE(v.reverse);
    EXPECT_EQ(v.paintedBackground(), model.defaultForeground());
    EXPECT_EQ(v.paintedForeground(), model.defaultBackground());
    const TerminalCell f = model.cell(0, 6);
    EXPECT_TRUE(f.faint);
    EXPECT_NE(f.paintedForeground(), f.foreground); // dimmed toward the background
    EXPECT_FALSE(model.cell(0, 7).faint);          // SGR 22 ends it
    EXPECT_TRUE(model.cell(0, 8).faint && model.cell(0, 8).bold);
    EXPECT_FALSE(model.cell(0, 9).faint);          // SGR 0 ends it
    // The default foreground white at 0.92 is mixed over the background: no alpha in cells.
    EXPECT_EQ(model.cell(0, 9).foreground, model.defaultForeground());
    EXPECT_EQ(model.defaultForeground().alpha(), 255);
    EXPECT_LT(model.defaultForeground().red(), 255);
}

// Escape positions count from 1 and cells from 0: "\x1b[3;5H" puts x in row 2, column 4, after
// four blanks. "\x1b[2K" erases "hello" without moving the cursor, so A lands in column 0.
TEST(TerminalModel, CursorMovesEraseAndWideCharacters) {
    TerminalModel model(6, 20);
    model.feed("hello\r\nworld\x1b[3;5Hx\x1b[1;1H\x1b[2KA");
    EXPECT_EQ(model.rowText(0), "A");
    EXPECT_EQ(model.rowText(1), "world");
    EXPECT_EQ(model.rowText(2), "    x");
    // The point holds the column first and the row second, the reverse of cell(row, column).
    EXPECT_EQ(model.cursor(), QPoint(1, 0));
    model.feed("\x1b[5;1H日本x");
    EXPECT_EQ(model.cell(4, 0).text, QString::fromUtf8("日"));
    // A wide character takes two cells: the first has the text and width 2, the second is a filler
    // of width 0. So 日 is in columns 0 and 1, 本 in 2 and 3, x in 4, and the cursor ends in column
    // 5.
    EXPECT_EQ(model.cell(4, 0).width, 2);
    EXPECT_EQ(model.cell(4, 1).width, 0);
    EXPECT_EQ(model.cell(4, 2).text, QString::fromUtf8("本"));
    EXPECT_EQ(model.cell(4, 4).text, "x");
    EXPECT_EQ(model.rowText(4), QString::fromUtf8("日本x"));
    EXPECT_EQ(model.cursor(), QPoint(5, 4));
    // UTF-8 cut between two feeds
    const QByteArray e = QByteArray("\xc3\xa9");
    // Moves from row 4 to row 5, the last of the six, so nothing scrolls and the row numbers above
    // still hold.
    model.feed("\r\n");
    model.feed(e.left(1));
    model.feed(e.mid(1));
    EXPECT_EQ(model.rowText(5), QString::fromUtf8("é"));
    model.feed("\x1b[?25l");
    EXPECT_FALSE(model.cursorVisible());
}

TEST(TerminalModel, AlternateScreenKeepsTheShellAndScrollbackKeepsOldLines) {
    TerminalModel model(3, 10);
    model.feed("one\r\ntwo\r\nthree\r\nfour");
    EXPECT_EQ(model.scrollbackLines(), 1);
    EXPECT_EQ(model.lineText(0), "one");
    EXPECT_EQ(model.rowText(0), "two");
    model.feed("\x1b[?1049h\x1b[H\x1b[2J\x1b[44mTOP\x1b[0m");
    EXPECT_TRUE(model.alternateScreen());
    EXPECT_EQ(model.rowText(0), "TOP");
    EXPECT_EQ(model.cell(0, 0).background, model.paletteColor(4));
    model.feed("\r\n\r\n\r\n\r\n"); // scrolling the alternate screen saves nothing
    EXPECT_EQ(model.scrollbackLines(), 1);
    model.feed("\x1b[?1049l");
    EXPECT_FALSE(model.alternateScreen());
    EXPECT_EQ(model.rowText(0), "two");
    EXPECT_EQ(model.rowText(2), "four");
    // Both ends are column and line, and the last column is included: from column 1 of "one"
    // through column 1 of "three" gives "ne", "two", "th".
    EXPECT_EQ(model.text(QPoint(1, 0), QPoint(1, 2)), "ne\ntwo\nth");
    // Growing the grid brings saved lines back.
    QSignalSpy sizes(&model, &TerminalModel::gridSizeChanged);
    model.resize(4, 12);
    // resize() takes rows before columns, but the signal reports columns first: resize(4, 12)
    // arrives as 12, then 4.
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes[0][0].toInt(), 12);
    EXPECT_EQ(sizes[0][1].toInt(), 4);
    EXPECT_EQ(model.columns(), 12);
    EXPECT_EQ(model.rowText(0), "one");
    model.resize(4, 12);
    EXPECT_EQ(sizes.size(), 1); // no change, no report
}

TEST(TerminalModel, KeysProduceTerminalBytes) {
    TerminalModel model(5, 20);
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        QByteArray bytes;
    };
    // Modified cursor keys carry 1 plus the modifier bits, with Ctrl as 4, hence "1;5D" for
    // Ctrl+Left. Alt puts an escape before the character, and Backspace sends 0x7f whatever text
    // the key event holds.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", "a"},
        {Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {Qt::Key_Backspace, Qt::NoModifier, "\x08", "\x7f"},
        {Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
        {Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {Qt::Key_K, Qt::ControlModifier, "\x0b", "\x0b"},
        {Qt::Key_D, Qt::ControlModifier, "\x04", "\x04"},
        {Qt::Key_B, Qt::AltModifier, "b", "\x1b" "b"},
        {Qt::Key_Up, Qt::NoModifier, "", "\x1b[A"},
        {Qt::Key_Left, Qt::ControlModifier, "", "\x1b[1;5D"},
        {Qt::Key_Delete, Qt::NoModifier, "", "\x1b[3~"},
        {Qt::Key_F5, Qt::NoModifier, "", "\x1b[15~"},
        {Qt::Key_E, Qt::NoModifier, QString::fromUtf8("é"), "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        // producesInput() has to agree with sendKey(): true for each key that sends bytes here,
        // and false for a bare Shift, which sends none.
        EXPECT_TRUE(TerminalModel::producesInput(c.key, c.mods, c.text)) << c.key;
        EXPECT_EQ(sent(model, [&] { model.sendKey(c.key, c.mods, c.text); }), c.bytes) << c.key;
    }
    EXPECT_FALSE(TerminalModel::producesInput(Qt::Key_Shift, Qt::ShiftModifier, {}));
    EXPECT_EQ(sent(model, [&] { model.sendKey(Qt::Key_Shift, Qt::ShiftModifier, {}); }), QByteArray());
    // Application cursor keys, once the program asks for them.
    model.feed("\x1b[?1h");
    // In this mode an unmodified arrow starts with "\x1bO" in place of "\x1b[".
    EXPECT_EQ(sent(model, [&] { model.sendKey(Qt::Key_Up, Qt::NoModifier, {}); }), QByteArray("\x1bOA"));
}

// A line break in pasted text is sent as a carriage return, as the Return key would be, and CR LF
// gives one, not two. The 200~ and 201~ markers appear once the program has turned mode 2004 on.
TEST(TerminalModel, PastesAreBracketedOnlyWhenTheProgramAsks) {
    TerminalModel model(5, 20);
    QSignalSpy spy(&model, &TerminalModel::bytesToSend);
    model.paste("ls\nwho");
    ASSERT_EQ(spy.size(), 1); // one notification per paste
    EXPECT_EQ(spy[0][0].toByteArray(), QByteArray("ls\rwho"));
    model.feed("\x1b[?2004h");
    EXPECT_EQ(sent(model, [&] { model.paste(QString::fromUtf8("é\r\n")); }), QByteArray("\x1b[200~\xc3\xa9\r\x1b[201~"));
}

TEST(TerminalModel, RepliesBellAndClipboardRequests) {
    TerminalModel model(5, 20);
    // The report counts from 1, so the untouched cursor at row 0, column 0 is answered as 1;1.
    EXPECT_EQ(sent(model, [&] { model.feed("\x1b[6n"); }), QByteArray("\x1b[1;1R")); // cursor position report
    QSignalSpy bells(&model, &TerminalModel::bellRang);
    QSignalSpy clips(&model, &TerminalModel::clipboardCopyRequested);
    model.feed("\x07");
    EXPECT_EQ(bells.size(), 1);
    // The copied text travels as base64, and the signal hands over the decoded bytes. A request
    // may end with BEL, as here, or with ESC and a backslash, as in the undecodable one below.
    model.feed("\x1b]52;c;" + QByteArray("héllo").toBase64() + "\x07");
    model.feed("\x1b]52;c;?\x07");            // a read request is never answered
    model.feed("\x1b]52;c;not*base64\x1b\\"); // undecodable: nothing
    // Checked after all three requests, so a signal from the read request or from the bad base64
    // would show up as an extra entry.
    ASSERT_EQ(clips.size(), 1);
    EXPECT_EQ(clips[0][0].toByteArray(), QByteArray("héllo"));
}

} // namespace
} // namespace tolvik

namespace tolvik {
namespace {

// With one row left, the screen keeps the cursor's line, "world", and not the blank rows below it.
// Growing again must put "hello" directly above it; lineText() counts saved lines and screen rows
// together, so the check holds wherever the two lines end up.
TEST(TerminalModel, ShrinkingAndGrowingKeepsTheLines) {
    TerminalModel grown(24, 80);
    grown.feed("hello\r\nworld");
    grown.resize(1, 11);
    EXPECT_EQ(grown.rowText(0), "world");
    grown.resize(21, 60);
    EXPECT_EQ(grown.lineText(0), "hello") << grown.scrollbackLines();
    EXPECT_EQ(grown.lineText(1), "world");
}

} // namespace
} // namespace tolvik
