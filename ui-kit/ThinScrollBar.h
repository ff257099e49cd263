// ThinScrollBar: the kit's scroll indicator: a slim rounded handle of faint white on a
// clear track, with no arrow buttons, in place of the style's full scroll bar. It shows
// only while the area has more to scroll in that direction.
//
//   useThinScrollBar(scrollArea);                                  // vertical
//   useThinScrollBar(editor, Qt::Vertical | Qt::Horizontal);       // both, e.g. unwrapped text
//   fadeScrolledEdges(scrollArea);   // content fades out at an edge with more beyond it
#pragma once

#include <Qt>

class QAbstractScrollArea;
class QScrollBar;

namespace tolvik {

// Gives the area's scroll bars in `orientations` the thin look, shown only while there is
// more to scroll; the others are switched off.
void useThinScrollBar(QAbstractScrollArea* area, Qt::Orientations orientations = Qt::Vertical);

// Fades the area's content out over `band` pixels at its top while there is more above,
// and at its bottom while there is more below, so a cut line reads as "more follows".
// Nothing fades while everything fits.
void fadeScrolledEdges(QAbstractScrollArea* area, int band = 32);

// The thin look for one scroll bar (a bar the caller places itself).
void styleThinScrollBar(QScrollBar* bar);

} // namespace tolvik
