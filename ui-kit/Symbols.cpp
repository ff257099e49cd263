/*
 * Turns symbol names into tinted icons in stages: a name is looked up as an SVG resource path, the
 * SVG is rendered once per pixel size into a white mask, and the mask is coloured through its
 * alpha. Solid colours go through pixmap(), which caches the tinted result as well; for other
 * brushes paint() tints a copy of the mask at every call. The caches are keyed by path and not by
 * name, so symbols that share an icon and weight share their images.
 */
#include "ui-kit/Symbols.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <mutex>

// Q_INIT_RESOURCE declares a function of the global namespace, so it cannot be used inside tolvik
// and needs this wrapper. The explicit call matters when the icons are linked from a static
// library, where the linker may otherwise drop their registration.
static void initKitIcons() { Q_INIT_RESOURCE(icons); }

namespace tolvik {

namespace {

struct Entry {
    const char* name;
    const char* icon; // Phosphor's name; the weight follows from the symbol name
};

// Every system symbol name the screens use, sorted by name.
constexpr Entry kTable[] = {
    {"arrow.clockwise", "arrow-clockwise"},
    {"arrow.clockwise.circle.fill", "arrow-clockwise"},
    {"arrow.counterclockwise.circle", "arrow-counter-clockwise"},
    {"arrow.down.circle.fill", "arrow-circle-down"},
    {"arrow.down.doc", "file-arrow-down"},
    {"arrow.down.right.circle", "arrow-circle-down-right"},
    {"arrow.down.to.line", "arrow-line-down"},
    {"arrow.down.to.line.compact", "arrow-line-down"},
    {"arrow.left.arrow.right", "arrows-left-right"},
    {"arrow.left.arrow.right.circle.fill", "arrows-left-right"},
    {"arrow.right", "arrow-right"},
    {"arrow.triangle.2.circlepath", "arrows-counter-clockwise"},
    {"arrow.trianglehead.2.clockwise.rotate.90", "arrows-clockwise"},
    {"arrow.up.arrow.down", "arrows-down-up"},
    {"arrow.up.arrow.down.circle", "arrows-down-up"},
    {"arrow.up.circle.fill", "arrow-circle-up"},
    {"bell", "bell"},
    {"bell.badge", "bell-ringing"},
    {"bell.slash", "bell-slash"},
    {"bolt.fill", "lightning"},
    {"book.closed.fill", "book"},
    {"bubble.left.and.text.bubble.right.fill", "chats-teardrop"},
    {"cable.connector", "plug"},
    {"checkmark", "check"},
    {"checkmark.circle", "check-circle"},
    {"checkmark.circle.fill", "check-circle"},
    {"checkmark.seal.fill", "seal-check"},
    {"checkmark.shield.fill", "shield-check"},
    {"chevron.down", "caret-down"},
    {"chevron.left", "caret-left"},
    {"chevron.left.forwardslash.chevron.right", "code"},
    {"chevron.right", "caret-right"},
    {"circle.dashed", "circle-dashed"},
    {"circle.grid.2x2", "circles-four"},
    {"circle.hexagongrid", "hexagon"},
    {"circle.hexagongrid.fill", "hexagon"},
    {"clock", "clock"},
    {"clock.arrow.2.circlepath", "clock-clockwise"},
    {"clock.arrow.circlepath", "clock-counter-clockwise"},
    {"cloud.fill", "cloud"},
    {"command", "command"},
    {"cross.case.fill", "first-aid-kit"},
    {"cube", "cube"},
    {"cube.transparent.fill", "cube-transparent"},
    {"cylinder", "cylinder"},
    {"doc", "file"},
    {"doc.badge.plus", "file-plus"},
    {"doc.on.doc", "copy"},
    {"doc.on.doc.fill", "copy"},
    {"doc.text", "file-text"},
    {"doc.text.magnifyingglass", "file-magnifying-glass"},
    {"door.left.hand.open", "door-open"},
    {"dot.radiowaves.left.and.right", "broadcast"},
    {"drop.fill", "drop"},
    {"ellipsis", "dots-three"},
    {"ellipsis.circle.fill", "dots-three-circle"},
    {"exclamationmark.triangle.fill", "warning"},
    {"externaldrive", "hard-drive"},
    {"eye", "eye"},
    {"eye.slash", "eye-slash"},
    {"eye.slash.fill", "eye-slash"},
    {"folder", "folder"},
    {"folder.fill", "folder"},
    {"gauge.with.dots.needle.bottom.50percent", "gauge"},
    {"gift.fill", "gift"},
    {"globe", "globe"},
    {"hand.point.up.left.fill", "hand-pointing"},
    {"hand.wave.fill", "hand-waving"},
    {"heart.text.square", "heartbeat"},
    {"info.circle.fill", "info"},
    {"internaldrive", "database"},
    {"key", "key"},
    {"key.fill", "key"},
    {"laptopcomputer", "laptop"},
    {"leaf.fill", "leaf"},
    {"lock.open.fill", "lock-open"},
    {"lock.shield.fill", "lock-key"},
    {"magnifyingglass", "magnifying-glass"},
    {"magnifyingglass.circle.fill", "magnifying-glass"},
    {"moon.zzz.fill", "moon-stars"},
    {"network", "network"},
    {"paintbrush.pointed.fill", "paint-brush"},
    {"pause.circle", "pause-circle"},
    {"pause.circle.fill", "pause-circle"},
    {"pencil", "pencil-simple"},
    {"person.3.sequence.fill", "users-three"},
    {"person.badge.key.fill", "identification-badge"},
    {"person.text.rectangle.fill", "identification-card"},
    {"play.circle", "play-circle"},
    {"play.fill", "play"},
    {"plus", "plus"},
    {"plus.forwardslash.minus", "plus-minus"},
    {"point.3.connected.trianglepath.dotted", "graph"},
    {"puzzlepiece.extension", "puzzle-piece"},
    {"rectangle.expand.vertical", "arrows-out-line-vertical"},
    {"rectangle.grid.2x2", "grid-four"},
    {"rectangle.stack", "cards"},
    {"rectangle.stack.badge.plus", "stack-plus"},
    {"rectangle.stack.fill", "cards"},
    {"selection.pin.in.out", "selection"},
    {"server.rack", "hard-drives"},
    {"shield", "shield"},
    {"shippingbox", "package"},
    {"shippingbox.fill", "package"},
    {"sidebar.left", "sidebar"},
    {"sidebar.right", "sidebar-simple"},
    {"sparkles", "sparkle"},
    {"square.and.arrow.down", "download-simple"},
    {"square.grid.2x2", "squares-four"},
    {"square.grid.3x3", "grid-nine"},
    {"square.on.square", "copy-simple"},
    {"square.stack.3d.down.right", "stack-simple"},
    {"square.stack.3d.up", "stack"},
    {"square.stack.3d.up.badge.a", "stack-plus"},
    {"star", "star"},
    {"star.fill", "star"},
    {"terminal", "terminal-window"},
    {"terminal.fill", "terminal-window"},
    {"text.alignleft", "text-align-left"},
    {"text.line.first.and.arrowtriangle.forward", "text-indent"},
    {"theatermasks.fill", "mask-happy"},
    {"trash", "trash"},
    {"xmark", "x"},
    {"xmark.circle.fill", "x-circle"},
    {"xmark.octagon.fill", "warning-octagon"},
};

// Drawn for names the table does not know. It must itself stay in kTable, or the second lookup in
// pixmap() and paint() would give an empty path too.
constexpr const char* kFallback = "circle.dashed";

// The suffix of the symbol name picks both folder and file: "bell" gives regular/bell.svg, while
// "star.fill" gives fill/star-fill.svg. The icon column therefore holds the bare name, without a
// weight.
QString pathFor(const Entry& e) {
    const QString name = QString::fromLatin1(e.name);
    return name.endsWith(QLatin1String(".fill"))
               ? QStringLiteral(":/pandelkit/icons/fill/%1-fill.svg").arg(QLatin1String(e.icon))
               : QStringLiteral(":/pandelkit/icons/regular/%1.svg").arg(QLatin1String(e.icon));
}

const QHash<QString, QString>& table() {
    // Built once, on first use, and the resources are registered before any path is handed out.
    // Since rendering starts from a path found here, it cannot run ahead of the registration.
    static const QHash<QString, QString> t = [] {
        initKitIcons();
        QHash<QString, QString> h;
        for (const Entry& e : kTable) h.insert(QString::fromLatin1(e.name), pathFor(e));
        return h;
    }();
    return t;
}

// White alpha masks of rendered icons, by path and pixel size.
QImage mask(const QString& path, int pixels) {
    static std::mutex lock;
    static QHash<QString, QImage> cache;
    const QString key = path + QLatin1Char('@') + QString::number(pixels);
    // Held through the rendering too, so two threads asking for the same icon do not render it
    // twice or touch the hash together.
    std::lock_guard guard(lock);
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    {
        QPainter p(&image);
        renderer.render(&p, QRectF(0, 0, pixels, pixels));
        // The SVGs use currentColor, which renders black: make the mask white.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn keeps the alpha already in the image and replaces the colour, so the smooth
        // edges of the icon survive.
        p.fillRect(image.rect(), Qt::white);
    }
    // The painter has ended with the block above, so the image is finished when it enters the
    // cache.
    cache.insert(key, image);
    return image;
}

} // namespace

// Returns an empty string for an unknown name; it does not fall back, which lets a caller tell the
// two cases apart.
QString Symbols::resourcePath(const QString& name) { return table().value(name); }

// The keys come from a hash, so their order is unspecified and not that of kTable.
QStringList Symbols::names() { return table().keys(); }

// The cache here has no lock, unlike the one in mask(), and QPixmap belongs to the GUI thread:
// call this from that thread only.
QPixmap Symbols::pixmap(const QString& name, int size, const QColor& color, qreal dpr) {
    static QHash<QString, QPixmap> cache;
    // A size of 15 at ratio 1.25 is 18.75, so 19 pixels. The lower bound of 1 keeps a zero or
    // negative size from making a null image.
    const int pixels = std::max(1, int(std::lround(size * dpr)));
    QString path = resourcePath(name);
    if (path.isEmpty()) path = resourcePath(QString::fromLatin1(kFallback));
    // rgba() includes the alpha, so the same colour at two opacities gets two entries.
    const QString key = QStringLiteral("%1@%2#%3").arg(path).arg(pixels).arg(color.rgba(), 8, 16);
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    // Tinting works on its own copy, which leaves the cached white mask ready for the next colour.
    QImage image = mask(path, pixels).copy();
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap pm = QPixmap::fromImage(image);
    pm.setDevicePixelRatio(dpr);
    // Empties the whole cache rather than picking old entries. Pixmaps already returned stay
    // valid, because QPixmap shares its data by reference count.
    if (cache.size() > 2000) cache.clear(); // a bound against unbounded colour churn
    cache.insert(key, pm);
    return pm;
}

void Symbols::paint(QPainter& painter, const QRectF& rect, const QString& name, const QBrush& brush) {
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    // The icon is never stretched: a 40 by 20 rectangle at the origin gives a square of side 20
    // starting at x = 10.
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounds up so that a fractional side is drawn from a slightly larger image: 16.5 becomes 17,
    // then is scaled down into the square.
    const int logical = std::max(1, int(std::ceil(side)));
    if (brush.style() == Qt::SolidPattern) {
        // The empty source rectangle stands for the whole pixmap, which is fitted to the square
        // whatever its pixel size.
        painter.drawPixmap(square, pixmap(name, logical, brush.color(), dpr), QRectF());
        return;
    }
    QString path = resourcePath(name);
    if (path.isEmpty()) path = resourcePath(QString::fromLatin1(kFallback));
    const int pixels = std::max(1, int(std::lround(logical * dpr)));
    QImage image = mask(path, pixels).copy();
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QBrush scaled = brush;
        if (const QGradient* g = brush.gradient(); g && g->coordinateMode() == QGradient::ObjectBoundingMode) {
            p.fillRect(image.rect(), scaled); // object-bounding gradients span the icon's square
        } else {
            // Other gradients are given in the icon square's own coordinates.
            scaled.setTransform(QTransform::fromScale(pixels / side, pixels / side));
            // With side 16 and a device ratio of 2 the mask is 32 pixels wide and the scale is 2,
            // so a gradient stop placed at 16 lands on the mask's far edge. The scale replaces any
            // transform the caller's brush had.
            p.fillRect(image.rect(), scaled);
        }
    }
    // Fits the mask's pixels into the logical square, which undoes both the rounding up and the
    // device ratio.
    painter.drawImage(square, image);
}

} // namespace tolvik
