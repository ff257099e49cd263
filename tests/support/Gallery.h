// The screen gallery: tests render screens offscreen and write them as PNGs into
// build/<type>/gallery/ for people to look at (nothing is compared).
#pragma once

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

namespace tolvik::test {

inline QString galleryPath(const QString& name) {
#ifdef TOLVIK_GALLERY_DIR
    QDir().mkpath(QStringLiteral(TOLVIK_GALLERY_DIR));
    return QStringLiteral(TOLVIK_GALLERY_DIR "/") + name;
#else
    return QDir::temp().filePath(name);
#endif
}

// Lays out and paints `widget` (shown offscreen at its size) into gallery/<name>.
inline bool saveGalleryShot(QWidget& widget, const QString& name) {
    return widget.grab().toImage().save(galleryPath(name));
}

} // namespace tolvik::test
