/*
 * Draws loading bars whose look is worked out afresh at every paint: the first show stores a start
 * time and turns on the repaints, and paintEvent() turns the time since then into a phase for the
 * gradient. The list only lays such bars out, so each one runs on its own clock.
 */
#include "ui-kit/Skeleton.h"

#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Ticker.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tolvik {

namespace {
constexpr double kSweepSeconds = 1.4;
constexpr double kStartPhase = -0.5, kEndPhase = 1.5;
} // namespace

SkeletonRow::SkeletonRow(qreal width, qreal height, QWidget* parent)
    : QWidget(parent), m_width(width), m_height(height) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    m_sub = new TickerSubscription(this, 1.0 / 30.0, [this](double) { update(); });
    m_sub->setEnabled(false);
}

double SkeletonRow::phaseAt(double elapsed) {
    if (elapsed <= 0) return kStartPhase;
    // At 2.1 s the remainder is 0.7 s, half a sweep, so cycle is 0.5; fmod drops whole sweeps,
    // which makes the band restart at the left.
    const double cycle = std::fmod(elapsed, kSweepSeconds) / kSweepSeconds;
    return kStartPhase + (kEndPhase - kStartPhase) * easeInOut(cycle);
}

double SkeletonRow::phase() const {
    if (!m_started) return kStartPhase;
    // At phase 1.5 the gradient starts beyond the bar's right edge, so only its padded end colour
    // is seen.
    if (ReduceMotion::enabled()) return kEndPhase;
    return phaseAt(KitClock::current().referenceSeconds() - m_start);
}

QSize SkeletonRow::sizeHint() const {
    return QSize(int(std::lround(std::max<qreal>(0, m_width))), int(std::lround(std::max<qreal>(0, m_height))));
}

void SkeletonRow::showEvent(QShowEvent*) {
    // Later shows keep the first start time, so hiding a bar does not restart its sweep.
    if (m_started) return;
    m_started = true;
    m_start = KitClock::current().referenceSeconds();
    m_sub->setEnabled(!ReduceMotion::enabled());
}

void SkeletonRow::paintBar(QPainter& painter, const QRectF& rect, double phase) {
    // The gradient is as wide as the bar: 200 wide at phase 0.25, it runs from 50 to 250 and peaks
    // at 150.
    QLinearGradient g(rect.left() + phase * rect.width(), 0, rect.left() + (phase + 1) * rect.width(), 0);
    g.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.05f));
    g.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.18f));
    g.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.05f));
    g.setSpread(QGradient::PadSpread); // the end colour continues outside the span
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(KitPaint::continuousRect(rect, 4), g);
}

void SkeletonRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBar(p, QRectF(rect()), phase());
}

QList<qreal> SkeletonList::barWidths(int rows, const QList<qreal>& widths) {
    QList<qreal> out;
    if (rows <= 0 || widths.isEmpty()) return out;
    out.reserve(rows);
    // Five rows of {200, 120} give 200, 120, 200, 120, 200.
    for (int i = 0; i < rows; ++i) out.append(widths.at(i % widths.size()));
    return out;
}

SkeletonList::SkeletonList(int rows, const QList<qreal>& widths, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 0);
    column->setSpacing(10);
    for (qreal w : barWidths(rows, widths)) column->addWidget(new SkeletonRow(w, 10, this), 0, Qt::AlignLeft);
    // Takes the spare height, so the bars stay packed at the top.
    column->addStretch(1);
}

QList<SkeletonRow*> SkeletonList::bars() const { return findChildren<SkeletonRow*>(Qt::FindDirectChildrenOnly); }

} // namespace tolvik
