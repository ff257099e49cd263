/*
 * Finds an environment class in a context name and supplies the fixed texts and tints of
 * environments and cluster flavors. A name is lower-cased, brought to NFC and cut into a set of
 * tokens; the table rows are then tried from first to last, and the first row that shares a token
 * decides. The tables are function-local statics, built at first use and handed out by const
 * reference, so callers share one copy.
 */
#include "app/common/ClusterEnvironment.h"

#include "ui-kit/Brand.h"
#include "ui-kit/KitStyle.h"

#include <QStringList>

namespace tolvik {

namespace {

// Normalizes to NFC but leaves the case alone, so a word must be entered in lower case: detect()
// lower-cases the name, and an entry such as "Prod" would match nothing.
QSet<QString> tokens(std::initializer_list<const char*> words) {
    QSet<QString> set;
    for (const char* w : words) set.insert(QString::fromUtf8(w).normalized(QString::NormalizationForm_C));
    return set;
}

// The separators; the rest of a name (colons, at signs, digits) stays inside its token.
bool isSeparator(QChar c) {
    return c == u'-' || c == u'_' || c == u'.' || c == u'/' || c == u' ';
}

} // namespace

const std::array<EnvironmentTokenRow, 7>& environmentTokens() {
    static const std::array<EnvironmentTokenRow, 7> table{{
        {ClusterEnvironment::production, tokens({"prd", "prod", "production", "prods", "live"})},
        {ClusterEnvironment::staging, tokens({"stg", "stag", "staging", "stage"})},
        {ClusterEnvironment::homolog,
         tokens({"hml", "hmg", "homolog", "homologacao", "homologation", "homologa\xC3\xA7\xC3\xA3o"})},
        {ClusterEnvironment::qa, tokens({"qa", "test", "tst", "testing"})},
        {ClusterEnvironment::uat, tokens({"uat"})},
        {ClusterEnvironment::development, tokens({"dev", "develop", "development", "devel"})},
        {ClusterEnvironment::sandbox, tokens({"sbx", "sandbox", "sand", "demo", "lab"})},
    }};
    return table;
}

// Example: "prod-eu_staging" gives prod, eu and staging; the production row is tried first and
// wins, wherever its word stands in the name. "prod2" stays one token and finds no row. An empty
// name, or one made of separators only, gives no environment.
std::optional<ClusterEnvironment> ClusterEnvironment::detect(const QString& name) {
    // Full case mapping, then NFC so that a decomposed "homologação" meets the table's form.
    // The separators are single ASCII code units, so no user-perceived character is cut.
    const QString lowered = name.toLower().normalized(QString::NormalizationForm_C);
    QSet<QString> parts;
    qsizetype start = 0;
    // Runs one step past the last character so that the end of the text closes the final token
    // too. The size test stands first in the condition below, which keeps at() from being called
    // out of range.
    for (qsizetype i = 0; i <= lowered.size(); ++i) {
        if (i == lowered.size() || isSeparator(lowered.at(i))) {
            // Neighbouring, leading or trailing separators leave an empty stretch (i == start),
            // which is skipped: "a--b" gives two tokens.
            if (i > start) parts.insert(lowered.mid(start, i - start));
            start = i + 1;
        }
    }
    if (parts.isEmpty()) return std::nullopt;
    for (const auto& [env, words] : environmentTokens()) {
        // Sharing a word is symmetric, so the smaller set is walked and the larger one probed by
        // hash.
        const QSet<QString>& smaller = parts.size() <= words.size() ? parts : words;
        const QSet<QString>& larger = parts.size() <= words.size() ? words : parts;
        for (const QString& t : smaller)
            if (larger.contains(t)) return env;
    }
    return std::nullopt;
}

const std::array<ClusterEnvironment, 7>& ClusterEnvironment::allCases() {
    static const std::array<ClusterEnvironment, 7> all{production, staging, homolog, qa, uat, development, sandbox};
    return all;
}

QString ClusterEnvironment::rawValue() const {
    switch (m_value) {
    case production: return QStringLiteral("production");
    case staging: return QStringLiteral("staging");
    case homolog: return QStringLiteral("homolog");
    case qa: return QStringLiteral("qa");
    case uat: return QStringLiteral("uat");
    case development: return QStringLiteral("development");
    case sandbox: return QStringLiteral("sandbox");
    }
    return {};
}

// Searches through rawValue() itself, so the two directions cannot drift apart. The comparison is
// case-sensitive, and empty text matches no case.
std::optional<ClusterEnvironment> ClusterEnvironment::fromRawValue(const QString& raw) {
    for (ClusterEnvironment env : allCases())
        if (env.rawValue() == raw) return env;
    return std::nullopt;
}

QColor ClusterEnvironment::color() const {
    switch (m_value) {
    case production: return QColor::fromRgbF(0.92f, 0.26f, 0.30f);
    case staging: return systemColor(SystemColor::orange);
    case homolog: return QColor::fromRgbF(0.95f, 0.70f, 0.20f);
    case qa: return systemColor(SystemColor::yellow);
    case uat: return systemColor(SystemColor::teal);
    case development: return QColor::fromRgbF(0.30f, 0.74f, 0.45f);
    case sandbox: return systemColor(SystemColor::gray);
    }
    // Reached only for a value outside the enumerators; a default-constructed QColor is invalid,
    // which isValid() reports.
    return {};
}

QColor flavorColor(ClusterFlavor flavor) {
    switch (flavor.value()) {
    case ClusterFlavor::eks: return systemColor(SystemColor::orange);
    case ClusterFlavor::gke: return QColor::fromRgbF(0.26f, 0.52f, 0.96f);
    case ClusterFlavor::aks: return systemColor(SystemColor::cyan);
    case ClusterFlavor::doks: return QColor::fromRgbF(0.0f, 0.41f, 1.0f);
    case ClusterFlavor::minikube: return systemColor(SystemColor::purple);
    case ClusterFlavor::kind: return systemColor(SystemColor::teal);
    case ClusterFlavor::dockerDesktop: return QColor::fromRgbF(0.11f, 0.56f, 0.95f);
    case ClusterFlavor::k3s: return systemColor(SystemColor::yellow);
    case ClusterFlavor::rancher: return QColor::fromRgbF(0.18f, 0.65f, 0.85f);
    case ClusterFlavor::local: return systemColor(SystemColor::purple);
    case ClusterFlavor::generic: return Brand::accent();
    }
    return {};
}

} // namespace tolvik
