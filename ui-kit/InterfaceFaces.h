// InterfaceFaces: the interface family's faces as the kit draws them, each character as a
// glyph of its own.
//
// Inter's default substitutions draw one character as another: its contextual alternates
// turn an x between figures into "×", "->" into an arrow and "!=" into one sign, so a name
// drawn in it is not the name the user reads off to type or to check. Qt 6.4 lets no font
// turn a feature off, and turning shaping off (QFont::PreferNoShaping) also leaves Arabic
// and other scripts that need shaping unjoined. So the kit registers, once, its own copy of
// every face of the family: the font file as installed, read through Qt, with its optional
// substitution features (contextual alternates and ligatures) holding no lookups. The copies
// take the installed faces' place in this process; what the fonts draw in other scripts
// (the fallback fonts for Arabic, Hebrew, …) is untouched, and so are the required features
// and the glyph composition that combining marks need.
//
// KitFonts::system() calls installInterfaceFaces() before it hands out an interface font,
// so every text style of the kit has it from the first one on.
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvik {

// The interface font's family.
inline const QString interfaceFamily = QStringLiteral("Inter");

// Registers the kit's copies of the interface family's faces, once per process (nothing
// before a QGuiApplication exists: a later call does it then). A face whose file cannot be
// read or changed keeps its installed form.
void installInterfaceFaces();

namespace detail {
// `font` (an OpenType or TrueType file, or a collection) with the lookups of its contextual
// alternates and optional ligatures (calt, clig, dlig, hlig, liga) taken out of every
// feature of those names; empty when `font` is no such file or its tables reach past its end.
[[nodiscard]] QByteArray withoutCharacterSubstitutions(QByteArray font);
} // namespace detail

} // namespace tolvik
