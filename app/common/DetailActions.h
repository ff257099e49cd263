// DetailActions: the decisions behind the detail pane's action bar, as pure functions of
// the kind shown in the object list and the shown object.
//
// - controls(): the bar's icon buttons, in order, with their symbol and help key. A control
//   the kind does not support is absent, never disabled. Cordon and Edit carry the state
//   they were decided on (the node's cordon state, whether a Secret's values were hidden).
// - masksSecrets(): a Secret's values are masked exactly while the list shows secrets and
//   the pane has not revealed them; no other kind is ever masked.
// - copySource(): the object the two copies are made of.
// - confirmation(): the title format, message and confirming label of the restart, delete
//   and drain alerts (English keys; the view translates them).
// - scalePreset() and the stepper's steps: the scale popover's count is its own integer, so
//   a preset above the stepper's range is kept until the user steps.
// - compactAge(): the header's short age text.
//
//   for (const ActionControl& c : DetailActions::controls(ref, node.isCordoned(), revealed)) addButton(c);
#pragma once

#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ResourceKind.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

enum class DetailAction {
    forward,
    files,
    restart,
    scale,
    rolloutHistory,
    cordon,  // cordon or uncordon, by `cordoned`
    drain,
    deleteObject,
    edit,    // reveals first while a Secret's values are hidden (`revealsFirst`)
    reveal,  // reveal or hide, by the pane's flag
    copyJSON,
    copyYAML,
};

struct ActionControl {
    DetailAction action;
    std::string_view symbol;
    std::string_view helpKey;  // English key of the tooltip
    bool cordoned = false;     // cordon: the node was cordoned when the bar was drawn
    bool revealsFirst = false; // edit: a press only reveals the Secret's values

    friend bool operator==(const ActionControl&, const ActionControl&) = default;
};

enum class Confirm { restart, deleteObject, drain };

struct Confirmation {
    std::string_view titleFormat;  // filled with the object's name
    std::string_view message;
    std::string_view confirmLabel; // the destructive button; "Cancel" follows it
};

namespace DetailActions {

[[nodiscard]] std::vector<ActionControl> controls(const ResourceRef& ref, bool isCordoned, bool secretsRevealed);
[[nodiscard]] bool masksSecrets(const ResourceRef& ref, bool secretsRevealed);
// The object as the copies write it: with the apiVersion and kind of the listed kind where
// it has none of its own (objects read from a list carry neither), so that a copy applies.
[[nodiscard]] K8sObject copySource(const K8sObject& object, const ResourceRef& ref);
// The delete message depends on the kind and, for pods, on a controlling owner; the restart
// message on a controlling owner (a pod without one is gone for good, as its delete says).
[[nodiscard]] Confirmation confirmation(Confirm which, const ResourceRef& ref, const K8sObject& object);

inline constexpr std::int64_t kStepperMin = 0;
inline constexpr std::int64_t kStepperMax = 100;
// spec.replicas: an integer as it is, a double truncated toward zero, 1 for anything else
// (missing, text, Boolean, null, a double that is not finite or lies outside the 64-bit range).
[[nodiscard]] std::int64_t scalePreset(const K8sObject& object);
// One step of the stepper, clamped into its range; a step never moves the count the
// wrong way (above the range, "+" keeps the count and "-" comes down to the top of the range).
[[nodiscard]] std::int64_t stepUp(std::int64_t count);
[[nodiscard]] std::int64_t stepDown(std::int64_t count);
// "%d replica" for 1, "%d replicas" otherwise (English key).
[[nodiscard]] std::string_view replicaLabelKey(std::int64_t count);

// Whole seconds since `created`, rounded toward zero: below 0 "0s", below a minute "45s",
// below an hour "12m", below 48 hours "30h", else "3d".
[[nodiscard]] std::string compactAge(std::chrono::sys_seconds created, std::chrono::system_clock::time_point now);

} // namespace DetailActions

} // namespace tolvik
