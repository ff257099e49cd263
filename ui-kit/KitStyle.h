// KitStyle: the kit's text styles and its fixed palette of system colours.
//
// Interface text is set in Inter and monospaced text (JSON, YAML, logs, the terminal,
// commands) in JetBrains Mono, chosen by family name with the system's sans and
// monospace faces as fallback. The named text styles map the sizes and weights the
// screens ask for to one table of QFonts. Every font draws each character as itself: the
// monospaced ones never shape Latin text, the interface ones are the kit's own faces of
// Inter without contextual alternates or ligatures (InterfaceFaces), which leaves the
// shaping of other scripts to their fonts.
//
//   painter.setFont(KitFonts::style(TextStyle::headline));
//   QFont mono = KitFonts::system(12, QFont::Normal, FontDesign::monospaced);
#pragma once

#include <QColor>
#include <QFont>

namespace tolvik {

enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };

enum class FontDesign { standard, rounded, monospaced, serif };

class KitFonts {
public:
    KitFonts() = delete;
    // The font of a named style (sizes in points, as the screens give them).
    [[nodiscard]] static QFont style(TextStyle style);
    // A font of a size (points: logical pixels), weight and design.
    [[nodiscard]] static QFont system(qreal pointSize, QFont::Weight weight = QFont::Normal,
                                      FontDesign design = FontDesign::standard);
    // The point size of a named style.
    [[nodiscard]] static qreal pointSize(TextStyle style);
};

// The "system" colours of the screens, one fixed palette of our own.
enum class SystemColor { green, orange, red, yellow, teal, gray, blue, pink, purple, cyan };

[[nodiscard]] QColor systemColor(SystemColor c);

} // namespace tolvik
