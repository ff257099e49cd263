// MarkPlate: whether a picture shows a mark of shown text (visibleText()) in the mark's own
// look. A mark is painted on a faint plate of the mark colour; the text around it never is,
// so a picture that holds a plate pixel shows a mark, and one without any shows none (a
// name that spells "⟨U+200B⟩" out in the text colour included). Fonts do not matter: the
// plate is a filled rectangle.
//
// paintedShown() gives what a widget paints as one string, and fails the test where a
// painted string holds a character that draws nothing or turns the text around.
//
//   EXPECT_EQ(paintedShown(label), c.shown);
//   EXPECT_EQ(showsMarkPlate(pictureOf(label)), c.text != c.shown);
#pragma once

#include "tests/support/ClusterTextCases.h"
#include "tests/support/PaintedText.h"
#include "ui-kit/VisibleText.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>

namespace tolvik::test {

// The mark's plate painted over `ground`.
inline QColor plateOver(const QColor& ground) {
    const QColor plate = visibleMarkFormat().background().color();
    const double a = plate.alphaF(), b = ground.alphaF() * (1 - a), out = a + b;
    if (out <= 0) return Qt::transparent;
    const auto mix = [&](double p, double g) { return (p * a + g * b) / out; };
    return QColor::fromRgbF(float(mix(plate.redF(), ground.redF())), float(mix(plate.greenF(), ground.greenF())),
                            float(mix(plate.blueF(), ground.blueF())), float(out));
}

// Whether some pixel of `picture` is the mark's plate alone, painted over `ground` (the
// widget's own fill; nothing by default).
inline bool showsMarkPlate(const QImage& picture, const QColor& ground = Qt::transparent) {
    const QColor plate = plateOver(ground);
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const auto near = [](int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; };
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (near(qAlpha(p), plate.alpha(), 2) && near(qRed(p), plate.red(), 6) && near(qGreen(p), plate.green(), 6) &&
                near(qBlue(p), plate.blue(), 6))
                return true;
        }
    }
    return false;
}

// The strings `widget` (and its children) paint, joined in painting order, without the
// layouts' own overrides; a painted string with an unmarked hidden character fails the test.
inline QString paintedShown(QWidget* widget) {
    const QStringList painted = withoutOwnOverrides(paintedTexts(widget));
    for (const QString& s : painted) EXPECT_EQ(unmarkedHidden(s), "") << s.toStdString();
    return painted.join(QString());
}

} // namespace tolvik::test
