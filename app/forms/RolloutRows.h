// RolloutRows: the rows of the rollout history sheet, free of widgets.
//
// One row per ReplicaSet in the order given (newest revision first): the first row is the
// current one; the revision is the revision annotation as written ("—" without one); the
// image is the first container's of the revision's pod template ("—" when there is none);
// the age is the compact age of the creation time, absent without one.
//
//   for (const RolloutRow& row : rolloutRows(history, std::chrono::system_clock::now())) ...
#pragma once

#include "kube/core/model/K8sObject.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace tolvik {

struct RolloutRow {
    QString id;                  // the ReplicaSet's identity
    QString revision;            // "3", or "—"
    QString image;               // "nginx:1.25", or "—"
    std::optional<QString> age;  // "5m", absent without a creation time
    bool current = false;

    friend bool operator==(const RolloutRow&, const RolloutRow&) = default;
};

[[nodiscard]] std::vector<RolloutRow> rolloutRows(const std::vector<K8sObject>& history,
                                                  std::chrono::system_clock::time_point now);
// The image of the first container of spec.template.spec.containers, or "—".
[[nodiscard]] QString revisionImage(const K8sObject& replicaSet);

} // namespace tolvik
