// The YAML diff's rows show every character of their line: a row is as tall as the lines its
// text wraps to, whatever the line's length, its characters and the view's width, also after
// the view is resized. What is checked is what the view paints: the text items drawn for a
// row, where they lie, and the pixels a change of the line's last character makes.
#include "app/detail/YamlDiffView.h"
#include "tests/support/PaintedText.h"
#include "ui-kit/VisibleText.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvik;
using namespace tolvik::test;
using Kind = LineDiff::LineChange::Kind;

namespace {

// `pieces` cycled until the line holds `length` UTF-16 units; its last character is "a".
QString cycledLine(const std::vector<QString>& pieces, qsizetype length) {
    QString line;
    line.reserve(length + 16);
    for (std::size_t i = 0; line.size() < length - 1; ++i) line += pieces[i % pieces.size()];
    line.truncate(length - 1);
    if (line.size() && line.back().isHighSurrogate()) line.chop(1);
    return line + u'a';
}

// Words apart by runs of 1 to 61 spaces, so that at any width some wrap falls inside a run.
QString spacedLine(qsizetype length) {
    std::vector<QString> pieces;
    for (int run = 1; run <= 61; run += 3) pieces.push_back(QStringLiteral("key-%1:").arg(run) + QString(run, u' '));
    return cycledLine(pieces, length);
}

// A dashboard's panels as minified JSON, as a ConfigMap holds them on one line.
QString jsonLine(qsizetype length, const QString& extra = {}) {
    std::vector<QString> pieces;
    for (int i = 0; i < 64; ++i) {
        pieces.push_back(QStringLiteral("{\"id\":%1,\"w\":%2%3},").arg(i, 5, 10, QLatin1Char('0')).arg(i % 24).arg(extra));
    }
    return cycledLine(pieces, length);
}

struct WrapCase {
    const char* name;
    QString line;
};

std::vector<WrapCase> wrapCases() {
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789-_.:/ ");
    std::vector<WrapCase> cases;
    for (const qsizetype length : {200, 459, 460, 997, 1499, 3001, 6000}) {
        cases.push_back({"printable ASCII", cycledLine({letters}, length)});
    }
    cases.push_back({"runs of spaces", spacedLine(2400)});
    cases.push_back({"300,000 characters of JSON", jsonLine(300'000)});
    cases.push_back({"800,000 characters of JSON", jsonLine(800'000)});
    // Shown as marked escapes and tab arrows, which a wrap never cuts.
    cases.push_back({"marked characters",
                     cycledLine({QStringLiteral("mode:\t\"x"), QString::fromUtf16(u"\u200b"), QStringLiteral("y\" "),
                                 QString::fromUtf16(u"\u202e"), QStringLiteral("z\u00a0w"), QString::fromUtf16(u"\u3164 ")},
                                2200)});
    cases.push_back({"non-ASCII",
                     cycledLine({QString::fromUtf16(u"caf\u00e9 "), QString::fromUtf16(u"\u6f22\u5b57 "),
                                 QString::fromUtf16(u"\u05e9\u05dc\u05d5\u05dd 12 "), QStringLiteral("na\u00efve: ")},
                                1800)});
    cases.push_back(
        {"300,000 characters of JSON, not all ASCII", jsonLine(300'000, QString::fromUtf16(u",\"t\":\"caf\u00e9\""))});
    return cases;
}

// The text of a line as compared with what is painted: as shown, without the spaces (a
// painted item does not carry those at a wrap or next to a mark).
QString withoutSpaces(const QString& text) { return QString(text).remove(u' '); }

// What `view` paints of its middle row (rowsAround()), in the viewport's coordinates.
struct RowPaint {
    QRect rect;                      // the row
    std::vector<PaintedItem> items;  // the text items of its line in view, in painting order
};

RowPaint middleRowPaint(YamlDiffView* view) {
    const int offset = view->verticalScrollBar()->value();
    RowPaint out;
    out.rect = QRect(0, view->rowTops()[1] - offset, view->viewport()->width(), view->rowTops()[2] - view->rowTops()[1]);
    bool marker = true;
    for (const PaintedItem& item : paintedItems(view->viewport())) {
        // Neither a layout's own override, nor the rows around (their marker a space), nor
        // the row's marker.
        if (item.text == QString(QChar(0x202D)) || item.text == "data:" || item.text == "kind: ConfigMap" ||
            item.text.trimmed().isEmpty()) {
            continue;
        }
        if (marker && item.text == "+") {
            marker = false;
            continue;
        }
        if (item.box.bottom() > 0 && item.box.top() < view->viewport()->height()) out.items.push_back(item);
    }
    return out;
}

// The pixels of `view`'s viewport.
QImage viewportPicture(YamlDiffView* view) { return pictureOf(view->viewport()); }

// Where two pictures of the same size differ.
QRect changedArea(const QImage& a, const QImage& b) {
    QRect out;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (ra[x] != rb[x]) out |= QRect(x, y, 1, 1);
        }
    }
    return out;
}

std::shared_ptr<const YamlDiffView::Changes> rowsAround(const QString& line) {
    return std::make_shared<const YamlDiffView::Changes>(YamlDiffView::Changes{
        {Kind::unchanged, "data:"}, {Kind::added, line.toStdString()}, {Kind::unchanged, "kind: ConfigMap"}});
}

} // namespace

// A long line in the diff, at view widths whose text widths run from 241 to 702 pixels, in
// one view resized from each width to the next: the row of the line holds every line its
// text wraps to, up to its last character, and no empty line after it.
TEST(YamlDiffView, EveryRowShowsItsWholeLineAtEveryWidth) {
    const std::vector<int> widths{281, 295, 340, 397, 420, 455, 523, 611, 742, 333};
    for (const WrapCase& c : wrapCases()) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.line.size() << " characters");
        const QString shown = withoutSpaces(visibleText(c.line).text);
        QString typed = c.line;
        typed.back() = u'W';  // the line with its last character typed over
        YamlDiffView view;
        view.setChanges(rowsAround(c.line));
        view.resize(widths.front(), 420);
        view.show();
        for (const int width : widths) {
            SCOPED_TRACE(testing::Message() << "view width " << width);
            view.resize(width, 420);
            // The end of the line's row in view (a row not seen yet at this width has an
            // estimated height until it comes into view).
            for (int end = -1; view.rowTops()[2] != end;) {
                end = view.rowTops()[2];
                view.verticalScrollBar()->setValue(end - view.viewport()->height());
            }
            const RowPaint paint = middleRowPaint(&view);
            ASSERT_FALSE(paint.items.empty());
            QString painted;
            for (const PaintedItem& item : paint.items) {
                painted += withoutSpaces(item.text);
                EXPECT_TRUE(item.box.top() >= paint.rect.top() && item.box.bottom() <= paint.rect.bottom() + 1)
                    << "drawn at " << item.box.top() << "-" << item.box.bottom() << ", the row is "
                    << paint.rect.top() << "-" << paint.rect.bottom() << ": " << item.text.left(40).toStdString();
            }
            // The row's text in view is the end of the line, all of it when the whole row is.
            EXPECT_TRUE(shown.endsWith(painted)) << "painted ends with: " << painted.right(60).toStdString();
            if (paint.rect.top() >= 0) {
                EXPECT_EQ(painted.size(), shown.size());
                EXPECT_LT(paint.items.front().box.top() - paint.rect.top(), paint.items.front().box.height());
            }
            // No room for another line after the last one.
            const QRectF last = paint.items.back().box;
            EXPECT_LT(paint.rect.bottom() + 1 - last.bottom(), last.height());

            // Typing over the last character changes pixels, all of them inside the row.
            const QImage before = viewportPicture(&view);
            view.setChanges(rowsAround(typed));
            const QRect changed = changedArea(before, viewportPicture(&view));
            EXPECT_FALSE(changed.isEmpty()) << "the typed character is not drawn";
            EXPECT_TRUE(changed.isEmpty() || paint.rect.contains(changed))
                << "changed " << changed.top() << "-" << changed.bottom() << ", the row is " << paint.rect.top() << "-"
                << paint.rect.bottom();
            view.setChanges(rowsAround(c.line));
        }
    }
}

namespace {

// A line of `count` numbered words without spaces, each `word` followed by its number, so
// that any piece of it longer than one word is found in it once.
QString numberedLine(const QString& word, int count) {
    QString line;
    for (int i = 0; i < count; ++i) line += QStringLiteral("%1%2,").arg(word).arg(i, 5, 10, QLatin1Char('0'));
    return line;
}

// The line of `row`'s text painted at the top of `view`: the first whose box reaches into
// the view, with its box's top.
struct TopLine {
    QString text;
    qreal top = 0;
};

TopLine topLine(YamlDiffView* view, const QString& row) {
    TopLine out;
    bool found = false;
    for (const PaintedItem& item : paintedItems(view->viewport())) {
        if (item.text.size() < 8 || !row.contains(item.text) || item.box.bottom() <= 0) continue;
        if (!found || item.box.top() < out.top) out = {item.text, item.box.top()};
        found = true;
    }
    return out;
}

} // namespace

// Scrolled into the middle of a long wrapped row, a resize of the view re-wraps the row,
// and the line at the top of the view is still the one that holds the text that was there,
// at the same height.
TEST(YamlDiffView, AResizeKeepsTheTextLineAtTheTop) {
    const std::vector<std::pair<const char*, QString>> rows{
        {"printable ASCII", numberedLine(QStringLiteral("key"), 900)},
        {"not all ASCII", numberedLine(QString::fromUtf16(u"cl\u00e9"), 900)},
    };
    for (const auto& [name, line] : rows) {
        SCOPED_TRACE(name);
        YamlDiffView view;
        view.resize(420, 300);
        view.show();
        view.setChanges(rowsAround(line));
        // A third of the way down the row, inside a line.
        view.verticalScrollBar()->setValue(view.rowTops()[1] + (view.rowTops()[2] - view.rowTops()[1]) / 3 + 5);
        TopLine before = topLine(&view, line);
        ASSERT_FALSE(before.text.isEmpty());
        for (const int width : {560, 333, 700, 455, 420}) {
            SCOPED_TRACE(testing::Message() << "resized to " << width);
            const qsizetype at = line.indexOf(before.text);
            view.resize(width, 300);
            const TopLine after = topLine(&view, line);
            const qsizetype from = line.indexOf(after.text);
            ASSERT_GE(from, 0) << after.text.toStdString();
            EXPECT_TRUE(from <= at && at < from + after.text.size())
                << "the text at the top was " << before.text.left(24).toStdString() << "…, now "
                << after.text.left(24).toStdString() << "…";
            EXPECT_EQ(after.top, before.top);
            before = after;
        }
    }
}

// In many rows wider than the view of text other than printable ASCII, a new diff and a
// resize cut only the rows in view into lines; the rows met on the way to the end take their
// real height, so that the end of the last row shows at the end of the content.
TEST(YamlDiffView, OnlyTheRowsInViewAreCutIntoLines) {
    auto changes = std::make_shared<YamlDiffView::Changes>();
    std::vector<QString> lines;
    for (int i = 0; i < 20'000; ++i) {
        lines.push_back(QStringLiteral("%1: ").arg(i, 5, 10, QLatin1Char('0')) + numberedLine(QString::fromUtf16(u"\u00fc"), 20));
        changes->push_back({Kind::added, lines.back().toStdString()});
    }
    YamlDiffView view;
    view.resize(420, 300);
    view.show();
    // The lines that fit in 300 pixels (lines of 10 pixels or more), each cut at most twice
    // over (a piece that fits on one line is laid out again, longer).
    const std::size_t bound = 2 * (300 / 10 + 2);
    std::size_t cuts = view.lineCuts();
    view.setChanges(changes);
    EXPECT_LE(view.lineCuts() - cuts, bound) << "a new diff";
    for (const int width : {440, 470, 520, 380, 333}) {
        SCOPED_TRACE(testing::Message() << "resized to " << width);
        cuts = view.lineCuts();
        view.resize(width, 300);
        EXPECT_LE(view.lineCuts() - cuts, bound);
    }
    // At the end of the content, the last row shows its whole line.
    QScrollBar* bar = view.verticalScrollBar();
    for (int last = -1; bar->maximum() != last;) {
        last = bar->maximum();
        bar->setValue(bar->maximum());
    }
    const int rowBottom = view.rowTops().back() - bar->value();
    EXPECT_EQ(rowBottom, view.viewport()->height()) << "the content ends at the view's bottom";
    QString painted;
    QRectF last;
    for (const PaintedItem& item : paintedItems(view.viewport())) {
        if (item.text.size() < 2 || item.box.top() < view.rowTops()[19'999] - bar->value()) continue;
        painted += item.text;
        last = item.box;
    }
    EXPECT_TRUE(painted.startsWith(QStringLiteral("19999: "))) << painted.left(40).toStdString();
    EXPECT_EQ(painted, lines.back()) << painted.right(40).toStdString();
    EXPECT_LE(last.bottom(), rowBottom);
    EXPECT_LT(rowBottom - last.bottom(), last.height()) << "room for another line under the last one";
}

// A row of emoji joined by U+200D, which shows as its escape: at every width, every escape
// is painted whole, on one line.
TEST(YamlDiffView, AnEscapeStaysOnOneLineBesideCharactersAboveFFFF) {
    const QString line = cycledLine({QString::fromUtf16(u"\U0001F469\u200D\U0001F4BB"), QStringLiteral(" a"),
                                     QString::fromUtf16(u"\U0001F600\u200D"), QString::fromUtf16(u"\u00e9\u200D\U0001F3FB")},
                                    1500);
    const QRegularExpression wholeEscape(QString::fromUtf16(u"\u27e8U\\+[0-9A-F]{4,6}\u27e9"));
    for (const int width : {281, 300, 333, 397, 420, 455, 523, 611}) {
        SCOPED_TRACE(testing::Message() << "view width " << width);
        YamlDiffView view;
        view.resize(width, 300);
        view.show();
        view.setChanges(rowsAround(line));
        QScrollBar* bar = view.verticalScrollBar();
        for (int value = 0;; value += view.viewport()->height() / 2) {
            bar->setValue(value);
            for (const PaintedItem& item : paintedItems(view.viewport())) {
                const QString rest = QString(item.text).remove(wholeEscape);
                EXPECT_FALSE(rest.contains(QChar(0x27e8)) || rest.contains(QChar(0x27e9))) << item.text.toStdString();
            }
            if (value >= bar->maximum()) break;
        }
    }
}
