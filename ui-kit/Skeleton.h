// Skeleton: placeholders that stand in for content while it loads.
//
// SkeletonRow is one rounded bar with a faint light band sweeping across it from left to
// right every 1.4 s (ease-in-out, restarting without reversing). Each bar keeps its own
// start time, taken when it first comes on screen, so bars that appear at different times
// are not in step; the frames come from the shared Ticker. With reduce motion on, the bar
// holds the sweep's end (the faint fill only).
// SkeletonList is a column of ten-point bars whose widths repeat a given list; with no
// widths (or no rows) it shows no bars.
//
//   auto* row = new SkeletonRow(180, 12);
//   auto* list = new SkeletonList(5, {200, 120});
#pragma once

#include <QList>
#include <QWidget>

namespace tolvik {

class TickerSubscription;

class SkeletonRow : public QWidget {
    Q_OBJECT
public:
    SkeletonRow(qreal width, qreal height, QWidget* parent = nullptr);

    // The sweep's phase `elapsed` seconds after it started: −0.5 rising to 1.5 over each
    // 1.4 s with an ease-in-out curve. The bright band sits at phase + 0.5 of the width.
    [[nodiscard]] static double phaseAt(double elapsed);
    [[nodiscard]] double phase() const;
    [[nodiscard]] bool hasStarted() const { return m_started; }
    [[nodiscard]] QSize sizeHint() const override;
    static void paintBar(QPainter& painter, const QRectF& rect, double phase);

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_width, m_height;
    bool m_started = false;
    double m_start = 0;
    TickerSubscription* m_sub; // child
};

class SkeletonList : public QWidget {
    Q_OBJECT
public:
    SkeletonList(int rows, const QList<qreal>& widths, QWidget* parent = nullptr);

    // The bars' widths: widths[i mod count] for i in 0..rows−1; none when rows ≤ 0 or
    // there are no widths.
    [[nodiscard]] static QList<qreal> barWidths(int rows, const QList<qreal>& widths);
    [[nodiscard]] QList<SkeletonRow*> bars() const;
};

} // namespace tolvik
