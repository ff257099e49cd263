#include "sim/Seed.h"

#include "sim/ApiServer.h"
#include "sim/Controllers.h"
#include "sim/Logs.h"
#include "sim/Objects.h"
#include "sim/Resources.h"
#include "sim/Store.h"

#include <QDateTime>

namespace tolvik::sim {

namespace {

std::int64_t now() {
    return QDateTime::currentSecsSinceEpoch();
}

std::string ago(std::int64_t seconds) {
    return rfc3339(now() - seconds);
}

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

Json metadata(const std::string& name, const std::string& ns, std::int64_t age, Json labels = Json::object()) {
    Json md = {{"name", name}, {"creationTimestamp", ago(age)}};
    if (!ns.empty()) md["namespace"] = ns;
    if (!labels.empty()) md["labels"] = labels;
    return md;
}

Json nodeObject(const std::string& name, const std::string& ip, std::int64_t age, bool controlPlane,
                const std::string& zone) {
    Json labels = {{"kubernetes.io/hostname", name},
                   {"kubernetes.io/os", "linux"},
                   {"kubernetes.io/arch", "amd64"},
                   {"beta.kubernetes.io/os", "linux"},
                   {"beta.kubernetes.io/arch", "amd64"},
                   {"topology.kubernetes.io/region", "eu-north-1"},
                   {"topology.kubernetes.io/zone", zone},
                   {"node.kubernetes.io/instance-type", controlPlane ? "c6i.xlarge" : "m6i.2xlarge"}};
    if (controlPlane) {
        labels["node-role.kubernetes.io/control-plane"] = "";
    }
    std::string since = ago(age);
    Json conditions = Json::array();
    for (const char* type : {"MemoryPressure", "DiskPressure", "PIDPressure"}) {
        conditions.push_back({{"type", type},
                              {"status", "False"},
                              {"lastHeartbeatTime", ago(20)},
                              {"lastTransitionTime", since},
                              {"reason", std::string("KubeletHasSufficient") + (std::string(type) == "MemoryPressure" ? "Memory" : std::string(type) == "DiskPressure" ? "Disk" : "PID")},
                              {"message", "kubelet has sufficient resources"}});
    }
    conditions.push_back({{"type", "Ready"},
                          {"status", "True"},
                          {"lastHeartbeatTime", ago(20)},
                          {"lastTransitionTime", since},
                          {"reason", "KubeletReady"},
                          {"message", "kubelet is posting ready status"}});
    Json node = {{"apiVersion", "v1"},
                 {"kind", "Node"},
                 {"metadata", metadata(name, "", age, labels)},
                 {"spec", {{"podCIDR", "10.244." + ip.substr(ip.rfind('.') + 1) + ".0/24"},
                           {"providerID", "aws:///eu-north-1a/i-0" + std::to_string(std::hash<std::string>{}(name) % 100000000)}}},
                 {"status",
                  {{"capacity", {{"cpu", controlPlane ? "4" : "8"}, {"memory", controlPlane ? "8025232Ki" : "32781648Ki"},
                                 {"pods", "110"}, {"ephemeral-storage", "101430960Ki"}}},
                   {"allocatable", {{"cpu", controlPlane ? "3800m" : "7800m"},
                                    {"memory", controlPlane ? "7513232Ki" : "32269648Ki"},
                                    {"pods", "110"}, {"ephemeral-storage", "93478772582"}}},
                   {"conditions", conditions},
                   {"addresses", Json::array({{{"type", "InternalIP"}, {"address", ip}},
                                              {{"type", "Hostname"}, {"address", name}}})},
                   {"nodeInfo", {{"kubeletVersion", "v1.32.2"},
                                 {"kubeProxyVersion", "v1.32.2"},
                                 {"osImage", "Debian GNU/Linux 12 (bookworm)"},
                                 {"kernelVersion", "6.1.0-28-cloud-amd64"},
                                 {"containerRuntimeVersion", "containerd://1.7.24"},
                                 {"operatingSystem", "linux"},
                                 {"architecture", "amd64"},
                                 {"machineID", std::to_string(std::hash<std::string>{}(name))},
                                 {"systemUUID", newUid()},
                                 {"bootID", newUid()}}}}}};
    if (controlPlane) {
        node["spec"]["taints"] = Json::array({{{"key", "node-role.kubernetes.io/control-plane"}, {"effect", "NoSchedule"}}});
    }
    return node;
}

Json container(const std::string& name, const std::string& image, int port, const std::string& cpu,
               const std::string& memory) {
    Json c = {{"name", name},
              {"image", image},
              {"resources", {{"requests", {{"cpu", cpu}, {"memory", memory}}}, {"limits", {{"memory", memory}}}}}};
    if (port) c["ports"] = Json::array({{{"name", "http"}, {"containerPort", port}, {"protocol", "TCP"}}});
    return c;
}

Json workload(const std::string& kind, const std::string& name, const std::string& ns, std::int64_t age, int replicas,
              Json containers, Json extraLabels = Json::object()) {
    Json labels = {{"app", name}};
    for (auto it = extraLabels.begin(); it != extraLabels.end(); ++it) labels[it.key()] = *it;
    Json templ = {{"metadata", {{"labels", labels}}}, {"spec", {{"containers", containers}}}};
    Json object = {{"apiVersion", "apps/v1"},
                   {"kind", kind},
                   {"metadata", metadata(name, ns, age, labels)},
                   {"spec", {{"selector", {{"matchLabels", {{"app", name}}}}}, {"template", templ}}}};
    if (kind != "DaemonSet") object["spec"]["replicas"] = replicas;
    return object;
}

Json service(const std::string& name, const std::string& ns, std::int64_t age, int port, int targetPort,
             const std::string& type = "ClusterIP") {
    return {{"apiVersion", "v1"},
            {"kind", "Service"},
            {"metadata", metadata(name, ns, age, {{"app", name}})},
            {"spec", {{"type", type},
                      {"selector", {{"app", name}}},
                      {"ports", Json::array({{{"name", "http"}, {"port", port}, {"targetPort", targetPort}, {"protocol", "TCP"}}})}}}};
}

} // namespace

void seedDemo(ApiServer& server) {
    Controllers* controllers = server.controllers();
    auto settle = [&] {
        if (controllers) controllers->settle();
    };
    auto put = [&](const Json& object) { server.put(object, "kubectl-client-side-apply"); };

    // Nodes, all Ready to start with; one goes NotReady and one is cordoned further down.
    put(nodeObject("control-plane-1", "10.0.1.10", 41 * kDay, true, "eu-north-1a"));
    put(nodeObject("worker-1", "10.0.1.21", 41 * kDay, false, "eu-north-1a"));
    put(nodeObject("worker-2", "10.0.2.22", 41 * kDay, false, "eu-north-1b"));
    put(nodeObject("worker-3", "10.0.3.23", 12 * kDay, false, "eu-north-1c"));
    put(nodeObject("worker-4", "10.0.3.24", 12 * kDay, false, "eu-north-1c"));

    for (auto [ns, age] : {std::pair{"production", 40 * kDay}, std::pair{"staging", 33 * kDay},
                           std::pair{"monitoring", 40 * kDay}, std::pair{"data", 38 * kDay}}) {
        Json n = {{"apiVersion", "v1"}, {"kind", "Namespace"},
                  {"metadata", metadata(ns, "", age, {{"team", std::string(ns) == "data" ? "platform" : "shop"}})}};
        put(n);
    }

    put({{"apiVersion", "storage.k8s.io/v1"},
         {"kind", "StorageClass"},
         {"metadata", {{"name", "standard"}, {"creationTimestamp", ago(41 * kDay)},
                       {"annotations", {{"storageclass.kubernetes.io/is-default-class", "true"}}}}},
         {"provisioner", "ebs.csi.aws.com"},
         {"parameters", {{"type", "gp3"}}},
         {"reclaimPolicy", "Delete"},
         {"volumeBindingMode", "Immediate"},
         {"allowVolumeExpansion", true}});
    put({{"apiVersion", "storage.k8s.io/v1"},
         {"kind", "StorageClass"},
         {"metadata", {{"name", "fast-ssd"}, {"creationTimestamp", ago(30 * kDay)}}},
         {"provisioner", "ebs.csi.aws.com"},
         {"parameters", {{"type", "io2"}, {"iopsPerGB", "50"}}},
         {"reclaimPolicy", "Retain"},
         {"volumeBindingMode", "WaitForFirstConsumer"}});
    put({{"apiVersion", "v1"},
         {"kind", "PersistentVolume"},
         {"metadata", {{"name", "nfs-archive"}, {"creationTimestamp", ago(20 * kDay)}}},
         {"spec", {{"capacity", {{"storage", "500Gi"}}},
                   {"accessModes", Json::array({"ReadWriteMany"})},
                   {"persistentVolumeReclaimPolicy", "Retain"},
                   {"storageClassName", "nfs"},
                   {"nfs", {{"server", "10.0.9.5"}, {"path", "/exports/archive"}}}}},
         {"status", {{"phase", "Available"}}}});

    // kube-system
    Json coredns = workload("Deployment", "coredns", "kube-system", 41 * kDay, 2,
                            Json::array({container("coredns", "registry.k8s.io/coredns/coredns:v1.11.3", 53, "100m", "70Mi")}),
                            {{"k8s-app", "kube-dns"}});
    coredns["spec"]["template"]["spec"]["tolerations"] = Json::array(
        {{{"key", "node-role.kubernetes.io/control-plane"}, {"effect", "NoSchedule"}}});
    put(coredns);
    put(workload("Deployment", "metrics-server", "kube-system", 41 * kDay, 1,
                 Json::array({container("metrics-server", "registry.k8s.io/metrics-server/metrics-server:v0.7.2", 10250, "100m", "200Mi")})));
    Json proxy = workload("DaemonSet", "kube-proxy", "kube-system", 41 * kDay, 0,
                          Json::array({container("kube-proxy", "registry.k8s.io/kube-proxy:v1.32.2", 0, "50m", "64Mi")}));
    proxy["spec"]["template"]["spec"]["tolerations"] = Json::array({{{"operator", "Exists"}}});
    put(proxy);
    Json dns = service("kube-dns", "kube-system", 41 * kDay, 53, 53);
    dns["spec"]["selector"] = {{"k8s-app", "kube-dns"}};
    dns["spec"]["clusterIP"] = "10.96.0.10";
    put(dns);

    // production
    put(workload("Deployment", "web-frontend", "production", 26 * kDay, 3,
                 Json::array({container("nginx", "nginx:1.25.4", 80, "100m", "128Mi")}), {{"tier", "frontend"}}));
    put(workload("Deployment", "api-gateway", "production", 26 * kDay, 2,
                 Json::array({container("traefik", "traefik:v3.1", 8080, "200m", "256Mi")}), {{"tier", "edge"}}));
    put(workload("Deployment", "orders-api", "production", 19 * kDay, 3,
                 Json::array({container("orders", "ghcr.io/acme/orders-api:2.4.1", 8080, "250m", "512Mi")}),
                 {{"tier", "backend"}}));
    put(workload("Deployment", "payments", "production", 19 * kDay, 2,
                 Json::array({container("payments", "ghcr.io/acme/payments:1.9.0", 8080, "250m", "384Mi"),
                              container("envoy", "envoyproxy/envoy:v1.31.2", 9901, "50m", "64Mi")}),
                 {{"tier", "backend"}}));
    put(workload("Deployment", "recommendations", "production", 3 * kDay, 2,
                 Json::array({container("recommender", "ghcr.io/acme/recommender:0.8.0", 8080, "500m", "1Gi")})));
    put(workload("Deployment", "image-resizer", "production", 2 * kHour, 1,
                 Json::array({container("resizer", "ghcr.io/acme/image-resizer:doesnotexist", 8080, "100m", "128Mi")})));
    Json gpu = workload("Deployment", "gpu-trainer", "production", 5 * kHour, 1,
                        Json::array({container("trainer", "ghcr.io/acme/trainer:3.0", 0, "4", "16Gi")}));
    gpu["spec"]["template"]["spec"]["nodeSelector"] = {{"accelerator", "nvidia-a100"}};
    put(gpu);
    Json lb = service("web-frontend", "production", 26 * kDay, 80, 80, "LoadBalancer");
    put(lb);
    server.modify("v1", "Service", "production", "web-frontend", [](Json& svc) {
        svc["status"]["loadBalancer"] = {{"ingress", Json::array({{{"ip", "203.0.113.20"}, {"ipMode", "VIP"}}})}};
    });
    put(service("api-gateway", "production", 26 * kDay, 80, 8080));
    put(service("orders-api", "production", 19 * kDay, 8080, 8080));
    put(service("payments", "production", 19 * kDay, 8080, 8080));
    put(service("recommendations", "production", 3 * kDay, 8080, 8080));
    put({{"apiVersion", "networking.k8s.io/v1"},
         {"kind", "Ingress"},
         {"metadata", metadata("shop", "production", 26 * kDay)},
         {"spec", {{"ingressClassName", "nginx"},
                   {"tls", Json::array({{{"hosts", Json::array({"shop.example.com"})}, {"secretName", "shop-tls"}}})},
                   {"rules", Json::array({{{"host", "shop.example.com"},
                                           {"http", {{"paths", Json::array({{{"path", "/"}, {"pathType", "Prefix"},
                                                                             {"backend", {{"service", {{"name", "web-frontend"}, {"port", {{"number", 80}}}}}}}}})}}}},
                                          {{"host", "api.example.com"},
                                           {"http", {{"paths", Json::array({{{"path", "/"}, {"pathType", "Prefix"},
                                                                             {"backend", {{"service", {{"name", "api-gateway"}, {"port", {{"number", 80}}}}}}}}})}}}}})}}},
         {"status", {{"loadBalancer", {{"ingress", Json::array({{{"ip", "203.0.113.10"}}})}}}}}});
    put({{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", metadata("app-config", "production", 26 * kDay)},
         {"data", {{"LOG_LEVEL", "info"}, {"FEATURE_FLAGS", "checkout-v2,fast-search"},
                   {"application.yaml", "server:\n  port: 8080\ncache:\n  ttl: 300s\n"}}}});
    put({{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", metadata("nginx-conf", "production", 26 * kDay)},
         {"data", {{"default.conf", "server {\n  listen 80;\n  location / {\n    root /usr/share/nginx/html;\n  }\n}\n"}}}});
    put({{"apiVersion", "v1"}, {"kind", "Secret"}, {"metadata", metadata("db-credentials", "production", 26 * kDay)},
         {"type", "Opaque"},
         {"data", {{"username", "b3JkZXJz"}, {"password", "ZGVtby1vbmx5LXBhc3N3b3Jk"}}}});
    put({{"apiVersion", "v1"}, {"kind", "Secret"}, {"metadata", metadata("shop-tls", "production", 26 * kDay)},
         {"type", "kubernetes.io/tls"},
         {"data", {{"tls.crt", "LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCmRlbW8KLS0tLS1FTkQgQ0VSVElGSUNBVEUtLS0tLQo="},
                   {"tls.key", "LS0tLS1CRUdJTiBQUklWQVRFIEtFWS0tLS0tCmRlbW8KLS0tLS1FTkQgUFJJVkFURSBLRVktLS0tLQo="}}}});
    put({{"apiVersion", "autoscaling/v2"},
         {"kind", "HorizontalPodAutoscaler"},
         {"metadata", metadata("orders-api", "production", 19 * kDay)},
         {"spec", {{"scaleTargetRef", {{"apiVersion", "apps/v1"}, {"kind", "Deployment"}, {"name", "orders-api"}}},
                   {"minReplicas", 3},
                   {"maxReplicas", 10},
                   {"metrics", Json::array({{{"type", "Resource"},
                                             {"resource", {{"name", "cpu"}, {"target", {{"type", "Utilization"}, {"averageUtilization", 70}}}}}}})}}},
         {"status", {{"currentMetrics", Json::array({{{"type", "Resource"},
                                                      {"resource", {{"name", "cpu"}, {"current", {{"averageUtilization", 34}, {"averageValue", "85m"}}}}}}})}}}});
    put({{"apiVersion", "policy/v1"},
         {"kind", "PodDisruptionBudget"},
         {"metadata", metadata("orders-api", "production", 19 * kDay)},
         {"spec", {{"minAvailable", 2}, {"selector", {{"matchLabels", {{"app", "orders-api"}}}}}}}});
    put({{"apiVersion", "networking.k8s.io/v1"},
         {"kind", "NetworkPolicy"},
         {"metadata", metadata("default-deny-ingress", "production", 26 * kDay)},
         {"spec", {{"podSelector", Json::object()}, {"policyTypes", Json::array({"Ingress"})}}}});
    put({{"apiVersion", "networking.k8s.io/v1"},
         {"kind", "NetworkPolicy"},
         {"metadata", metadata("allow-frontend-to-api", "production", 26 * kDay)},
         {"spec", {{"podSelector", {{"matchLabels", {{"tier", "backend"}}}}},
                   {"policyTypes", Json::array({"Ingress"})},
                   {"ingress", Json::array({{{"from", Json::array({{{"podSelector", {{"matchLabels", {{"tier", "frontend"}}}}}},
                                                                   {{"podSelector", {{"matchLabels", {{"tier", "edge"}}}}}}})},
                                             {"ports", Json::array({{{"protocol", "TCP"}, {"port", 8080}}})}}})}}}});
    put({{"apiVersion", "v1"}, {"kind", "PersistentVolumeClaim"}, {"metadata", metadata("uploads", "production", 19 * kDay)},
         {"spec", {{"accessModes", Json::array({"ReadWriteOnce"})}, {"resources", {{"requests", {{"storage", "20Gi"}}}}}}}});

    // data
    Json postgres = workload("StatefulSet", "postgres", "data", 38 * kDay, 3,
                             Json::array({container("postgres", "postgres:16.4", 5432, "500m", "1Gi")}));
    postgres["spec"]["serviceName"] = "postgres";
    postgres["spec"]["volumeClaimTemplates"] = Json::array(
        {{{"metadata", {{"name", "pgdata"}}},
          {"spec", {{"accessModes", Json::array({"ReadWriteOnce"})}, {"resources", {{"requests", {{"storage", "50Gi"}}}}}}}}});
    put(postgres);
    Json headless = service("postgres", "data", 38 * kDay, 5432, 5432);
    headless["spec"]["clusterIP"] = "None";
    put(headless);
    put(workload("StatefulSet", "redis", "data", 30 * kDay, 1,
                 Json::array({container("redis", "redis:7.4", 6379, "100m", "256Mi")})));
    put(service("redis", "data", 30 * kDay, 6379, 6379));

    // monitoring
    Json exporter = workload("DaemonSet", "node-exporter", "monitoring", 40 * kDay, 0,
                             Json::array({container("node-exporter", "quay.io/prometheus/node-exporter:v1.8.2", 9100, "20m", "32Mi")}));
    exporter["spec"]["template"]["spec"]["hostNetwork"] = true;
    put(exporter);
    put(workload("Deployment", "prometheus", "monitoring", 40 * kDay, 1,
                 Json::array({container("prometheus", "quay.io/prometheus/prometheus:v2.54.1", 9090, "500m", "2Gi")})));
    put(workload("Deployment", "grafana", "monitoring", 40 * kDay, 1,
                 Json::array({container("grafana", "grafana/grafana:11.2.0", 3000, "100m", "256Mi")})));
    put(service("prometheus", "monitoring", 40 * kDay, 9090, 9090));
    put(service("grafana", "monitoring", 40 * kDay, 80, 3000));

    // staging
    put(workload("Deployment", "web-frontend", "staging", 33 * kDay, 1,
                 Json::array({container("nginx", "nginx:1.27.1", 80, "50m", "64Mi")}), {{"tier", "frontend"}}));
    put(service("web-frontend", "staging", 33 * kDay, 80, 80, "NodePort"));
    Json migrate = {{"apiVersion", "batch/v1"},
                    {"kind", "Job"},
                    {"metadata", metadata("db-migrate-2024", "staging", 3 * kHour)},
                    {"spec", {{"backoffLimit", 2},
                              {"template", {{"spec", {{"restartPolicy", "Never"},
                                                      {"containers", Json::array({container("migrate", "ghcr.io/acme/migrations:2024.10", 0, "100m", "128Mi")})}}}}}}}};
    server.create(migrate, "kubectl-client-side-apply");
    auto cronJob = [&](const std::string& name, const std::string& schedule, bool suspend, std::int64_t age,
                       std::int64_t lastRun) {
        Json cj = {{"apiVersion", "batch/v1"},
                   {"kind", "CronJob"},
                   {"metadata", metadata(name, "staging", age)},
                   {"spec", {{"schedule", schedule},
                             {"suspend", suspend},
                             {"jobTemplate", {{"spec", {{"template", {{"spec", {{"restartPolicy", "OnFailure"},
                                                                                {"containers", Json::array({container(name, "ghcr.io/acme/tools:1.4", 0, "50m", "64Mi")})}}}}}}}}}}}};
        if (lastRun) cj["status"] = {{"lastScheduleTime", ago(lastRun)}, {"lastSuccessfulTime", ago(lastRun - 60)}};
        put(cj);
    };
    cronJob("nightly-backup", "0 2 * * *", false, 30 * kDay, 7 * kHour);
    cronJob("weekly-report", "30 6 * * 1", true, 30 * kDay, 0);

    // A custom resource definition with resources of its own.
    put({{"apiVersion", "apiextensions.k8s.io/v1"},
         {"kind", "CustomResourceDefinition"},
         {"metadata", {{"name", "certificates.cert-manager.io"}, {"creationTimestamp", ago(40 * kDay)}}},
         {"spec", {{"group", "cert-manager.io"},
                   {"names", {{"plural", "certificates"}, {"singular", "certificate"}, {"kind", "Certificate"},
                              {"listKind", "CertificateList"}, {"shortNames", Json::array({"cert", "certs"})},
                              {"categories", Json::array({"cert-manager"})}}},
                   {"scope", "Namespaced"},
                   {"versions", Json::array({{{"name", "v1"}, {"served", true}, {"storage", true},
                                              {"subresources", {{"status", Json::object()}}},
                                              {"schema", {{"openAPIV3Schema", {{"type", "object"}, {"x-kubernetes-preserve-unknown-fields", true}}}}},
                                              {"additionalPrinterColumns", Json::array({
                                                  {{"name", "Ready"}, {"type", "string"}, {"jsonPath", ".status.conditions[?(@.type==\"Ready\")].status"}},
                                                  {{"name", "Secret"}, {"type", "string"}, {"jsonPath", ".spec.secretName"}},
                                                  {{"name", "Age"}, {"type", "date"}, {"jsonPath", ".metadata.creationTimestamp"}}})}}})}}}});
    for (auto [name, ns, host] : {std::tuple{"shop-tls", "production", "shop.example.com"},
                                  std::tuple{"api-tls", "production", "api.example.com"},
                                  std::tuple{"grafana-tls", "monitoring", "grafana.example.com"}}) {
        put({{"apiVersion", "cert-manager.io/v1"},
             {"kind", "Certificate"},
             {"metadata", metadata(name, ns, 26 * kDay)},
             {"spec", {{"secretName", name}, {"dnsNames", Json::array({host})},
                       {"issuerRef", {{"name", "letsencrypt"}, {"kind", "ClusterIssuer"}}}}},
             {"status", {{"conditions", Json::array({{{"type", "Ready"}, {"status", "True"}, {"reason", "Ready"},
                                                     {"message", "Certificate is up to date and has not expired"}}})},
                         {"notAfter", rfc3339(now() + 60 * kDay)}}}});
    }

    settle();

    // Unhealthy pods: a crash loop with its history, and a NotReady and a cordoned node.
    auto podsOf = [&](const std::string& ns, const std::string& app) {
        std::vector<Json> out;
        for (const auto& p : server.list("v1", "Pod", ns))
            if (str(p, {"metadata", "labels", "app"}) == app) out.push_back(p);
        return out;
    };
    for (const auto& p : podsOf("production", "recommendations")) {
        std::string name = p["metadata"]["name"];
        server.modify("v1", "Pod", "production", name, [&](Json& pod) {
            Json& s = pod["status"]["containerStatuses"][0];
            s["ready"] = false;
            s["started"] = false;
            s["restartCount"] = 14;
            s["state"] = {{"waiting", {{"reason", "CrashLoopBackOff"},
                                       {"message", "back-off 5m0s restarting failed container=recommender pod=" + name +
                                                       "_production(" + str(pod, {"metadata", "uid"}) + ")"}}}};
            s["lastState"] = {{"terminated", {{"exitCode", 1}, {"reason", "Error"}, {"startedAt", ago(190)},
                                              {"finishedAt", ago(185)}, {"containerID", s.value("containerID", "")}}}};
            for (auto& c : pod["status"]["conditions"])
                if (c["type"] == "Ready" || c["type"] == "ContainersReady") {
                    c["status"] = "False";
                    c["reason"] = "ContainersNotReady";
                    c["message"] = "containers with unready status: [recommender]";
                }
        });
        server.logs().setLines("production", name, "recommender",
                               {"level=INFO msg=\"starting recommender\" version=0.8.0",
                                "level=INFO msg=\"loading model\" path=/models/latest",
                                "level=ERROR msg=\"model file missing\" path=/models/latest/weights.bin",
                                "panic: model not loaded", "", "goroutine 1 [running]:",
                                "main.main()", "\t/src/cmd/recommender/main.go:57 +0x1d4"});
        server.logs().setLines("production", name, "recommender",
                               {"level=INFO msg=\"starting recommender\" version=0.8.0",
                                "level=ERROR msg=\"model file missing\" path=/models/latest/weights.bin",
                                "panic: model not loaded"},
                               true);
        Json pod = *server.get("v1", "Pod", "production", name);
        for (int i = 0; i < 3 && controllers; ++i)
            controllers->recordEvent(pod, "Warning", "BackOff", "Back-off restarting failed container recommender in pod " +
                                     name + "_production(" + str(pod, {"metadata", "uid"}) + ")", "kubelet",
                                     str(pod, {"spec", "nodeName"}));
    }

    server.modify("v1", "Node", "", "worker-4", [](Json& n) {
        n["spec"]["unschedulable"] = true;
        n["spec"]["taints"] = Json::array({{{"key", "node.kubernetes.io/unschedulable"}, {"effect", "NoSchedule"},
                                            {"timeAdded", ago(2 * kHour)}}});
    });
    server.modify("v1", "Node", "", "worker-3", [](Json& n) {
        for (auto& c : n["status"]["conditions"]) {
            c["status"] = "Unknown";
            c["reason"] = "NodeStatusUnknown";
            c["message"] = "Kubelet stopped posting node status.";
            c["lastTransitionTime"] = ago(47 * 60);
            c["lastHeartbeatTime"] = ago(48 * 60);
        }
        n["spec"]["taints"] = Json::array({{{"key", "node.kubernetes.io/unreachable"}, {"effect", "NoSchedule"},
                                            {"timeAdded", ago(47 * 60)}},
                                           {{"key", "node.kubernetes.io/unreachable"}, {"effect", "NoExecute"},
                                            {"timeAdded", ago(47 * 60)}}});
    });
    Json lost = *server.get("v1", "Node", "", "worker-3");
    if (controllers) controllers->recordEvent(lost, "Normal", "NodeNotReady", "Node worker-3 status is now: NodeNotReady", "node-controller");
    for (const auto& p : server.list("v1", "Pod")) {
        if (str(p, {"spec", "nodeName"}) != "worker-3") continue;
        server.modify("v1", "Pod", p["metadata"]["namespace"], p["metadata"]["name"], [](Json& pod) {
            if (!pod["status"].contains("conditions")) return;
            for (auto& c : pod["status"]["conditions"])
                if (c["type"] == "Ready") {
                    c["status"] = "False";
                    c["reason"] = "NodeNotReady";
                    c["message"] = "";
                }
        });
    }
    // A static pod of the control plane (its mirror in the API).
    server.put({{"apiVersion", "v1"},
                {"kind", "Pod"},
                {"metadata", {{"name", "etcd-control-plane-1"},
                              {"namespace", "kube-system"},
                              {"creationTimestamp", ago(41 * kDay)},
                              {"labels", {{"component", "etcd"}, {"tier", "control-plane"}}},
                              {"annotations", {{"kubernetes.io/config.mirror", "a3f1c2d4e5b6a7980123456789abcdef"},
                                               {"kubernetes.io/config.source", "file"}}},
                              {"ownerReferences", Json::array({{{"apiVersion", "v1"}, {"kind", "Node"}, {"name", "control-plane-1"},
                                                                {"uid", str(*server.get("v1", "Node", "", "control-plane-1"), {"metadata", "uid"})},
                                                                {"controller", true}}})}}},
                {"spec", {{"nodeName", "control-plane-1"}, {"priorityClassName", "system-node-critical"},
                          {"containers", Json::array({container("etcd", "registry.k8s.io/etcd:3.5.16-0", 0, "100m", "100Mi")})}}},
                {"status", {{"phase", "Pending"}}}},
               "kubelet");
    settle();

    // What the controllers made just now looks as old as what owns it.
    for (const char* ns : {"default", "kube-system", "kube-public", "kube-node-lease"})
        server.modify("v1", "Namespace", "", ns, [](Json& n) { n["metadata"]["creationTimestamp"] = ago(41 * kDay); });
    for (const auto& pvc : server.list("v1", "PersistentVolumeClaim")) {
        std::string ns = pvc["metadata"]["namespace"];
        std::string when = str(pvc, {"metadata", "creationTimestamp"});
        if (auto owner = server.get("apps/v1", "StatefulSet", ns, str(pvc, {"metadata", "labels", "app"})))
            when = str(*owner, {"metadata", "creationTimestamp"});
        server.modify("v1", "PersistentVolumeClaim", ns, pvc["metadata"]["name"],
                      [&](Json& c) { c["metadata"]["creationTimestamp"] = when; });
        std::string volume = str(pvc, {"spec", "volumeName"});
        if (!volume.empty())
            server.modify("v1", "PersistentVolume", "", volume, [&](Json& v) { v["metadata"]["creationTimestamp"] = when; });
    }
    server.modify("v1", "Service", "default", "kubernetes",
                  [](Json& s) { s["metadata"]["creationTimestamp"] = ago(41 * kDay); });
    for (auto [apiVersion, kind] : {std::pair{"v1", "Endpoints"}, std::pair{"discovery.k8s.io/v1", "EndpointSlice"}}) {
        for (const auto& e : server.list(apiVersion, kind)) {
            std::string ns = e["metadata"]["namespace"];
            std::string service = str(e, {"metadata", "labels", "kubernetes.io/service-name"});
            auto owner = server.get("v1", "Service", ns, service.empty() ? str(e, {"metadata", "name"}) : service);
            if (!owner) continue;
            std::string when = str(*owner, {"metadata", "creationTimestamp"});
            server.modify(apiVersion, kind, ns, e["metadata"]["name"],
                          [&](Json& o) { o["metadata"]["creationTimestamp"] = when; });
        }
    }
    for (const auto& rs : server.list("apps/v1", "ReplicaSet")) {
        std::string ns = rs["metadata"]["namespace"];
        auto owner = server.get("apps/v1", "Deployment", ns, str(rs, {"metadata", "labels", "app"}));
        if (!owner) continue;
        std::string when = str(*owner, {"metadata", "creationTimestamp"});
        server.modify("apps/v1", "ReplicaSet", ns, rs["metadata"]["name"],
                      [&](Json& r) { r["metadata"]["creationTimestamp"] = when; });
    }
    for (const auto& p : server.list("v1", "Pod")) {
        std::string ns = p["metadata"]["namespace"];
        std::string name = p["metadata"]["name"];
        if (name == "etcd-control-plane-1") continue;
        std::string app = str(p, {"metadata", "labels", "app"});
        std::int64_t age = 0;
        for (const char* kind : {"Deployment", "StatefulSet", "DaemonSet"}) {
            auto owner = server.get("apps/v1", kind, ns, app);
            if (owner) age = now() - parseRfc3339(str(*owner, {"metadata", "creationTimestamp"})).value_or(now());
        }
        if (age <= 0) continue;
        std::int64_t podAge = std::max<std::int64_t>(60, age - static_cast<std::int64_t>(std::hash<std::string>{}(name) % (age / 2 + 1)));
        server.modify("v1", "Pod", ns, name, [&](Json& pod) {
            pod["metadata"]["creationTimestamp"] = ago(podAge);
            if (pod["status"].contains("startTime")) pod["status"]["startTime"] = ago(podAge - 2);
        });
    }
    settle();
}

void seedLoad(ApiServer& server, std::size_t pods) {
    if (pods == 0) return;
    if (!server.get("v1", "Namespace", "", "load")) {
        server.put({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "load"}}}});
    }
    ResourceRegistry& registry = server.registry();
    Store& store = server.store();
    const ResourceType* deployments = registry.find("apps", "v1", "deployments");
    const ResourceType* replicaSets = registry.find("apps", "v1", "replicasets");
    const ResourceType* podType = registry.find("", "v1", "pods");
    std::vector<std::string> nodes;
    for (const auto& n : server.list("v1", "Node")) nodes.push_back(n["metadata"]["name"]);
    if (nodes.empty()) nodes.push_back("worker-1");
    std::string created = ago(6 * kHour);
    std::size_t made = 0;
    for (std::size_t d = 0; made < pods; ++d) {
        std::size_t replicas = std::min<std::size_t>(100, pods - made);
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%03zu", d);
        std::string name = std::string("load-") + suffix;
        Json templ = {{"metadata", {{"labels", {{"app", name}}}}},
                      {"spec", {{"containers", Json::array({container("app", "registry.example.com/load/app:1.0", 8080, "10m", "32Mi")})}}}};
        Json deploy = {{"apiVersion", "apps/v1"},
                       {"kind", "Deployment"},
                       {"metadata", {{"name", name}, {"namespace", "load"}, {"creationTimestamp", created}}},
                       {"spec", {{"replicas", replicas}, {"selector", {{"matchLabels", {{"app", name}}}}}, {"template", templ}}}};
        Json storedDeploy = server.put(deploy, "kubectl-client-side-apply");
        // The ReplicaSet and the pods, as the controllers would have made them, written at once.
        Json stored = *server.get("apps/v1", "Deployment", "load", name);
        std::string hash = podTemplateHash(stored["spec"]["template"]);
        Json rsTemplate = stored["spec"]["template"];
        rsTemplate["metadata"]["labels"]["pod-template-hash"] = hash;
        std::string rsName = name + "-" + hash;
        Json rs = {{"apiVersion", "apps/v1"},
                   {"kind", "ReplicaSet"},
                   {"metadata", {{"name", rsName},
                                 {"namespace", "load"},
                                 {"uid", newUid()},
                                 {"creationTimestamp", created},
                                 {"generation", 1},
                                 {"labels", rsTemplate["metadata"]["labels"]},
                                 {"annotations", {{"deployment.kubernetes.io/revision", "1"},
                                                  {"deployment.kubernetes.io/desired-replicas", std::to_string(replicas)}}},
                                 {"ownerReferences", Json::array({{{"apiVersion", "apps/v1"}, {"kind", "Deployment"},
                                                                   {"name", name}, {"uid", stored["metadata"]["uid"]},
                                                                   {"controller", true}, {"blockOwnerDeletion", true}}})}}},
                   {"spec", {{"replicas", replicas},
                             {"selector", {{"matchLabels", {{"app", name}, {"pod-template-hash", hash}}}}},
                             {"template", rsTemplate}}},
                   {"status", {{"replicas", replicas}, {"fullyLabeledReplicas", replicas}, {"readyReplicas", replicas},
                               {"availableReplicas", replicas}, {"observedGeneration", 1}}}};
        std::string rsUid = rs["metadata"]["uid"];
        store.create(*replicaSets, rs);
        for (std::size_t i = 0; i < replicas; ++i, ++made) {
            std::string podName = rsName + "-" + randomSuffix();
            std::string node = nodes[made % nodes.size()];
            std::string ip = "10.245." + std::to_string((made / 250) % 250) + "." + std::to_string(made % 250 + 1);
            Json pod = {{"apiVersion", "v1"},
                        {"kind", "Pod"},
                        {"metadata", {{"name", podName},
                                      {"generateName", rsName + "-"},
                                      {"namespace", "load"},
                                      {"uid", newUid()},
                                      {"creationTimestamp", created},
                                      {"labels", rsTemplate["metadata"]["labels"]},
                                      {"ownerReferences", Json::array({{{"apiVersion", "apps/v1"}, {"kind", "ReplicaSet"},
                                                                        {"name", rsName}, {"uid", rsUid},
                                                                        {"controller", true}, {"blockOwnerDeletion", true}}})}}},
                        {"spec", rsTemplate["spec"]},
                        {"status", {{"phase", "Running"},
                                    {"hostIP", "10.0.1.21"},
                                    {"podIP", ip},
                                    {"podIPs", Json::array({{{"ip", ip}}})},
                                    {"startTime", created},
                                    {"qosClass", "Burstable"},
                                    {"conditions", Json::array({{{"type", "Ready"}, {"status", "True"}, {"lastProbeTime", nullptr}, {"lastTransitionTime", created}},
                                                                {{"type", "ContainersReady"}, {"status", "True"}, {"lastProbeTime", nullptr}, {"lastTransitionTime", created}},
                                                                {{"type", "PodScheduled"}, {"status", "True"}, {"lastProbeTime", nullptr}, {"lastTransitionTime", created}}})},
                                    {"containerStatuses", Json::array({{{"name", "app"}, {"image", "registry.example.com/load/app:1.0"},
                                                                        {"imageID", "registry.example.com/load/app@sha256:0f4e"},
                                                                        {"ready", true}, {"started", true}, {"restartCount", 0},
                                                                        {"state", {{"running", {{"startedAt", created}}}}}}})}}}};
            pod["spec"]["nodeName"] = node;
            // Serialised now rather than on the first list, which would otherwise pay for all of them.
            (void)store.create(*podType, std::move(pod))->itemText();
        }
        Json status = {{"observedGeneration", 1}, {"replicas", replicas}, {"updatedReplicas", replicas},
                       {"readyReplicas", replicas}, {"availableReplicas", replicas}};
        stored["status"] = status;
        stored["metadata"]["annotations"]["deployment.kubernetes.io/revision"] = "1";
        store.update(*deployments, stored);
        (void)storedDeploy;
    }
    // The controllers have heard of every object written above: they reconcile them now,
    // so that a server reported ready is a settled one and not busy for seconds after.
    if (Controllers* controllers = server.controllers()) controllers->settle();
}

} // namespace tolvik::sim
