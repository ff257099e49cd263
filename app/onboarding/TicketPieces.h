// TicketPieces: the drawing pieces that give the What's New sheet its paper ticket: the
// pinked paper outline (TicketShape), the rule the tear lines and leaders stroke (Line),
// the slanted rubber stamp (InkStamp), the icon-and-title layout of the ticket's rows
// (TicketLabelStyle) and the ticket's three colours (TicketInk).
//
// The shapes are pure path functions of a rectangle; their users fill or stroke them.
// InkStamp is a widget sized for its rotated print that lays itself out by its upright
// frame; it keeps no state beyond its text and colour and takes no input.
//
//   p.fillPath(TicketShape::path(rect, 7), TicketInk::paper());
//   auto* stamp = new InkStamp(l10n("LEGENDARY"), TicketInk::redInk(), card);
//   stamp->placeFrame(QRectF(x, y, w, h));     // the upright frame; the print is tilted
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

class QBoxLayout;

namespace tolvik {

class TicketInk {
public:
    TicketInk() = delete;
    [[nodiscard]] static QColor ink();    // the printing colour
    [[nodiscard]] static QColor redInk(); // the stamp and the row numbers
    [[nodiscard]] static QColor paper();
};

class TicketShape {
public:
    TicketShape() = delete;
    // How many teeth each pinked edge has: width / (2 × tooth), truncated, at least 1.
    // A tooth that is not a positive finite number, or so small that the count leaves the
    // range of an int, gives one tooth.
    [[nodiscard]] static int toothCount(double width, double tooth);
    // The paper: zigzag top and bottom edges whose points touch the rectangle and whose
    // valleys lie `tooth` inside it, straight sides. Drawn as computed, also when the
    // rectangle is too low for its teeth.
    [[nodiscard]] static QPainterPath path(const QRectF& rect, double tooth);
};

class Line {
public:
    Line() = delete;
    // A horizontal rule through the vertical middle of `rect`, edge to edge.
    [[nodiscard]] static QPainterPath path(const QRectF& rect);
};

class InkStamp : public QWidget {
    Q_OBJECT
public:
    InkStamp(QString text, QColor color, QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] QColor color() const { return m_color; }

    // The upright stamp's size: the text plus 10 points left and right, 5 above and below.
    [[nodiscard]] static QSizeF frameSize(const QString& text);
    // The stamp's tilt, degrees (negative: counter-clockwise on screen).
    static constexpr double angle = -12;
    // Paints the stamp with its upright frame centred on `centre`.
    static void paint(QPainter& p, QPointF centre, const QString& text, const QColor& color);

    // Lays the stamp out by its upright frame (given in the parent's coordinates); the
    // widget itself grows to hold the tilted print around the same centre.
    void placeFrame(const QRectF& frame);
    [[nodiscard]] QRectF frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QColor m_color;
    QRectF m_frame;
};

class TicketLabelStyle {
public:
    TicketLabelStyle() = delete;
    static constexpr int spacing = 6;
    // A row of the icon, then the title, both centred vertically, 6 apart.
    [[nodiscard]] static QBoxLayout* layout(QWidget* icon, QWidget* title);
};

} // namespace tolvik
