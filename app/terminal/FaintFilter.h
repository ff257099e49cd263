// FaintFilter: carries the faint attribute (SGR 2) through libvterm, which drops it.
//
// libvterm 0.1.4 keeps no faint attribute, but it does keep the font number of SGR 10-19
// on every cell (screen, scrollback and alternate screen alike). The filter rewrites the
// select-graphic-rendition sequences of the byte stream before they reach libvterm: SGR 2
// becomes SGR 19 (font 9, read back as faint), SGR 22 also gets SGR 10 (faint off with
// bold off), and the remote side's own font selections (10-19) are dropped, since the view
// paints no alternate fonts. Colour arguments (38/48/58 with 5;n or 2;r;g;b, or colon
// sub-parameters) pass unchanged. Every other byte passes unchanged and in order; a
// sequence cut between two writes is held until its end arrives.
//
//   FaintFilter filter;
//   QByteArray forVterm = filter.filter("\x1b[2mconnecting\x1b[0m");   // "\x1b[19m…"
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tolvik {

class FaintFilter {
public:
    // The font slot that stands for faint on libvterm's cells.
    static constexpr int kFaintFont = 9;

    // The bytes to hand to libvterm for the next piece of the stream.
    [[nodiscard]] QByteArray filter(QByteArrayView bytes);

private:
    enum class State { Text, Escape, Csi };
    [[nodiscard]] static QByteArray rewriteSgr(const QByteArray& params);

    State m_state = State::Text;
    QByteArray m_held; // the sequence being read (from ESC)
};

} // namespace tolvik
