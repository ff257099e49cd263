// Status summaries of every built-in kind and of custom resources.
#include "kube/core/l10n/L10n.h"
#include "kube/core/model/ObjectSummary.h"
#include "kube/core/model/ResourceKind.h"
#include "tests/kube/core/model/ModelFixtures.h"

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::objectFromJson;
using Tone = ObjectSummary::Tone;
using K = ResourceKind;

namespace {

// Checks the short status text and the tone that summary derives from an object's JSON. Each group
// of built-in kinds has a table of cases that check runs row by row; custom resources go through a
// ResourceRef instead of a ResourceKind. Some texts are translated, so the fixture sets English
// before each test and again after it. The last test switches the language to tell translated
// words from text copied out of the object.
struct Case {
    K kind;
    const char* json;
    const char* text;
    Tone tone;
};

class Summary : public ::testing::Test {
protected:
    void SetUp() override { L10n::setLanguage("en", ""); }
    // Runs even when a test stops on a failure, so the Spanish set by the last test does not leak
    // into later tests of the same process.
    void TearDown() override { L10n::setLanguage("en", ""); }
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the trace
// names the JSON of the row that failed.
void check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->json);
        const ObjectSummary s = objectFromJson(c->json).summary(c->kind);
        EXPECT_EQ(s.text, c->text);
        EXPECT_EQ(s.tone, c->tone);
    }
}

} // namespace

// The rows fix an order of precedence. A deletionTimestamp wins over everything else, and its mere
// presence counts, even as null. Next comes the first waiting reason, which replaces the phase:
// ContainerCreating is shown although the second container is in CrashLoopBackOff. Only then is
// the phase used, with Unknown when there is none.
TEST_F(Summary, Pods) {
    // The phase gets a ready/total suffix only when there are container statuses, and Failed and
    // Succeeded go without it even then. The string "true" is not counted as ready, so that row
    // gives 1/2. Running is ok when all containers are ready or none are listed, and warn
    // otherwise. Image pull and configuration errors are bad, while ordinary start-up reasons are
    // warn.
    const Case cases[] = {
        {K::pods, R"({"metadata":{"name":"p","deletionTimestamp":"2024-05-01T12:00:00Z"},
                     "status":{"containerStatuses":[{"state":{"waiting":{"reason":"CrashLoopBackOff"}}}]}})", "Terminating", Tone::warn},
        {K::pods, R"({"metadata":{"name":"p","deletionTimestamp":null}})", "Terminating", Tone::warn},
        {K::pods, R"({"status":{"phase":"Pending","containerStatuses":[{"state":{"waiting":{"reason":"ContainerCreating"}}},
                     {"state":{"waiting":{"reason":"CrashLoopBackOff"}}}]}})", "ContainerCreating", Tone::warn},
        {K::pods, R"({"status":{"containerStatuses":[{"state":{"running":{}}},{"state":{"waiting":{"reason":"ErrImagePull"}}}]}})", "ErrImagePull", Tone::bad},
        {K::pods, R"({"status":{"containerStatuses":[{"state":{"waiting":{"reason":"ImagePullBackOff"}}}]}})", "ImagePullBackOff", Tone::bad},
        {K::pods, R"({"status":{"containerStatuses":[{"state":{"waiting":{"reason":"CreateContainerConfigError"}}}]}})", "CreateContainerConfigError", Tone::bad},
        {K::pods, R"({"status":{"containerStatuses":[{"state":{"waiting":{"reason":"PodInitializing"}}}]}})", "PodInitializing", Tone::warn},
        {K::pods, R"({"status":{"phase":"Running","containerStatuses":[{"ready":true},{"ready":false}]}})", "Running 1/2", Tone::warn},
        {K::pods, R"({"status":{"phase":"Running","containerStatuses":[{"ready":true},{"ready":"true"}]}})", "Running 1/2", Tone::warn},
        {K::pods, R"({"status":{"phase":"Running","containerStatuses":[{"ready":true}]}})", "Running 1/1", Tone::ok},
        {K::pods, R"({"status":{"phase":"Running"}})", "Running", Tone::ok},
        {K::pods, R"({"status":{"phase":"Pending"}})", "Pending", Tone::warn},
        {K::pods, R"({"status":{"phase":"Pending","containerStatuses":[{"ready":false}]}})", "Pending 0/1", Tone::warn},
        {K::pods, R"({"status":{}})", "Unknown", Tone::neutral},
        {K::pods, R"({"status":{"phase":"Failed","containerStatuses":[{"ready":false}]}})", "Failed", Tone::bad},
        {K::pods, R"({"status":{"phase":"Succeeded","containerStatuses":[{"ready":false}]}})", "Succeeded", Tone::neutral},
        {K::pods, R"({"status":{"phase":"Evicted"}})", "Evicted", Tone::neutral},
    };
    check(std::begin(cases), std::end(cases));
}

