/*
 * Fills in the fields a client left out of a built-in object, checks an object against the rules
 * of its kind, and lists the members that no schema knows. Defaulting edits the JSON in place,
 * while validation only reads it, gathers its errors and throws them together as one ApiError. The
 * search for unknown members walks the object along a tree of schemas that is built on first use
 * and then shared. Custom types get no defaults and no unknown-member search; for them validation
 * stops at the name and the labels. The counters for service addresses and node ports are the
 * state that changes from one call to the next.
 */
#include "sim/Defaults.h"

#include "sim/Resources.h"
#include "sim/Selectors.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <map>

namespace tolvik::sim {

namespace {

// ---- defaulting ----

void setIfMissing(Json& object, const char* key, Json value) {
    // An explicit null counts as missing, so "replicas": null becomes 1. Zero, false and the empty
    // string are values a client chose and stay.
    if (!object.contains(key) || object[key].is_null()) object[key] = std::move(value);
}

// Looks only at the part after the last slash, so the colon of a registry port is not taken for a
// tag: "localhost:5000/web" leaves "web", which has no tag and gives Always. "team/web:1.2" gives
// IfNotPresent, "team/web:latest" gives Always, and an image pinned with "@" gives IfNotPresent.
// An empty image ends up as Always.
std::string pullPolicyFor(const std::string& image) {
    auto slash = image.rfind('/');
    std::string last = slash == std::string::npos ? image : image.substr(slash + 1);
    if (last.find('@') != std::string::npos) return "IfNotPresent";
    auto colon = last.rfind(':');
    if (colon == std::string::npos) return "Always";
    return last.substr(colon + 1) == "latest" ? "Always" : "IfNotPresent";
}

// The pull policy follows the image only while the container has no policy. One already in the
// object wins, so an object that kept "Always" from an earlier image still has it after the image
// gets a fixed tag.
void defaultContainer(Json& c) {
    if (!c.is_object()) return;
    setIfMissing(c, "imagePullPolicy", pullPolicyFor(c.value("image", "")));
    setIfMissing(c, "terminationMessagePath", "/dev/termination-log");
    setIfMissing(c, "terminationMessagePolicy", "File");
    setIfMissing(c, "resources", Json::object());
    if (auto ports = c.find("ports"); ports != c.end() && ports->is_array())
        for (auto& p : *ports)
            if (p.is_object()) setIfMissing(p, "protocol", "TCP");
}

// Serves both pods and the pod templates of workloads; isPod tells them apart. An entry that is
// already set is kept, and a spec that is not an object is left as it came.
void defaultPodSpec(Json& spec, bool isPod) {
    if (!spec.is_object()) return;
    setIfMissing(spec, "restartPolicy", "Always");
    setIfMissing(spec, "dnsPolicy", "ClusterFirst");
    setIfMissing(spec, "schedulerName", "default-scheduler");
    setIfMissing(spec, "securityContext", Json::object());
    setIfMissing(spec, "terminationGracePeriodSeconds", 30);
    // A list that is absent stays absent. Creating an empty one here would add a member the client
    // did not send, and checkContainers reports a missing list and an empty one alike.
    for (const char* list : {"containers", "initContainers"})
        if (auto cs = spec.find(list); cs != spec.end() && cs->is_array())
            for (auto& c : *cs) defaultContainer(c);
    // These belong to a pod itself. A template stays without them, so reading a workload back does
    // not show a service account or tolerations its author did not write.
    if (isPod) {
        setIfMissing(spec, "serviceAccountName", "default");
        // Has to follow the line above, as it copies the account name that was given or has just
        // been filled in.
        setIfMissing(spec, "serviceAccount", spec.value("serviceAccountName", "default"));
        setIfMissing(spec, "enableServiceLinks", true);
        setIfMissing(spec, "preemptionPolicy", "PreemptLowerPriority");
        setIfMissing(spec, "priority", 0);
        // The two tolerations are added as a whole list or not at all: a pod that brings its own
        // list, even an empty one, keeps exactly that.
        if (!spec.contains("tolerations")) {
            spec["tolerations"] = Json::array(
                {{{"key", "node.kubernetes.io/not-ready"}, {"operator", "Exists"}, {"effect", "NoExecute"},
                  {"tolerationSeconds", 300}},
                 {{"key", "node.kubernetes.io/unreachable"}, {"operator", "Exists"}, {"effect", "NoExecute"},
                  {"tolerationSeconds", 300}}});
        }
    }
}

// The path leads from the object to its template. A workload sent without a template comes out
// with a defaulted pod spec that still has no containers, which checkWorkload then refuses.
void defaultTemplate(Json& object, std::initializer_list<std::string_view> path) {
    Json& tmpl = ensure(object, path);
    defaultPodSpec(ensure(tmpl, {"spec"}), false);
    if (!tmpl.contains("metadata")) tmpl["metadata"] = Json::object();
}

// Both counters belong to the process, not to one store or server, so numbering runs on from one
// service to the next whichever object asks. They are plain integers without a lock, so defaulting
// of services must not run on two threads at once.
int g_serviceIp = 10;
int g_nodePort = 30080;

// Spreads the counter over the last two parts of the address, 250 values each. Counter 10 gives 0
// and 11, 249 gives 0 and 250, and 250 moves on to 1 and 1. The added 1 keeps the last part within
// 1 to 250, clear of 0 and 255.
std::string nextClusterIp() {
    int n = g_serviceIp++;
    return "10.96." + std::to_string((n / 250) % 250) + "." + std::to_string(n % 250 + 1);
}

// The type is settled first because the address, the traffic policies and the node ports all
// depend on it.
void defaultService(Json& object) {
    Json& spec = ensure(object, {"spec"});
    setIfMissing(spec, "type", "ClusterIP");
    std::string type = spec.value("type", "ClusterIP");
    setIfMissing(spec, "sessionAffinity", "None");
    // An ExternalName service is a DNS alias and gets no address or IP family fields.
    if (type != "ExternalName") {
        // Only an absent or empty address draws a new one. "None", which marks a headless service,
        // is a value like any other and is kept, and the list below then becomes ["None"].
        if (!spec.contains("clusterIP") || spec["clusterIP"] == "") spec["clusterIP"] = nextClusterIp();
        // Must come after the address is chosen, since the list repeats it as its one entry.
        setIfMissing(spec, "clusterIPs", Json::array({spec["clusterIP"]}));
        setIfMissing(spec, "ipFamilies", Json::array({"IPv4"}));
        setIfMissing(spec, "ipFamilyPolicy", "SingleStack");
        setIfMissing(spec, "internalTrafficPolicy", "Cluster");
    }
    if (type == "NodePort" || type == "LoadBalancer") setIfMissing(spec, "externalTrafficPolicy", "Cluster");
    if (type == "LoadBalancer") setIfMissing(spec, "allocateLoadBalancerNodePorts", true);
    if (auto ports = spec.find("ports"); ports != spec.end() && ports->is_array()) {
        for (auto& p : *ports) {
            if (!p.is_object()) continue;
            setIfMissing(p, "protocol", "TCP");
            // Without a target port the traffic goes to the same port number on the pods, so port
            // 80 alone gives targetPort 80.
            if (!p.contains("targetPort") && p.contains("port")) p["targetPort"] = p["port"];
            // Only a port without a node port moves the counter on. If the first such service has
            // two ports, they get 30080 and 30081; had the first port named its own, the second
            // would get 30080.
            if ((type == "NodePort" || type == "LoadBalancer") && !p.contains("nodePort")) p["nodePort"] = g_nodePort++;
        }
    }
    Json& status = ensure(object, {"status"});
    setIfMissing(status, "loadBalancer", Json::object());
}

// The uid and the name are those of the Job's metadata. The uid must be there before defaulting
// runs, or the Job is left without the labels and the selector that tie its pods to it.
void defaultJobSpec(Json& spec, const std::string& uid, const std::string& jobName) {
    setIfMissing(spec, "parallelism", 1);
    setIfMissing(spec, "completions", 1);
    setIfMissing(spec, "backoffLimit", 6);
    setIfMissing(spec, "completionMode", "NonIndexed");
    setIfMissing(spec, "suspend", false);
    setIfMissing(spec, "podReplacementPolicy", "TerminatingOrFailed");
    Json& tmpl = ensure(spec, {"template"});
    // A template without a restart policy gets "Always" here, which validateObject refuses for a
    // Job. A Job therefore has to name Never or OnFailure itself.
    defaultPodSpec(ensure(tmpl, {"spec"}), false);
    // With manualSelector the client answers for labels and selector, so neither is touched.
    if (!uid.empty() && !spec.value("manualSelector", false)) {
        Json& labels = ensure(tmpl, {"metadata", "labels"});
        // The prefixed labels and their older short forms carry the same values, so selectors
        // written for either find the pods. They are assigned outright and replace whatever the
        // template had under these names.
        labels["batch.kubernetes.io/controller-uid"] = uid;
        labels["batch.kubernetes.io/job-name"] = jobName;
        labels["controller-uid"] = uid;
        labels["job-name"] = jobName;
        // The generated selector uses the uid and not the name, so a Job created again under the
        // same name does not match the pods of the earlier one.
        if (!spec.contains("selector"))
            spec["selector"] = {{"matchLabels", {{"batch.kubernetes.io/controller-uid", uid}}}};
    }
}

// ---- validation helpers ----

const char* kSubdomainMessage =
    "a lowercase RFC 1123 subdomain must consist of lower case alphanumeric characters, '-' or '.', and must "
    "start and end with an alphanumeric character (e.g. 'example.com', regex used for validation is "
    "'[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*')";
// Used for namespace and container names. The two spaces before "or" are part of the text
// Kubernetes itself produces, so keep them for clients that compare messages.
const char* kLabelMessage =
    "a lowercase RFC 1123 label must consist of lower case alphanumeric characters or '-', and must start and "
    "end with an alphanumeric character (e.g. 'my-name',  or '123-abc', regex used for validation is "
    "'[a-z0-9]([-a-z0-9]*[a-z0-9])?')";
// Used for service names, which must start with a letter: "1web" is a valid label but is refused
// with this message.
const char* kDns1035Message =
    "a DNS-1035 label must consist of lower case alphanumeric characters or '-', start with an alphabetic "
    "character, and end with an alphanumeric character (e.g. 'my-name',  or 'abc-123', regex used for "
    "validation is '[a-z]([-a-z0-9]*[a-z0-9])?')";

// Compares plain ASCII ranges, so the result does not depend on the locale, and upper case and the
// bytes of non-ASCII letters are refused.
bool lowerAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Dumping the text as a JSON string adds the quotes and escapes quotes and control characters
// inside it, so a strange name cannot break up an error message.
std::string jsonQuote(const std::string& s) {
    return Json(s).dump();
}

// Prints labels the way Go's %#v shows a string map: {"app": "web"} becomes
// map[string]string{"app":"web"}. Absent labels give map[string]string{}, and a value that is not
// a string shows as an empty one.
std::string goMap(const Json* labels) {
    std::string out = "map[string]string{";
    bool first = true;
    if (labels && labels->is_object()) {
        for (auto it = labels->begin(); it != labels->end(); ++it) {
            if (!first) out += ", ";
            first = false;
            out += jsonQuote(it.key()) + ":" + jsonQuote(it->is_string() ? it->get<std::string>() : "");
        }
    }
    return out + "}";
}

// The prefix is the path of the pod spec with its closing dot, "spec." for a pod and
// "spec.template.spec." for a workload, so that errors name the field as the client wrote it.
void checkContainers(const Json& podSpec, const std::string& prefix, std::vector<FieldError>& errors) {
    const Json* containers = at(podSpec, {"containers"});
    if (!containers || !containers->is_array() || containers->empty()) {
        errors.push_back({"FieldValueRequired", prefix + "containers", "Required value"});
        // Without a usable list there are no entries to check, so this one error stands for all of
        // them.
        return;
    }
    // Names met so far, in list order. Three containers called "a" give two duplicate errors, at
    // [1] and [2], and the first one passes.
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < containers->size(); ++i) {
        const Json& c = (*containers)[i];
        std::string p = prefix + "containers[" + std::to_string(i) + "]";
        std::string name = str(c, {"name"});
        if (name.empty()) {
            errors.push_back({"FieldValueRequired", p + ".name", "Required value"});
        } else if (!isDnsLabel(name)) {
            errors.push_back({"FieldValueInvalid", p + ".name", "Invalid value: " + jsonQuote(name) + ": " + kLabelMessage});
        } else if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            errors.push_back({"FieldValueDuplicate", p + ".name", "Duplicate value: " + jsonQuote(name)});
        }
        // Empty and malformed names are recorded too, but the chain above tests for those faults
        // first, so a repeated bad name is reported as missing or invalid each time and not as a
        // duplicate.
        seen.push_back(name);
        if (str(c, {"image"}).empty()) errors.push_back({"FieldValueRequired", p + ".image", "Required value"});
    }
}

