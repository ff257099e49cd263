// ThinScrollBar: the workspace's scroll indicator: a slim rounded handle of faint white on
// a clear track, with no arrow buttons, in place of the style's full scroll bar.
//
//   useThinScrollBar(scrollArea);
#pragma once

class QAbstractScrollArea;

namespace tolvik {

// Gives the area's vertical scroll bar the thin look (shown only while there is more to scroll).
void useThinScrollBar(QAbstractScrollArea* area);

} // namespace tolvik
