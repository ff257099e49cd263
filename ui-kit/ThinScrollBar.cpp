/*
 * Styles scroll bars through one shared style sheet, masks a viewport's scrolled edges and keeps a
 * busy bar from repainting when its handle has not moved. fadeScrolledEdges() hangs an EdgeFade on
 * the viewport, which rebuilds its mask on scroll, range and resize signals. SteadyScrollBar
 * compares the handle rectangle from scrollBarHandleRect() with the one last recorded and asks its
 * Underlay for a repaint only when they differ.
 */
#include "ui-kit/ThinScrollBar.h"

#include "ui-kit/Underlay.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>

namespace tolvik {

namespace {

const QString& thinSheet() {
    // Built on first use and then shared. The minimum length of 28 pixels keeps the handle large
    // enough to grab however long the content is.
    static const QString sheet = QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px 2px 1px; }"
        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 1px 2px 1px 2px; }"
        "QScrollBar::handle { background: rgba(255, 255, 255, 46); border-radius: 3px; }"
        "QScrollBar::handle:vertical { min-height: 28px; }"
        "QScrollBar::handle:horizontal { min-width: 28px; }"
        "QScrollBar::handle:hover { background: rgba(255, 255, 255, 82); }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");
    return sheet;
}

// Keeps the viewport's opacity mask in step with the scroll position and the viewport's
// height. Owned by the viewport.
class EdgeFade : public QObject {
public:
    EdgeFade(QAbstractScrollArea* area, int band)
        : QObject(area->viewport()), m_area(area), m_band(band), m_effect(new QGraphicsOpacityEffect(area->viewport())) {
        m_effect->setOpacity(1.0);
        area->viewport()->setGraphicsEffect(m_effect);
        area->viewport()->installEventFilter(this);
        QScrollBar* bar = area->verticalScrollBar();
        // Connected to the bar the area has at this moment, so a bar of the caller's own has to be
        // set on the area before the fade is added.
        connect(bar, &QScrollBar::valueChanged, this, &EdgeFade::refresh);
        connect(bar, &QScrollBar::rangeChanged, this, &EdgeFade::refresh);
        refresh();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The mask is laid out in pixels of the viewport's height, so a new height needs a new
        // mask. Returning false lets the viewport handle the event as usual.
        if (event->type() == QEvent::Resize) refresh();
        return false;
    }

private:
    void refresh() {
        const QScrollBar* bar = m_area->verticalScrollBar();
        const bool above = bar->value() > bar->minimum();
        const bool below = bar->value() < bar->maximum();
        // With nothing beyond either edge the effect is switched off, and the viewport paints
        // directly instead of through an offscreen pixmap.
        m_effect->setEnabled(above || below);
        if (!above && !below) return;
        const int height = std::max(1, m_area->viewport()->height());
        // Gradient stops are fractions of the height: a band of 32 in a viewport 400 high gives
        // 0.08. In one 40 high it would be 0.8, so the cap of 0.5 keeps the top and bottom bands
        // from crossing.
        const qreal band = std::min(qreal(m_band) / height, 0.5);
        QLinearGradient mask(0, 0, 0, height);
        // Only the alpha of the mask counts: black keeps the content, transparent hides it. An
        // edge with nothing beyond it stays black and so does not fade.
        mask.setColorAt(0, above ? Qt::transparent : Qt::black);
        mask.setColorAt(band, Qt::black);
        mask.setColorAt(1 - band, Qt::black);
        mask.setColorAt(1, below ? Qt::transparent : Qt::black);
        m_effect->setOpacityMask(mask);
    }

    QAbstractScrollArea* m_area;
    int m_band;
    QGraphicsOpacityEffect* m_effect;  // owned by the viewport
};

} // namespace

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent), m_underlay(new Underlay(this)) {}

QRect SteadyScrollBar::handleRect() const {
    return scrollBarHandleRect(this);
}

// The base class would update the bar for each change, so it is called only for a new orientation.
// Range growth too small to move the handle by a pixel ends at the comparison.
void SteadyScrollBar::sliderChange(SliderChange change) {
    if (change == SliderOrientationChange) {
        QScrollBar::sliderChange(change);
        return;
    }
    // A value, range or step change shows only through the handle.
    const QRect handle = handleRect();
    if (handle == m_shownHandle) return;
    m_shownHandle = handle;
    m_underlay->updateOver(rect());
}

void SteadyScrollBar::resizeEvent(QResizeEvent* event) {
    QScrollBar::resizeEvent(event);
    // Qt repaints after a resize anyway; recording the new handle here stops the next slider
    // change from asking for a second repaint.
    m_shownHandle = handleRect();
}

void SteadyScrollBar::paintEvent(QPaintEvent* event) {
    m_underlay->beginPaint(*event);
    // Recorded on every paint, whatever caused it, so sliderChange() compares with what is on
    // screen. The base class has to draw between beginPaint() and endPaint().
    m_shownHandle = handleRect();
    QScrollBar::paintEvent(event);
    m_underlay->endPaint();
}

QRect scrollBarHandleRect(const QScrollBar* bar) {
    // The option QScrollBar paints from (its own initStyleOption is not public).
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    // Position and value differ while the handle is dragged with tracking off, so both are passed
    // on.
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

void fadeScrolledEdges(QAbstractScrollArea* area, int band) {
    // Not leaked: the viewport is its QObject parent and deletes it.
    new EdgeFade(area, band);
}

void styleThinScrollBar(QScrollBar* bar) {
    bar->setStyleSheet(thinSheet());
}

void useThinScrollBar(QAbstractScrollArea* area, Qt::Orientations orientations) {
    area->setVerticalScrollBarPolicy(orientations & Qt::Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(orientations & Qt::Horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Both bars get the sheet, even one switched off. A bar set on the area later does not have
    // it, so replace bars before this call.
    styleThinScrollBar(area->verticalScrollBar());
    styleThinScrollBar(area->horizontalScrollBar());
}

} // namespace tolvik
