// Where the JSON overview wraps a line that holds marks: a mark ("⟨U+202E⟩") is never cut
// across two lines, where "⟨U+" and "202E⟩" would read as two pieces of text.
#include "app/detail/JSONTextView.h"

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

} // namespace
} // namespace tolvik
