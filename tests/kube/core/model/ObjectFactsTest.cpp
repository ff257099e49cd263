// Facts of pods, nodes, services, workloads and events.
#include "kube/core/model/SelectorText.h"
#include "tests/kube/core/model/ModelFixtures.h"

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::objectFromJson;

// Checks the facts that K8sObject derives from the JSON of pods, nodes, services, workloads and
// events. Each test parses small objects with objectFromJson, calls the accessors and compares the
// results. Many inputs leave a field out or give it the wrong type, which pins down when the
// answer is false, empty or a fallback value. The tests share no state, so they can run in any
// order.
TEST(ObjectFacts, PodKindsForDrain) {
    EXPECT_TRUE(objectFromJson(R"({"metadata":{"name":"p","ownerReferences":[{"kind":"DaemonSet","name":"ds"}]}})").isDaemonSetPod());
    // The object's own kind is DaemonSet, but only the kind in the owner reference counts.
    EXPECT_FALSE(objectFromJson(R"({"kind":"DaemonSet","metadata":{"name":"p","ownerReferences":[{"kind":"ReplicaSet"}]}})").isDaemonSetPod());
    // The presence of the annotation decides; its value may be empty.
    EXPECT_TRUE(objectFromJson(R"({"metadata":{"name":"p","annotations":{"kubernetes.io/config.mirror":""}}})").isMirrorPod());
    EXPECT_FALSE(objectFromJson(R"({"metadata":{"name":"p","annotations":{}}})").isMirrorPod());
    EXPECT_TRUE(objectFromJson(R"({"status":{"phase":"Succeeded"}})").isTerminated());
    EXPECT_TRUE(objectFromJson(R"({"status":{"phase":"Failed"}})").isTerminated());
    EXPECT_FALSE(objectFromJson(R"({"status":{"phase":"Running"}})").isTerminated());
    EXPECT_TRUE(objectFromJson(R"({"metadata":{"name":"p","ownerReferences":[{"controller":true}]}})").hasOwnerController());
    // The string "true" is not accepted in place of the boolean.
    EXPECT_FALSE(objectFromJson(R"({"metadata":{"name":"p","ownerReferences":[{"controller":"true"}]}})").hasOwnerController());
}