// An absent count passes, and so does 0, which is how a workload is scaled down to nothing.
void checkReplicas(const Json& object, std::vector<FieldError>& errors) {
    const Json* r = at(object, {"spec", "replicas"});
    if (r && r->is_number_integer() && r->get<std::int64_t>() < 0) {
        errors.push_back({"FieldValueInvalid", "spec.replicas",
                          "Invalid value: " + std::to_string(r->get<std::int64_t>()) +
                              ": must be greater than or equal to 0"});
    }
}

// A rolling update needs room to move: maxSurge and maxUnavailable may not both be zero
// (as a number or a percentage).
void checkRollingUpdate(const Json& deployment, std::vector<FieldError>& errors) {
    // A missing type counts as RollingUpdate, the default. Recreate has no surge or unavailability
    // to check.
    if (str(deployment, {"spec", "strategy", "type"}, "RollingUpdate") != "RollingUpdate") return;
    auto isZero = [](const Json* v) {
        if (!v) return false;
        if (v->is_number_integer()) return v->get<std::int64_t>() == 0;
        if (!v->is_string()) return false;
        std::string text = v->get<std::string>();
        if (!text.empty() && text.back() == '%') text.pop_back();
        return parseInteger(text) == std::optional<std::int64_t>(0);
    };
    // Either pointer can be null, and a missing value does not count as zero. That is also what
    // makes the dump below valid: it is reached only when both values exist.
    const Json* surge = at(deployment, {"spec", "strategy", "rollingUpdate", "maxSurge"});
    const Json* unavailable = at(deployment, {"spec", "strategy", "rollingUpdate", "maxUnavailable"});
    // A maxSurge of 0 with a maxUnavailable of "0%" is refused, since a rollout could then neither
    // add a pod nor remove one. A maxSurge of 0 with "25%" passes.
    if (isZero(surge) && isZero(unavailable))
        errors.push_back({"FieldValueInvalid", "spec.strategy.rollingUpdate.maxUnavailable",
                          "Invalid value: " + unavailable->dump() + ": may not be 0 when `maxSurge` is 0"});
}

