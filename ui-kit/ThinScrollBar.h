// ThinScrollBar: the kit's scroll indicator: a slim rounded handle of faint white on a
// clear track, with no arrow buttons, in place of the style's full scroll bar. It shows
// only while the area has more to scroll in that direction.
//
//   useThinScrollBar(scrollArea);                                  // vertical
//   useThinScrollBar(editor, Qt::Vertical | Qt::Horizontal);       // both, e.g. unwrapped text
//   fadeScrolledEdges(scrollArea);   // content fades out at an edge with more beyond it
//
// A view whose range changes all the time (a followed log grows by a line many times a
// second) takes a SteadyScrollBar: it repaints only when its handle moves or changes
// length, over the pixels recorded beneath it (Underlay), so nothing under it is painted
// again for a change that does not show.
//
//   area->setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));
//   useThinScrollBar(area);
#pragma once

#include <QRect>
#include <QScrollBar>
#include <Qt>

class QAbstractScrollArea;

namespace tolvik {

class Underlay;

class SteadyScrollBar final : public QScrollBar {
public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Where the handle is drawn now, in the bar's coordinates.
    [[nodiscard]] QRect handleRect() const;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect m_shownHandle;  // as last asked to be painted
    Underlay* m_underlay; // child
};

// Gives the area's scroll bars in `orientations` the thin look, shown only while there is
// more to scroll; the others are switched off.
void useThinScrollBar(QAbstractScrollArea* area, Qt::Orientations orientations = Qt::Vertical);

// Fades the area's content out over `band` pixels at its top while there is more above,
// and at its bottom while there is more below, so a cut line reads as "more follows".
// Nothing fades while everything fits.
void fadeScrolledEdges(QAbstractScrollArea* area, int band = 32);

// The thin look for one scroll bar (a bar the caller places itself).
void styleThinScrollBar(QScrollBar* bar);

// Where `bar` draws its handle now, in the bar's coordinates (empty while it shows none).
[[nodiscard]] QRect scrollBarHandleRect(const QScrollBar* bar);

} // namespace tolvik
