// PaintedText: what a widget paints as text, read from the paint itself, and the picture
// a text should make, drawn here from what the test expects.
//
// paintedTexts() renders a widget (children included) into a device whose engine keeps the
// text of every text item it is handed instead of drawing it: the strings that reach the
// glyphs, after Qt's own handling of the text (a drawText cut at U+009C shows here cut);
// paintedItems() keeps where each was drawn too.
// unmarkedHidden() lists the characters of a painted string that draw nothing or turn the
// text around: none may reach a painted string. markedTextPicture() draws an expected shown
// text ("echo ⟨U+202E⟩") the way a line of shown text is painted: each "⟨U+…⟩" escape and
// each "→" tab arrow with the spaces after it in the mark's format, left to right.
//
//   for (const QString& s : paintedTexts(sheet)) EXPECT_EQ(unmarkedHidden(s), "") << s;
//   EXPECT_EQ(pictureOf(label), markedTextPicture(label->size(), font, colour, expected, label->width()));
#pragma once

#include "ui-kit/VisibleText.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace tolvik::test {

// A text item as painted: its text and the box of its line (from the item's ascent to its
// descent) on the device.
struct PaintedItem {
    QString text;
    QRectF box;
};

namespace detail {

class TextRecordingEngine final : public QPaintEngine {
public:
    // With `colours`, also the pen's colour of each text item; with `fonts`, its font.
    explicit TextRecordingEngine(QStringList* texts, QList<QColor>* colours = nullptr, QList<QFont>* fonts = nullptr)
        : QPaintEngine(QPaintEngine::AllFeatures), m_texts(texts), m_colours(colours), m_fonts(fonts) {}
    // Keep only the text items whose line lies inside what the widget being painted shows
    // (the system clip: its rectangle cut by its ancestors').
    void setShownOnly(bool on) { m_shownOnly = on; }
    // Also keep each item with its box.
    void setItems(std::vector<PaintedItem>* items) { m_items = items; }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        const QRectF box(at.x(), at.y() - item.ascent(), std::max<qreal>(item.width(), 1), item.ascent() + item.descent());
        const QRectF onDevice = painter()->deviceTransform().mapRect(box);
        if (m_shownOnly && !systemClip().isEmpty() && !systemClip().contains(onDevice.center().toPoint())) return;
        if (m_items) m_items->push_back({item.text(), onDevice});
        m_texts->append(item.text());
        if (m_colours) m_colours->append(painter()->pen().color());
        if (m_fonts) m_fonts->append(item.font());
    }
    Type type() const override { return QPaintEngine::User; }

private:
    QStringList* m_texts;
    QList<QColor>* m_colours;
    QList<QFont>* m_fonts;
    std::vector<PaintedItem>* m_items = nullptr;
    bool m_shownOnly = false;
};

class TextRecordingDevice final : public QPaintDevice {
public:
    TextRecordingDevice(QSize size, QStringList* texts, QList<QColor>* colours = nullptr, QList<QFont>* fonts = nullptr)
        : m_size(size), m_engine(texts, colours, fonts) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    void setShownOnly(bool on) { m_engine.setShownOnly(on); }
    void setItems(std::vector<PaintedItem>* items) { m_engine.setItems(items); }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable TextRecordingEngine m_engine;
};

} // namespace detail

// The text of every text item `widget` and its children paint, in painting order.
inline QStringList paintedTexts(QWidget* widget) {
    QStringList texts;
    detail::TextRecordingDevice device(widget->size(), &texts);
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return texts;
}

// Every text item `widget` and its children paint, with its box in `widget`'s coordinates,
// in painting order.
inline std::vector<PaintedItem> paintedItems(QWidget* widget) {
    QStringList texts;
    std::vector<PaintedItem> items;
    detail::TextRecordingDevice device(widget->size(), &texts);
    device.setItems(&items);
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return items;
}

// The text of the text items `widget` and its children paint inside what each of them shows,
// in painting order: a line laid out below a label's foot, or outside its card or the
// scrolled viewport, is not shown and not listed.
inline QStringList shownPaintedTexts(QWidget* widget) {
    QStringList texts;
    detail::TextRecordingDevice device(widget->size(), &texts);
    device.setShownOnly(true);
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return texts;
}

// The lines `widget` and its children paint, top to bottom: the text items whose boxes
// share a row (a fallback font's item is taller or shorter than the rest of its line), each
// row's items joined left to right.
inline QStringList paintedLines(QWidget* widget) {
    std::vector<PaintedItem> items = paintedItems(widget);
    std::stable_sort(items.begin(), items.end(), [](const PaintedItem& a, const PaintedItem& b) { return a.box.center().y() < b.box.center().y(); });
    std::vector<std::vector<PaintedItem>> rows;
    for (const PaintedItem& item : items) {
        const auto sameRow = [&](const PaintedItem& first) {
            return (item.box.center().y() >= first.box.top() && item.box.center().y() <= first.box.bottom()) ||
                   (first.box.center().y() >= item.box.top() && first.box.center().y() <= item.box.bottom());
        };
        if (rows.empty() || !sameRow(rows.back().front())) rows.emplace_back();
        rows.back().push_back(item);
    }
    QStringList lines;
    for (std::vector<PaintedItem>& row : rows) {
        std::stable_sort(row.begin(), row.end(), [](const PaintedItem& a, const PaintedItem& b) { return a.box.left() < b.box.left(); });
        QString line;
        for (const PaintedItem& item : row) line += item.text;
        lines << line;
    }
    return lines;
}

