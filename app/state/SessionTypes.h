// Small value types of a cluster session: the row menu's pending request, one running
// port forward, and the errors of the session's own checks.
#pragma once

#include "base/TolvikError.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>

namespace tolvik {

// A request from the object list's row menu to the detail pane, which acts on it and
// clears it.
enum class RequestedAction { forward, files, scale, edit, rolloutHistory };

// One running port forward: a local listener relaying to one pod's port.
struct ActiveForward {
    QUuid id;           // fresh per forward; the key of its forwarder
    QString ownerLabel; // the pod's name, or the Service's for a Service forward
    QString namespace_; // the pod's namespace, "default" when it has none
    QString podName;
    std::int64_t remotePort = 0;
    std::int64_t localPort = 0;

    friend bool operator==(const ActiveForward&, const ActiveForward&) = default;
};

// Why a Service cannot be forwarded.
class ForwardSetupError final : public TolvikError {
public:
    enum class Reason { noSelector, noBackingPod };
    explicit ForwardSetupError(Reason reason) : TolvikError(text(reason)), m_reason(reason) {}
    [[nodiscard]] Reason reason() const { return m_reason; }

private:
    static std::string text(Reason reason) {
        return reason == Reason::noSelector
                   ? "This service has no pod selector (headless/external) — forward one of its pods directly."
                   : "No pod matches the service selector.";
    }
    Reason m_reason;
};

// A roll back to a revision that carries no pod template: reported rather than skipped, so
// that nothing announces a roll back that did not happen.
class RollbackError final : public TolvikError {
public:
    explicit RollbackError(const std::string& replicaSetName)
        : TolvikError("ReplicaSet '" + replicaSetName + "' has no pod template to roll back to.") {}
};

// The number a Service's targetPort text stands for: base-10 digits with an optional
// leading sign, within the 64-bit range; none for a port name (or any other text).
[[nodiscard]] std::optional<std::int64_t> targetPortNumber(const QString& text);

} // namespace tolvik
