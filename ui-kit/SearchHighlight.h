// SearchHighlight: marks every occurrence of a search query in a result text, and
// formats short durations. Pure functions; any thread.
//
//   AttributedText t = SearchHighlight::attributed(name, query);   // matches on accent
//   QString d = SearchHighlight::elapsed(0.0042);                   // "4.2ms"
#pragma once

#include "ui-kit/AttributedText.h"

namespace tolvik {

class SearchHighlight {
public:
    SearchHighlight() = delete;

    // The query trimmed of spaces and tabs; every case-insensitive occurrence, found left
    // to right without overlaps, gets the brand accent at 45 % behind white text. An
    // empty trimmed query marks nothing.
    [[nodiscard]] static AttributedText attributed(const QString& text, const QString& query);
    [[nodiscard]] static AttributedText attributed(const QString& text, const QString& query, const QColor& accent);
    // "<1ms", "%.1fms", "%.0fms" or "%.2fs", always with a point.
    [[nodiscard]] static QString elapsed(double seconds);
};

} // namespace tolvik
