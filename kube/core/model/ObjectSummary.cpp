// Status summaries of objects, per kind.
#include "kube/core/model/ObjectSummary.h"

#include "kube/core/l10n/L10n.h"
#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ObjectMembers.h"
#include "kube/core/model/ResourceKind.h"

#include <algorithm>
#include <array>

namespace tolvik {

namespace {

using detail::stringMember;

using Tone = ObjectSummary::Tone;

// Both texts are written as UTF-8 byte escapes, so their bytes do not depend on how the source
// file is encoded. kDash is the text shown when an object has nothing to report, such as an event
// without a reason.
constexpr std::string_view kDash = "\xE2\x80\x94";  // —
constexpr std::string_view kDot = " \xC2\xB7 ";     // " · "



// A missing desired count is treated like zero and gives a neutral "0/0", whatever ready says.
// Otherwise a missing ready count reads as 0: desired 3 without ready gives "0/3" in warn. The
// tone tests equality, so a surplus such as "4/3" is warn too.
ObjectSummary replicaSummary(std::optional<std::int64_t> desired, std::optional<std::int64_t> ready) {
    if (!desired || *desired == 0) return {"0/0", Tone::neutral};
    const std::int64_t r = ready.value_or(0);
    return {std::to_string(r) + "/" + std::to_string(*desired), r == *desired ? Tone::ok : Tone::warn};
}

// The first Ready condition of status.conditions says "True".
bool readyConditionTrue(const K8sObject& obj) {
    for (const ObjectView& condition : obj.objectArray({"status", "conditions"})) {
        // The first Ready condition settles the answer, and any status other than "True",
        // "Unknown" included, counts as not ready.
        if (stringMember(condition, {"type"}) == "Ready") return stringMember(condition, {"status"}) == "True";
    }
    // Without a Ready condition the answer is false, so nodeSummary shows such a node as NotReady.
    return false;
}

// The tests run in order of precedence: deletion, then a container's waiting reason, then the
// phase. A pod in phase Running with a waiting container therefore shows the reason, not
// "Running".
ObjectSummary podSummary(const K8sObject& obj) {
    if (obj.value({"metadata", "deletionTimestamp"})) return {L10n::t("Terminating"), Tone::warn};
    const std::vector<ObjectView> statuses = obj.objectArray({"status", "containerStatuses"});
    std::size_t readyCount = 0;
    for (const ObjectView& status : statuses) {
        // A status without a ready member adds nothing here but still counts in the total, which
        // is statuses.size().
        if (const AnyCodable* ready = status.find("ready"); ready && ready->boolValue() == true) ++readyCount;
    }
    if (auto reason = detail::firstWaitingReason(statuses)) {
        return {std::string(*reason), detail::isFailingReason(*reason) ? Tone::bad : Tone::warn};
    }
    // The suffix stays empty until container statuses exist, so a new pod reads "Pending" and not
    // "Pending 0/0".
    std::string suffix;
    if (!statuses.empty()) suffix = " " + std::to_string(readyCount) + "/" + std::to_string(statuses.size());
    const std::string_view phase = obj.string({"status", "phase"}).value_or("Unknown");
    // One ready container of two gives "Running 1/2" in warn. With no statuses both counts are 0,
    // so the tone is ok and the text has no suffix.
    if (phase == "Running") return {L10n::t("Running") + suffix, readyCount == statuses.size() ? Tone::ok : Tone::warn};
    if (phase == "Succeeded") return {L10n::t("Succeeded"), Tone::neutral};
    if (phase == "Pending") return {L10n::t("Pending") + suffix, Tone::warn};
    if (phase == "Failed") return {L10n::t("Failed"), Tone::bad};
    // Any other phase, and the "Unknown" used when there is none, is shown untranslated.
    return {std::string(phase), Tone::neutral};
}

// The counters are tested in a fixed order and the first one at 1 or more decides the text. An
// absent counter reads as 0, so a job without a status falls through to Pending.
ObjectSummary jobSummary(const K8sObject& obj) {
    if (obj.integer({"status", "failed"}).value_or(0) >= 1) return {L10n::t("Failed"), Tone::bad};
    if (const std::int64_t active = obj.integer({"status", "active"}).value_or(0); active >= 1) {
        return {L10n::t("Active %d", active), Tone::warn};
    }
    if (obj.integer({"status", "succeeded"}).value_or(0) >= 1) return {L10n::t("Complete"), Tone::ok};
    return {L10n::t("Pending"), Tone::warn};
}

ObjectSummary nodeSummary(const K8sObject& obj) {
    const bool ready = readyConditionTrue(obj);
    const bool cordoned = obj.boolean({"spec", "unschedulable"}) == true;
    // Cordoning sets the tone by itself: both texts are warn, while a node that is not ready and
    // not cordoned is bad. Each combination is looked up as one whole text, so the translations
    // need an entry for both.
    if (cordoned) return {L10n::t(ready ? "Ready · Cordoned" : "NotReady · Cordoned"), Tone::warn};
    return ready ? ObjectSummary{L10n::t("Ready"), Tone::ok} : ObjectSummary{L10n::t("NotReady"), Tone::bad};
}

std::string joinStrings(const std::vector<std::string_view>& parts) {
    std::string out;
    for (std::string_view part : parts) {
        // The separator depends on the text so far, not on the position: an empty first part
        // leaves no leading comma, while an empty later part still adds one.
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

ObjectSummary ingressSummary(const K8sObject& obj) {
    std::vector<std::string_view> hosts;
    for (const ObjectView& rule : obj.objectArray({"spec", "rules"})) {
        // Rules without a host are left out. "*" appears only when no rule names a host, not when
        // just some of them lack one.
        if (auto host = stringMember(rule, {"host"})) hosts.push_back(*host);
    }
    if (hosts.empty()) return {"*", Tone::neutral};
    return {joinStrings(hosts), Tone::neutral};
}

ObjectSummary keyCountSummary(const K8sObject& obj) {
    const AnyCodable* data = obj.raw().find("data");
    // Missing data, or data that is not an object, counts as 0, and 0 takes the plural form: "0
    // keys".
    const std::size_t count = data && data->isObject() ? data->asObject().size() : 0;
    return {L10n::t(count == 1 ? "%d key" : "%d keys", count), Tone::neutral};
}

// A claim in phase Bound with a capacity of 10Gi gives "Bound · 10Gi". The phase is shown as the
// cluster writes it, untranslated, and a claim without one reads as Pending, which is warn.
ObjectSummary claimSummary(const K8sObject& obj) {
    const std::string_view phase = obj.string({"status", "phase"}).value_or("Pending");
    std::string text(phase);
    if (auto capacity = obj.string({"status", "capacity", "storage"})) {
        text += kDot;
        text += *capacity;
    }
    const Tone tone = phase == "Bound" ? Tone::ok : (phase == "Lost" ? Tone::bad : Tone::warn);
    return {std::move(text), tone};
}

ObjectSummary volumeSummary(const K8sObject& obj) {
    const std::string_view phase = obj.string({"status", "phase"}).value_or("Pending");
    // Available is ok as well as Bound, since a volume waiting for a claim is usable. Phases not
    // named here, such as Released, are warn.
    const Tone tone = phase == "Bound" || phase == "Available" ? Tone::ok : (phase == "Failed" ? Tone::bad : Tone::warn);
    return {std::string(phase), tone};
}

ObjectSummary networkPolicySummary(const K8sObject& obj) {
    std::vector<std::string_view> types;
    // policyTypes holds plain strings, not objects, so the array is walked by hand and items of
    // other types are skipped.
    if (const AnyCodable* value = obj.value({"spec", "policyTypes"}); value && value->isArray()) {
        for (const AnyCodable& item : value->asArray()) {
            if (item.isString()) types.push_back(item.asString());
        }
    }
    if (types.empty()) return {"Ingress", Tone::neutral};
    return {joinStrings(types), Tone::neutral};
}

ObjectSummary hpaSummary(const K8sObject& obj) {
    const std::int64_t current = obj.integer({"status", "currentReplicas"}).value_or(0);
    const std::int64_t desired = obj.integer({"status", "desiredReplicas"}).value_or(0);
    // Missing counts read as 0, so an autoscaler without a status shows "0/0" in ok, where
    // replicaSummary would give neutral.
    return {std::to_string(current) + "/" + std::to_string(desired), current == desired ? Tone::ok : Tone::warn};
}

ObjectSummary customSummary(const K8sObject& obj) {
    static constexpr std::array<std::string_view, 7> okWords = {"Active", "Bound", "Ready", "Running", "Available", "Healthy", "Succeeded"};
    static constexpr std::array<std::string_view, 4> badWords = {"Failed", "Error", "Degraded", "Lost"};
    // A phase always wins over the conditions, even when it is in neither list and so stays
    // neutral. The words match exactly, including case.
    if (auto phase = obj.string({"status", "phase"})) {
        Tone tone = Tone::neutral;
        if (std::find(okWords.begin(), okWords.end(), *phase) != okWords.end()) tone = Tone::ok;
        else if (std::find(badWords.begin(), badWords.end(), *phase) != badWords.end()) tone = Tone::bad;
        return {std::string(*phase), tone};
    }
    // readyConditionTrue would not do here: it returns false both for a Ready condition that is
    // not true and for none at all, and the latter must end in the dash.
    for (const ObjectView& condition : obj.objectArray({"status", "conditions"})) {
        if (stringMember(condition, {"type"}) != "Ready") continue;
        if (stringMember(condition, {"status"}) == "True") return {L10n::t("Ready"), Tone::ok};
        return {L10n::t("NotReady"), Tone::warn};
    }
    return {std::string(kDash), Tone::neutral};
}

} // namespace

// The rule follows the reference passed in, not the kind written in the object's JSON, so the
// caller must pass the reference the object was read through.
ObjectSummary K8sObject::summary(const ResourceRef& ref) const {
    return ref.builtin ? summary(*ref.builtin) : customSummary(*this);
}

// The switch has no default, which lets the compiler warn when a new enumerator has no rule. The
// return after it serves only values outside the enumeration.
ObjectSummary K8sObject::summary(ResourceKind kind) const {
    switch (kind) {
    case ResourceKind::pods: return podSummary(*this);
    case ResourceKind::deployments:
    case ResourceKind::replicaSets:
    case ResourceKind::statefulSets: return replicaSummary(integer({"spec", "replicas"}), integer({"status", "readyReplicas"}));
    case ResourceKind::daemonSets:
        // A DaemonSet has no replica count in its spec; the number of nodes it should run on is
        // found in the status.
        return replicaSummary(integer({"status", "desiredNumberScheduled"}), integer({"status", "numberReady"}));
    case ResourceKind::jobs: return jobSummary(*this);
    case ResourceKind::cronJobs:
        // Suspension hides the schedule, so the row shows one or the other.
        if (boolean({"spec", "suspend"}) == true) return {L10n::t("Suspended"), Tone::warn};
        return {std::string(string({"spec", "schedule"}).value_or(kDash)), Tone::neutral};
    case ResourceKind::services: return {std::string(string({"spec", "type"}).value_or("ClusterIP")), Tone::neutral};
    case ResourceKind::ingresses: return ingressSummary(*this);
    case ResourceKind::configMaps:
    case ResourceKind::secrets: return keyCountSummary(*this);
    case ResourceKind::persistentVolumeClaims: return claimSummary(*this);
    case ResourceKind::persistentVolumes: return volumeSummary(*this);
    case ResourceKind::storageClasses: return {std::string(string({"provisioner"}).value_or(kDash)), Tone::neutral};
    case ResourceKind::networkPolicies: return networkPolicySummary(*this);
    case ResourceKind::horizontalPodAutoscalers: return hpaSummary(*this);
    case ResourceKind::nodes: return nodeSummary(*this);
    case ResourceKind::namespaces: {
        // A namespace without a phase counts as Active; any other phase, such as Terminating, is
        // warn.
        const std::string_view phase = string({"status", "phase"}).value_or("Active");
        return {std::string(phase), phase == "Active" ? Tone::ok : Tone::warn};
    }
    case ResourceKind::events:
        return {std::string(string({"reason"}).value_or(kDash)), string({"type"}) == "Warning" ? Tone::warn : Tone::neutral};
    }
    return {std::string(kDash), Tone::neutral};
}

} // namespace tolvik
