// CachedLayer: a widget and everything inside it drawn once into a picture, and from then
// on only composed: a redraw of what lies beneath it (an animated backdrop) costs one image
// draw instead of a paint of every widget inside.
//
// The picture is painted again, through the widget's own paint and its children's, the
// next time it is drawn after the widget or any widget inside it asked to be redrawn
// (update(), a move, a resize, shown or hidden), and at another device pixel ratio. What is
// translucent in it stays translucent: a glass plate keeps showing the backdrop as it moves
// beneath, since drawing the picture over it gives what drawing the widget over it gives.
// The picture lies in the widget's own coordinates, so a scroll moves it unchanged.
//
// It is the widget's graphics effect (a widget has one at most): install it on a widget
// whose look changes only through its own paint. Qt tells an effect that its widget was
// asked to redraw by dropping the effect's entry from the shared pixmap cache; the layer
// keeps its picture and sees the entry gone. The cache's limit grows with the pictures
// of the layers alive, so that none of them is evicted under the others.
//
//   auto* layer = CachedLayer::install(heroCard);   // owned by heroCard
//   layer->renders();                               // pictures painted so far
#pragma once

#include <QGraphicsEffect>
#include <QPixmap>
#include <QPoint>

namespace tolvik {

class CachedLayer final : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit CachedLayer(QObject* parent = nullptr);
    ~CachedLayer() override;

    // Sets a new layer as `widget`'s graphics effect (replacing any other) and returns it.
    static CachedLayer* install(QWidget* widget);

    // How many times the picture was painted: once, then once per redraw asked for inside.
    [[nodiscard]] int renders() const { return m_renders; }
    // Whether the next draw paints the picture again.
    [[nodiscard]] bool isStale() const;

protected:
    void draw(QPainter* painter) override;
    void sourceChanged(ChangeFlags flags) override;

private:
    void keep(QPixmap picture);

    QPixmap m_picture;
    QPoint m_offset;
    int m_renders = 0;
    qint64 m_bytes = 0; // counted in the pixmap cache's room
};

} // namespace tolvik
