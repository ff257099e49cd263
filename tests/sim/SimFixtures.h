// Small object builders for the local API server's tests.
#pragma once

#include "sim/Json.h"

#include <string>

namespace tolvik::sim::test {

inline Json node(const std::string& name, bool ready = true, bool unschedulable = false, Json labels = Json::object()) {
    labels["kubernetes.io/hostname"] = name;
    labels["kubernetes.io/os"] = "linux";
    Json n = {{"apiVersion", "v1"},
              {"kind", "Node"},
              {"metadata", {{"name", name}, {"labels", labels}}},
              {"spec", Json::object()},
              {"status",
               {{"conditions", Json::array({{{"type", "Ready"},
                                             {"status", ready ? "True" : "False"},
                                             {"reason", ready ? "KubeletReady" : "KubeletNotReady"}}})},
                {"addresses", Json::array({{{"type", "InternalIP"}, {"address", "192.168.1." + std::to_string(name.size())}},
                                           {{"type", "Hostname"}, {"address", name}}})},
                {"capacity", {{"cpu", "4"}, {"memory", "16Gi"}, {"pods", "110"}}},
                {"allocatable", {{"cpu", "4"}, {"memory", "16Gi"}, {"pods", "110"}}},
                {"nodeInfo", {{"kubeletVersion", "v1.32.2"}, {"osImage", "Debian GNU/Linux 12 (bookworm)"},
                              {"kernelVersion", "6.1.0-18-amd64"}, {"containerRuntimeVersion", "containerd://1.7.13"},
                              {"architecture", "amd64"}, {"operatingSystem", "linux"}}}}}};
    // The key is left out for a schedulable node, so its spec stays an empty object.
    if (unschedulable) n["spec"]["unschedulable"] = true;
    return n;
}

// The app label has to equal the selector of the object that uses the template. The container is
// named "web", unlike the "main" of pod().
inline Json podTemplate(const std::string& app, const std::string& image = "nginx:1.25") {
    return {{"metadata", {{"labels", {{"app", app}}}}},
            {"spec", {{"containers", Json::array({{{"name", "web"}, {"image", image}}})}}}};
}

// The name serves as the app label in both the selector and the template, so the two match by
// construction.
inline Json deployment(const std::string& name, int replicas, const std::string& image = "nginx:1.25",
                       const std::string& ns = "default") {
    return {{"apiVersion", "apps/v1"},
            {"kind", "Deployment"},
            {"metadata", {{"name", name}, {"namespace", ns}}},
            {"spec", {{"replicas", replicas}, {"selector", {{"matchLabels", {{"app", name}}}}},
                      {"template", podTemplate(name, image)}}}};
}

// The container is named "main", which the log and metrics tests rely on. No node or status is set
// here: runningPod() adds them itself, and other tests wait for the server to report a phase.
inline Json pod(const std::string& name, const std::string& ns = "default", const std::string& image = "busybox:1.36") {
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", name}, {"namespace", ns}, {"labels", {{"app", name}}}}},
            {"spec", {{"containers", Json::array({{{"name", "main"}, {"image", image}}})}}}};
}

// A pod on node "node-a" whose container "main" runs: one that exec, attach, file copy and
// port forwarding reach.
inline Json runningPod(const std::string& name) {
    Json p = pod(name);
    p["spec"]["nodeName"] = "node-a";
    // A fixed start time keeps the object the same on each run.
    p["status"] = {{"phase", "Running"},
                   {"containerStatuses",
                    Json::array({{{"name", "main"}, {"ready", true},
                                  {"state", {{"running", {{"startedAt", "2026-01-01T00:00:00Z"}}}}}}})}};
    return p;
}

} // namespace tolvik::sim::test
