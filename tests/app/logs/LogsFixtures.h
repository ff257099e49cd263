// Objects of the log, event and related views' tests: pods with container statuses (the
// local server serves logs only for started containers), workloads, events.
#pragma once

#include "kube/core/model/Json.h"
#include "kube/core/model/K8sObject.h"
#include "sim/Json.h"
#include "tests/support/SimCluster.h"

#include <chrono>

#include <string>
#include <vector>

namespace tolvik::test {

// The local server's options with no log lines of its own: only the lines a test writes.
inline sim::ServerOptions quietLogs() {
    sim::ServerOptions options = SimCluster::defaultOptions();
    // Tests that wait for an exact number of lines, such as 2 or 120, rely on this; the other
    // default options stay as they are.
    options.logInterval = std::chrono::milliseconds(0);
    return options;
}

// Turns the server's JSON into the app's object by way of text: dumped, then read by the app's own
// parser. The result is dereferenced directly, so `json` has to be an object that fromJson()
// accepts.
inline K8sObject objectOf(const sim::Json& json) { return *K8sObject::fromJson(parseJson(json.dump())); }

// A running pod; `restarted` gives the first container a previous run that ended with 137.
inline sim::Json runningPod(const std::string& name, std::vector<std::string> containers = {"app"},
                            const std::string& app = "web", bool restarted = false, const std::string& ns = "default") {
    // Both arrays are filled in one loop, so entry i of each describes the same container, and
    // tests may change a container through containerStatuses[i].
    sim::Json specs = sim::Json::array(), statuses = sim::Json::array();
    for (std::size_t i = 0; i < containers.size(); ++i) {
        specs.push_back({{"name", containers[i]}, {"image", "nginx:1.25"}});
        sim::Json status = {{"name", containers[i]}, {"ready", true}, {"state", {{"running", {{"startedAt", "2024-05-01T10:00:00Z"}}}}},
                            {"restartCount", 0}};
        // With {"app", "envoy"} and `restarted`, app gets restartCount 1 and a terminated last
        // state, while envoy keeps 0 and has none. The current state of both stays "running".
        if (restarted && i == 0) {
            status["restartCount"] = 1;
            status["lastState"] = {{"terminated", {{"exitCode", 137}, {"reason", "OOMKilled"}}}};
        }
        statuses.push_back(status);
    }
    // The `app` label is what deploymentOf() selects by. The uid comes from the name alone
    // ("web-1" gives "uid-web-1"), so putting a pod again under its name keeps its uid.
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", name}, {"namespace", ns}, {"labels", {{"app", app}}}, {"uid", "uid-" + name}}},
            {"spec", {{"containers", specs}}},
            {"status", {{"phase", "Running"}, {"containerStatuses", statuses}}}};
}

// `app` goes into both the selector and the template's labels, so pods made by runningPod() with
// the same `app` and namespace belong to this deployment. `replicas` is 2 however many pods a test
// puts.
inline sim::Json deploymentOf(const std::string& name, const std::string& app, const std::string& ns = "default") {
    return {{"apiVersion", "apps/v1"},
            {"kind", "Deployment"},
            {"metadata", {{"name", name}, {"namespace", ns}, {"uid", "uid-" + name}}},
            {"spec", {{"replicas", 2}, {"selector", {{"matchLabels", {{"app", app}}}}},
                      {"template", {{"metadata", {{"labels", {{"app", app}}}}},
                                    {"spec", {{"containers", sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}}}}}}}};
}

// The event points at its object by kind, name and namespace, without a uid; `ns` serves for the
// event and the object alike.
inline sim::Json eventFor(const std::string& name, const std::string& kind, const std::string& object,
                          const std::string& type, const std::string& reason, const std::string& message,
                          int count, const std::string& created, const std::string& ns = "default") {
    sim::Json event = {{"apiVersion", "v1"},
                       {"kind", "Event"},
                       {"metadata", {{"name", name}, {"namespace", ns}}},
                       {"involvedObject", {{"kind", kind}, {"name", object}, {"namespace", ns}}},
                       {"type", type},
                       {"reason", reason},
                       {"message", message},
                       {"count", count}};
    // An empty `created` leaves the timestamp out altogether rather than writing an empty string.
    if (!created.empty()) event["metadata"]["creationTimestamp"] = created;
    return event;
}

} // namespace tolvik::test
