// Where the JSON overview wraps a line that holds marks: a mark ("⟨U+202E⟩") is never cut
// across two lines, where "⟨U+" and "202E⟩" would read as two pieces of text.
#include "app/detail/JSONTextView.h"

#include "tests/support/PaintedText.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace tolvik {
namespace {

TEST(JSONOverviewWrap, AMarkMovesWholeToTheNextLine) {
    JSONTextView view;
    view.resize(400, 300);
    view.show();
    QCoreApplication::processEvents();
    const QFontMetricsF metrics(view.document()->defaultFont());
    // Gives the text room for `fits` and not one character more.
    const auto setRoom = [&](const QString& fits) {
        const qreal room = view.viewport()->width() - 2 * view.document()->documentMargin();
        view.resize(view.width() + int(std::ceil(metrics.horizontalAdvance(fits) + 0.5 - room)), 300);
        QCoreApplication::processEvents();
    };
    struct Case {
        QString line;   // as written
        QString fits;   // the shown start the room holds: it ends inside a mark
        QStringList lines;
    };
    const Case cases[] = {
        // After "⟨" and after "+" a break would be allowed: the mark moves whole instead.
        {QString::fromUtf16(u"  \"n\" : \"abcdefghijkl\u202eq\","), QString::fromUtf16(u"  \"n\" : \"abcdefghijkl⟨U+20"),
         {QString::fromUtf16(u"  \"n\" : \"abcdefghijkl"), QString::fromUtf16(u"⟨U+202E⟩q\",")}},
        // A stretch with no break of its own but the mark's characters.
        {QString::fromUtf16(u"  \"t\" : \"ZXlKaGJHY2lPaUpT\u200bVXpJ\","), QString::fromUtf16(u"  \"t\" : \"ZXlKaGJHY2lPaUpT⟨U"),
         {QString::fromUtf16(u"  \"t\" : \"ZXlKaGJHY2lPaUpT"), QString::fromUtf16(u"⟨U+200B⟩VXpJ\",")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fits.toStdString());
        setRoom(c.fits);
        view.setContent(QStringLiteral("{\n") + c.line + QStringLiteral("\n}"));
        QStringList texts;
        for (const JSONTextView::DrawnLine& line : view.drawnLines(1)) texts << line.text;
        EXPECT_EQ(texts, c.lines) << texts.join(QStringLiteral(" / ")).toStdString();
    }
}

// Characters that Qt's layout takes as one column while they are longer (a character above
// U+FFFF, a letter with its combining marks, a flag, an emoji with its modifier) before a
// mark: at no width does a painted line hold a piece of a mark.
TEST(JSONOverviewWrap, AMarkAfterLongCharactersMovesWhole) {
    const QString lines[] = {
        QString::fromUtf16(u"  \"e\" : \"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600abc\u200ddef\","),
        QString::fromUtf16(u"  \"f\" : \"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7flags\u202eback\U0001F1EF\U0001F1F5\u2060\","),
        QString::fromUtf16(u"  \"s\" : \"\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FDok\u200bthen\u00a0more\","),
        QString::fromUtf16(u"  \"c\" : \"cafe\u0301e\u0301e\u0301e\u0301\u0301x\u2060tail\u200d\u200dend\","),
        QString::fromUtf16(u"  \"m\" : \"\U0001D4B3\U0001D4B4\U0001D4B5\U0001D4B3\U0001D4B4\U000E0041\U0001D4B5\U000E0042z\""),
    };
    JSONTextView view;
    view.resize(600, 400);
    view.show();
    QCoreApplication::processEvents();
    const QString text = QStringLiteral("{\n") + QStringList(std::begin(lines), std::end(lines)).join(QLatin1Char('\n')) +
                         QStringLiteral("\n}");
    view.setContent(text);
    ASSERT_EQ(view.shownText().count(QChar(0x27E8)), 10);
    for (int width = 60; width <= 600; width += 3) {
        SCOPED_TRACE(std::to_string(width) + " px");
        view.resize(width, 1200);
        QCoreApplication::processEvents();
        const QStringList painted = paintedLines(&view);
        ASSERT_GE(painted.size(), 7);
        for (const QString& line : painted) EXPECT_EQ(partialMarks(line).toStdString(), "") << line.toStdString();
    }
}

} // namespace
} // namespace tolvik