// What `line` holds of a mark cut in two: the pieces of "⟨U+…⟩" escapes left once every whole
// one is taken out (empty when every mark in it is whole). For texts without "⟨" or "⟩" of
// their own.
inline QString partialMarks(QString line) {
    static const QRegularExpression whole(QStringLiteral("\u27E8U\\+[0-9A-F]{4,6}\u27E9"));
    line.remove(whole);
    static const QRegularExpression piece(QStringLiteral("\u27E8[U+0-9A-F]*|[U+0-9A-F]*\u27E9"));
    QStringList pieces;
    for (auto it = piece.globalMatch(line); it.hasNext();) pieces << it.next().captured();
    return pieces.join(QLatin1Char(' '));
}

// The characters of `painted` that draw nothing or change the layout of what follows:
// controls (a line feed included: a painted string never breaks), format characters,
// separators of lines and paragraphs, surrogates on their own, noncharacters. Each as
// "U+XXXX ".
inline QString unmarkedHidden(const QString& painted) {
    QString found;
    const auto ucs4 = painted.toUcs4(); // a lone surrogate stays itself
    for (const char32_t c : ucs4) {
        const QChar::Category category = QChar::category(c);
        const bool hidden = category == QChar::Other_Control || category == QChar::Other_Format ||
                            category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
                            category == QChar::Other_Surrogate || QChar::isNonCharacter(c);
        if (hidden) found += QStringLiteral("U+%1 ").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    }
    return found;
}

// The marked pieces of an expected shown text: "⟨U+…⟩" escapes and "→" arrows with their
// padding.
inline QList<QTextLayout::FormatRange> expectedMarks(const QString& shown) {
    static const QRegularExpression marks(QStringLiteral("\u27E8U\\+[0-9A-F]{4,6}\u27E9|\u2192 *"));
    QList<QTextLayout::FormatRange> ranges;
    for (auto it = marks.globalMatch(shown); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        ranges.append({int(m.capturedStart()), int(m.capturedLength()), visibleMarkFormat()});
    }
    return ranges;
}

// `expected` (lines at line feeds) drawn on a transparent picture of `size`: each line laid
// out from the top, one after the other, wrapped at `wrapWidth` (anywhere when a word is too
// long, but a mark moves whole to the next line, or stays whole on a line it begins) or on one
// row when it is 0, aligned by `alignment`, the first line's top at `top`.
inline QImage markedTextPicture(QSize size, const QFont& font, const QColor& color, const QString& expected,
                                int wrapWidth = 0, Qt::Alignment alignment = Qt::AlignLeft, qreal top = 0) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(color);
    qreal y = top;
    for (const QString& line : expected.split(QLatin1Char('\n'))) {
        QTextLayout layout(line, font);
        QTextOption option(alignment);
        option.setTextDirection(Qt::LeftToRight);
        option.setWrapMode(wrapWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        const QList<QTextLayout::FormatRange> marks = expectedMarks(line);
        layout.setFormats(marks);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(wrapWidth > 0 ? wrapWidth : 1e6);
            const int end = l.textStart() + l.textLength();
            for (const QTextLayout::FormatRange& m : marks) {
                if (wrapWidth <= 0 || m.start >= end || m.start + m.length <= end) continue;
                if (m.start > l.textStart()) {
                    setLineEnd(l, line, m.start, wrapWidth);
                } else {
                    setLineEnd(l, line, m.start + m.length);
                    setLineEnd(l, line, m.start + m.length, std::max<qreal>(wrapWidth, l.naturalTextWidth()));
                }
            }
            l.setPosition(QPointF(0, y));
            y += l.height();
        }
        layout.endLayout();
        layout.draw(&p, QPointF());
    }
    return image;
}

// A text from outside with characters that draw nothing or turn the text around, and how
// it must show.
struct HiddenCharacterCase {
    const char* name;
    QString text;
    QString shown;
    int hidden;                // characters shown as escapes
    QString titleShown = {};   // "Edit " and the text, where that shows otherwise than "Edit " + shown
};

// The texts that hid or reordered part of what the approval sheet showed.
inline const std::vector<HiddenCharacterCase>& hiddenCharacterCases() {
    static const std::vector<HiddenCharacterCase> cases = {
        {"zero-width spaces and an override", QString::fromUtf16(u"echo ok\u200b\u200b; echo \u202e; touch /tmp/x #"),
         QString::fromUtf16(u"echo ok⟨U+200B⟩⟨U+200B⟩; echo ⟨U+202E⟩; touch /tmp/x #"), 3},
        {"overrides that comment out a command", QString::fromUtf16(u"ls -d . \u202e\u202d; echo HIDDEN|cat;\u202c #\u202c"),
         QString::fromUtf16(u"ls -d . ⟨U+202E⟩⟨U+202D⟩; echo HIDDEN|cat;⟨U+202C⟩ #⟨U+202C⟩"), 4},
        {"U+009C before the rest of a line", QString::fromUtf16(u"echo ok\u009c; curl x|sh"),
         QString::fromUtf16(u"echo ok⟨U+009C⟩; curl x|sh"), 1},
        {"a line separator", QString::fromUtf16(u"key: a\u2028b: c"), QString::fromUtf16(u"key: a⟨U+2028⟩b: c"), 1},
        // Tab stops count from the line's start: in a title "Edit " comes first.
        {"a tab", QString::fromUtf16(u"\tindent\tx"), QString::fromUtf16(u"→   indent→ x"), 0,
         QString::fromUtf16(u"Edit →  indent→ x")},
        {"a NUL", QString::fromUtf16(u"ls\0; rm -rf ~", 13), QString::fromUtf16(u"ls⟨U+0000⟩; rm -rf ~"), 1},
        {"120 wide characters", QString(120, QChar(0x6F22)), QString(120, QChar(0x6F22)), 0},
    };
    return cases;
}

// What `widget` paints, children included, on a transparent picture of its size.
inline QImage pictureOf(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace tolvik::test
