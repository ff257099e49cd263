// PortForwardLogic: the port-forward form's rules, free of widgets.
//
// Port texts follow one rule everywhere: an optional single "+" or "-", then one or more
// ASCII digits, nothing else (no spaces), within the 64-bit range; a port is usable when
// it lies in 1-65535. Rows, chips and ownership are pure functions of the object and the
// session's records.
//
//   if (auto port = ForwardRules::parsePort(text); port && ForwardRules::isValidPort(*port)) ...
//   for (std::int64_t p : ForwardRules::podRowPorts(pod)) ...          // 80, 8080
#pragma once

#include "app/state/SessionTypes.h"
#include "kube/core/model/K8sObject.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvik::ForwardRules {

// The number a port text stands for, or nothing (see above). Leading zeros are fine.
[[nodiscard]] std::optional<std::int64_t> parsePort(const QString& text);
[[nodiscard]] constexpr bool isValidPort(std::int64_t port) { return port >= 1 && port <= 65535; }
// parsePort and isValidPort together.
[[nodiscard]] std::optional<int> validPort(const QString& text);

// The pod form's rows: the declared container ports without duplicates, ascending.
[[nodiscard]] std::vector<std::int64_t> podRowPorts(const K8sObject& pod);
// The text both manual fields start with: the first declared container port (in
// declaration order, not the smallest); empty when there is none.
[[nodiscard]] QString firstDeclaredPort(const K8sObject& object);
// A Service row's caption: "name · port", or the port alone for an unnamed port.
[[nodiscard]] QString serviceRowLabel(const ServicePort& port);

// A record belongs to the object shown when its owner is the object's name and its
// namespace the object's ("default" for an object without one).
[[nodiscard]] bool belongsTo(const ActiveForward& forward, const K8sObject& object);
// "localhost:8080 → :80"
[[nodiscard]] QString chipText(const ActiveForward& forward);
// "localhost:18080": what a chip too narrow for chipText() keeps, before its "…".
[[nodiscard]] QString chipLocalText(const ActiveForward& forward);
// "http://localhost:8080"
[[nodiscard]] QUrl browserUrl(const ActiveForward& forward);

} // namespace tolvik::ForwardRules
