#include "app/onboarding/AboutLogic.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitStyle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvik {

namespace {

QString toolSymbol(AIProviderKind kind) {
    switch (kind) {
    case AIProviderKind::claude: return QStringLiteral("sparkles");
    case AIProviderKind::codex: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case AIProviderKind::opencode: break;
    }
    return QStringLiteral("terminal.fill");
}

QColor toolTint(AIProviderKind kind) {
    switch (kind) {
    case AIProviderKind::claude: return QColor::fromRgbF(0.82f, 0.47f, 0.31f);
    case AIProviderKind::codex: return systemColor(SystemColor::green);
    case AIProviderKind::opencode: break;
    }
    return Brand::accent();
}

} // namespace

AboutToolRow aboutToolRow(AIProviderKind kind, const QList<AIProviderConfig>& configs, const QSet<QString>& refreshing) {
    AboutToolRow row{.kind = kind, .name = displayName(kind), .symbol = toolSymbol(kind), .tint = toolTint(kind)};
    const QString id = rawValue(kind);
    const auto config = std::find_if(configs.begin(), configs.end(), [&](const AIProviderConfig& c) { return c.id == id; });
    const bool installed = config != configs.end() && config->resolvedPath.has_value();
    const bool rechecking = refreshing.contains(id);
    if (installed) row.path = *config->resolvedPath;
    row.status = rechecking ? AboutToolRow::Status::rechecking
                 : installed ? AboutToolRow::Status::installed
                             : AboutToolRow::Status::notInstalled;
    row.switchOn = config != configs.end() && config->enabled;
    row.switchEnabled = installed;
    row.recheckEnabled = !rechecking;
    return row;
}

std::vector<AboutToolRow> aboutToolRows(const QList<AIProviderConfig>& configs, const QSet<QString>& refreshing) {
    std::vector<AboutToolRow> rows;
    for (AIProviderKind kind : allAIProviderKinds()) rows.push_back(aboutToolRow(kind, configs, refreshing));
    return rows;
}

std::vector<AboutInfoRow> aboutInfoRows(const QString& version, const QString& kubeconfigPath) {
    return {{"Version", version}, {"Office", kubeconfigPath}, {"Speaks", QStringLiteral("EN · PT · ES")}};
}

const Spring& AboutFlip::spring() {
    static const Spring turn{0.6, 0.78};
    return turn;
}

AboutFlip::Look AboutFlip::look(double progress, bool reduceMotion) {
    const double shown = std::clamp(progress, 0.0, 1.0);
    return Look{.cardAngle = reduceMotion ? 0.0 : 180.0 * progress,
                .backAngle = reduceMotion ? 0.0 : 180.0,
                .frontOpacity = 1.0 - shown,
                .backOpacity = shown};
}

QPolygonF AboutFlip::turned(const QSizeF& size, double degrees, double perspective) {
    const double radians = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double distance = std::max(size.width(), size.height()) / perspective;
    const double hw = size.width() / 2;
    const double hh = size.height() / 2;
    QPolygonF corners;
    for (const QPointF p : {QPointF(-hw, -hh), QPointF(hw, -hh), QPointF(hw, hh), QPointF(-hw, hh)}) {
        const double x = p.x() * c;
        const double z = p.x() * s; // towards the camera
        const double scale = distance / (distance - z);
        corners << QPointF(x * scale, p.y() * scale);
    }
    return corners;
}

void AboutFlip::Motion::retarget(double to, double now, bool reduceMotion) {
    const double from = value(now);
    m_v0 = reduceMotion ? 0.0 : velocity(now);
    m_from = from;
    m_to = to;
    m_start = now;
    m_fade = reduceMotion;
    m_moving = true;
}

double AboutFlip::Motion::value(double now) const {
    if (!m_moving) return m_to;
    const double t = now - m_start;
    if (m_fade) {
        if (t >= fadeSeconds) return m_to;
        return m_from + (m_to - m_from) * easeInOut(std::max(t, 0.0) / fadeSeconds);
    }
    if (t >= spring().settlingDuration(m_from, m_to, m_v0)) return m_to;
    return spring().value(t, m_from, m_to, m_v0);
}

double AboutFlip::Motion::velocity(double now) const {
    if (!m_moving || m_fade) return 0;
    const double t = now - m_start;
    if (t >= spring().settlingDuration(m_from, m_to, m_v0)) return 0;
    return spring().velocity(t, m_from, m_to, m_v0);
}

bool AboutFlip::Motion::isSettled(double now) const {
    if (!m_moving) return true;
    const double t = now - m_start;
    return m_fade ? t >= fadeSeconds : t >= spring().settlingDuration(m_from, m_to, m_v0);
}

} // namespace tolvik
