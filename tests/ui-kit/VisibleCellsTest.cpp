// Text on a grid of cells: which characters show as marked escapes (the hidden ones, but the
// joiner and the presentation selector inside an emoji sequence), and a painter that never
// draws a marked character as itself.
#include "ui-kit/VisibleCells.h"

#include "tests/support/MarkPlate.h"
#include "tests/support/PaintedText.h"
#include "ui-kit/VisibleText.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

QString cellText(const char16_t* text) { return QString::fromUtf16(text); }

// Paints its text with drawCellText(), and a mark of U+200B with drawCellMark() when asked.
class CellProbe final : public QWidget {
public:
    CellProbe(QString text, bool mark) : m_text(std::move(text)), m_mark(mark) { resize(400, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(Qt::white);
        drawCellText(p, QPointF(4, 24), m_text);
        if (m_mark) drawCellMark(p, QRectF(200, 8, 8 * 7, 20), 24, 7, 0x200B);
    }

private:
    QString m_text;
    bool m_mark;
};

} // namespace

TEST(VisibleCells, HiddenCharactersAreMarkedButTheJoinersOfAnEmojiSequence) {
    struct Case {
        const char* name;
        QString text;
        qsizetype at;
        bool marked;
    };
    const std::vector<Case> cases = {
        {"a letter", cellText(u"ab"), 0, false},
        {"a wide letter", cellText(u"中"), 0, false},
        {"an emoji", cellText(u"🚀"), 0, false},
        {"a zero-width space", cellText(u"a\u200bb"), 1, true},
        {"a no-break space", cellText(u"a\u00a0b"), 1, true},
        {"a lone surrogate", QString(QChar(0xDC00)), 0, true},
        {"a joiner between two emoji", cellText(u"👩‍💻"), 2, false},
        {"a joiner after a skin tone", cellText(u"👩🏽‍💻"), 4, false},
        {"a joiner after a selector", cellText(u"❤️‍🔥"), 2, false},
        {"a joiner before a letter", cellText(u"🚀\u200dx"), 2, true},
        {"a joiner after a letter", cellText(u"x\u200d🚀"), 1, true},
        {"a joiner after a marked selector", cellText(u"x\ufe0f\u200d🚀"), 2, true},
        {"a joiner at the end", cellText(u"🚀\u200d"), 2, true},
        {"a selector after an emoji", cellText(u"❤️"), 1, false},
        {"a selector after a letter", cellText(u"a\ufe0f"), 1, true},
        {"a selector at the start", cellText(u"\ufe0fa"), 0, true},
        {"a second selector", cellText(u"❤\ufe0f\ufe0f"), 2, true},
        {"a text selector after an emoji", cellText(u"🚀\ufe0e"), 2, true},
    };
    for (const Case& c : cases) EXPECT_EQ(isMarkedInCells(c.text, c.at), c.marked) << c.name;
    EXPECT_TRUE(isPictographic(0x2764));
    EXPECT_FALSE(isPictographic(0x1F3FD));  // a skin tone follows one
}

// Whatever it is handed, drawCellText shows a hidden character only as its marked escape; a
// text without one, an emoji sequence included, is painted as written.
TEST(VisibleCells, TheCellPainterDrawsNoHiddenCharacterAsItself) {
    struct Case {
        const char* name;
        QString text;
        QString painted;
        bool mark;
        bool plate;
        const char* unmarked = "";  // the hidden characters the painted strings may hold
    };
    const std::vector<Case> cases = {
        {"printable text", cellText(u"GET /healthz"), cellText(u"GET /healthz"), false, false},
        {"an emoji sequence", cellText(u"👩‍💻"), cellText(u"👩‍💻"), false, false, "U+200D "},
        {"a hidden character handed in", cellText(u"ab\u202ecd"), cellText(u"ab⟨U+202E⟩cd"), false, true},
        {"a mark", QString(), cellText(u"⟨U+200B⟩"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellProbe probe(c.text, c.mark);
        const QStringList painted = withoutOwnOverrides(paintedTexts(&probe));
        EXPECT_EQ(painted.join(QString()), c.painted);
        EXPECT_EQ(unmarkedHidden(painted.join(QString())), c.unmarked);
        EXPECT_EQ(showsMarkPlate(pictureOf(&probe)), c.plate);
    }
}
