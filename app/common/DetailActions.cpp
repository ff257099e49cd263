/*
 * Decides what a detail view offers for a Kubernetes object and what it says about it: the action
 * buttons, the confirmation texts, the object to copy and the replica stepper's numbers. The
 * functions compute their results from the arguments alone and carry out no action themselves.
 * Wording that depends on a pod's fate turns on whether the object has an owning controller.
 */
#include "app/common/DetailActions.h"
#include "app/common/ObjectRowCells.h"

#include "kube/core/model/AnyCodable.h"

#include <cmath>

namespace tolvik::DetailActions {

namespace {
bool is(const ResourceRef& ref, ResourceKind kind) { return ref.builtin == kind; }
// Said before a standalone pod is deleted or restarted: nothing brings it back.
constexpr std::string_view goneForGood = "This standalone pod has no controller — it will be gone for good.";
} // namespace

// The order of the pushes is the order of the result. A secret with hidden values that is neither
// scalable, cordonable nor deletable yields edit, reveal, copyJSON and copyYAML, with revealsFirst
// set on edit.
std::vector<ActionControl> controls(const ResourceRef& ref, bool isCordoned, bool secretsRevealed) {
    using K = ResourceKind;
    using A = DetailAction;
    std::vector<ActionControl> out;
    if (is(ref, K::pods) || is(ref, K::services)) {
        out.push_back({A::forward, "arrow.left.arrow.right", "Forward ports to localhost"});
    }
    if (is(ref, K::pods)) {
        out.push_back({A::files, "folder", "Copy files in / out of the container"});
        out.push_back({A::restart, "arrow.clockwise", "Restart — delete the pod and let its controller recreate it"});
    }
    if (ref.isScalable) out.push_back({A::scale, "plus.forwardslash.minus", "Scale replicas"});
    if (is(ref, K::deployments)) out.push_back({A::rolloutHistory, "clock.arrow.circlepath", "Rollout history…"});
    if (ref.isCordonable) {
        // Both variants carry the same action, so the cordoned flag, not the action, tells the
        // receiver which direction the button stands for.
        ActionControl cordon = isCordoned
                                   ? ActionControl{A::cordon, "play.circle", "Uncordon — allow scheduling again"}
                                   : ActionControl{A::cordon, "pause.circle", "Cordon — stop new pods scheduling here"};
        cordon.cordoned = isCordoned;
        out.push_back(cordon);
        out.push_back({A::drain, "arrow.down.to.line.compact", "Drain — evict all pods…"});
    }
    if (ref.isDeletable) out.push_back({A::deleteObject, "trash", "Delete…"});
    if (!is(ref, K::events)) {
        const bool revealsFirst = is(ref, K::secrets) && !secretsRevealed;
        ActionControl edit{A::edit, "pencil", revealsFirst ? "Reveal secret values before editing" : "Edit YAML & apply"};
        edit.revealsFirst = revealsFirst;
        out.push_back(edit);
    }
    if (is(ref, K::secrets)) {
        out.push_back(secretsRevealed ? ActionControl{A::reveal, "eye.slash", "Hide secret values"}
                                      : ActionControl{A::reveal, "eye", "Reveal secret values"});
    }
    out.push_back({A::copyJSON, "doc.on.doc", "Copy JSON"});
    out.push_back({A::copyYAML, "arrow.down.doc", "Copy as apply-ready YAML"});
    return out;
}

bool masksSecrets(const ResourceRef& ref, bool secretsRevealed) {
    return is(ref, ResourceKind::secrets) && !secretsRevealed;
}

// Items taken from a Kubernetes list often lack apiVersion and kind, which a manifest needs before
// it can be applied. Missing ones are filled in from ref, after the object's own members; those
// already present are kept, and a name that ref gives as empty is not added.
K8sObject copySource(const K8sObject& object, const ResourceRef& ref) {
    const AnyCodable& raw = object.rawValue();
    std::vector<std::pair<std::string, AnyCodable>> members;
    for (const ObjectMember m : raw.asObject()) members.emplace_back(std::string(m.key), m.value);
    const std::size_t own = members.size();
    const std::string apiVersion = ref.apiVersion(), kind = ref.kind();
    if (!raw["apiVersion"] && !apiVersion.empty()) members.emplace_back("apiVersion", AnyCodable(apiVersion));
    if (!raw["kind"] && !kind.empty()) members.emplace_back("kind", AnyCodable(kind));
    // Nothing was added, so the original is returned without being rebuilt.
    if (members.size() == own) return object;
    // If the extended JSON is not accepted as an object, the copy falls back to the original,
    // still without the added members.
    return K8sObject::fromJson(AnyCodable::object(members)).value_or(object);
}

// The title keeps its "%@" placeholder; putting the object's name in is left to the caller.
Confirmation confirmation(Confirm which, const ResourceRef& ref, const K8sObject& object) {
    switch (which) {
    case Confirm::restart:
        // A restart is a delete: only a controller schedules a replacement.
        return {"Restart %@?",
                object.hasOwnerController() ? "The pod is deleted and its controller schedules a replacement." : goneForGood,
                "Restart"};
    case Confirm::drain:
        return {"Drain %@?",
                "Cordons the node and evicts its pods. DaemonSet and mirror pods are left in place; workloads "
                "reschedule onto other nodes.",
                "Drain"};
    // Leaves the switch for the delete texts below, where pods get their own message because a
    // controller may replace them.
    case Confirm::deleteObject:
        break;
    }
    std::string_view message = "This deletes the object from the cluster. There is no undo.";
    if (is(ref, ResourceKind::pods)) {
        message = object.hasOwnerController() ? "The pod is deleted; its controller will schedule a replacement."
                                              : goneForGood;
    }
    return {"Delete %@?", message, "Delete"};
}

// Gives the count the scale control starts from. A missing or non-numeric spec.replicas gives 1,
// and 2.9 gives 2. The result is not limited to the stepper's range.
std::int64_t scalePreset(const K8sObject& object) {
    const AnyCodable* replicas = object.value({"spec", "replicas"});
    if (replicas == nullptr) return 1;
    if (replicas->kind() == JsonKind::Int) return replicas->asInt();
    if (replicas->kind() == JsonKind::Double) {
        // intValue() truncates toward zero and refuses what has no 64-bit value.
        if (const std::optional<std::int64_t> n = replicas->intValue()) return *n;
    }
    return 1;
}

// A count outside the range is brought to the nearest bound only by a step towards it: from
// kStepperMax + 5, stepUp changes nothing and stepDown lands on kStepperMax. Below kStepperMin the
// roles are reversed. The early return at the maximum also keeps count + 1 from overflowing.
std::int64_t stepUp(std::int64_t count) {
    if (count >= kStepperMax) return count;
    return count < kStepperMin ? kStepperMin : count + 1;
}

std::int64_t stepDown(std::int64_t count) {
    if (count <= kStepperMin) return count;
    return count > kStepperMax ? kStepperMax : count - 1;
}

// Returns only the text key, with "%d" unfilled; zero takes the plural.
std::string_view replicaLabelKey(std::int64_t count) { return count == 1 ? "%d replica" : "%d replicas"; }

std::string compactAge(std::chrono::sys_seconds created, std::chrono::system_clock::time_point now) {
    // The qualification is needed: inside this namespace the bare name would find this function
    // instead of the shared one.
    return tolvik::compactAge(std::chrono::system_clock::time_point(created), now);
}

} // namespace tolvik::DetailActions
