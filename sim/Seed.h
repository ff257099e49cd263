// Seeds for the local API server: a realistic demo cluster, and bulk pods for benchmarks.
//
// The demo cluster has five nodes (one NotReady, one cordoned), several namespaces,
// Deployments, StatefulSets, DaemonSets, Jobs, CronJobs, Services with selectors, Ingresses,
// ConfigMaps, Secrets, claims and volumes, StorageClasses, NetworkPolicies, HPAs, a
// disruption budget, unhealthy pods (CrashLoopBackOff, ImagePullBackOff, Pending), a CRD
// with custom resources, events and metrics. Controllers run it as a cluster would.
//
//   seedDemo(server);              // needs controllers on
//   seedLoad(server, 10000);       // namespace "load": Deployments owning 10,000 running pods
#pragma once

#include <cstddef>

namespace tolvik::sim {

class ApiServer;

void seedDemo(ApiServer& server);
// Adds `pods` running pods in namespace "load", owned by Deployments of 100 replicas each,
// written straight into the store (no events) so that large counts seed in seconds.
void seedLoad(ApiServer& server, std::size_t pods);

} // namespace tolvik::sim
