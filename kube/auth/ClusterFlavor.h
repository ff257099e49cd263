// ClusterFlavor and AuthMethod: the provider and authentication badges of a cluster card.
//
// Pure functions of a resolved context: no file, process or network is touched.
// ClusterFlavor guesses the provider or local tool from the context name, the server text
// and the exec plugin command; AuthMethod tells how the user authenticates (note: the
// badge shows a configured plugin even when a static token would win for requests).
//
//   ClusterFlavor flavor = ClusterFlavor::detect(context);     // e.g. ClusterFlavor::gke
//   QString badge = flavor.label() + " · " + AuthMethod::detect(context.user).label();
#pragma once

#include "kube/auth/Kubeconfig.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace tolvik {

class ClusterFlavor {
public:
    enum Value : std::uint8_t { eks, gke, aks, doks, minikube, kind, dockerDesktop, k3s, rancher, local, generic };

    constexpr ClusterFlavor(Value value) : m_value(value) {} // NOLINT: a flavor is its value

    // The first rule that matches decides (see the source for the table of rules).
    [[nodiscard]] static ClusterFlavor detect(const ResolvedContext& context);
    // The flavor whose raw value is exactly `raw` (case-sensitive).
    [[nodiscard]] static std::optional<ClusterFlavor> fromRawValue(const QString& raw);
    // The eleven flavors in declaration order.
    [[nodiscard]] static const std::array<ClusterFlavor, 11>& allCases();

    [[nodiscard]] constexpr Value value() const { return m_value; }
    [[nodiscard]] QString rawValue() const;
    // The display name; only "Local" is translated.
    [[nodiscard]] QString label() const;

    friend constexpr bool operator==(ClusterFlavor a, ClusterFlavor b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

inline std::size_t qHash(ClusterFlavor flavor, std::size_t seed = 0) noexcept { return seed ^ flavor.value(); }

class AuthMethod {
public:
    enum class Kind : std::uint8_t { execPlugin, clientCertificate, token, none };

    [[nodiscard]] static AuthMethod execPlugin(QString command) { return AuthMethod(Kind::execPlugin, std::move(command)); }
    [[nodiscard]] static AuthMethod clientCertificate() { return AuthMethod(Kind::clientCertificate, {}); }
    [[nodiscard]] static AuthMethod token() { return AuthMethod(Kind::token, {}); }
    [[nodiscard]] static AuthMethod none() { return AuthMethod(Kind::none, {}); }

    // An exec plugin; else a token (even empty); else a certificate with its key; else none.
    [[nodiscard]] static AuthMethod detect(const User& user);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The plugin command as written (execPlugin only).
    [[nodiscard]] const QString& command() const { return m_command; }
    // The plugin's file name, or "client cert", "token" or "no auth"; never translated.
    [[nodiscard]] QString label() const;

    bool operator==(const AuthMethod&) const = default;

private:
    AuthMethod(Kind kind, QString command) : m_kind(kind), m_command(std::move(command)) {}
    Kind m_kind;
    QString m_command;
};

} // namespace tolvik

template <>
struct std::hash<tolvik::ClusterFlavor> {
    std::size_t operator()(tolvik::ClusterFlavor f) const noexcept { return std::hash<int>()(f.value()); }
};
