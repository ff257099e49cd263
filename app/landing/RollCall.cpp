/*
 * Turns counts of contexts into a sentence with a colour, and paints it beside a glowing dot. Both
 * state signals lead to refresh, which compares the new summary with the shown one and, when they
 * differ, moves the shown one to m_previous and restarts the m_fade spring. The spring's callback
 * repaints the line, and paintEvent mixes the two summaries by crossfade. Once the spring rests at
 * 1, m_previous is emptied, which is also how the other methods know that no fade runs.
 */
#include "app/landing/RollCall.h"

#include "app/state/AppState.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/Motion.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/SpringAnimator.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tolvik {

// The order of the tests matters: without the zero test first, three zeros would pass as "all
// answered". With 5 contexts, 3 online and 1 unreachable, 4 < 5 still reads as calling; once the
// fifth fails, 3 + 2 = 5 gives "3 showed up, 2 stood you up."
RollCall::Summary RollCall::summary(std::size_t total, std::size_t online, std::size_t unreachable) {
    if (total == 0) return {l10n("No clusters yet. Tolvik's all dressed up with nowhere to go."), systemColor(SystemColor::gray)};
    if (online + unreachable < total) return {l10n("Calling your clusters… wait for it."), Brand::palette().value(1)};
    if (unreachable == 0) {
        if (online == 1) return {l10n("Your cluster showed up. Legendary."), systemColor(SystemColor::green)};
        return {l10n("All %d clusters showed up. Legendary.", online), systemColor(SystemColor::green)};
    }
    if (online != 0) return {l10n("%d showed up, %d stood you up.", online, unreachable), systemColor(SystemColor::orange)};
    return {l10n("Nobody showed up. VPN, maybe?"), systemColor(SystemColor::red)};
}

namespace {
QFont sentenceFont() { return KitFonts::system(14, QFont::Medium, FontDesign::rounded); }
constexpr qreal kDot = 8, kSpacing = 9;
} // namespace

RollCallLine::RollCallLine(const AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_fade = new SpringAnimator(this, 1.0, [this] {
        // Both tests are needed: a spring can pass 1 while still moving, and one just reset to 0
        // is at rest without having finished.
        if (!m_fade->isAnimating() && m_fade->value() >= 1.0 && !m_previous.text.isEmpty()) { // faded out
            m_previous = {};
            updateGeometry();
        }
        update();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&state, &AppState::availableContextsChanged, this, &RollCallLine::refresh);
    connect(&state, &AppState::statusesChanged, this, &RollCallLine::refresh);
    // Comes after m_fade is made, since refresh sets its value.
    refresh();
}

void RollCallLine::refresh() {
    const RollCall::Summary next = RollCall::summary(m_state.availableContexts().size(), m_state.onlineLatencies().size(),
                                                     m_state.unreachableContexts().size());
    // A signal that leaves the sentence and colour as they are must not restart a fade under way.
    if (next == m_summary) return;
    // The first sentence (and one after a language change) shows at once.
    const bool fade = !m_summary.text.isEmpty();
    // A change in mid-fade drops the older sentence: if B is replacing A when C arrives, B becomes
    // the previous one and starts again at full opacity.
    m_previous = fade ? m_summary : RollCall::Summary{};
    m_summary = next;
    setAccessibleName(m_summary.text);
    if (fade) {
        m_fade->setValue(0.0);
        m_fade->animateTo(1.0, Animation::pandel::standard());
    } else {
        m_fade->setValue(1.0);
    }
    updateGeometry();
    update();
}

// The spring may overshoot, but opacities and colour mixes need 0 to 1.
double RollCallLine::crossfade() const { return std::clamp(m_fade->value(), 0.0, 1.0); }

QSize RollCallLine::sizeHint() const {
    const QFontMetricsF m(sentenceFont());
    // Room for the sentence fading out too, so neither is cut during the cross-fade.
    const qreal text = std::max(m.horizontalAdvance(m_summary.text), m.horizontalAdvance(m_previous.text));
    // The text starts at 8 + 9 = 17, so the extra 4 leave slack against eliding at the hinted
    // width.
    return {int(std::ceil(kDot + kSpacing + text + 4)), int(std::ceil(m.height() + 4))};
}

QSize RollCallLine::minimumSizeHint() const { return {int(kDot + kSpacing + 40), sizeHint().height()}; }

void RollCallLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal midY = height() / 2.0;
    const double f = crossfade();
    QColor dot = m_summary.color;
    if (!m_previous.text.isEmpty()) {
        const QColor& from = m_previous.color;
        dot = QColor::fromRgbF(float(from.redF() + (dot.redF() - from.redF()) * f),
                               float(from.greenF() + (dot.greenF() - from.greenF()) * f),
                               float(from.blueF() + (dot.blueF() - from.blueF()) * f));
    }
    QColor glow = dot;
    glow.setAlphaF(0.8f);
    const QPixmap halo = KitPaint::halo(kDot, glow, 4, devicePixelRatioF());
    const QSizeF hs = halo.deviceIndependentSize();
    p.drawPixmap(QPointF(kDot / 2 - hs.width() / 2, midY - hs.height() / 2), halo);
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QPointF(kDot / 2, midY), kDot / 2, kDot / 2);
    p.setFont(sentenceFont());
    p.setPen(QColor(255, 255, 255, 199));
    const QRectF text(kDot + kSpacing, 0, width() - kDot - kSpacing, height());
    const QFontMetricsF m(sentenceFont());
    if (!m_previous.text.isEmpty()) {
        p.setOpacity(1.0 - f);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, ownText(m.elidedText(m_previous.text, Qt::ElideRight, text.width())));
        // Stays in force for the new sentence below; with no previous one the opacity is still 1.
        p.setOpacity(f);
    }
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, ownText(m.elidedText(m_summary.text, Qt::ElideRight, text.width())));
}

void RollCallLine::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        // Emptying the summary makes refresh see a change even when the counts are the same, and
        // take the path without a fade.
        m_summary = {};
        m_previous = {};
        refresh();
    }
    QWidget::changeEvent(e);
}

} // namespace tolvik
