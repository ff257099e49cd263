/*
 * Shows a ClusterStatus as one line, both as a widget and as static measuring and drawing that
 * another painter can call. A new status is stored by setStatus, and refresh() then brings the
 * ticker, the tooltip and the accessible name into line with it. While a ping runs, the ticker
 * only asks for repaints; paintEvent reads the kit clock and hands the time to paint(), which
 * works out the dots from it. So paint() keeps no state between frames, and the same status and
 * time give the same frame. measure() and paint() share the fonts and spacing below and have to
 * change together.
 */
#include "app/landing/ClusterStatusBadge.h"

#include "app/landing/MascotPieces.h"
#include "ui-kit/KitClock.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Ticker.h"
#include "ui-kit/VisibleLine.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tolvik {

namespace {
constexpr qreal kDot = 6, kSpacing = 5;

QFont versionFont() { return KitFonts::system(10, QFont::Normal, FontDesign::monospaced); }
QFont noShowFont() { return KitFonts::system(10, QFont::Medium); }
QFont waitFont() { return KitFonts::system(10, QFont::Normal, FontDesign::rounded); }

// The halo pixmap is made for the device's pixel ratio, so it is centred by its logical size; its
// raw pixel size would shift it on a high-density screen. The solid dot is drawn last, on top of
// the glow.
void paintDot(QPainter& p, QPointF centre, const QColor& color) {
    QColor glow = color;
    glow.setAlphaF(0.9f);
    const QPixmap halo = KitPaint::halo(kDot, glow, 3, p.device()->devicePixelRatioF());
    p.drawPixmap(QPointF(centre.x() - halo.deviceIndependentSize().width() / 2,
                         centre.y() - halo.deviceIndependentSize().height() / 2),
                 halo);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, kDot / 2, kDot / 2);
}
} // namespace

ClusterStatusBadge::ClusterStatusBadge(ClusterStatus status, QWidget* parent)
    : QWidget(parent), m_status(std::move(status)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Created before refresh(), which uses m_tick straight away to switch it on or off.
    m_tick = new TickerSubscription(this, WaitForIt::step, [this](double) { update(); });
    refresh();
}

void ClusterStatusBadge::setStatus(ClusterStatus status) {
    // An equal status stops here, so repeated ping results cost no new layout or repaint.
    if (status == m_status) return;
    m_status = std::move(status);
    refresh();
    updateGeometry();
    update();
}

void ClusterStatusBadge::refresh() {
    // The ticker runs only while there are dots to animate. With reduce motion on, the waiting
    // text is static and needs no repaints.
    m_tick->setEnabled(m_status.state == ClusterStatus::State::checking && !ReduceMotion::enabled());
    // The failure text goes through visibleText before it becomes a tooltip. In the other states
    // the string passed is empty, which drops the tooltip of an earlier failure.
    setToolTip(plainToolTip(m_status.state == ClusterStatus::State::unreachable ? visibleText(m_status.message).text : QString()));
    switch (m_status.state) {
    case ClusterStatus::State::online: setAccessibleName(onlineText(m_status)); break;
    case ClusterStatus::State::unreachable: setAccessibleName(l10n("no-show")); break;
    case ClusterStatus::State::checking: setAccessibleName(l10n("wait for it")); break;
    }
}

QString ClusterStatusBadge::onlineText(const ClusterStatus& status) {
    return status.version + QStringLiteral(" · ") + QString::number(status.latencyMS) + QStringLiteral("ms");
}

// The online and unreachable widths are the dot and its gap, 6 + 5 = 11, plus the text: a text 80
// wide gives 91. The online text is measured in its visibleText form because that is the form
// paint() draws. A running ping has no leading dot, so the switch falls out to the waiting text
// below.
QSizeF ClusterStatusBadge::measure(const ClusterStatus& status) {
    switch (status.state) {
    case ClusterStatus::State::online: {
        const QFontMetricsF m(versionFont());
        return {kDot + kSpacing + m.horizontalAdvance(visibleText(onlineText(status)).text), m.height()};
    }
    case ClusterStatus::State::unreachable: {
        const QFontMetricsF m(noShowFont());
        return {kDot + kSpacing + m.horizontalAdvance(l10n("no-show")), m.height()};
    }
    case ClusterStatus::State::checking: break;
    }
    const QFontMetricsF m(waitFont());
    return {m.horizontalAdvance(l10n("wait for it") + QString::fromUtf8("…")) + 2, m.height()};
}