TEST(ObjectFacts, Health) {
    struct Case {
        const char* json;
        bool ready;
        bool unhealthy;
    };
    // Ready needs the phase Running and a non-empty status list in which each entry has ready set
    // to true; a missing flag counts as not ready. For unhealthy, the first waiting reason
    // decides: ContainerCreating hides the CrashLoopBackOff behind it, while an empty state is
    // passed over and ErrImagePull is found. A Failed phase alone is not unhealthy.
    const Case cases[] = {
        {R"({"status":{"phase":"Running"}})", false, false},
        {R"({"status":{"phase":"Running","containerStatuses":[{"ready":true},{"name":"b"}]}})", false, false},
        {R"({"status":{"phase":"Running","containerStatuses":[{"ready":true},{"ready":true}]}})", true, false},
        {R"({"status":{"phase":"Pending","containerStatuses":[{"ready":true}]}})", false, false},
        {R"({"status":{"containerStatuses":[{"state":{"waiting":{"reason":"ContainerCreating"}}},{"state":{"waiting":{"reason":"CrashLoopBackOff"}}}]}})", false, false},
        {R"({"status":{"containerStatuses":[{"state":{}},{"state":{"waiting":{"reason":"ErrImagePull"}}}]}})", false, true},
        {R"({"status":{"phase":"Failed"}})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const K8sObject pod = objectFromJson(c.json);
        EXPECT_EQ(pod.isReady(), c.ready);
        EXPECT_EQ(pod.isUnhealthy(), c.unhealthy);
    }
    EXPECT_TRUE(objectFromJson(R"({"status":{"conditions":[{"type":"MemoryPressure","status":"False"},{"type":"Ready","status":"Unknown"}]}})").isNodeNotReady());
    // The first Ready condition wins over a later one that disagrees. With no conditions at all,
    // as in the next check, the node counts as not ready.
    EXPECT_FALSE(objectFromJson(R"({"status":{"conditions":[{"type":"Ready","status":"True"},{"type":"Ready","status":"False"}]}})").isNodeNotReady());
    EXPECT_TRUE(objectFromJson(R"({"status":{}})").isNodeNotReady());
    EXPECT_TRUE(objectFromJson(R"({"spec":{"unschedulable":true}})").isCordoned());
    EXPECT_FALSE(objectFromJson(R"({"spec":{"unschedulable":"yes"}})").isCordoned());
}

TEST(ObjectFacts, ContainersAndPorts) {
    const K8sObject pod = objectFromJson(R"({"spec":{
        "containers":[{"name":"app","tty":true,"ports":[{"name":"http","containerPort":8080},{"name":"metrics"},{"containerPort":9090}]},
                      {"name":"sidecar","ports":[{"name":"metrics","containerPort":9100},{"containerPort":8080},"x"]},
                      {"ports":"none"}],
        "initContainers":[{"name":"setup"},{"image":"x"}]},
      "status":{"containerStatuses":[{"name":"app","restartCount":2,"lastState":{}},
                                     {"name":"sidecar","restartCount":3.0,"lastState":{"terminated":{"exitCode":137,"reason":"OOMKilled"}}},
                                     {"name":"third","lastState":{"terminated":{}}}]}})");
    // Init containers follow the regular ones, and entries without a name are skipped.
    EXPECT_EQ(pod.containerNames(), (std::vector<std::string>{"app", "sidecar", "setup"}));
    // Ports keep container order and duplicates, so 8080 appears for both app and sidecar. The
    // port without a number, the plain "x" and the ports value "none" add nothing.
    EXPECT_EQ(pod.containerPorts(), (std::vector<std::int64_t>{8080, 9090, 9100, 8080}));
    EXPECT_EQ(pod.containerPort("http"), 8080);
    EXPECT_EQ(pod.containerPort("metrics"), std::nullopt);  // the first port so named decides
    EXPECT_EQ(pod.containerPort("nope"), std::nullopt);
    EXPECT_TRUE(pod.containerTTY("app"));
    EXPECT_FALSE(pod.containerTTY("sidecar"));
    EXPECT_TRUE(pod.containerTTY("nope"));  // falls back to the first container
    EXPECT_TRUE(pod.containerTTY(std::nullopt));
    // 2 from app plus 3.0 from sidecar; the third status has no count and adds nothing. Without
    // container statuses the result is empty rather than 0, as checked further down.
    EXPECT_EQ(pod.restartCount(), 5);
    EXPECT_EQ(pod.previousTermination("sidecar"), (ContainerTermination{137, "OOMKilled"}));
    EXPECT_EQ(pod.previousTermination("app"), std::nullopt);
    // Sidecar has a termination, yet asking without a name does not go looking for it.
    EXPECT_EQ(pod.previousTermination(std::nullopt), std::nullopt);
    // An empty terminated object still counts as a termination, with exit code 0 and an empty
    // reason.
    EXPECT_EQ(pod.previousTermination("third"), (ContainerTermination{0, ""}));
    EXPECT_EQ(objectFromJson(R"({"status":{"phase":"Pending"}})").restartCount(), std::nullopt);
    EXPECT_FALSE(objectFromJson(R"({"spec":{}})").containerTTY(std::nullopt));
    EXPECT_EQ(objectFromJson(R"({"status":{"containerStatuses":[{"lastState":{"running":{}}}]}})").previousTermination(std::nullopt), std::nullopt);
}

