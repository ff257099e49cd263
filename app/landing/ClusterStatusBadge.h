// ClusterStatusBadge: one context's ping result in a line: a green dot with the server
// version and latency ("v1.30.0 · 12ms", never translated), a red dot with "no-show"
// (the failure text as its tooltip, verbatim), or "wait for it" with dots that light up
// in turn while the ping runs (a static "wait for it…" with reduce motion on).
//
// The painting is a static function so that cards draw the badge inside themselves; the
// widget is the same badge on its own, for screens that place it in a layout.
//
//   auto* badge = new ClusterStatusBadge(state.statuses().value(name, ClusterStatus::checking()));
#pragma once

#include "app/state/ClusterStatus.h"

#include <QWidget>

namespace tolvik {

class TickerSubscription;

class ClusterStatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit ClusterStatusBadge(ClusterStatus status, QWidget* parent = nullptr);

    [[nodiscard]] const ClusterStatus& status() const { return m_status; }
    void setStatus(ClusterStatus status);

    // The one-line text of an online badge: version, " · ", latency and "ms".
    [[nodiscard]] static QString onlineText(const ClusterStatus& status);
    // The width and height the badge takes for a status.
    [[nodiscard]] static QSizeF measure(const ClusterStatus& status);
    // Draws the badge with its top-left corner at `origin`, the dots of a running ping at
    // the kit clock's time `t`; at most `maxWidth` wide (the version line is elided).
    static void paint(QPainter& p, QPointF origin, const ClusterStatus& status, double t, qreal maxWidth);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void refresh();

    ClusterStatus m_status;
    TickerSubscription* m_tick; // child: runs only while checking
};

} // namespace tolvik