// Checks run on without stopping at the first failure, so one call can add errors for the
// replicas, the selector and the containers together.
void checkWorkload(const Json& object, std::vector<FieldError>& errors, bool selectorRequired) {
    checkReplicas(object, errors);
    const Json* selector = at(object, {"spec", "selector"});
    if (!selector || !selector->is_object() || selector->empty()) {
        if (selectorRequired) errors.push_back({"FieldValueRequired", "spec.selector", "Required value"});
    } else {
        // The selector has to match the labels of the workload's own template. With app=web in the
        // selector and app=api in the template, each new pod would fall outside the selector, and
        // the controller would not count it as its own.
        const Json* labels = at(object, {"spec", "template", "metadata", "labels"});
        if (!LabelSelector::fromObject(*selector).matchesLabels(labels)) {
            errors.push_back({"FieldValueInvalid", "spec.template.metadata.labels",
                              "Invalid value: " + goMap(labels) + ": `selector` does not match template `labels`"});
        }
    }
    const Json* podSpec = at(object, {"spec", "template", "spec"});
    // The missing pod spec is reported under the containers field, the same one checkContainers
    // names for an empty list, so the client sees one kind of answer for both.
    if (!podSpec) {
        errors.push_back({"FieldValueRequired", "spec.template.spec.containers", "Required value"});
    } else {
        checkContainers(*podSpec, "spec.template.spec.", errors);
    }
}

