// Realistic pod JSON for the benchmarks: two containers with probes, resources, env and
// mounts; status with conditions and container states; labels, annotations, an owner
// and managed fields, about 7-8 KB of compact JSON per pod, as an API server writes it.
// Deterministic: pod i is always the same text, and pods differ in names, phases,
// restarts, waiting reasons and timestamps so sorting has something to do.
//
//   std::string list = bench::podListJson(10000);     // {"kind":"PodList",...,"items":[...]}
//   std::string line = bench::watchLineJson(42);       // {"type":"MODIFIED","object":{...}}
//   std::string usage = bench::podMetricsJson(50000, 1); // the metrics API's answer, reading 1
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

// Fills the text from its last character backwards, four bits at a time, so the result is exactly
// `digits` long: short values get leading zeros and higher bits are dropped. hex(0x2f, 5) gives
// "0002f", and hex(0x1a2b, 3) gives "a2b".
inline std::string hex(std::uint64_t value, int digits) {
    static const char* d = "0123456789abcdef";
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = d[value & 15];
    return out;
}

// A fixed scrambling of 64 bits (the SplitMix64 step): the same input gives the same output in
// every run, which keeps the fixtures deterministic. Each step can be undone (the multipliers are
// odd, and unsigned overflow wraps), so two different inputs never give the same result.
inline std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Two mixed words cut into the 8-4-4-4-12 groups of a UUID, with the version digit 4 and the
// variant digit a written as literals. Equal seeds give equal ids; podJson relies on this to name
// one owner in two places.
inline std::string uuid(std::uint64_t seed) {
    const std::uint64_t a = mix(seed), b = mix(seed ^ 0xABCDEFull);
    return hex(a >> 32, 8) + "-" + hex((a >> 16) & 0xFFFF, 4) + "-4" + hex(a & 0xFFF, 3) + "-a" + hex(b >> 52, 3) + "-" + hex(b & 0xFFFFFFFFFFFFull, 12);
}

// Reads the seed as mixed digits, the day first: 28 days, then 24 hours (28 * 24 = 672), 60
// minutes (672 * 60 = 40320) and 60 seconds, repeating after 2419200. Adding 1 therefore moves the
// day, not the second, and past day 28 the hour goes up instead: seed 30 is 2024-05-03T01:00:00Z.
// Stopping at 28 keeps the date valid in whichever month the format names.
inline std::string timestamp(std::uint64_t seed) {
    char buffer[32];
    const unsigned day = 1 + static_cast<unsigned>(seed % 28), hour = static_cast<unsigned>((seed / 28) % 24);
    const unsigned minute = static_cast<unsigned>((seed / 672) % 60), second = static_cast<unsigned>((seed / 40320) % 60);
    std::snprintf(buffer, sizeof buffer, "2024-05-%02uT%02u:%02u:%02uZ", day, hour, minute, second);
    return buffer;
}

