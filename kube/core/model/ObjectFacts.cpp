// Facts of pods, nodes, services, workloads and events read from an object's JSON.
#include "kube/core/model/K8sObject.h"
#include "kube/core/model/ObjectMembers.h"
#include "kube/core/model/SelectorText.h"

#include <algorithm>
#include <charconv>

namespace tolvik {

namespace {

using detail::numberMember;
using detail::stringMember;



// The first object whose "name" string equals `name`; the first object when no name is
// given or none has it; nothing when the list is empty.
std::optional<ObjectView> chooseByName(const std::vector<ObjectView>& objects, std::optional<std::string_view> name) {
    if (objects.empty()) return std::nullopt;
    if (name) {
        for (const ObjectView& object : objects) {
            // An object without a string name gives an empty optional here, which equals no given
            // name, not even an empty one.
            if (stringMember(object, {"name"}) == *name) return object;
        }
    }
    return objects.front();
}

// A revision annotation as a number: an optional sign and ASCII digits in the 64-bit range.
std::int64_t revisionNumber(const std::optional<std::string>& text) {
    // Whatever fails to read as a number gives 0, the same as an absent annotation, so callers
    // cannot tell the two apart.
    if (!text || text->empty()) return 0;
    std::string_view digits = *text;
    bool negative = false;
    // std::from_chars takes a leading minus but no plus, so the sign is cut off here and only a
    // minus is put back later.
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A lone sign leaves no digits and a doubled one such as "--5" leaves a non-digit, so both
    // give 0.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    // Parse with the sign so that the most negative value fits.
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // A number too large for 64 bits gives 0 and is not clamped: 9223372036854775808 becomes 0,
    // while the same digits with a minus still fit.
    if (ec != std::errc() || end != signedText.data() + signedText.size()) return 0;
    return value;
}

} // namespace

// Joins the string members of a selector as key=value terms: {"tier":"web","app":"shop"} gives
// "app=shop,tier=web". A missing, non-object or empty selector gives nothing, but an object whose
// values are all non-strings gives an empty text, so callers must tell those two results apart.
std::optional<std::string> selectorText(const AnyCodable* selector) {
    if (!selector || !selector->isObject() || selector->asObject().empty()) return std::nullopt;
    std::vector<std::string> terms;
    for (const ObjectMember member : selector->asObject()) {
        if (!member.value.isString()) continue;
        std::string term(member.key);
        term += '=';
        term += member.value.asString();
        terms.push_back(std::move(term));
    }
    // Sorting makes the text independent of the member order in the JSON. Whole terms are
    // compared, with the equals sign taking part, so "a-b=1" comes before "a=1" because '-' is the
    // smaller byte.
    std::sort(terms.begin(), terms.end());  // byte order: code point order of UTF-8
    std::string text;
    for (const std::string& term : terms) {
        if (!text.empty()) text += ',';
        text += term;
    }
    return text;
}

// One owner of that kind among several is enough, whether or not it is marked as the controller.
bool K8sObject::isDaemonSetPod() const {
    const auto owners = objectArray({"metadata", "ownerReferences"});
    return std::any_of(owners.begin(), owners.end(), [](const ObjectView& owner) { return stringMember(owner, {"kind"}) == "DaemonSet"; });
}

bool K8sObject::isMirrorPod() const {
    return value({"metadata", "annotations", "kubernetes.io/config.mirror"}) != nullptr;
}

// A pod with no phase yet equals neither text and so counts as not terminated.
bool K8sObject::isTerminated() const {
    const auto phase = string({"status", "phase"});
    return phase == "Succeeded" || phase == "Failed";
}

bool K8sObject::isCordoned() const {
    return boolean({"spec", "unschedulable"}) == true;
}

// Needs the Running phase and a true "ready" in every container status; init containers are not
// looked at.
bool K8sObject::isReady() const {
    if (string({"status", "phase"}) != "Running") return false;
    const auto statuses = objectArray({"status", "containerStatuses"});
    // std::all_of is true for an empty range, so without the emptiness test a running pod with no
    // statuses yet would count as ready.
    return !statuses.empty() && std::all_of(statuses.begin(), statuses.end(), [](const ObjectView& status) {
        const AnyCodable* ready = status.find("ready");
        return ready && ready->boolValue() == true;
    });
}

// Only the first waiting reason in status order is judged. "CrashLoopBackOff" and "ErrImagePull"
// count as failing, "ContainerCreating" does not.
bool K8sObject::isUnhealthy() const {
    const auto reason = detail::firstWaitingReason(objectArray({"status", "containerStatuses"}));
    return reason && detail::isFailingReason(*reason);
}

bool K8sObject::isNodeNotReady() const {
    for (const ObjectView& condition : objectArray({"status", "conditions"})) {
        // The first Ready condition decides. Its status must be exactly "True", so "False",
        // "Unknown" and a missing status all mean not ready, as does a node without that
        // condition.
        if (stringMember(condition, {"type"}) == "Ready") return stringMember(condition, {"status"}) != "True";
    }
    return true;
}

// Nothing means there are no container statuses, which differs from a sum of 0; a status without a
// readable count adds 0.
std::optional<std::int64_t> K8sObject::restartCount() const {
    const auto statuses = objectArray({"status", "containerStatuses"});
    if (statuses.empty()) return std::nullopt;
    std::int64_t sum = 0;
    for (const ObjectView& status : statuses) sum += numberMember(status, {"restartCount"}).value_or(0);
    return sum;
}

// Regular containers come before init containers, each group in its JSON order; entries without a
// string name are skipped.
std::vector<std::string> K8sObject::containerNames() const {
    std::vector<std::string> names;
    for (const auto* list : {"containers", "initContainers"}) {
        for (const ObjectView& container : objectArray({"spec", list})) {
            if (auto name = stringMember(container, {"name"})) names.emplace_back(*name);
        }
    }
    return names;
}

std::vector<std::int64_t> K8sObject::containerPorts() const {
    std::vector<std::int64_t> ports;
    for (const ObjectView& container : objectArray({"spec", "containers"})) {
        const AnyCodable* list = container.find("ports");
        if (!list || !list->isArray()) continue;
        for (const AnyCodable& port : list->asArray()) {
            if (!port.isObject()) continue;
            if (auto number = numberMember(port.asObject(), {"containerPort"})) ports.push_back(*number);
        }
    }
    return ports;
}

// An unknown container name falls back to the first container, so the answer may describe another
// container than the one asked for.
bool K8sObject::containerTTY(std::optional<std::string_view> container) const {
    const auto chosen = chooseByName(objectArray({"spec", "containers"}), container);
    if (!chosen) return false;
    const AnyCodable* tty = chosen->find("tty");
    return tty && tty->boolValue() == true;
}

std::optional<std::int64_t> K8sObject::containerPort(std::string_view named) const {
    for (const ObjectView& container : objectArray({"spec", "containers"})) {
        const AnyCodable* list = container.find("ports");
        if (!list || !list->isArray()) continue;
        for (const AnyCodable& port : list->asArray()) {
            if (!port.isObject()) continue;
            // The first port with this name ends the search over all containers, even when its
            // number cannot be read and the result is nothing.
            if (stringMember(port.asObject(), {"name"}) == named) return numberMember(port.asObject(), {"containerPort"});
        }
    }
    return std::nullopt;
}

// Describes how the chosen container's last run ended, with the same fallback to the first status
// as chooseByName. Nothing means no earlier termination is recorded.
std::optional<ContainerTermination> K8sObject::previousTermination(std::optional<std::string_view> container) const {
    const auto chosen = chooseByName(objectArray({"status", "containerStatuses"}), container);
    if (!chosen) return std::nullopt;
    const AnyCodable* lastState = chosen->find("lastState");
    if (!lastState || !lastState->isObject() || lastState->asObject().empty()) return std::nullopt;
    const AnyCodable* terminated = (*lastState)["terminated"];
    if (!terminated) return std::nullopt;
    // A "terminated" member that is present but empty or no object still counts as a termination,
    // with exit code 0 and no reason.
    if (!terminated->isObject() || terminated->asObject().empty()) return ContainerTermination{0, ""};
    const ObjectView t = terminated->asObject();
    return ContainerTermination{numberMember(t, {"exitCode"}).value_or(0), std::string(stringMember(t, {"reason"}).value_or(""))};
}

bool K8sObject::hasOwnerController() const {
    const auto owners = objectArray({"metadata", "ownerReferences"});
    return std::any_of(owners.begin(), owners.end(), [](const ObjectView& owner) {
        const AnyCodable* controller = owner.find("controller");
        return controller && controller->boolValue() == true;
    });
}

std::vector<ServicePort> K8sObject::servicePorts() const {
    std::vector<ServicePort> ports;
    for (const ObjectView& port : objectArray({"spec", "ports"})) {
        ServicePort entry;
        if (auto name = stringMember(port, {"name"})) entry.name = std::string(*name);
        entry.port = numberMember(port, {"port"}).value_or(0);
        // A target port may be a port name or a number; both end up as text, so 8080 becomes
        // "8080". When it is neither, the field keeps its default.
        if (auto text = stringMember(port, {"targetPort"})) entry.targetPort = std::string(*text);
        else if (auto number = numberMember(port, {"targetPort"})) entry.targetPort = std::to_string(*number);
        ports.push_back(std::move(entry));
    }
    return ports;
}

// A service holds its labels directly under spec.selector, while matchLabelSelector reads them one
// level deeper, under matchLabels.
std::optional<std::string> K8sObject::serviceSelector() const {
    return selectorText(value({"spec", "selector"}));
}

// Only matchLabels is read, so a selector that also has matchExpressions is described in part.
std::optional<std::string> K8sObject::matchLabelSelector() const {
    return selectorText(value({"spec", "selector", "matchLabels"}));
}

std::optional<std::string> K8sObject::revisionAnnotation() const {
    if (auto text = string({"metadata", "annotations", "deployment.kubernetes.io/revision"})) return std::string(*text);
    return std::nullopt;
}

// Only a missing or non-object involvedObject gives nothing; every other gap is filled with a
// default, so a sparse event can still be shown.
std::optional<EventInfo> K8sObject::eventInfo() const {
    const AnyCodable* involved = raw().find("involvedObject");
    if (!involved || !involved->isObject()) return std::nullopt;
    const ObjectView target = involved->asObject();
    EventInfo info;
    info.type = std::string(string({"type"}).value_or("Normal"));
    info.reason = std::string(string({"reason"}).value_or("\xE2\x80\x94"));
    info.message = std::string(string({"message"}).value_or(""));
    // Gives texts such as "Pod/web-1"; a missing kind or name becomes "?" and the slash stays.
    info.involved = std::string(stringMember(target, {"kind"}).value_or("?")) + "/" + std::string(stringMember(target, {"name"}).value_or("?"));
    info.count = integer({"count"}).value_or(1);
    return info;
}

// Reads each revision once and sorts pairs of number and index, so objects are copied only in the
// final order. Comparing as numbers puts 10 before 2, which text order would not; an object
// without a readable revision counts as 0 and follows the positive ones.
std::vector<K8sObject> sortedByRevisionDescending(const std::vector<K8sObject>& objects) {
    std::vector<std::pair<std::int64_t, std::size_t>> keys;
    keys.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) keys.emplace_back(revisionNumber(objects[i].revisionAnnotation()), i);
    // Only the number is compared, so equal revisions keep their input order; comparing whole
    // pairs would put the later index first.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<K8sObject> sorted;
    sorted.reserve(objects.size());
    for (const auto& [revision, index] : keys) sorted.push_back(objects[index]);
    return sorted;
}

} // namespace tolvik
