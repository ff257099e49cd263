// Text from outside the program shown with every character visible: what draws nothing or
// changes the layout of what follows becomes a marked escape, a tab a marked arrow to its
// stop, and nothing else changes; the label paints exactly that.
#include "ui-kit/VisibleText.h"
#include "ui-kit/VisibleTextLabel.h"

#include "tests/support/FakeDesktop.h"
#include "tests/support/PaintedText.h"
#include "ui-kit/KitStyle.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using Mark = VisibleText::Mark;

namespace {

QString s(const char16_t* text) { return QString::fromUtf16(text); }

// Spaces where a line wraps or a piece of another format begins are not painted.
QString withoutSpaces(QString text) { return text.remove(QLatin1Char(' ')).remove(QLatin1Char('\n')); }

} // namespace

TEST(VisibleText, HiddenCharactersBecomeMarkedEscapesAndTheRestStays) {
    struct Case {
        const char* name;
        QString text;
        QString shown;
        int hidden;
    };
    QString lone = QStringLiteral("a");
    lone += QChar(0xD800);
    lone += QStringLiteral("b");
    std::vector<Case> cases;
    for (const HiddenCharacterCase& c : hiddenCharacterCases()) cases.push_back({c.name, c.text, c.shown, c.hidden});
    cases.insert(cases.end(), {
        {"NUL, escape, carriage return, delete", QString::fromUtf16(u"ls\0x\x1b[2J\r\x7f", 10),
         s(u"ls⟨U+0000⟩x⟨U+001B⟩[2J⟨U+000D⟩⟨U+007F⟩"), 4},
        {"isolates, marks, joiners, soft hyphen, byte order mark", s(u"\u2066x\u2069\u200e\u200f\u061c\u200d\u00ad\ufeff"),
         s(u"⟨U+2066⟩x⟨U+2069⟩⟨U+200E⟩⟨U+200F⟩⟨U+061C⟩⟨U+200D⟩⟨U+00AD⟩⟨U+FEFF⟩"), 8},
        {"a format character beyond the first plane", s(u"tag\U000E0041"), s(u"tag⟨U+E0041⟩"), 1},
        {"noncharacters", s(u"\ufdd0\ufffe\U0001FFFF"), s(u"⟨U+FDD0⟩⟨U+FFFE⟩⟨U+1FFFF⟩"), 3},
        {"a lone surrogate", lone, s(u"a⟨U+D800⟩b"), 1},
        {"line feeds stay", s(u"one\ntwo\n"), s(u"one\ntwo\n"), 0},
        {"a Hangul filler before a hash, a variation selector after a name",
         s(u"echo safe\u3164# ; touch x Dockerfile\ufe0f"), s(u"echo safe⟨U+3164⟩# ; touch x Dockerfile⟨U+FE0F⟩"), 2},
        {"spaces other than the space", s(u"a\u00a0b\u3000c\u2003d\u202fe"), s(u"a⟨U+00A0⟩b⟨U+3000⟩c⟨U+2003⟩d⟨U+202F⟩e"), 4},
        {"marks that only smudge their neighbour", s(u"e\u034fx\u17b4"), s(u"e⟨U+034F⟩x⟨U+17B4⟩"), 2},
        {"beyond the first plane and unassigned", s(u"x\U000E0100\u2065"), s(u"x⟨U+E0100⟩⟨U+2065⟩"), 2},
        {"letters of every kind stay", s(u"café ✓ 日本語 😀 עברית"), s(u"café ✓ 日本語 😀 עברית"), 0},
        {"empty", QString(), QString(), 0},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VisibleText shown = visibleText(c.text);
        EXPECT_EQ(shown.text, c.shown);
        EXPECT_EQ(shown.hiddenCount, c.hidden);
        EXPECT_EQ(hiddenCharacterCount(c.text), c.hidden);
        // The marks are exactly the escapes.
        QList<Mark> expected;
        for (const auto& range : expectedMarks(c.shown)) expected.append({range.start, range.length});
        EXPECT_EQ(shown.marks, expected);
        EXPECT_EQ(unmarkedHidden(shown.text).remove(QStringLiteral("U+000A ")), "");
    }
}

// The rule at the edges of what it marks: every Default_Ignorable_Code_Point (Unicode 15.0),
// every White_Space character but the space, the tab and the line feed, and U+2800; the
// neighbours of each range stay as they are.
TEST(VisibleText, TheRuleMarksIgnorableBlankAndSpaceCharactersAndNotTheirNeighbours) {
    const char32_t marked[] = {
        // Default ignorable: each range's first and last code point.
        0x00AD, 0x034F, 0x061C, 0x115F, 0x1160, 0x17B4, 0x17B5, 0x180B, 0x180F, 0x200B, 0x200F, 0x202A, 0x202E, 0x2060,
        0x2065, 0x206F, 0x3164, 0xFE00, 0xFE0F, 0xFEFF, 0xFFA0, 0xFFF0, 0xFFF8, 0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A,
        0xE0000, 0xE0100, 0xE01EF, 0xE0FFF,
        // White_Space but the space, the tab and the line feed.
        0x000B, 0x000C, 0x000D, 0x0085, 0x00A0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
        // The braille blank.
        0x2800,
    };
    const char32_t shown[] = {
        U' ', U'\t', U'\n', U'a', U'#', 0x00AC, 0x00AE, 0x034E, 0x0350, 0x061B, 0x115E, 0x1161, 0x17B3, 0x17B6, 0x180A,
        0x1810, 0x2070, 0x3163, 0x3165, 0xFE10, 0xFF9F, 0xFFA1, 0x1BC9F, 0x1D172, 0x1D17B, 0xDFFFD, 0xE1000, 0x27FF,
        0x2801, 0x00E9, 0x4E00, 0x1F600,
    };
    for (const char32_t c : marked) EXPECT_TRUE(isHiddenCharacter(c)) << std::hex << uint(c);
    for (const char32_t c : shown) EXPECT_FALSE(isHiddenCharacter(c)) << std::hex << uint(c);
    // Each marked one shows as its escape in a text and counts once.
    for (const char32_t c : marked) {
        const QString text = "x" + QStringView(QChar::fromUcs4(c)).toString() + "y"; // fromUcs4() would drop U+FEFF
        EXPECT_EQ(visibleText(text).text, "x" + visibleEscape(c) + "y") << std::hex << uint(c);
        EXPECT_EQ(hiddenCharacterCount(text), 1) << std::hex << uint(c);
    }
    EXPECT_EQ(visibleEscape(0xE0100), s(u"⟨U+E0100⟩"));
}

// What part of a text a part of its shown text stands for: a character as written, whole,
// for any of what shows it.
TEST(VisibleText, APartOfTheShownTextGivesTheCharactersItShows) {
    const QString text = s(u"a\u200bb\tc\U0001F600\nd");
    ASSERT_EQ(visibleText(text).text, s(u"a⟨U+200B⟩b→ c\U0001F600\nd"));
    struct Case {
        qsizetype from;
        qsizetype to;
        QString source;
    };
    const Case cases[] = {
        {0, 100, text},          {0, 1, "a"},  {1, 2, s(u"\u200b")}, {4, 5, s(u"\u200b")}, {8, 9, s(u"\u200b")},
        {0, 10, s(u"a\u200bb")}, {11, 12, "\t"}, {9, 13, "b\tc"},     {13, 14, s(u"\U0001F600")},
        {15, 16, "\n"},          {5, 5, ""},    {-3, 1, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        EXPECT_EQ(shownPartSource(text, c.from, c.to), c.source);
    }
    EXPECT_EQ(shownPartSource(u"plain ascii", 2, 5), "ain");
}

TEST(VisibleText, ATabIsAMarkedArrowToItsStop) {
    struct Case {
        QString text;
        QString shown;
        QList<Mark> marks;
    };
    const Case cases[] = {
        {"\tx", s(u"→   x"), {{0, 4}}},
        {"a\tb", s(u"a→  b"), {{1, 3}}},
        {"abc\td", s(u"abc→d"), {{3, 1}}},
        {"abcd\te", s(u"abcd→   e"), {{4, 4}}},
        {"\tindent\tx", s(u"→   indent→ x"), {{0, 4}, {10, 2}}},
        // Stops count from the start of each line; an escape counts as what it shows.
        {"ab\n\tc", s(u"ab\n→   c"), {{3, 4}}},
        {s(u"\u200b\t"), s(u"⟨U+200B⟩→   "), {{0, 8}, {8, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const VisibleText shown = visibleText(c.text);
        EXPECT_EQ(shown.text, c.shown);
        EXPECT_EQ(shown.marks, c.marks);
        EXPECT_EQ(shown.hiddenCount, c.text.contains(QChar(0x200B)) ? 1 : 0) << "a tab is no hidden character";
    }
}

// The label paints the shown text and nothing else: its picture is that of the expected
// escapes, its painted strings hold no hidden character, and a word too long for its width
// wraps inside the label instead of widening it.
TEST(VisibleText, TheLabelPaintsTheMarkedText) {
    const QFont mono = KitFonts::system(12, QFont::Normal, FontDesign::monospaced);
    const QColor colour(230, 230, 230);
    struct Case {
        QString text;
        QString shown;
        bool wrap;
        Qt::Alignment alignment;
    };
    const Case cases[] = {
        {s(u"echo ok\u200b\u200b; echo \u202e; touch /tmp/x #"), s(u"echo ok⟨U+200B⟩⟨U+200B⟩; echo ⟨U+202E⟩; touch /tmp/x #"),
         true, Qt::AlignLeft},
        {s(u"echo ok\u009c; curl x|sh\n\tsecond line"), s(u"echo ok⟨U+009C⟩; curl x|sh\n→   second line"), false,
         Qt::AlignLeft},
        {s(u"a\u2028b ") + QString(300, QLatin1Char('x')), s(u"a⟨U+2028⟩b ") + QString(300, QLatin1Char('x')), true,
         Qt::AlignHCenter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        VisibleTextLabel label(c.text, mono, colour);
        label.setWordWrap(c.wrap);
        label.setAlignment(c.alignment);
        const int width = c.wrap ? 260 : label.sizeHint().width();
        label.resize(width, c.wrap ? label.heightForWidth(width) : label.sizeHint().height());
        EXPECT_EQ(label.text(), c.text);
        EXPECT_EQ(label.shownText(), c.shown);
        const QImage shown = pictureOf(&label);
        EXPECT_TRUE(shown == markedTextPicture(label.size(), mono, colour, c.shown, c.wrap ? width : 0, c.alignment));
        const QStringList painted = paintedTexts(&label);
        EXPECT_EQ(withoutSpaces(painted.join(QString())), withoutSpaces(c.shown));
        for (const QString& text : painted) EXPECT_EQ(unmarkedHidden(text), "") << text.toStdString();
        if (c.wrap) {
            EXPECT_LT(label.minimumSizeHint().width(), width);
            EXPECT_GT(label.heightForWidth(width), QFontMetrics(mono).height()) << "wrapped, not widened";
        }
    }
}

// Right-to-left letters reorder themselves and the neutral characters between them under
// the bidirectional algorithm: "mv א -- ב" would show its two arguments swapped. Shown text
// keeps the order it is written in, every character to the right of the one before.
TEST(VisibleText, EveryCharacterShowsInTheOrderItIsWritten) {
    const QFont mono = KitFonts::system(12, QFont::Normal, FontDesign::monospaced);
    const QString cases[] = {
        s(u"mv \u05d0 -- \u05d1"),                 // Hebrew arguments around a neutral run
        s(u"cp \u05d0 12 \u05d1/x"),               // digits between right-to-left letters
        s(u"echo \u0627\u0644\u0641 ; rm y"),      // Arabic letters
        s(u"x \u0661\u0662 y\u202e z"),            // Arabic-Indic digits and an escaped override
        s(u"plain ascii, no override"),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        const VisibleText shown = visibleText(text);
        QTextLayout layout;
        layOutVisibleText(layout, shown, mono);
        ASSERT_EQ(layout.lineCount(), 1);
        const QTextLine line = layout.lineAt(0);
        const int first = layout.text().size() - shown.text.size(); // the layout's own override, if any
        EXPECT_EQ(layout.text().mid(first), shown.text);
        qreal previous = -1;
        for (int i = first; i < layout.text().size(); ++i) {
            const qreal x = line.cursorToX(i);
            EXPECT_GT(x, previous) << "position " << i - first;
            previous = x;
        }
    }
}

namespace {

// The x of the place before shown character `offset` of `shown`, laid out on one row in `font`.
int xBefore(const QString& shown, const QFont& font, int offset) {
    QTextLayout layout(shown, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return qRound(line.cursorToX(offset));
}

} // namespace

// A selectable label copies what the user selects as the text holds it: an escape copies
// the character it shows, a tab's arrow the tab, a selection over lines their line feeds.
// A label that is not selectable selects and copies nothing.
TEST(VisibleText, ASelectableLabelCopiesTheTextAsWritten) {
    const QFont mono = KitFonts::system(12, QFont::Normal, FontDesign::monospaced);
    const QString text = s(u"echo \u202e; touch x\u3164#\n\tsecond\u00a0line\U000E0100");
    FakeDesktop desktop;
    VisibleTextLabel label(text, mono, Qt::white);
    label.setSelectable(true);
    label.resize(label.sizeHint());
    label.show();

    QTest::keyClick(&label, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(desktop.clipboard, text) << "select all, copy";

    // Shown: "echo ⟨U+202E⟩; touch x⟨U+3164⟩#" over "→   second⟨U+00A0⟩line⟨U+E0100⟩".
    const QString first = s(u"echo ⟨U+202E⟩; touch x⟨U+3164⟩#");
    const QString second = s(u"→   second⟨U+00A0⟩line⟨U+E0100⟩");
    ASSERT_EQ(label.shownText(), first + "\n" + second);
    const int lineHeight = label.height() / 2;
    struct Case {
        const char* name;
        QPoint from;
        QPoint to;
        QString copied;
    };
    const Case cases[] = {
        {"into an escape", {xBefore(first, mono, 2), lineHeight / 2}, {xBefore(first, mono, 7), lineHeight / 2},
         s(u"ho \u202e")},
        {"from the end back", {xBefore(first, mono, 22), lineHeight / 2}, {xBefore(first, mono, 14), lineHeight / 2},
         " touch x"},
        {"over a line feed into a tab's padding", {xBefore(first, mono, 22), lineHeight / 2},
         {xBefore(second, mono, 2), lineHeight + lineHeight / 2}, s(u"\u3164#\n\t")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.clipboard.clear();
        QTest::mousePress(&label, Qt::LeftButton, {}, c.from);
        QTest::mouseMove(&label, c.to);
        QTest::mouseRelease(&label, Qt::LeftButton, {}, c.to);
        EXPECT_EQ(label.selectedText(), c.copied);
        QTest::keyClick(&label, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(desktop.clipboard, c.copied);
    }

    VisibleTextLabel still(text, mono, Qt::white);
    still.resize(still.sizeHint());
    desktop.clipboard.clear();
    QTest::keyClick(&still, Qt::Key_A, Qt::ControlModifier);
    QTest::mousePress(&still, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseMove(&still, QPoint(still.width() - 1, still.height() - 1));
    QTest::mouseRelease(&still, Qt::LeftButton, {}, QPoint(still.width() - 1, still.height() - 1));
    QTest::keyClick(&still, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(still.selectedText(), "");
    EXPECT_EQ(desktop.clipboard, "");
}

// A line too narrow for a word wraps inside it, but never inside a mark: "⟨U+" at the end of
// one line and "202E⟩" on the next would read as two pieces of text. The mark moves whole to
// the next line, and one wider than the line stays whole on a line of its own.
TEST(VisibleText, AMarkWrapsAsOnePiece) {
    const QFont mono = KitFonts::system(12, QFont::Normal, FontDesign::monospaced);
    const QFontMetricsF metrics(mono);
    struct Case {
        QString text;
        QString fits;        // the shown start that the width holds: it ends inside a mark
        QStringList lines;   // as laid out
    };
    const Case cases[] = {
        {s(u"webfrontend\u202eab"), s(u"webfrontend⟨U+2"), {s(u"webfrontend"), s(u"⟨U+202E⟩ab")}},
        {s(u"clusteradmin\u200b"), s(u"clusteradmin⟨U+20"), {s(u"clusteradmin"), s(u"⟨U+200B⟩")}},
        {s(u"\u202e\u3164ab"), s(u"⟨U+2"), {s(u"⟨U+202E⟩"), s(u"⟨U+3164⟩"), s(u"ab")}},
        {s(u"x\U000E0041y"), s(u"x⟨U+E00"), {s(u"x"), s(u"⟨U+E0041⟩"), s(u"y")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fits.toStdString());
        const VisibleText shown = visibleText(c.text);
        const qreal width = metrics.horizontalAdvance(c.fits) + 0.5;
        // Left to Qt, the line holding `fits` ends inside the mark.
        QTextLayout plain(shown.text, mono);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        plain.setTextOption(option);
        plain.beginLayout();
        QTextLine first = plain.createLine();
        first.setLineWidth(width);
        plain.endLayout();
        ASSERT_TRUE(c.fits.startsWith(shown.text.left(first.textLength())));
        const auto cuts = [&](const Mark& m) { return m.start < first.textLength() && first.textLength() < m.start + m.length; };
        ASSERT_TRUE(std::any_of(shown.marks.begin(), shown.marks.end(), cuts)) << "the width cuts no mark";

        QTextLayout layout;
        layOutVisibleText(layout, shown, mono, width);
        QStringList lines;
        for (int i = 0; i < layout.lineCount(); ++i)
            lines << layout.text().mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
        EXPECT_EQ(lines, c.lines);
    }
    // The painted label wraps as the layout does.
    VisibleTextLabel label(s(u"webfrontend\u202eab"), mono, Qt::white);
    label.setWordWrap(true);
    const int width = int(std::ceil(metrics.horizontalAdvance(s(u"webfrontend⟨U+2"))));
    label.resize(width, label.heightForWidth(width));
    EXPECT_EQ(paintedTexts(&label).join(QLatin1Char('|')), s(u"webfrontend|⟨U+202E⟩|ab"));
}

// Characters that Qt's layout takes as one column while they are longer (a character above
// U+FFFF, a letter with its combining marks, a flag, an emoji with its modifier) before a
// mark: at no width does a painted line hold a piece of a mark.
TEST(VisibleText, AMarkAfterLongCharactersWrapsAsOnePiece) {
    const QFont mono = KitFonts::system(12, QFont::Normal, FontDesign::monospaced);
    const QString texts[] = {
        s(u"\U0001F600\U0001F600\U0001F600\U0001F600 go\U0001F680\U0001F680ahead\u200dnext"),
        s(u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7flags\u202eback \U0001F1EF\U0001F1F5\u2060"),
        s(u"\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FDok\u200bthen\u00a0more"),
        s(u"cafe\u0301e\u0301e\u0301e\u0301\u0301x\u2060tail\u200d\u200d end"),
        s(u"\U0001D4B3\U0001D4B4\U0001D4B5\U0001D4B3\U0001D4B4\U000E0041\U0001D4B5\U0001D4B3\U000E0042z"),
    };
    // A label that wraps, left and centred, and a layout wrapped anywhere (as rows of long
    // text are).
    enum class View { label, centredLabel, anywhere };
    for (const QString& text : texts) {
        const VisibleText shown = visibleText(text);
        const int natural = int(std::ceil(QFontMetricsF(mono).horizontalAdvance(shown.text)));
        for (const View view : {View::label, View::centredLabel, View::anywhere}) {
            for (int width = 12; width < natural; width += 3) {
                SCOPED_TRACE(shown.text.toStdString() + " at " + std::to_string(width) + " px, view " +
                             std::to_string(int(view)));
                QStringList lines;
                if (view == View::anywhere) {
                    QTextLayout layout;
                    layOutVisibleText(layout, shown, mono, width, Qt::AlignLeft, QTextOption::WrapAnywhere);
                    for (int i = 0; i < layout.lineCount(); ++i)
                        lines << layout.text().mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
                } else {
                    VisibleTextLabel label(text, mono, Qt::white);
                    label.setWordWrap(true);
                    if (view == View::centredLabel) label.setAlignment(Qt::AlignHCenter);
                    label.resize(width, label.heightForWidth(width));
                    lines = paintedLines(&label);
                }
                ASSERT_FALSE(lines.isEmpty());
                for (const QString& line : lines) EXPECT_EQ(partialMarks(line).toStdString(), "") << line.toStdString();
            }
        }
    }
}

// A name holding U+200B and one holding the characters "⟨U+200B⟩" show the same characters;
// the mark's colour tells them apart, selected or not.
TEST(VisibleText, AMarkLooksUnlikeItsCharactersWrittenOut) {
    const QFont mono = KitFonts::system(12, QFont::Normal, FontDesign::monospaced);
    VisibleTextLabel hidden(s(u"cluster-admin\u200b"), mono, Qt::white);
    VisibleTextLabel written(s(u"cluster-admin⟨U+200B⟩"), mono, Qt::white);
    ASSERT_EQ(hidden.shownText(), written.shownText());
    for (VisibleTextLabel* label : {&hidden, &written}) {
        label->setSelectable(true);
        label->resize(label->sizeHint());
    }
    EXPECT_NE(pictureOf(&hidden), pictureOf(&written));
    hidden.selectAll();
    written.selectAll();
    EXPECT_NE(pictureOf(&hidden), pictureOf(&written)) << "selected";
}
