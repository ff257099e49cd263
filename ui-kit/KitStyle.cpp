/*
 * Turns the kit's named text styles and colours into QFont and QColor values. A style is looked up
 * in one table of size and weight, and style() passes both to system(), which picks the families
 * for a design and sets the size in pixels. Colours come from a similar fixed switch and do not
 * follow the desktop's theme.
 */
#include "ui-kit/KitStyle.h"

#include "ui-kit/InterfaceFaces.h"

#include <algorithm>

namespace tolvik {

namespace {

struct StyleInfo {
    qreal size;
    QFont::Weight weight;
};

// Headline differs from body only in weight, and footnote, caption and caption2 give identical
// fonts.
StyleInfo info(TextStyle s) {
    switch (s) {
    case TextStyle::largeTitle: return {26, QFont::Normal};
    case TextStyle::title: return {22, QFont::Normal};
    case TextStyle::title2: return {17, QFont::Normal};
    case TextStyle::title3: return {15, QFont::Normal};
    case TextStyle::headline: return {13, QFont::Bold};
    case TextStyle::body: return {13, QFont::Normal};
    case TextStyle::callout: return {12, QFont::Normal};
    case TextStyle::subheadline: return {11, QFont::Normal};
    case TextStyle::footnote: return {10, QFont::Normal};
    case TextStyle::caption: return {10, QFont::Normal};
    case TextStyle::caption2: return {10, QFont::Normal};
    }
    // Reached only by a value outside the enum, which is then set like body.
    return {13, QFont::Normal};
}

} // namespace

qreal KitFonts::pointSize(TextStyle style) { return info(style).size; }

QFont KitFonts::style(TextStyle style) {
    const StyleInfo i = info(style);
    return system(i.size, i.weight);
}

// Families are listed in order of preference, and the style hint guides Qt when none of them is
// found. The size is rounded to whole pixels and kept at 1 or more, because setPixelSize() does
// not accept zero: 12.5 gives 13 and 0 gives 1. pointSize() returns the table's value without this
// step.
QFont KitFonts::system(qreal pointSize, QFont::Weight weight, FontDesign design) {
    QFont font;
    switch (design) {
    case FontDesign::monospaced:
        font.setFamilies({QStringLiteral("JetBrains Mono"), QStringLiteral("DejaVu Sans Mono"),
                          QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
        font.setStyleStrategy(QFont::PreferNoShaping); // no "=>" or "!=" ligatures
        break;
    case FontDesign::serif:
        font.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
        font.setStyleHint(QFont::Serif);
        break;
    case FontDesign::standard:
    case FontDesign::rounded: // no rounded face is installed: Inter stands in
        installInterfaceFaces(); // each character drawn as itself, in every weight
        font.setFamilies({interfaceFamily, QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
        font.setStyleHint(QFont::SansSerif);
        break;
    }
    // The screens' points are logical pixels, as on the platform the sizes were chosen for.
    font.setPixelSize(std::max(1, qRound(pointSize)));
    font.setWeight(weight);
    return font;
}

QColor systemColor(SystemColor c) {
    switch (c) {
    case SystemColor::green: return QColor(52, 199, 89);
    case SystemColor::orange: return QColor(255, 159, 10);
    case SystemColor::red: return QColor(255, 69, 58);
    case SystemColor::yellow: return QColor(255, 214, 10);
    case SystemColor::teal: return QColor(64, 200, 224);
    case SystemColor::gray: return QColor(152, 152, 157);
    case SystemColor::blue: return QColor(10, 132, 255);
    case SystemColor::pink: return QColor(255, 55, 95);
    case SystemColor::purple: return QColor(191, 90, 242);
    case SystemColor::cyan: return QColor(100, 210, 255);
    }
    // Only for a value outside the enum; Qt's gray is a slightly different shade from
    // SystemColor::gray.
    return Qt::gray;
}

} // namespace tolvik
