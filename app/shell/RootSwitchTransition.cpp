/*
 * Cross-fades two views of a host widget. start() puts a FadeScaleEffect on both and sends a
 * spring from 0 to 1; tick() hands the spring's value to apply(), which sets the two effects,
 * until the spring settles and finish() takes over. finish() also serves to cut a transition
 * short, so effects, mouse handling and visibility are all put back in that one place.
 */
#include "app/shell/RootSwitchTransition.h"

#include "ui-kit/KitClock.h"
#include "ui-kit/Ticker.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace tolvik {

FadeScaleEffect::FadeScaleEffect(QObject* parent) : QGraphicsEffect(parent) {}

void FadeScaleEffect::set(double opacity, double scale) {
    if (opacity == m_opacity && scale == m_scale) return;
    m_opacity = opacity;
    m_scale = scale;
    update();
}

void FadeScaleEffect::draw(QPainter* painter) {
    if (m_opacity <= 0.0) return;
    if (m_opacity >= 1.0 && m_scale == 1.0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    const QPointF centre = sourceBoundingRect(Qt::DeviceCoordinates).center();
    painter->save();
    // The pixmap and centre are in device coordinates already, so the painter's own transform has
    // to go or it would be applied twice.
    painter->setWorldTransform(QTransform());
    painter->translate(centre);
    painter->scale(m_scale, m_scale);
    painter->translate(-centre);
    painter->setOpacity(m_opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, m_scale != 1.0);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

const Spring& RootSwitchTransition::defaultAnimation() {
    static const Spring spring{0.5, 1.0, 0};
    return spring;
}

RootSwitchTransition::RootSwitchTransition(QWidget* host)
    : QObject(host), m_host(host), m_motion(defaultAnimation(), 1.0) {
    m_tick = new TickerSubscription(host, 0.0, [this](double now) { tick(now); });
    m_tick->setEnabled(false);
}

RootSwitchTransition::~RootSwitchTransition() = default;

void RootSwitchTransition::start(Side outgoing, Side incoming) {
    // The earlier pair is cleaned up before its pointers are overwritten. A view that was going
    // and now comes back is hidden here and shown again below.
    finish();
    m_out = outgoing.view;
    m_in = incoming.view;
    m_outLook = outgoing.look;
    m_inLook = incoming.look;
    m_discardOut = outgoing.discard;
    if (m_in) {
        m_in->show();
        m_in->raise(); // the view that comes fades in above the one that goes
    }
    if (!m_host->isVisible() || !m_out || !m_in) {
        finish();
        return;
    }
    // The view that goes takes no more clicks or keys.
    m_out->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    if (QWidget* focus = QApplication::focusWidget(); focus && m_out->isAncestorOf(focus)) focus->clearFocus();
    m_out->setGraphicsEffect(new FadeScaleEffect(m_out));
    m_in->setGraphicsEffect(new FadeScaleEffect(m_in));
    m_motion = SpringMotion(defaultAnimation(), 0.0);
    m_motion.retarget(1.0, KitClock::current().referenceSeconds(), ReduceMotion::enabled());
    m_running = true;
    // A new effect starts at opacity 1, so without this the incoming view could be painted opaque
    // before the first tick.
    apply(0.0);
    m_tick->setEnabled(true);
}

double RootSwitchTransition::progress() const {
    return m_running ? m_motion.value(KitClock::current().referenceSeconds()) : 1.0;
}

void RootSwitchTransition::tick(double now) {
    if (m_motion.isSettled(now)) finish();
    else apply(m_motion.value(now));
}

void RootSwitchTransition::apply(double progress) {
    // An overshooting spring would otherwise push an opacity below 0 or above 1.
    const double p = std::clamp(progress, 0.0, 1.0);
    const bool scales = !m_motion.isFade();
    const double grown = scaledSize - 1.0;
    if (m_out) {
        if (auto* effect = qobject_cast<FadeScaleEffect*>(m_out->graphicsEffect())) {
            // With both looks scaling, p = 0.25 gives the outgoing view opacity 0.75 and scale
            // 1.0025, and the incoming one 0.25 and 1.0075.
            effect->set(1.0 - p, scales && m_outLook == Look::fadeAndScale ? 1.0 + grown * p : 1.0);
        }
    }
    if (m_in) {
        if (auto* effect = qobject_cast<FadeScaleEffect*>(m_in->graphicsEffect())) {
            effect->set(p, scales && m_inLook == Look::fadeAndScale ? scaledSize - grown * p : 1.0);
        }
    }
}

void RootSwitchTransition::finish() {
    // Calling this again is harmless: the view pointers are null by then. They also turn null if a
    // view is deleted midway.
    m_running = false;
    m_tick->setEnabled(false);
    if (m_in) m_in->setGraphicsEffect(nullptr);
    if (QWidget* out = m_out) {
        out->setGraphicsEffect(nullptr);
        out->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        out->hide();
        if (m_discardOut) out->deleteLater(); // it may be finishing inside its own slot
    }
    m_out = nullptr;
    m_in = nullptr;
}

} // namespace tolvik