// `name` and `image` are pasted in without JSON escaping, so they must hold no quotes, backslashes
// or control characters. The seed sets the CPU request, 50m to 249m and so below the 500m limit,
// and the five digits that end the token volume's mount name.
inline std::string containerJson(const std::string& name, const std::string& image, int port, std::uint64_t seed) {
    const std::string p = std::to_string(port);
    return R"({"name":")" + name + R"(","image":")" + image + R"(","command":["/bin/)" + name + R"("],"args":["--port=)" + p + R"("],"ports":[{"name":"http","containerPort":)" + p +
           R"(,"protocol":"TCP"},{"name":"metrics","containerPort":9090,"protocol":"TCP"}],"env":[{"name":"POD_NAME","valueFrom":{"fieldRef":{"apiVersion":"v1","fieldPath":"metadata.name"}}},{"name":"POD_NAMESPACE","valueFrom":{"fieldRef":{"apiVersion":"v1","fieldPath":"metadata.namespace"}}},{"name":"LOG_FORMAT","value":"json"},{"name":"CONFIG_PATH","value":"/etc/)" +
           name + R"(/config.yaml"},{"name":"API_TOKEN","valueFrom":{"secretKeyRef":{"name":")" + name + R"(-token","key":"token"}}}],"resources":{"limits":{"cpu":"500m","memory":"512Mi"},"requests":{"cpu":")" +
           std::to_string(50 + seed % 200) + R"(m","memory":"128Mi"}},"volumeMounts":[{"name":"config","mountPath":"/etc/)" + name +
           R"(","readOnly":true},{"name":"kube-api-access-)" + hex(seed & 0xFFFFF, 5) +
           R"(","readOnly":true,"mountPath":"/var/run/secrets/kubernetes.io/serviceaccount"}],"livenessProbe":{"httpGet":{"path":"/healthz","port":)" + p +
           R"(,"scheme":"HTTP"},"initialDelaySeconds":10,"timeoutSeconds":1,"periodSeconds":10,"successThreshold":1,"failureThreshold":3},"terminationMessagePath":"/dev/termination-log","terminationMessagePolicy":"File","imagePullPolicy":"IfNotPresent"})";
}

// `waiting` decides the state, `ready` and `started` together, so the three cannot contradict each
// other. The remaining variation comes from `seed`: 0 to 6 restarts, the times, the ids and an
// image digest of four 16-digit pieces, the 64 hex digits a SHA-256 has.
inline std::string containerStatusJson(const std::string& name, const std::string& image, std::uint64_t seed, bool waiting) {
    const std::string restarts = std::to_string(seed % 7);
    // An odd seed waits in CrashLoopBackOff, an even one in ImagePullBackOff; the message is the
    // same for both.
    const std::string state = waiting
        ? R"({"waiting":{"reason":")" + std::string(seed % 2 ? "CrashLoopBackOff" : "ImagePullBackOff") + R"(","message":"back-off 5m0s restarting failed container"}})"
        : R"({"running":{"startedAt":")" + timestamp(seed + 3) + R"("}})";
    return R"({"name":")" + name + R"(","state":)" + state + R"(,"lastState":{"terminated":{"exitCode":137,"reason":"OOMKilled","startedAt":")" +
           timestamp(seed + 1) + R"(","finishedAt":")" + timestamp(seed + 2) + R"(","containerID":"containerd://)" + hex(mix(seed), 16) + hex(mix(seed + 1), 16) +
           R"("}},"ready":)" + (waiting ? "false" : "true") + R"(,"restartCount":)" + restarts + R"(,"image":")" + image +
           R"(","imageID":"docker.io/library/)" + name + "@sha256:" + hex(mix(seed * 3), 16) + hex(mix(seed * 5), 16) + hex(mix(seed * 7), 16) + hex(mix(seed * 11), 16) +
           R"(","containerID":"containerd://)" + hex(mix(seed + 9), 16) + hex(mix(seed + 10), 16) + R"(","started":)" + (waiting ? "false" : "true") + "}";
}

