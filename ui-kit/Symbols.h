// Symbols: the table from every system symbol name the screens use to a vendored icon.
//
// The icons are Phosphor's (MIT, ui-kit/icons/LICENSE), outline for plain names and the
// filled weight for names ending in ".fill". They are monochrome: paint() tints them with
// a colour or fills them with a gradient. Rendered icons are cached per name, size, device
// pixel ratio and colour; a gradient fill is drawn through a cached mask.
//
//   Symbols::paint(p, QRectF(8, 8, 16, 16), "checkmark.circle.fill", systemColor(SystemColor::green));
#pragma once

#include <QBrush>
#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tolvik {

class Symbols {
public:
    Symbols() = delete;

    // The resource path of the icon of a symbol name, or empty when the table has none.
    [[nodiscard]] static QString resourcePath(const QString& name);
    [[nodiscard]] static bool contains(const QString& name) { return !resourcePath(name).isEmpty(); }
    // Every name of the table.
    [[nodiscard]] static QStringList names();

    // The icon as a pixmap `size` logical pixels square, tinted with `color`. An unknown
    // name gives the fallback icon (a dashed circle), never a blank.
    [[nodiscard]] static QPixmap pixmap(const QString& name, int size, const QColor& color, qreal dpr = 1.0);
    // The icon drawn into `rect` (kept square, centred), tinted or filled with `brush`
    // (a solid colour or a gradient over the icon's square).
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, const QBrush& brush);
};

} // namespace tolvik