// ---- known fields ----

struct Schema {
    std::map<std::string, const Schema*, std::less<>> fields;  // null child: not checked further
    const Schema* items = nullptr;                             // for lists of objects
};

// The nodes refer to each other by address, so this struct must stay where it was built: a copied
// one would still point into the first. Nodes are shared, so a name added to the container or the
// pod template counts for every kind that reaches it.
struct Schemas {
    Schema any;
    Schema meta, container, containerList, port, portList, env, envList, mount, mountList, podSpec, podTemplate;
    Schema deploySpec, rsSpec, stsSpec, dsSpec, jobSpec, jobTemplate, cronSpec, svcSpec, svcPort, svcPortList;

    Schemas() {
        // Names added this way are leaves: the member is known, but nothing below it is looked at.
        // Members that have a schema of their own are assigned separately.
        auto names = [](Schema& s, std::initializer_list<const char*> list) {
            for (const char* n : list) s.fields.emplace(n, nullptr);
        };
        names(meta, {"name", "generateName", "namespace", "selfLink", "uid", "resourceVersion", "generation",
                     "creationTimestamp", "deletionTimestamp", "deletionGracePeriodSeconds", "labels", "annotations",
                     "ownerReferences", "finalizers", "managedFields"});
        names(port, {"name", "hostPort", "containerPort", "protocol", "hostIP"});
        // A list of objects takes two nodes, one for the list and one for its entries. The walk
        // uses the first to add the index to the path and the second to check the names.
        portList.items = &port;
        names(env, {"name", "value", "valueFrom"});
        envList.items = &env;
        names(mount, {"name", "readOnly", "recursiveReadOnly", "mountPath", "subPath", "mountPropagation",
                      "subPathExpr"});
        mountList.items = &mount;
        names(container, {"name", "image", "command", "args", "workingDir", "envFrom", "resources", "resizePolicy",
                          "restartPolicy", "volumeDevices", "livenessProbe", "readinessProbe", "startupProbe",
                          "lifecycle", "terminationMessagePath", "terminationMessagePolicy", "imagePullPolicy",
                          "securityContext", "stdin", "stdinOnce", "tty"});
        // These three are left out of the names above because their entries are checked in turn.
        container.fields["ports"] = &portList;
        container.fields["env"] = &envList;
        container.fields["volumeMounts"] = &mountList;
        containerList.items = &container;
        names(podSpec, {"volumes", "ephemeralContainers", "restartPolicy", "terminationGracePeriodSeconds",
                        "activeDeadlineSeconds", "dnsPolicy", "nodeSelector", "serviceAccountName", "serviceAccount",
                        "automountServiceAccountToken", "nodeName", "hostNetwork", "hostPID", "hostIPC",
                        "shareProcessNamespace", "securityContext", "imagePullSecrets", "hostname", "subdomain",
                        "affinity", "schedulerName", "tolerations", "hostAliases", "priorityClassName", "priority",
                        "dnsConfig", "readinessGates", "runtimeClassName", "enableServiceLinks", "preemptionPolicy",
                        "overhead", "topologySpreadConstraints", "setHostnameAsFQDN", "os", "hostUsers",
                        "schedulingGates", "resourceClaims", "resources"});
        // Both lists share one node, so an init container is checked for the same names as an
        // ordinary one.
        podSpec.fields["containers"] = &containerList;
        podSpec.fields["initContainers"] = &containerList;
        podTemplate.fields["metadata"] = &meta;
        podTemplate.fields["spec"] = &podSpec;
        names(deploySpec, {"replicas", "selector", "strategy", "minReadySeconds", "revisionHistoryLimit", "paused",
                           "progressDeadlineSeconds"});
        deploySpec.fields["template"] = &podTemplate;
        names(rsSpec, {"replicas", "minReadySeconds", "selector"});
        rsSpec.fields["template"] = &podTemplate;
        names(stsSpec, {"replicas", "selector", "volumeClaimTemplates", "serviceName", "podManagementPolicy",
                        "updateStrategy", "revisionHistoryLimit", "minReadySeconds",
                        "persistentVolumeClaimRetentionPolicy", "ordinals"});
        stsSpec.fields["template"] = &podTemplate;
        names(dsSpec, {"selector", "updateStrategy", "minReadySeconds", "revisionHistoryLimit"});
        dsSpec.fields["template"] = &podTemplate;
        names(jobSpec, {"parallelism", "completions", "activeDeadlineSeconds", "podFailurePolicy", "successPolicy",
                        "backoffLimit", "backoffLimitPerIndex", "maxFailedIndexes", "selector", "manualSelector",
                        "ttlSecondsAfterFinished", "completionMode", "suspend", "podReplacementPolicy", "managedBy"});
        jobSpec.fields["template"] = &podTemplate;
        // Builds on the Job's schema, so a CronJob is followed all the way down, for example to
        // spec.jobTemplate.spec.template.spec.containers[0].
        jobTemplate.fields["metadata"] = &meta;
        jobTemplate.fields["spec"] = &jobSpec;
        names(cronSpec, {"schedule", "timeZone", "startingDeadlineSeconds", "concurrencyPolicy", "suspend",
                         "successfulJobsHistoryLimit", "failedJobsHistoryLimit"});
        cronSpec.fields["jobTemplate"] = &jobTemplate;
        names(svcPort, {"name", "protocol", "appProtocol", "port", "targetPort", "nodePort"});
        svcPortList.items = &svcPort;
        names(svcSpec, {"selector", "clusterIP", "clusterIPs", "type", "externalIPs", "sessionAffinity",
                        "loadBalancerIP", "loadBalancerSourceRanges", "externalName", "externalTrafficPolicy",
                        "healthCheckNodePort", "publishNotReadyAddresses", "sessionAffinityConfig", "ipFamilies",
                        "ipFamilyPolicy", "allocateLoadBalancerNodePorts", "loadBalancerClass",
                        "internalTrafficPolicy", "trafficDistribution"});
        svcSpec.fields["ports"] = &svcPortList;
    }
};

