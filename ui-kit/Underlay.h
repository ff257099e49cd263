// Underlay: the pixels a translucent widget is drawn over, kept so that a frame which
// changes only the widget's own drawing (a pulse) skips every widget beneath it.
//
// Qt paints an update of a translucent widget by painting everything under it first. On
// each ordinary paint of the widget into its window's backing store, the underlay records
// what the window composed under the painted region, before the widget draws. A repaint
// asked for through updateOver() is then painted with the widget opaque for that one pass:
// Qt paints nothing beneath it, and the pass starts by laying the recorded pixels back.
// Whatever may have changed beneath makes the pass, or the next one, an ordinary paint:
// the widget moved or resized in its window, a graphics effect above it, a pixel not
// recorded, another widget of the window repainting over the same place in that pass. So
// what shows is what an ordinary paint gives. Outside those passes the widget stays
// translucent: scrolls, grabs and renders see it as before.
//
// The underlay is a child of its widget; the widget calls beginPaint() first and endPaint()
// last in its paint event.
//
//   m_underlay = new Underlay(this);
//   void paintEvent(QPaintEvent* e) override { m_underlay->beginPaint(*e); ...; m_underlay->endPaint(); }
//   m_underlay->updateOver(dotRect());   // from a ticker
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>

#include <optional>

class QPaintDevice;
class QPaintEvent;
class QWidget;

namespace tolvik {

class Underlay final : public QObject {
    Q_OBJECT
public:
    explicit Underlay(QWidget* widget);
    ~Underlay() override;

    // Repaints `region` of the widget over the recorded pixels when they are all there;
    // otherwise as an ordinary update.
    void updateOver(const QRegion& region);

    void beginPaint(const QPaintEvent& event);
    void endPaint();

    // Whether the paint under way (between beginPaint() and endPaint()) is painted over the
    // recorded pixels: only what was asked for through updateOver() needs drawing.
    [[nodiscard]] bool paintsOver() const { return m_over; }

    // How many passes have painted the widget over its recorded pixels (for tests).
    [[nodiscard]] int passesOver() const { return m_passesOver; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the widget's pixels lie in its window's backing store.
    struct Placement {
        const QPaintDevice* device = nullptr;
        QPoint origin; // the widget's top left corner in the window
        QSize size;
        QSize windowSize;
        int ratio = 1; // device pixels per point
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    // None while the widget cannot be painted over (an effect above it, no backing store,
    // a fractional pixel ratio).
    [[nodiscard]] std::optional<Placement> placement() const;
    void watchWindow();
    void startPass();
    void closePass();  // the widget translucent again
    void settlePass(); // and what this pass may have got wrong painted again
    void record(const QRegion& region);
    void layBack(const QRegion& region);

    QWidget* m_widget; // not owned: the underlay is its child
    QPointer<QWidget> m_window;
    Placement m_placement;
    QImage m_pixels;   // device pixels, in the backing store's format
    QRegion m_recorded; // widget coordinates
    QRegion m_pending;  // asked for through updateOver() since the last pass
    QRegion m_passRegion; // what the pass painting over asked for
    QRegion m_doubtful; // painted over in this pass, though something beneath may have changed
    bool m_over = false;
    int m_passesOver = 0;
};

} // namespace tolvik