// Workloads show ready/wanted, and a missing number reads as 0, so a deployment without replicas
// gives 0/0 and not 0/1. Nothing wanted is neutral, fewer ready than wanted is warn, and equal
// counts are ok. Daemon sets take both numbers from status, which is why spec.replicas of 4 still
// gives 0/0.
TEST_F(Summary, WorkloadsJobsAndCronJobs) {
    // For jobs, a failure is reported ahead of active pods, but a failed count of 0 is ignored.
    // For cron jobs, suspension hides the schedule. An autoscaler at 0/0 is ok where a workload
    // would be neutral, because only the match between current and desired matters.
    const Case cases[] = {
        {K::deployments, R"({"spec":{"replicas":0},"status":{"readyReplicas":0}})", "0/0", Tone::neutral},
        {K::deployments, R"({"spec":{}})", "0/0", Tone::neutral},
        {K::deployments, R"({"spec":{"replicas":3}})", "0/3", Tone::warn},
        {K::replicaSets, R"({"spec":{"replicas":3},"status":{"readyReplicas":3}})", "3/3", Tone::ok},
        {K::statefulSets, R"({"spec":{"replicas":3},"status":{"readyReplicas":2}})", "2/3", Tone::warn},
        {K::daemonSets, R"({"status":{"desiredNumberScheduled":4,"numberReady":4}})", "4/4", Tone::ok},
        {K::daemonSets, R"({"spec":{"replicas":4},"status":{}})", "0/0", Tone::neutral},
        {K::jobs, R"({"status":{"failed":1,"active":2}})", "Failed", Tone::bad},
        {K::jobs, R"({"status":{"active":2}})", "Active 2", Tone::warn},
        {K::jobs, R"({"status":{"succeeded":1,"failed":0}})", "Complete", Tone::ok},
        {K::jobs, R"({"status":{}})", "Pending", Tone::warn},
        {K::cronJobs, R"({"spec":{"suspend":true,"schedule":"*/5 * * * *"}})", "Suspended", Tone::warn},
        {K::cronJobs, R"({"spec":{"suspend":false,"schedule":"*/5 * * * *"}})", "*/5 * * * *", Tone::neutral},
        {K::cronJobs, R"({"spec":{}})", "\xE2\x80\x94", Tone::neutral},
        {K::horizontalPodAutoscalers, R"({"spec":{}})", "0/0", Tone::ok},
        {K::horizontalPodAutoscalers, R"({"status":{"currentReplicas":2,"desiredReplicas":5}})", "2/5", Tone::warn},
    };
    check(std::begin(cases), std::end(cases));
}