TEST(ObjectFacts, ServicePortsAndSelectors) {
    const K8sObject service = objectFromJson(R"({"spec":{"selector":{"tier":"fe","app":"web"},"ports":[
        {"name":"http","port":80,"targetPort":8080},{"port":443,"targetPort":"metrics"},{"name":"x"},{"port":53.0,"targetPort":53.9}]}})");
    // Target ports become text whether given as a number or a name, and a fraction is cut off, so
    // 53.9 gives "53". A missing port reads as 0, and the entry is kept.
    const std::vector<ServicePort> expected = {
        {"http", 80, "8080"}, {std::nullopt, 443, "metrics"}, {"x", 0, std::nullopt}, {std::nullopt, 53, "53"}};
    EXPECT_EQ(service.servicePorts(), expected);
    EXPECT_EQ(service.serviceSelector(), "app=web,tier=fe");
    struct Case {
        const char* json;
        std::optional<std::string> text;
    };
    // Pairs come out in byte order of their keys, so "Z" precedes "a" and the non-ASCII key comes
    // last. Values that are not strings are dropped: an object holding only such values gives an
    // empty text, while an empty object or a non-object gives no text at all. Nothing is escaped,
    // so "a=b" with "c,d" becomes a=b=c,d.
    const Case cases[] = {
        {R"({"b":"2","a":"1"})", "a=1,b=2"},
        {R"({})", std::nullopt},
        {R"({"n":5})", ""},
        {R"({"a":"1","b":2})", "a=1"},
        {R"({"a=b":"c,d"})", "a=b=c,d"},
        {R"("app=web")", std::nullopt},
        {R"({"Z":"1","a":"1","\u00e9":"1"})", "Z=1,a=1,\xC3\xA9=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The element is copied out of the temporary array, so the pointer passed below stays
        // valid after that array is gone.
        const AnyCodable value = *parseJson(std::string("[") + c.json + "]").asArray().begin();
        EXPECT_EQ(selectorText(&value), c.text);
    }
    EXPECT_EQ(selectorText(nullptr), std::nullopt);
    EXPECT_EQ(objectFromJson(R"({"spec":{}})").serviceSelector(), std::nullopt);
    const K8sObject deployment = objectFromJson(R"({"spec":{"selector":{"matchLabels":{"app":"web"},"matchExpressions":[{"key":"x"}]}}})");
    EXPECT_EQ(deployment.matchLabelSelector(), "app=web");
}

TEST(ObjectFacts, Events) {
    const auto full = objectFromJson(R"({"involvedObject":{"kind":"Pod","name":"web"},"type":"Warning","reason":"BackOff","message":"m","count":4})").eventInfo();
    EXPECT_EQ(full, (EventInfo{"Warning", "BackOff", "m", "Pod/web", 4}));
    const auto sparse = objectFromJson(R"({"involvedObject":{"kind":"Pod"}})").eventInfo();
    // Each absent field has its own default: type Normal, a dash for the reason, an empty message,
    // "?" for the object's name and a count of 1.
    EXPECT_EQ(sparse, (EventInfo{"Normal", "\xE2\x80\x94", "", "Pod/?", 1}));
    // Without an involvedObject that is itself an object there is no event info, even when a
    // reason is present.
    EXPECT_EQ(objectFromJson(R"({"reason":"x"})").eventInfo(), std::nullopt);
    EXPECT_EQ(objectFromJson(R"({"involvedObject":"Pod/web"})").eventInfo(), std::nullopt);
}

TEST(ObjectFacts, RevisionOrder) {
    auto rs = [](const char* name, const char* annotations) {
        // The annotations argument is pasted in as raw JSON, so it must be a complete object.
        return objectFromJson(std::string(R"({"metadata":{"name":")") + name + R"(","annotations":)" + annotations + "}}");
    };
    const std::vector<K8sObject> input = {
        rs("two", R"({"deployment.kubernetes.io/revision":"2"})"),
        rs("none", R"({})"),
        rs("ten", R"({"deployment.kubernetes.io/revision":"10"})"),
        rs("minus", R"({"deployment.kubernetes.io/revision":"-1"})"),
        rs("abc", R"({"deployment.kubernetes.io/revision":"abc"})"),
        rs("nine", R"({"deployment.kubernetes.io/revision":"+9"})"),
        rs("one", R"({"deployment.kubernetes.io/revision":"1"})"),
        rs("huge", R"({"deployment.kubernetes.io/revision":"99999999999999999999"})"),
        rs("spaced", R"({"deployment.kubernetes.io/revision":" 5"})"),
    };
    std::vector<std::string_view> names;
    const auto sorted = sortedByRevisionDescending(input);
    for (const K8sObject& o : sorted) names.push_back(o.name());
    // Revisions compare as numbers, so 10 comes before 9, and "+9" reads as 9. A missing,
    // non-numeric, too large or space-led value ranks as 0: below 1 but above -1. Those four tie
    // and keep their input order.
    EXPECT_EQ(names, (std::vector<std::string_view>{"ten", "nine", "two", "one", "none", "abc", "huge", "spaced", "minus"}));
    EXPECT_EQ(input[0].revisionAnnotation(), "2");
    EXPECT_EQ(input[1].revisionAnnotation(), std::nullopt);
}
