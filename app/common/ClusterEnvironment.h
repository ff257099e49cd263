// ClusterEnvironment: the environment class a context's name announces, and the colours of
// environments and cluster flavors.
//
// Detection reads whole tokens of the context name (lower-cased, split at "-_./ ") against
// one fixed table whose row order breaks ties: a name with tokens of several classes gets
// the earliest row's class. Canonically equivalent spellings match (names are compared in
// NFC). Callers pass the context's name, never its server or cluster.
//
//   if (auto env = ClusterEnvironment::detect(context.name)) badge = new EnvironmentBadge(*env, true);
#pragma once

#include "kube/auth/ClusterFlavor.h"

#include <QColor>
#include <QSet>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace tolvik {

class ClusterEnvironment {
public:
    enum Value : std::uint8_t { production, staging, homolog, qa, uat, development, sandbox };

    constexpr ClusterEnvironment(Value value) : m_value(value) {} // NOLINT: an environment is its value

    [[nodiscard]] static std::optional<ClusterEnvironment> detect(const QString& name);
    // Exact raw value ("staging"), nothing for any other text.
    [[nodiscard]] static std::optional<ClusterEnvironment> fromRawValue(const QString& raw);
    [[nodiscard]] static const std::array<ClusterEnvironment, 7>& allCases();

    [[nodiscard]] constexpr Value value() const { return m_value; }
    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] QColor color() const;

    friend constexpr bool operator==(ClusterEnvironment a, ClusterEnvironment b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

inline std::size_t qHash(ClusterEnvironment env, std::size_t seed = 0) noexcept { return seed ^ env.value(); }

// The detection table, in its walking order; built once, shared read-only.
using EnvironmentTokenRow = std::pair<ClusterEnvironment, QSet<QString>>;
[[nodiscard]] const std::array<EnvironmentTokenRow, 7>& environmentTokens();

// The tint of a flavor's icon; the generic flavor follows the accent theme.
[[nodiscard]] QColor flavorColor(ClusterFlavor flavor);

} // namespace tolvik