// One pod object, about 7.5 KB.
inline std::string podJson(std::uint64_t i) {
    // Fields taken from `s` are scattered, so neighbouring pods do not come out in order; fields
    // taken from `i` by remainder repeat in a known pattern.
    const std::uint64_t s = mix(i);
    // 97 apps here and 13 namespaces below have no common factor, so a pairing of the two returns
    // only after 1261 pods. Pod 100 is app-3 in team-9.
    const std::string app = std::string("app-") + std::to_string(i % 97);
    // The hash depends on the app number alone, so all pods of one app share this ReplicaSet name,
    // and the pod-template-hash label below repeats the same digits.
    const std::string rs = app + "-" + hex(mix(i % 97), 10);
    const std::string name = rs + "-" + hex(s & 0xFFFFF, 5);
    const std::string ns = std::string("team-") + std::to_string(i % 13);
    const std::string created = timestamp(s % 2419200);
    const std::string node = "node-" + std::to_string(i % 40) + ".cluster.internal";
    // Pods 3, 20, 37 and so on have a waiting api container. This is independent of the phase: pod
    // 3 is Running yet not ready.
    const bool waiting = i % 17 == 3;
    // Pending is tested first, so a pod that fits both patterns, such as 534, is Pending.
    const char* phase = i % 23 == 5 ? "Pending" : (i % 31 == 7 ? "Succeeded" : "Running");
    // The two middle parts alone tell the first 62500 pods apart, and the last stays within 2 to
    // 201. Pod 1000 gets 10.0.4.2.
    const std::string ip = "10." + std::to_string(i % 250) + "." + std::to_string((i / 250) % 250) + "." + std::to_string(i % 200 + 2);
    std::string out;
    out.reserve(8192);
    // The text must start with the object's opening brace, which watchLineJson cuts off.
    // Backslashes in these raw strings reach the output, where they escape the quotes inside the
    // managed field keys. Those keys name the container "api" and port 8080 literally, so they
    // have to change along with the containerJson call below. Only the api container's status
    // takes `waiting`; the sidecar always runs, so a waiting pod has one of its two containers
    // ready.
    out += R"({"metadata":{"name":")" + name + R"(","generateName":")" + rs + R"(-","namespace":")" + ns + R"(","uid":")" + uuid(i) +
           R"(","resourceVersion":")" + std::to_string(100000 + i * 7) + R"(","creationTimestamp":")" + created +
           R"(","labels":{"app.kubernetes.io/name":")" + app + R"(","app.kubernetes.io/instance":")" + app +
           R"(-prod","app.kubernetes.io/version":"1.8.)" + std::to_string(i % 9) + R"(","pod-template-hash":")" + hex(mix(i % 97), 10) +
           R"("},"annotations":{"kubectl.kubernetes.io/restartedAt":")" + created + R"(","prometheus.io/scrape":"true","prometheus.io/port":"9090","checksum/config":")" +
           hex(mix(s), 16) + hex(mix(s + 1), 16) + R"("},"ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":")" + rs +
           R"(","uid":")" + uuid(i % 97 + 1000000) + R"(","controller":true,"blockOwnerDeletion":true}],"managedFields":[{"manager":"kube-controller-manager","operation":"Update","apiVersion":"v1","time":")" +
           created + R"(","fieldsType":"FieldsV1","fieldsV1":{"f:metadata":{"f:annotations":{".":{},"f:checksum/config":{},"f:kubectl.kubernetes.io/restartedAt":{},"f:prometheus.io/port":{},"f:prometheus.io/scrape":{}},"f:generateName":{},"f:labels":{".":{},"f:app.kubernetes.io/instance":{},"f:app.kubernetes.io/name":{},"f:app.kubernetes.io/version":{},"f:pod-template-hash":{}},"f:ownerReferences":{".":{},"k:{\"uid\":\")" +
           uuid(i % 97 + 1000000) + R"(\"}":{}}},"f:spec":{"f:containers":{"k:{\"name\":\"api\"}":{".":{},"f:args":{},"f:command":{},"f:env":{".":{},"k:{\"name\":\"LOG_FORMAT\"}":{".":{},"f:name":{},"f:value":{}},"k:{\"name\":\"POD_NAME\"}":{".":{},"f:name":{},"f:valueFrom":{".":{},"f:fieldRef":{}}}},"f:image":{},"f:imagePullPolicy":{},"f:livenessProbe":{".":{},"f:failureThreshold":{},"f:httpGet":{".":{},"f:path":{},"f:port":{},"f:scheme":{}}},"f:name":{},"f:ports":{".":{},"k:{\"containerPort\":8080,\"protocol\":\"TCP\"}":{".":{},"f:containerPort":{},"f:name":{},"f:protocol":{}}},"f:resources":{".":{},"f:limits":{".":{},"f:cpu":{},"f:memory":{}},"f:requests":{".":{},"f:cpu":{},"f:memory":{}}}}},"f:dnsPolicy":{},"f:enableServiceLinks":{},"f:restartPolicy":{},"f:schedulerName":{},"f:securityContext":{},"f:terminationGracePeriodSeconds":{},"f:volumes":{".":{},"k:{\"name\":\"config\"}":{".":{},"f:configMap":{".":{},"f:defaultMode":{},"f:name":{}},"f:name":{}}}}}},{"manager":"kubelet","operation":"Update","apiVersion":"v1","time":")" +
           timestamp(s % 2419200 + 60) + R"(","fieldsType":"FieldsV1","fieldsV1":{"f:status":{"f:conditions":{"k:{\"type\":\"ContainersReady\"}":{".":{},"f:lastProbeTime":{},"f:lastTransitionTime":{},"f:status":{},"f:type":{}},"k:{\"type\":\"Initialized\"}":{".":{},"f:lastProbeTime":{},"f:lastTransitionTime":{},"f:status":{},"f:type":{}},"k:{\"type\":\"Ready\"}":{".":{},"f:lastProbeTime":{},"f:lastTransitionTime":{},"f:status":{},"f:type":{}}},"f:containerStatuses":{},"f:hostIP":{},"f:phase":{},"f:podIP":{},"f:podIPs":{".":{},"k:{\"ip\":\")" +
           ip + R"(\"}":{".":{},"f:ip":{}}},"f:startTime":{}}},"subresource":"status"}]},"spec":{"volumes":[{"name":"config","configMap":{"name":")" + app +
           R"(-config","defaultMode":420}},{"name":"kube-api-access-)" + hex(s & 0xFFFFF, 5) +
           R"(","projected":{"sources":[{"serviceAccountToken":{"expirationSeconds":3607,"path":"token"}},{"configMap":{"name":"kube-root-ca.crt","items":[{"key":"ca.crt","path":"ca.crt"}]}}],"defaultMode":420}}],"containers":[)" +
           containerJson("api", "registry.example.com/team/api:1.8." + std::to_string(i % 9), 8080, s) + "," +
           containerJson("sidecar", "registry.example.com/infra/proxy:2.3.1", 15001, s + 1) +
           R"(],"restartPolicy":"Always","terminationGracePeriodSeconds":30,"dnsPolicy":"ClusterFirst","serviceAccountName":"default","serviceAccount":"default","nodeName":")" +
           node + R"(","securityContext":{"fsGroup":2000},"schedulerName":"default-scheduler","tolerations":[{"key":"node.kubernetes.io/not-ready","operator":"Exists","effect":"NoExecute","tolerationSeconds":300}],"priority":0,"enableServiceLinks":true,"preemptionPolicy":"PreemptLowerPriority"},"status":{"phase":")" +
           phase + R"(","conditions":[{"type":"Initialized","status":"True","lastProbeTime":null,"lastTransitionTime":")" + created +
           R"("},{"type":"Ready","status":")" + (waiting ? "False" : "True") + R"(","lastProbeTime":null,"lastTransitionTime":")" + timestamp(s % 2419200 + 30) +
           R"("},{"type":"ContainersReady","status":")" + (waiting ? "False" : "True") + R"(","lastProbeTime":null,"lastTransitionTime":")" + timestamp(s % 2419200 + 30) +
           R"("},{"type":"PodScheduled","status":"True","lastProbeTime":null,"lastTransitionTime":")" + created + R"("}],"hostIP":"192.168.)" + std::to_string(i % 40) +
           R"(.10","podIP":")" + ip + R"(","podIPs":[{"ip":")" + ip + R"("}],"startTime":")" + created + R"(","containerStatuses":[)" +
           containerStatusJson("api", "registry.example.com/team/api:1.8." + std::to_string(i % 9), s, waiting) + "," +
           containerStatusJson("sidecar", "registry.example.com/infra/proxy:2.3.1", s + 1, false) + R"(],"qosClass":"Burstable"}})";
    return out;
}

