/*
 * Draws a capsule tinted with the environment's colour around a short code. code() and codeFont()
 * feed both sizeHint() and paintEvent(), so a change to either moves the measured size and the
 * drawn text together. The tooltip and the accessible name are set at construction and again on a
 * language change; the painted code itself is not translated.
 */
#include "app/common/EnvironmentBadge.h"

#include "ui-kit/KitPaint.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tolvik {

EnvironmentBadge::EnvironmentBadge(ClusterEnvironment env, bool compact, QWidget* parent)
    : QWidget(parent), m_env(env), m_compact(compact) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    retranslate();
}

QString EnvironmentBadge::code(ClusterEnvironment env) {
    switch (env.value()) {
    case ClusterEnvironment::production: return QStringLiteral("PROD");
    case ClusterEnvironment::staging: return QStringLiteral("STG");
    case ClusterEnvironment::homolog: return QStringLiteral("HML");
    case ClusterEnvironment::qa: return QStringLiteral("QA");
    case ClusterEnvironment::uat: return QStringLiteral("UAT");
    case ClusterEnvironment::development: return QStringLiteral("DEV");
    case ClusterEnvironment::sandbox: return QStringLiteral("SBX");
    }
    // Reached only by a value outside the cases above. Without a default label, compilers that
    // check enum switches can point out a newly added class that has no code yet.
    return {};
}

QFont EnvironmentBadge::codeFont() const {
    QFont font = KitFonts::system(m_compact ? 9 : 10, QFont::Bold);
    // The spacing widens every letter's advance, so it belongs in the shared font: set only while
    // painting, it would make the text wider than sizeHint() measured.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

QSize EnvironmentBadge::sizeHint() const {
    const QFontMetricsF metrics(codeFont());
    const qreal h = m_compact ? 5 : 7;
    const qreal v = m_compact ? 1.5 : 3;
    // Rounded up so that a fraction never clips the text: a compact code 24.3 wide gives 24.3 + 2
    // × 5 = 34.3, hence 35.
    return {int(std::ceil(metrics.horizontalAdvance(code(m_env)) + 2 * h)), int(std::ceil(metrics.height() + 2 * v))};
}

void EnvironmentBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_env.color();
    // A pen 1 wide is centred on its path, so the half-unit inset keeps the whole rim inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = color;
    fill.setAlphaF(0.16f);
    QColor rim = color;
    rim.setAlphaF(0.45f);
    const QPainterPath capsule = KitPaint::capsule(r);
    p.fillPath(capsule, fill);
    p.setPen(QPen(rim, 1));
    p.drawPath(capsule);
    p.setPen(color);
    p.setFont(codeFont());
    p.drawText(rect(), Qt::AlignCenter, ownText(code(m_env)));
}

void EnvironmentBadge::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(e);
}

void EnvironmentBadge::retranslate() {
    setToolTip(plainToolTip(l10n("%@ environment", code(m_env))));
    // Reads back the tooltip just set, so it must stay after setToolTip() or it would keep the
    // previous language.
    setAccessibleName(toolTip());
}

} // namespace tolvik