// The static is built once, on the first call, and C++ makes that thread-safe. It is not moved
// afterwards, so pointers to its nodes stay valid until the program ends.
const Schemas& schemas() {
    static const Schemas s;
    return s;
}

// Lists what a kind may have beside apiVersion, kind and metadata. A built-in kind that is not
// named here is taken to have spec and status, so one of another shape needs its own line or its
// members are reported as unknown.
std::vector<std::string> topLevelFields(const std::string& kind) {
    if (kind == "ConfigMap") return {"data", "binaryData", "immutable"};
    // stringData is known although applyDefaults removes it, since a body that has not been
    // defaulted can still have it.
    if (kind == "Secret") return {"data", "stringData", "type", "immutable"};
    if (kind == "Event")
        return {"involvedObject", "reason",      "message",   "source",             "firstTimestamp",
                "lastTimestamp",  "count",       "type",      "eventTime",          "series",
                "action",         "related",     "reportingComponent", "reportingInstance"};
    if (kind == "StorageClass")
        return {"provisioner", "parameters", "reclaimPolicy", "mountOptions", "allowVolumeExpansion",
                "volumeBindingMode", "allowedTopologies"};
    if (kind == "ServiceAccount") return {"secrets", "imagePullSecrets", "automountServiceAccountToken"};
    if (kind == "Endpoints") return {"subsets"};
    if (kind == "EndpointSlice") return {"addressType", "endpoints", "ports"};
    return {"spec", "status"};
}

// Null means that the kind's spec is accepted by name and not looked into. Adding a kind takes a
// node in Schemas and a line here.
const Schema* specSchema(const std::string& kind) {
    const Schemas& s = schemas();
    if (kind == "Pod") return &s.podSpec;
    if (kind == "Deployment") return &s.deploySpec;
    if (kind == "ReplicaSet") return &s.rsSpec;
    if (kind == "StatefulSet") return &s.stsSpec;
    if (kind == "DaemonSet") return &s.dsSpec;
    if (kind == "Job") return &s.jobSpec;
    if (kind == "CronJob") return &s.cronSpec;
    if (kind == "Service") return &s.svcSpec;
    return nullptr;
}

// Follows value and schema side by side and adds the path of each member the schema lacks, such as
// spec.template.spec.containers[0].imagee. A value of another type than the schema expects ends
// the descent without a report, as this looks at names and not at types.
void walkUnknown(const Json& value, const Schema& schema, const std::string& prefix, std::vector<std::string>& out) {
    if (schema.items) {
        if (!value.is_array()) return;
        for (std::size_t i = 0; i < value.size(); ++i)
            walkUnknown(value[i], *schema.items, prefix + "[" + std::to_string(i) + "]", out);
        return;
    }
    if (!value.is_object()) return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto f = schema.fields.find(it.key());
        std::string path = prefix.empty() ? it.key() : prefix + "." + it.key();
        if (f == schema.fields.end()) {
            // An unknown member is reported once, by its own path, and what lies below it is not
            // listed.
            out.push_back(path);
            continue;
        }
        if (f->second) walkUnknown(*it, *f->second, path, out);
    }
}

} // namespace

// Every part between dots must start and end with a letter or digit. Only the whole name has a
// length limit here; a single part may be longer than the 63 characters isDnsLabel allows.
bool isDnsSubdomain(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    std::size_t start = 0;
    // The "<=" is needed to refuse a trailing dot. For "a." the first part ends at 1 and start
    // becomes 2, equal to the size, so one more round runs, finds an empty part and fails. For "a"
    // start also becomes 2, past the size of 1, and the loop ends.
    while (start <= name.size()) {
        auto end = name.find('.', start);
        if (end == std::string_view::npos) end = name.size();
        auto part = name.substr(start, end - start);
        if (part.empty() || !lowerAlnum(part.front()) || !lowerAlnum(part.back())) return false;
        for (char c : part)
            if (!lowerAlnum(c) && c != '-') return false;
        start = end + 1;
    }
    return true;
}

// The empty name must be ruled out first, since front and back are undefined on it.
bool isDnsLabel(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    if (!lowerAlnum(name.front()) || !lowerAlnum(name.back())) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return lowerAlnum(c) || c == '-'; });
}