// Absent or mistyped fields fall back to a fixed text: ClusterIP for services, "*" for ingresses
// without a usable host, Ingress for policy types that are not a list or hold no strings. In mixed
// lists the unusable entries are skipped and the rest are joined with commas.
TEST_F(Summary, NetworkStorageAndConfig) {
    // Key counts look only at data, so binaryData and stringData both give 0 keys, and only a
    // count of 1 takes the singular. A claim adds its capacity after the phase when it has one. A
    // volume or claim without a phase reads as Pending.
    const Case cases[] = {
        {K::services, R"({"spec":{}})", "ClusterIP", Tone::neutral},
        {K::services, R"({"spec":{"type":"LoadBalancer"}})", "LoadBalancer", Tone::neutral},
        {K::ingresses, R"({"spec":{"rules":[{"http":{}},{"host":5}]}})", "*", Tone::neutral},
        {K::ingresses, R"({"spec":{"rules":[{"host":"a.example"},{"http":{}},{"host":"b.example"}]}})", "a.example, b.example", Tone::neutral},
        {K::networkPolicies, R"({"spec":{}})", "Ingress", Tone::neutral},
        {K::networkPolicies, R"({"spec":{"policyTypes":"Egress"}})", "Ingress", Tone::neutral},
        {K::networkPolicies, R"({"spec":{"policyTypes":[1]}})", "Ingress", Tone::neutral},
        {K::networkPolicies, R"({"spec":{"policyTypes":["Ingress",2,"Egress"]}})", "Ingress, Egress", Tone::neutral},
        {K::configMaps, R"({"data":{"a":"1"}})", "1 key", Tone::neutral},
        {K::configMaps, R"({"data":{"a":"1","b":"2"}})", "2 keys", Tone::neutral},
        {K::configMaps, R"({"binaryData":{"a":"AA=="}})", "0 keys", Tone::neutral},
        {K::secrets, R"({"stringData":{"a":"1"}})", "0 keys", Tone::neutral},
        {K::secrets, R"({"data":"x"})", "0 keys", Tone::neutral},
        {K::persistentVolumeClaims, R"({"status":{"phase":"Bound","capacity":{"storage":"10Gi"}}})", "Bound \xC2\xB7 10Gi", Tone::ok},
        {K::persistentVolumeClaims, R"({})", "Pending", Tone::warn},
        {K::persistentVolumeClaims, R"({"status":{"phase":"Lost"}})", "Lost", Tone::bad},
        {K::persistentVolumes, R"({"status":{"phase":"Available"}})", "Available", Tone::ok},
        {K::persistentVolumes, R"({"status":{"phase":"Failed"}})", "Failed", Tone::bad},
        {K::persistentVolumes, R"({"status":{"phase":"Released"}})", "Released", Tone::warn},
        {K::persistentVolumes, R"({})", "Pending", Tone::warn},
        {K::storageClasses, R"({"provisioner":"ebs.csi.aws.com"})", "ebs.csi.aws.com", Tone::neutral},
        {K::storageClasses, R"({})", "\xE2\x80\x94", Tone::neutral},
    };
    check(std::begin(cases), std::end(cases));
}

// Cordoning adds to the readiness text and sets the tone to warn, even for a NotReady node that
// would otherwise be bad. It needs a real boolean: the string "true" leaves the node plain Ready.
// That same row has two Ready conditions, and the first decides.
TEST_F(Summary, NodesNamespacesAndEvents) {
    // An event's text comes from its reason and its tone from its type, so either may be missing
    // without affecting the other. A namespace without a phase counts as Active.
    const Case cases[] = {
        {K::nodes, R"({"status":{"conditions":[{"type":"Ready","status":"True"}]}})", "Ready", Tone::ok},
        {K::nodes, R"({"status":{"conditions":[{"type":"Ready","status":"False"}]}})", "NotReady", Tone::bad},
        {K::nodes, R"({"status":{}})", "NotReady", Tone::bad},
        {K::nodes, R"({"spec":{"unschedulable":true},"status":{"conditions":[{"type":"Ready","status":"True"}]}})", "Ready \xC2\xB7 Cordoned", Tone::warn},
        {K::nodes, R"({"spec":{"unschedulable":true}})", "NotReady \xC2\xB7 Cordoned", Tone::warn},
        {K::nodes, R"({"spec":{"unschedulable":"true"},"status":{"conditions":[{"type":"Ready","status":"True"},{"type":"Ready","status":"False"}]}})", "Ready", Tone::ok},
        {K::namespaces, R"({"status":{"phase":"Terminating"}})", "Terminating", Tone::warn},
        {K::namespaces, R"({})", "Active", Tone::ok},
        {K::events, R"({"reason":"BackOff","type":"Warning"})", "BackOff", Tone::warn},
        {K::events, R"({"type":"Normal"})", "\xE2\x80\x94", Tone::neutral},
    };
    check(std::begin(cases), std::end(cases));
}

