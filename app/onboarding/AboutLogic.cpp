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

} // namespace tolvik
