// LogoMark: the brand mark in a square of `size` points: the configured logo, or the
// fallback symbol filled with the brand gradient, under a soft accent-coloured shadow
// (half opacity, radius size × 0.25). Reads Brand when painted.
#pragma once

#include <QWidget>

namespace tolvik {

class LogoMark : public QWidget {
    Q_OBJECT
public:
    explicit LogoMark(qreal size, QWidget* parent = nullptr);
    [[nodiscard]] qreal markSize() const { return m_size; }
    [[nodiscard]] QSize sizeHint() const override;
    // Draws the mark centred in `rect` (its shadow may spill beyond).
    static void paintMark(QPainter& painter, const QRectF& rect, qreal size);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_size;
};

} // namespace tolvik
