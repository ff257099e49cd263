// Text from outside the program shown with every character visible: what draws nothing or
// changes the layout of what follows becomes a marked escape, a tab a marked arrow to its
// stop, and nothing else changes; the label paints exactly that.
#include "ui-kit/VisibleText.h"
#include "ui-kit/VisibleTextLabel.h"

#include "tests/support/PaintedText.h"
#include "ui-kit/KitStyle.h"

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
