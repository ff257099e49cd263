// RootSwitchTransition: the window's change between the first-run tour and the root view.
//
// While it runs both views are on screen, each painted through a FadeScaleEffect: the view
// that comes fades in above the one that goes, which fades out. The tour's part also
// scales: it leaves growing from 1 to 1.01 about its centre and comes shrinking from 1.01
// to 1; the root view only fades. The progress follows the default animation (a critically
// damped spring of response 0.5 s) on the kit's clock and ticker; with reduce motion on it
// is a 0.2 s fade and nothing scales. At the end the view that went is hidden (and deleted
// when it was handed over to be), and the one that came is drawn plainly again.
//
// The window owns the transition; it observes the two views.
//
//   m_switch = new RootSwitchTransition(this);
//   m_switch->start({tour, Look::fadeAndScale, /*discard*/ true}, {m_root, Look::fade});
#pragma once

#include "ui-kit/Motion.h"

#include <QGraphicsEffect>
#include <QObject>
#include <QPointer>

class QWidget;

namespace tolvik {

class TickerSubscription;

// Paints its widget at an opacity, scaled about the widget's centre.
class FadeScaleEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit FadeScaleEffect(QObject* parent = nullptr);

    [[nodiscard]] double opacity() const { return m_opacity; }
    [[nodiscard]] double scale() const { return m_scale; }
    void set(double opacity, double scale);

protected:
    void draw(QPainter* painter) override;

private:
    double m_opacity = 1.0;
    double m_scale = 1.0;
};

class RootSwitchTransition final : public QObject {
    Q_OBJECT
public:
    enum class Look { fade, fadeAndScale };
    struct Side {
        QWidget* view = nullptr;
        Look look = Look::fade;
        bool discard = false; // the view that goes is deleted at the end
    };

    // The spring of the default animation.
    [[nodiscard]] static const Spring& defaultAnimation();
    static constexpr double scaledSize = 1.01;

    // Ticks while `host` (the window) is showing.
    explicit RootSwitchTransition(QWidget* host);
    ~RootSwitchTransition() override;

    // Ends a transition still running, then lets `outgoing` give way to `incoming` (both
    // shown, children of the host). Without motion (the host not showing) it ends at once.
    void start(Side outgoing, Side incoming);
    // Jumps to the end.
    void finish();

    [[nodiscard]] bool isRunning() const { return m_running; }
    // The view going while the transition runs.
    [[nodiscard]] QWidget* outgoing() const { return m_running ? m_out.data() : nullptr; }
    // How far the change is, 0 … 1 (the spring may overshoot slightly).
    [[nodiscard]] double progress() const;

private:
    void tick(double now);
    void apply(double progress);

    QWidget* m_host; // not owned: the transition is its child
    TickerSubscription* m_tick; // child
    SpringMotion m_motion;
    QPointer<QWidget> m_out;
    QPointer<QWidget> m_in;
    Look m_outLook = Look::fade;
    Look m_inLook = Look::fade;
    bool m_discardOut = false;
    bool m_running = false;
};

} // namespace tolvik