// A list answer of `count` pods, as the API server sends it.
inline std::string podListJson(std::size_t count) {
    std::string out = R"({"kind":"PodList","apiVersion":"v1","metadata":{"resourceVersion":"987654"},"items":[)";
    // An estimate per pod, so that a long list is not copied again and again while it grows: 10000
    // pods reserve 78,000,128 bytes. A low estimate costs time, not correctness.
    out.reserve(count * 7800 + 128);
    for (std::size_t i = 0; i < count; ++i) {
        // The comma goes before each item but the first, as JSON allows none after the last; a
        // count of 0 gives an empty array.
        if (i) out += ',';
        out += podJson(i);
    }
    out += "]}";
    return out;
}

// One watch line carrying pod i.
inline std::string watchLineJson(std::uint64_t i) {
    // List items carry no kind or apiVersion, but a watched object does. Dropping the pod's first
    // brace lets both be put in front of its metadata; the pod's own last brace then closes the
    // object, and the added one closes the event. No line break is appended.
    return R"({"type":"MODIFIED","object":{"kind":"Pod","apiVersion":"v1",)" + podJson(i).substr(1) + "}";
}

// The metrics API's item for pod i (the pod's name, namespace and labels, both containers'
// usage), about 500 bytes; each reading gives other figures, as a live cluster's do.
inline std::string podMetricsItemJson(std::uint64_t i, std::uint64_t reading) {
    // From here to `ns` the derivations repeat those in podJson and must change together with
    // them, or the usage no longer matches a pod by name and namespace.
    const std::uint64_t s = mix(i);
    const std::string app = std::string("app-") + std::to_string(i % 97);
    const std::string hash = hex(mix(i % 97), 10);
    const std::string name = app + "-" + hash + "-" + hex(s & 0xFFFFF, 5);
    const std::string ns = std::string("team-") + std::to_string(i % 13);
    const std::string at = timestamp(reading * 15);
    const auto usage = [&](std::uint64_t seed) {
        // The reading goes into the top 24 bits, so below 2^24 each reading gives a container a
        // different `r`, while reading 0 leaves the seed as it is.
        const std::uint64_t r = mix(seed ^ (reading << 40));
        // CPU runs from 1,000,000n (1m) to just under 401m and memory from 16384Ki to 516383Ki,
        // both below the limits of 500m and 512Mi in containerJson. Memory uses higher bits of
        // `r`, so it does not simply follow the CPU figure.
        return R"({"cpu":")" + std::to_string(1000000 + r % 400000000) + R"(n","memory":")" + std::to_string(16384 + (r >> 20) % 500000) + R"(Ki"})";
    };
    // The container names must be those podJson gives its containers.
    return R"({"metadata":{"name":")" + name + R"(","namespace":")" + ns + R"(","creationTimestamp":")" + at +
           R"(","labels":{"app.kubernetes.io/name":")" + app + R"(","app.kubernetes.io/instance":")" + app +
           R"(-prod","app.kubernetes.io/version":"1.8.)" + std::to_string(i % 9) + R"(","pod-template-hash":")" + hash +
           R"("}},"timestamp":")" + at + R"(","window":"30s","containers":[{"name":"api","usage":)" + usage(s) +
           R"(},{"name":"sidecar","usage":)" + usage(s + 1) + "}]}";
}

// The metrics API's answer for `count` pods.
inline std::string podMetricsJson(std::size_t count, std::uint64_t reading) {
    std::string out = R"({"kind":"PodMetricsList","apiVersion":"metrics.k8s.io/v1beta1","metadata":{},"items":[)";
    // Room for 520 bytes an item, a little above their usual size: 50000 pods reserve 26,000,128
    // bytes.
    out.reserve(count * 520 + 128);
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ',';
        out += podMetricsItemJson(i, reading);
    }
    out += "]}";
    return out;
}

} // namespace bench