// Values already present win, apart from the generated Job labels, the namespace's name label and
// a Secret's stringData, which are written over what is there. A second pass over a defaulted
// object therefore changes nothing.
void applyDefaults(const ResourceType& type, Json& object) {
    if (type.custom || !object.is_object()) return;
    const std::string& k = type.kind;
    if (k == "Pod") {
        defaultPodSpec(ensure(object, {"spec"}), true);
    } else if (k == "Deployment") {
        Json& spec = ensure(object, {"spec"});
        setIfMissing(spec, "replicas", 1);
        setIfMissing(spec, "revisionHistoryLimit", 10);
        setIfMissing(spec, "progressDeadlineSeconds", 600);
        // A strategy that has rollingUpdate settings but no type keeps those settings and just
        // gains the type.
        if (!spec.contains("strategy") || !spec["strategy"].contains("type")) {
            Json& strategy = ensure(spec, {"strategy"});
            strategy["type"] = "RollingUpdate";
        }
        // Recreate gets no rollingUpdate block. Each of the two limits is filled on its own, so a
        // client who sends only maxSurge 0 gets maxUnavailable "25%" and passes
        // checkRollingUpdate.
        if (spec["strategy"]["type"] == "RollingUpdate") {
            Json& ru = ensure(spec, {"strategy", "rollingUpdate"});
            setIfMissing(ru, "maxSurge", "25%");
            setIfMissing(ru, "maxUnavailable", "25%");
        }
        defaultTemplate(object, {"spec", "template"});
    } else if (k == "ReplicaSet") {
        setIfMissing(ensure(object, {"spec"}), "replicas", 1);
        defaultTemplate(object, {"spec", "template"});
    } else if (k == "StatefulSet") {
        Json& spec = ensure(object, {"spec"});
        setIfMissing(spec, "replicas", 1);
        setIfMissing(spec, "podManagementPolicy", "OrderedReady");
        setIfMissing(spec, "revisionHistoryLimit", 10);
        // Filled as a whole: a client who sends only the type OnDelete gets no rollingUpdate block
        // beside it.
        if (!spec.contains("updateStrategy"))
            spec["updateStrategy"] = {{"type", "RollingUpdate"}, {"rollingUpdate", {{"partition", 0}}}};
        setIfMissing(spec, "persistentVolumeClaimRetentionPolicy",
                     Json{{"whenDeleted", "Retain"}, {"whenScaled", "Retain"}});
        defaultTemplate(object, {"spec", "template"});
    } else if (k == "DaemonSet") {
        Json& spec = ensure(object, {"spec"});
        setIfMissing(spec, "revisionHistoryLimit", 10);
        // As with StatefulSets, the strategy is taken whole from the client or whole from here.
        // The default lets one pod be down at a time and adds no extra one.
        if (!spec.contains("updateStrategy"))
            spec["updateStrategy"] = {{"type", "RollingUpdate"},
                                      {"rollingUpdate", {{"maxUnavailable", 1}, {"maxSurge", 0}}}};
        defaultTemplate(object, {"spec", "template"});
    } else if (k == "Job") {
        defaultJobSpec(ensure(object, {"spec"}), str(object, {"metadata", "uid"}), str(object, {"metadata", "name"}));
    } else if (k == "CronJob") {
        Json& spec = ensure(object, {"spec"});
        setIfMissing(spec, "concurrencyPolicy", "Allow");
        setIfMissing(spec, "suspend", false);
        setIfMissing(spec, "successfulJobsHistoryLimit", 3);
        setIfMissing(spec, "failedJobsHistoryLimit", 1);
        Json& jobSpec = ensure(spec, {"jobTemplate", "spec"});
        // Only the pod spec inside the Job template is defaulted. The labels and selector that
        // defaultJobSpec adds need the uid of an actual Job, which a template does not have.
        defaultPodSpec(ensure(jobSpec, {"template", "spec"}), false);
    } else if (k == "Service") {
        defaultService(object);
    } else if (k == "Secret") {
        setIfMissing(object, "type", "Opaque");
        // stringData is the write-only way to give plain text. Each entry is moved into data as
        // Base64 and replaces an entry of the same key there.
        if (auto sd = object.find("stringData"); sd != object.end()) {
            if (sd->is_object()) {
                Json& data = ensure(object, {"data"});
                for (auto it = sd->begin(); it != sd->end(); ++it) {
                    // A value that is not a string is encoded as its JSON text: 8080 becomes the
                    // four characters "8080" and is stored as "ODA4MA==".
                    std::string raw = it->is_string() ? it->get<std::string>() : it->dump();
                    data[it.key()] = QByteArray::fromStdString(raw).toBase64().toStdString();
                }
            }
            // Removed even when it was null or not an object, so that plain text is not kept
            // beside the encoded data.
            object.erase("stringData");
        }
    } else if (k == "Namespace") {
        std::string name = str(object, {"metadata", "name"});
        // Assigned and not merely filled in, so the label agrees with the namespace's name even if
        // the client sent another value. Selectors that pick a namespace by name rely on it.
        ensure(object, {"metadata", "labels"})["kubernetes.io/metadata.name"] = name;
        Json& spec = ensure(object, {"spec"});
        setIfMissing(spec, "finalizers", Json::array({"kubernetes"}));
        Json& status = ensure(object, {"status"});
        setIfMissing(status, "phase", "Active");
    } else if (k == "PersistentVolumeClaim") {
        Json& spec = ensure(object, {"spec"});
        setIfMissing(spec, "volumeMode", "Filesystem");
        Json& status = ensure(object, {"status"});
        // Set only when there is no phase yet, so a claim that has been bound keeps its phase when
        // it is defaulted again.
        setIfMissing(status, "phase", "Pending");
    } else if (k == "PersistentVolume") {
        Json& spec = ensure(object, {"spec"});
        setIfMissing(spec, "persistentVolumeReclaimPolicy", "Retain");
        setIfMissing(spec, "volumeMode", "Filesystem");
        Json& status = ensure(object, {"status"});
        setIfMissing(status, "phase", "Available");
    } else if (k == "StorageClass") {
        setIfMissing(object, "reclaimPolicy", "Delete");
        setIfMissing(object, "volumeBindingMode", "Immediate");
    } else if (k == "PodDisruptionBudget" || k == "HorizontalPodAutoscaler" || k == "Ingress" ||
               k == "NetworkPolicy") {
        if (k == "NetworkPolicy") {
            Json& spec = ensure(object, {"spec"});
            // Ingress is part of the default in any case, while Egress joins only if the policy
            // has an egress member. An empty egress list counts, and the policy then covers both
            // directions.
            if (!spec.contains("policyTypes")) {
                Json types = Json::array({"Ingress"});
                if (spec.contains("egress")) types.push_back("Egress");
                spec["policyTypes"] = types;
            }
        }
    }
}

