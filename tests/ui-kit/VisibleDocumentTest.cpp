// A text from outside shown in a document and in a cut line: the shown text, its marks and
// the lines' overrides, the text a copy of any stretch of it gives back, and the marks that
// a cut leaves.
#include "ui-kit/KitStyle.h"
#include "ui-kit/TextTrim.h"
#include "ui-kit/VisibleDocument.h"
#include "ui-kit/VisibleLine.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace tolvik;
using Mark = VisibleText::Mark;

namespace {
QString utf16Text(const char16_t* text) { return QString::fromUtf16(text); }
const QString documentOverride = QString(QChar(0x202D));
} // namespace

TEST(VisibleDocument, ShowsEscapesAndLeadsRightToLeftLinesWithAnOverride) {
    struct Case {
        const char* name;
        QString source;
        QString shown;
        QList<Mark> marks;
    };
    const Case cases[] = {
        {"plain", utf16Text(u"{\n  \"a\" : \"b\"\n}"), utf16Text(u"{\n  \"a\" : \"b\"\n}"), {}},
        {"an override", utf16Text(u"a\u202eb\nc"), utf16Text(u"a⟨U+202E⟩b\nc"), {{1, 8}}},
        {"Hebrew on the second line", utf16Text(u"x\n\"mv \u05d0 -- \u05d1\",\ny"), "x\n" + documentOverride + utf16Text(u"\"mv \u05d0 -- \u05d1\",\ny"), {}},
        {"both, and a character beyond 16 bits", utf16Text(u"\u05d0\u200b\nz\U000E0001"),
         documentOverride + utf16Text(u"\u05d0⟨U+200B⟩\nz⟨U+E0001⟩"), {{2, 8}, {12, 9}}},
        {"an empty last line", utf16Text(u"\u05d0\n"), documentOverride + utf16Text(u"\u05d0\n"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VisibleDocument shown = visibleDocument(c.source);
        EXPECT_EQ(shown.text, c.shown);
        EXPECT_EQ(shown.marks, c.marks);
        EXPECT_EQ(shown.sourceOf(0, shown.text.size()), c.source);
    }
}

TEST(VisibleDocument, ACopyGivesTheTextTheShownStretchStandsFor) {
    // "a⟨U+202E⟩b\n" and the second line's own override at 11, "א" at 12, the escape of the
    // character of two units at 13..21.
    const VisibleDocument shown = visibleDocument(utf16Text(u"a\u202eb\n\u05d0\U000E0001"));
    ASSERT_EQ(shown.text, utf16Text(u"a⟨U+202E⟩b\n") + documentOverride + utf16Text(u"\u05d0⟨U+E0001⟩"));
    struct Case {
        qsizetype from, to;
        QString copied;
    };
    const Case cases[] = {
        {0, 1, utf16Text(u"a")},
        {1, 9, utf16Text(u"\u202e")},            // the whole escape
        {3, 4, utf16Text(u"\u202e")},            // a part of it stands for all of it
        {0, 3, utf16Text(u"a\u202e")},
        {9, 11, utf16Text(u"b\n")},              // up to the line's own override
        {9, 12, utf16Text(u"b\n")},              // and over it: nothing of it
        {11, 13, utf16Text(u"\u05d0")},
        {12, 22, utf16Text(u"\u05d0\U000E0001")}, // a character of two units, whole
        {19, 22, utf16Text(u"\U000E0001")},
        {5, 5, QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(shown.sourceOf(c.from, c.to), c.copied) << c.from << ".." << c.to;
}

TEST(VisibleLine, AnElidedLineKeepsEachMarkWholeOrLeavesItOut) {
    // A fixed-pitch face: every shown character has the advance of "M".
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(12);
    const QFontMetricsF metrics(mono);
    const qreal cell = metrics.horizontalAdvance(QStringLiteral("M"));
    const VisibleText shown = visibleText(utf16Text(u"ab\u202ecd\u200bef")); // "ab⟨U+202E⟩cd⟨U+200B⟩ef"
    for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideMiddle, Qt::ElideLeft}) {
        // Every width from a few cells to one short of the whole: wherever Qt would put the "…".
        for (int cells = 3; cells < shown.text.size(); ++cells) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", " << cells << " cells");
            const VisibleText cut = elidedVisibleText(shown, mono, cells * cell + 0.5, mode);
            EXPECT_LE(metrics.horizontalAdvance(cut.text), cells * cell + 0.5);
            const qsizetype dots = cut.text.indexOf(QChar(0x2026));
            ASSERT_GE(dots, 0) << cut.text.toStdString();
            // What stands on each side of the "…" is a start and an end of the shown text whose
            // marks are all whole escapes.
            for (const Mark& m : cut.marks) {
                const QString piece = cut.text.mid(m.start, m.length);
                EXPECT_TRUE(piece.startsWith(QChar(0x27E8)) && piece.endsWith(QChar(0x27E9))) << piece.toStdString();
            }
            EXPECT_EQ(cut.text.count(QChar(0x27E8)), cut.marks.size()) << cut.text.toStdString();
        }
    }
}