void ClusterStatusBadge::paint(QPainter& p, QPointF origin, const ClusterStatus& status, double t, qreal maxWidth) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = measure(status);
    const qreal midY = origin.y() + size.height() / 2;
    switch (status.state) {
    case ClusterStatus::State::online:
    case ClusterStatus::State::unreachable: {
        const bool online = status.state == ClusterStatus::State::online;
        paintDot(p, QPointF(origin.x() + kDot / 2, midY), systemColor(online ? SystemColor::green : SystemColor::red));
        const QFont font = online ? versionFont() : noShowFont();
        const QFontMetricsF m(font);
        const qreal textX = origin.x() + kDot + kSpacing;
        // The version is the server's own text: shown with every character visible.
        const VisibleText text = visibleText(online ? onlineText(status) : l10n("no-show"));
        p.setPen(QColor(255, 255, 255, 140));
        // The text gets what is left of maxWidth after the 11 px of dot and gap. The lower bound
        // of 0 keeps the rectangle from turning negative when maxWidth is under 11.
        drawVisibleLine(p, QRectF(textX, origin.y(), std::max<qreal>(0, maxWidth - kDot - kSpacing), size.height()), text,
                        font, Qt::AlignLeft);
        break;
    }
    case ClusterStatus::State::checking: {
        const QFont font = waitFont();
        const QFontMetricsF m(font);
        p.setFont(font);
        const QColor ink(255, 255, 255, 115);
        const QString words = l10n("wait for it");
        // drawText at a point takes the baseline, not the top, so the font's ascent is added to
        // the origin.
        const qreal baseline = origin.y() + m.ascent();
        // One string with a real ellipsis is enough here, as nothing in it changes over time. The
        // break leaves only the switch, so the restore() at the end still runs.
        if (ReduceMotion::enabled()) {
            p.setPen(ink);
            p.drawText(QPointF(origin.x(), baseline), ownText(words + QString::fromUtf8("…")));
            break;
        }
        p.setPen(ink);
        p.drawText(QPointF(origin.x(), baseline), ownText(words));
        qreal x = origin.x() + m.horizontalAdvance(words);
        const int lit = WaitForIt::phase(t);
        for (int i = 0; i < 3; ++i) {
            QColor dot = ink;
            // Dots from index lit onward are dimmed to 15 % of the ink's alpha but still drawn, so
            // the line doesn't change width as they light up. With lit at 2, the first two dots
            // have full ink and the third is faint.
            if (i >= lit) dot.setAlphaF(ink.alphaF() * 0.15f);
            p.setPen(dot);
            p.drawText(QPointF(x, baseline), QStringLiteral("."));
            x += m.horizontalAdvance(QStringLiteral("."));
        }
        break;
    }
    }
    p.restore();
}

QSize ClusterStatusBadge::sizeHint() const {
    const QSizeF s = measure(m_status);
    // Rounded up, with 2 px to spare in the width, so fractional text widths aren't cut: 90.2
    // becomes 91 + 2 = 93.
    return {int(std::ceil(s.width())) + 2, int(std::ceil(s.height()))};
}

void ClusterStatusBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QPointF(0, 0), m_status, KitClock::current().referenceSeconds(), width());
}

void ClusterStatusBadge::changeEvent(QEvent* e) {
    // The words come from l10n, so a new language changes the accessible name and the width as
    // well as the picture.
    if (e->type() == QEvent::LanguageChange) {
        refresh();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(e);
}

} // namespace tolvik