// Expects at least one error. A single one follows the colon directly, as in: The Pod "a" is
// invalid: spec.containers: Required value. Several are put in brackets and separated by commas.
// The causes repeat each error in a form programs can read.
ApiError invalidError(const ResourceType& type, const std::string& name, const std::vector<FieldError>& errors) {
    std::string message = "The " + type.kind + " " + jsonQuote(name) + " is invalid: ";
    Json causes = Json::array();
    if (errors.size() == 1) {
        message += errors[0].field + ": " + errors[0].message;
    } else {
        message += "[";
        for (std::size_t i = 0; i < errors.size(); ++i) {
            if (i) message += ", ";
            message += errors[i].field + ": " + errors[i].message;
        }
        message += "]";
    }
    for (const auto& e : errors) causes.push_back({{"reason", e.reason}, {"message", e.message}, {"field", e.field}});
    Json details = {{"name", name}, {"kind", type.kind}, {"causes", causes}};
    // Types of the core group have an empty group name, and the details then leave the member out.
    if (!type.group.empty()) details["group"] = type.group;
    return ApiError(422, "Invalid", message, details);
}

// previous is the object being replaced, or null when there is none, as on a create; the rules
// about immutable fields run only when it is given. Defaults should already be applied, because a
// field filled in on one side only would look like a change.
void validateObject(const ResourceType& type, const Json& object, const Json* previous) {
    std::vector<FieldError> errors;
    std::string name = str(object, {"metadata", "name"});
    const std::string& k = type.kind;
    // The chain yields at most one error about the form of the name, from the first rule that
    // fails. Namespaces and services that pass their stricter rule pass the subdomain rule as
    // well.
    if (name.empty()) {
        errors.push_back({"FieldValueRequired", "metadata.name", "Required value: name or generateName is required"});
    } else if (k == "Namespace" && !isDnsLabel(name)) {
        errors.push_back({"FieldValueInvalid", "metadata.name", "Invalid value: " + jsonQuote(name) + ": " + kLabelMessage});
    } else if (k == "Service" && !(isDnsLabel(name) && std::isalpha(static_cast<unsigned char>(name[0])))) {
        // A label can begin only with a lower case letter or a digit, so the extra letter test in
        // this condition refuses just the names that begin with a digit.
        errors.push_back({"FieldValueInvalid", "metadata.name", "Invalid value: " + jsonQuote(name) + ": " + kDns1035Message});
    } else if (!isDnsSubdomain(name) && k != "Event") {
        // Events are exempt, so their names only have to be non-empty.
        errors.push_back({"FieldValueInvalid", "metadata.name", "Invalid value: " + jsonQuote(name) + ": " + kSubdomainMessage});
    }
    if (const Json* labels = at(object, {"metadata", "labels"}); labels && !labels->is_object() && !labels->is_null()) {
        errors.push_back({"FieldValueInvalid", "metadata.labels", "Invalid value: must be a map of strings"});
    }
    if (!type.custom) {
        if (k == "Pod") {
            if (const Json* spec = at(object, {"spec"})) checkContainers(*spec, "spec.", errors);
            else errors.push_back({"FieldValueRequired", "spec.containers", "Required value"});
            if (previous) {
                // Only images (and a few scheduling fields) of a pod may change.
                Json a = at(object, {"spec"}) ? object["spec"] : Json::object();
                // Both specs are copies, so cutting fields from them leaves the new and the stored
                // object as they are.
                Json b = at(*previous, {"spec"}) ? (*previous)["spec"] : Json::object();
                // Removes what may change from both copies, and whatever remains must be equal.
                // Moving an image from web:1 to web:2 leaves the copies equal, while a changed env
                // or an added container does not. nodeName is among the removed fields, so binding
                // a pod to a node counts as a permitted change.
                for (Json* s : {&a, &b}) {
                    for (const char* list : {"containers", "initContainers"})
                        if (s->contains(list) && (*s)[list].is_array())
                            for (auto& c : (*s)[list]) c.erase("image");
                    for (const char* f : {"activeDeadlineSeconds", "tolerations", "terminationGracePeriodSeconds",
                                          "nodeName", "schedulingGates"})
                        s->erase(f);
                }
                if (a != b) {
                    errors.push_back(
                        {"FieldValueForbidden", "spec",
                         "Forbidden: pod updates may not change fields other than `spec.containers[*].image`,"
                         "`spec.initContainers[*].image`,`spec.activeDeadlineSeconds`,`spec.tolerations` (only "
                         "additions to existing tolerations),`spec.terminationGracePeriodSeconds` (allow it to be "
                         "set to 1 if it was previously negative)"});
                }
            }
        } else if (k == "Deployment" || k == "ReplicaSet" || k == "StatefulSet" || k == "DaemonSet") {
            checkWorkload(object, errors, true);
            if (k == "Deployment") checkRollingUpdate(object, errors);
            if (previous && k != "ReplicaSet") {
                const Json* a = at(object, {"spec", "selector"});
                const Json* b = at(*previous, {"spec", "selector"});
                if (a && b && *a != *b) {
                    errors.push_back({"FieldValueInvalid", "spec.selector",
                                      "Invalid value: " + formatSelector(*a) + ": field is immutable"});
                }
            }
        } else if (k == "Job") {
            const Json* podSpec = at(object, {"spec", "template", "spec"});
            if (!podSpec) errors.push_back({"FieldValueRequired", "spec.template.spec.containers", "Required value"});
            else checkContainers(*podSpec, "spec.template.spec.", errors);
            std::string restart = str(object, {"spec", "template", "spec", "restartPolicy"});
            // The test for podSpec avoids a second error when the whole pod spec is missing and
            // has been reported already.
            if (podSpec && restart != "Never" && restart != "OnFailure") {
                errors.push_back({"FieldValueNotSupported", "spec.template.spec.restartPolicy",
                                  "Unsupported value: " + jsonQuote(restart) + ": supported values: \"OnFailure\", \"Never\""});
            }
        } else if (k == "CronJob") {
            if (str(object, {"spec", "schedule"}).empty())
                errors.push_back({"FieldValueRequired", "spec.schedule", "Required value"});
        } else if (k == "Service") {
            std::string svcType = str(object, {"spec", "type"}, "ClusterIP");
            const Json* ports = at(object, {"spec", "ports"});
            // An ExternalName service and a headless one, whose address is "None", may do without
            // ports, as neither has a cluster address that forwards them.
            if (svcType != "ExternalName" && str(object, {"spec", "clusterIP"}) != "None" &&
                (!ports || !ports->is_array() || ports->empty()))
                errors.push_back({"FieldValueRequired", "spec.ports", "Required value"});
            if (ports && ports->is_array()) {
                for (std::size_t i = 0; i < ports->size(); ++i) {
                    std::int64_t port = integer((*ports)[i], {"port"});
                    // Both ends are valid: 1 and 65535 pass, 0 and 65536 are refused. Each bad
                    // port gets its own error with its index.
                    if (port < 1 || port > 65535)
                        errors.push_back({"FieldValueInvalid", "spec.ports[" + std::to_string(i) + "].port",
                                          "Invalid value: " + std::to_string(port) +
                                              ": must be between 1 and 65535, inclusive"});
                }
            }
        } else if (k == "ConfigMap" || k == "Secret") {
            // The flag is read from the stored object. The update that first sets immutable may
            // therefore still change the data, and clearing the flag in the same update does not
            // free the data.
            if (previous && boolean(*previous, {"immutable"})) {
                for (const char* f : {"data", "binaryData"}) {
                    const Json* a = at(object, {f});
                    const Json* b = at(*previous, {f});
                    // An absent field is compared as null, so adding data to an object that had
                    // none is a change, while absent and an explicit null are equal.
                    if ((a ? *a : Json()) != (b ? *b : Json()))
                        errors.push_back({"FieldValueForbidden", f,
                                          "Forbidden: field is immutable when `immutable` is set"});
                }
            }
        } else if (k == "CustomResourceDefinition") {
            if (str(object, {"spec", "group"}).empty())
                errors.push_back({"FieldValueRequired", "spec.group", "Required value"});
            std::string plural = str(object, {"spec", "names", "plural"});
            std::string group = str(object, {"spec", "group"});
            // With plural "widgets" and group "example.com" the name must be
            // "widgets.example.com". If either part is missing there is nothing to compare the
            // name with, so this rule is skipped.
            if (!plural.empty() && !group.empty() && name != plural + "." + group)
                errors.push_back({"FieldValueInvalid", "metadata.name",
                                  "Invalid value: " + jsonQuote(name) + ": must be spec.names.plural+\".\"+spec.group"});
        }
    }
    // Thrown only after all checks have run, so that the client can mend every reported field in
    // one go. Returning normally means that the object passed.
    if (!errors.empty()) throw invalidError(type, name, errors);
}

// Returns paths in the order the members are met, and an empty list when every name is known.
// Nothing is thrown or removed; what to do about the names is up to the caller.
std::vector<std::string> unknownFields(const ResourceType& type, const Json& object) {
    std::vector<std::string> out;
    if (type.custom || !object.is_object()) return out;
    Schema top;
    for (const char* f : {"apiVersion", "kind"}) top.fields.emplace(f, nullptr);
    top.fields.emplace("metadata", &schemas().meta);
    for (const auto& f : topLevelFields(type.kind)) top.fields.emplace(f, nullptr);
    // The loop above has already entered "spec" with a null child for these kinds. Assigning
    // replaces that null, while emplace would keep it and the spec would not be walked.
    if (const Schema* spec = specSchema(type.kind)) top.fields["spec"] = spec;
    walkUnknown(object, top, "", out);
    return out;
}

} // namespace tolvik::sim