TEST(VisibleLine, ACutKeepsTheMarksOfWhatItLeaves) {
    const VisibleText shown = visibleText(utf16Text(u"ab\u202ecd\u200bef")); // "ab⟨U+202E⟩cd⟨U+200B⟩ef"
    ASSERT_EQ(shown.marks, (QList<Mark>{{2, 8}, {12, 8}}));
    struct Case {
        const char* name;
        QString cut;
        QList<Mark> marks;
    };
    const Case cases[] = {
        {"whole", shown.text, shown.marks},
        {"at the end, through the second escape", utf16Text(u"ab⟨U+202E⟩cd⟨U+…"), {{2, 8}, {12, 3}}},
        {"at the end, through the first", utf16Text(u"ab⟨U+…"), {{2, 3}}},
        {"in the middle, both escapes cut", utf16Text(u"ab⟨U+…00B⟩ef"), {{2, 3}, {6, 4}}},
        {"in the middle, the second escape whole", utf16Text(u"a…⟨U+200B⟩ef"), {{2, 8}}},
        {"not a cut of it", utf16Text(u"x⟨U+202E⟩"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VisibleText cut = cutVisibleText(shown, c.cut);
        EXPECT_EQ(cut.text, c.cut);
        EXPECT_EQ(cut.marks, c.marks);
    }
}

namespace {
// The width a line takes as drawVisibleLine() and the quip bubble draw it.
qreal asDrawn(const VisibleText& line, const QFont& font) {
    QTextLayout layout;
    layOutVisibleText(layout, line, font);
    return layout.lineAt(0).naturalTextWidth();
}
} // namespace

// Right-to-left letters are drawn under the line's override, where Arabic joins otherwise than
// in the font's logical measure: a cut line of any script, "…" and all, fits the width it was
// cut for as the line is drawn, and keeps a start of the text (and, cut in the middle, an end)
// with nothing added.
TEST(VisibleLine, ACutLineOfAnyScriptFitsItsWidthAsDrawn) {
    const struct {
        const char* name;
        QString text;
    } lines[] = {
        {"Arabic", utf16Text(u"تعذر الاتصال بالخادم: انتهت مهلة الاتصال أثناء انتظار الاستجابة من الخادم البعيد")},
        {"Arabic with its vowel marks", utf16Text(u"مَرْحَبًا بِكُمْ فِي الْعَالَمِ الْعَرَبِيِّ وَالْإِسْلَامِيِّ كُلِّهِ")},
        {"Arabic with a hidden character", utf16Text(u"خطأ في\u202eالاتصال بالخادم البعيد بعد انتهاء المهلة")},
        {"Hebrew", utf16Text(u"לא ניתן להתחבר לשרת: תם הזמן הקצוב בהמתנה לתשובה מהשרת המרוחק")},
        {"mixed scripts", utf16Text(u"Stood you up: dial tcp 10.0.0.1:443: تعذر الاتصال (refused) לא ניתן להתחבר 42")},
    };
    const QFont fonts[] = {KitFonts::system(11, QFont::DemiBold, FontDesign::rounded), KitFonts::system(15, QFont::DemiBold)};
    for (const auto& line : lines) {
        const VisibleText shown = visibleText(line.text);
        for (const QFont& font : fonts) {
            const qreal whole = asDrawn(shown, font);
            for (qreal width = 40; width < whole; width += 7) {
                SCOPED_TRACE(testing::Message() << line.name << ", " << font.pixelSize() << " px, " << width << " wide");
                const VisibleText right = elidedVisibleText(shown, font, width);
                const VisibleText goingOn = visibleLineGoingOn(shown, font, width);
                const VisibleText middle = elidedVisibleText(shown, font, width, Qt::ElideMiddle);
                for (const VisibleText* cut : {&right, &goingOn}) {
                    EXPECT_LE(asDrawn(*cut, font), width) << cut->text.toStdString();
                    ASSERT_TRUE(cut->text.endsWith(QChar(0x2026))) << cut->text.toStdString();
                    EXPECT_TRUE(shown.text.startsWith(cut->text.chopped(1))) << cut->text.toStdString();
                }
                EXPECT_LE(asDrawn(middle, font), width) << middle.text.toStdString();
                const qsizetype dots = middle.text.indexOf(QChar(0x2026));
                ASSERT_GE(dots, 0) << middle.text.toStdString();
                EXPECT_TRUE(shown.text.startsWith(middle.text.left(dots)));
                EXPECT_TRUE(shown.text.endsWith(middle.text.mid(dots + 1)));
            }
        }
    }
}

namespace {

// What is wrong with `cut` as a cut of `shown`: not a start of it and an end of it around one
// "…" (at its end when `atEnd`), or a part that begins or ends inside a character as shown.
std::string cutFault(const QString& shown, const QString& cut, bool atEnd) {
    const qsizetype dots = cut.indexOf(QChar(0x2026));
    if (dots < 0 || cut.indexOf(QChar(0x2026), dots + 1) >= 0) return "not one \u2026";
    const QString head = cut.left(dots), tail = cut.mid(dots + 1);
    if (atEnd && !tail.isEmpty()) return "something after the \u2026";
    if (!shown.startsWith(head) || !shown.endsWith(tail)) return "parts that are not the text's start and end";
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, shown);
    characters.setPosition(head.size());
    if (!characters.isAtBoundary()) return "a start cut inside a character";
    characters.setPosition(shown.size() - tail.size());
    if (!characters.isAtBoundary()) return "an end cut inside a character";
    return {};
}

} // namespace

// Letters that a fallback font draws (Devanagari, Thai, CJK) beside emoji and flags: Qt
// measures the pieces of its cut apart and can cut inside a character. Every cut of the kit,
// at the end, in the middle, the going-on line and the names' middle cut, fits the width
// it was cut for as the line is drawn, stands around one "…", and holds no part of a
// character: no half of a surrogate pair, no letter without its marks, no half of a flag or
// of an emoji sequence.
TEST(VisibleLine, ACutLineBesideEmojiAndFlagsFitsAsDrawnAndKeepsEveryCharacterWhole) {
    const struct {
        const char* name;
        QString text;
    } lines[] = {
        {"Devanagari", utf16Text(u"नमस्ते-दुनिया 🇧🇷 cluster-प्रोडक्शन 👩‍💻 देव-सर्वर")},
        {"Thai", utf16Text(u"สวัสดีครับ 🇹🇭 prod-ไทย-คลัสเตอร์ 😀 ทดสอบระบบ")},
        {"CJK", utf16Text(u"生产集群-东京 🇯🇵 本番クラスター 🎉 開発環境-大阪")},
        {"marks, skin tones and a flag sequence", utf16Text(u"été-café 👍🏽 🏳️‍🌈 ok-x 🇺🇳")},
    };
    const QFont fonts[] = {KitFonts::system(11, QFont::DemiBold, FontDesign::rounded), KitFonts::system(13),
                           KitFonts::system(12, QFont::Medium)};
    for (const auto& line : lines) {
        const VisibleText shown = visibleText(line.text);
        for (const QFont& font : fonts) {
            const qreal whole = asDrawn(shown, font);
            for (qreal width = QFontMetricsF(font).horizontalAdvance(QChar(0x2026)) + 1; width < whole; width += 3) {
                SCOPED_TRACE(testing::Message() << line.name << ", " << font.pixelSize() << " px, " << width << " wide");
                const struct {
                    const char* name;
                    VisibleText cut;
                    bool atEnd;
                } cuts[] = {
                    {"at the end", elidedVisibleText(shown, font, width), true},
                    {"going on", visibleLineGoingOn(shown, font, width), true},
                    {"in the middle", elidedVisibleText(shown, font, width, Qt::ElideMiddle), false},
                    {"a name's middle", visibleText(elideMiddle(QFontMetricsF(font), shown.text, width)), false},
                };
                for (const auto& c : cuts) {
                    EXPECT_LE(asDrawn(c.cut, font), width) << c.name << ": " << c.cut.text.toStdString();
                    EXPECT_EQ(cutFault(shown.text, c.cut.text, c.atEnd), "") << c.name << ": " << c.cut.text.toStdString();
                }
            }
        }
    }
}
