// LineFeedTranslator: the output processing a terminal's line discipline applies to what a
// program writes (ONLCR): each line feed becomes a carriage return and a line feed, so the
// next line starts at the left edge. A session without a terminal gets no such processing
// on the remote side; its output passes through here before it reaches the emulator.
//
// A line feed that already follows a carriage return (CR LF) is left alone, also when the
// two arrive in different pieces. Every other byte passes unchanged and in order.
//
//   LineFeedTranslator newlines;
//   newlines.translate("one\ntwo\n");   // "one\r\ntwo\r\n"
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tolvik {

class LineFeedTranslator {
public:
    // The bytes to hand on for the next piece of the stream.
    [[nodiscard]] QByteArray translate(QByteArrayView bytes);

private:
    bool m_afterCarriageReturn = false; // the last byte handed on was CR
};

} // namespace tolvik