TEST_F(Summary, CustomResources) {
    const ResourceRef widgets = CRDInfo{"example.com", "v1", "widgets", "Widget", true}.ref();
    struct CustomCase {
        const char* json;
        const char* text;
        Tone tone;
    };
    // A phase is shown as it stands, and its tone depends on exact spelling: "Healthy" is ok but
    // "healthy" is neutral. Without a phase the Ready condition decides, and other types such as
    // Synced are passed over. A Ready condition without a status counts as NotReady, which is warn
    // here although it is bad for nodes. With neither, the text is a dash.
    const CustomCase cases[] = {
        {R"({"status":{"phase":"Healthy"}})", "Healthy", Tone::ok},
        {R"({"status":{"phase":"Progressing"}})", "Progressing", Tone::neutral},
        {R"({"status":{"phase":"Degraded"}})", "Degraded", Tone::bad},
        {R"({"status":{"phase":"healthy"}})", "healthy", Tone::neutral},
        {R"({"status":{"conditions":[{"type":"Synced","status":"True"},{"type":"Ready","status":"False"}]}})", "NotReady", Tone::warn},
        {R"({"status":{"conditions":[{"type":"Ready","status":"True"}]}})", "Ready", Tone::ok},
        {R"({"status":{"conditions":[{"type":"Ready"}]}})", "NotReady", Tone::warn},
        {R"({"status":{}})", "\xE2\x80\x94", Tone::neutral},
    };
    for (const CustomCase& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(objectFromJson(c.json).summary(widgets), (ObjectSummary{c.text, c.tone}));
    }
    // A built-in reference uses its kind's rule.
    EXPECT_EQ(objectFromJson(R"({"status":{"phase":"Running"}})").summary(ResourceKinds::ref(K::pods)).text, "Running");
}

TEST_F(Summary, LocalisedTextsFollowTheLanguageObjectTextsDoNot) {
    const K8sObject running = objectFromJson(R"({"status":{"phase":"Running","containerStatuses":[{"ready":true},{"ready":false}]}})");
    const K8sObject waiting = objectFromJson(R"({"status":{"containerStatuses":[{"state":{"waiting":{"reason":"CrashLoopBackOff"}}}]}})");
    const K8sObject job = objectFromJson(R"({"status":{"active":3}})");
    // The objects are parsed before the switch, yet their summaries below come out translated: the
    // text follows the language in force when summary is called.
    L10n::setLanguage("es", "");
    EXPECT_EQ(running.summary(K::pods).text, L10n::t("Running") + " 1/2");
    // Needed beside the check above, which would also hold if the lookup simply returned the
    // English word.
    EXPECT_NE(running.summary(K::pods).text, "Running 1/2");
    // The waiting reason is text from the object itself, so it stays the same in each language.
    EXPECT_EQ(waiting.summary(K::pods).text, "CrashLoopBackOff");
    // The number is part of the translated format, so a translation may place it differently; the
    // expected text is looked up the same way rather than spelled out.
    EXPECT_EQ(job.summary(K::jobs).text, L10n::t("Active %d", 3));
    EXPECT_NE(job.summary(K::jobs).text, "Active 3");
}
