#include "app/onboarding/TicketMascot.h"

#include "app/landing/MascotPieces.h"
#include "app/onboarding/TicketText.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/SpringAnimator.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tolvik {

// ---- TicketHighFiveButton ----

TicketHighFiveButton::TicketHighFiveButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    retranslate();
}

void TicketHighFiveButton::retranslate() {
    setAccessibleName(l10n("Give Tolvik a high five"));
    setToolTip(l10n("Give Tolvik a high five"));
}

bool TicketHighFiveButton::hitButton(const QPoint& pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= side / 2.0;
}

void TicketHighFiveButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.45f, 0.75f, 0.20f, 0.10f));
    const QPointF c = QRectF(rect()).center();
    p.drawEllipse(c, disc / 2.0, disc / 2.0);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 110), 1.5));
        p.drawEllipse(c, disc / 2.0 + 1, disc / 2.0 + 1);
    }
}

// ---- TicketBubble ----

namespace {
QFont quipFont(double scale) { return KitFonts::system(11 * scale, QFont::DemiBold, FontDesign::rounded); }
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;
} // namespace

TicketBubble::TicketBubble(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_key = TicketText::quipKey(0);
    m_progress = new SpringAnimator(this, 1.0, [this] {
        if (!m_progress->isAnimating()) m_leaving.clear();
        update();
    });
    retranslate();
}

QSize TicketBubble::sizeHint() const {
    return {int(textWidth + 2 * padH), int(tail + textHeight + 2 * padV)};
}

QString TicketBubble::quip() const { return l10n(m_key.toStdString()); }

void TicketBubble::retranslate() {
    setAccessibleName(quip());
    update();
}

void TicketBubble::setBoops(int boops, bool animated) {
    m_boops = boops;
    const QString previous = m_key;
    m_key = TicketText::quipKey(boops);
    setAccessibleName(quip());
    // Each high five is a new bubble, even when it says the same line.
    if (animated && !ReduceMotion::enabled()) {
        m_leaving = previous;
        m_progress->setValue(0.0);
        m_progress->animateTo(1.0, Animation::pandel::snappy());
    } else {
        m_leaving.clear();
        m_progress->setValue(1.0);
    }
    update();
}

bool TicketBubble::isTransitioning() const { return m_progress->isAnimating(); }
double TicketBubble::enteringOpacity() const { return std::clamp(m_progress->value(), 0.0, 1.0); }
double TicketBubble::enteringScale() const { return 0.85 + 0.15 * m_progress->value(); }

QFont TicketBubble::fittingFont(const QString& text) {
    const QRectF frame(0, 0, textWidth, textHeight);
    QFont font = quipFont(1.0);
    for (int step = 0; step <= 3; ++step) {
        font = quipFont(1.0 - 0.05 * step);
        const QFontMetricsF fm(font);
        const QRectF need = fm.boundingRect(frame, kTextFlags, text);
        const bool twoLines = need.height() <= 2 * fm.lineSpacing() + 0.5;
        if (twoLines && need.height() <= frame.height() + 1 && need.width() <= frame.width() + 0.5) break;
    }
    return font;
}

void TicketBubble::paintBubble(QPainter& p, bool leaving, double opacity, double scale) const {
    if (opacity <= 0) return;
    const QRectF body(0, tail, textWidth + 2 * padH, textHeight + 2 * padV);
    p.save();
    p.setOpacity(opacity);
    // Scaled about the middle of the top edge, where the tail meets the button.
    p.translate(body.center().x(), body.top());
    p.scale(scale, scale);
    p.translate(-body.center().x(), -body.top());
    const QPainterPath shape = SpeechBubble::path(body.adjusted(0.4, 0.4, -0.4, -0.4), true);
    p.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.09f));
    p.strokePath(shape, QPen(QColor::fromRgbF(1, 1, 1, 0.16f), 0.8));
    const QString text = l10n((leaving ? m_leaving : m_key).toStdString());
    const QRectF frame = body.adjusted(padH, padV, -padH, -padV);
    const QFont font = fittingFont(text);
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(Qt::white);
    p.setClipRect(frame);
    // Two lines at most: whatever does not fit ends in an ellipsis on the second line.
    const QRectF need = fm.boundingRect(frame, kTextFlags, text);
    if (need.height() <= frame.height() + 1) {
        p.drawText(frame, kTextFlags, ownText(text));
    } else {
        const QStringList words = text.split(QLatin1Char(' '));
        QString first;
        qsizetype used = 0;
        for (; used < words.size(); ++used) {
            const QString next = first.isEmpty() ? words[used] : first + QLatin1Char(' ') + words[used];
            if (fm.horizontalAdvance(next) > frame.width()) break;
            first = next;
        }
        const QString rest = fm.elidedText(words.mid(used).join(QLatin1Char(' ')), Qt::ElideRight, frame.width());
        const double top = frame.center().y() - fm.lineSpacing();
        p.drawText(QRectF(frame.left(), top, frame.width(), fm.lineSpacing()), Qt::AlignCenter, ownText(first));
        p.drawText(QRectF(frame.left(), top + fm.lineSpacing(), frame.width(), fm.lineSpacing()), Qt::AlignCenter, ownText(rest));
    }
    p.restore();
}

void TicketBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double v = m_progress->value();
    if (!m_leaving.isNull() && m_progress->isAnimating()) {
        const double gone = std::clamp(v, 0.0, 1.0);
        paintBubble(p, true, 1.0 - gone, 1.0 - 0.15 * gone);
    }
    paintBubble(p, false, enteringOpacity(), enteringScale());
}

} // namespace tolvik
