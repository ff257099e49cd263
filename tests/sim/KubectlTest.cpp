// The real kubectl of this machine against the local API server: what it does must work as
// against a real API server. Skipped when /usr/bin/kubectl is absent.
#include "tests/sim/SimFixtures.h"
#include "tests/support/RunTask.h"

#include "sim/ApiServer.h"
#include "sim/Controllers.h"
#include "sim/DemoKubeconfig.h"
#include "sim/Logs.h"
#include "sim/ws/ChannelServer.h"
#include "sim/ws/ContainerFs.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tolvik::sim;
using namespace tolvik::sim::test;
using tolvik::test::waitUntil;

namespace {

// One fixed path for both the check in SetUp and the runs, so the binary that was found is the one
// that is started.
const char* kKubectl = "/usr/bin/kubectl";

// Result of one finished run. The code stays -1 when kubectl crashed or had to be killed, so it
// cannot be taken for success. The two outputs are kept apart because kubectl writes warnings and
// notices to stderr.
struct KubectlRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Each test starts from a new server with three nodes and a Deployment "web" whose two pods are
// ready. kubectl runs as a real process with a kubeconfig from a temporary folder, and the tests
// compare its output and exit code with the state read directly from the server.
class KubectlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before anything is created: skipping in SetUp also skips the test body, which
        // would otherwise use a null server.
        if (!QFileInfo::exists(kKubectl)) GTEST_SKIP() << "kubectl is not installed";
        ServerOptions options;
        options.jobRunTime = std::chrono::milliseconds(300);
        options.logInterval = std::chrono::milliseconds(100);
        server = std::make_unique<ApiServer>(options);
        ASSERT_TRUE(server->start());
        // kubectl sets up its exec streams after connecting and drops output that comes first.
        server->channels().setExecStartDelay(std::chrono::milliseconds(200));
        // Written after the start, since the kubeconfig has to name the address the server listens
        // on.
        files = writeDemoKubeconfig(*server, dir.path().toStdString());
        for (const char* n : {"node-a", "node-b", "node-c"}) server->put(node(n));
        server->create(deployment("web", 2, "nginx:1.25"));
        // Tests take the first pod of the list or count on exactly two web pods, so the Deployment
        // has to be complete before they begin.
        ASSERT_TRUE(waitUntil([&] { return readyReplicas("web") == 2; }));
    }

    // Gives -1 for a Deployment that does not exist, which is not equal to any count waited for, 0
    // included.
    std::int64_t readyReplicas(const std::string& name) {
        auto d = server->get("apps/v1", "Deployment", "default", name);
        return d ? integer(*d, {"status", "readyReplicas"}) : -1;
    }

    // The cache folder lies in the temporary folder, so discovery data of an earlier server is not
    // reused and the user's own cache is left alone. The request timeout of 20 s is below the 60 s
    // limit in kubectl(), so a request that hangs ends with kubectl's own message.
    QStringList baseArgs(const std::string& context = "tolvik-demo") {
        return {QStringLiteral("--kubeconfig"), QString::fromStdString(files.kubeconfig), QStringLiteral("--cache-dir"),
                dir.path() + QStringLiteral("/cache"), QStringLiteral("--context"), QString::fromStdString(context),
                QStringLiteral("--request-timeout=20s")};
    }

    // Runs one command to its end, feeding it the input as stdin, and collects both outputs. For
    // commands that do not end by themselves there is kubectlUntil.
    KubectlRun kubectl(const QStringList& args, const std::string& input = {}, const std::string& context = "tolvik-demo") {
        QProcess p;
        p.setProgram(kKubectl);
        p.setArguments(baseArgs(context) + args);
        p.start();
        if (!input.empty()) p.write(input.data(), static_cast<qint64>(input.size()));
        // Closed even when there is no input: a command that reads "-f -" or uses "exec -i" goes
        // on until it sees the end of stdin.
        p.closeWriteChannel();
        bool finished = waitUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
        if (!finished) p.kill();
        KubectlRun r;
        // An exit code means something only after a normal exit, so a timeout and a crash both
        // become -1.
        r.code = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }

    // Starts kubectl and returns once `needle` shows in its output (then stops it).
    std::string kubectlUntil(const QStringList& args, const std::string& needle, const std::function<void()>& meanwhile = {}) {
        // For commands such as "get -w" and "logs -f", which go on until stopped. The collected
        // output is returned even if the needle did not appear within the time limit, so callers
        // have to check it themselves.
        QProcess p;
        p.setProgram(kKubectl);
        p.setArguments(baseArgs() + args);
        std::string out;
        // Gathers stdout as it arrives, because the process is still running when the needle is
        // looked for.
        QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] { out += p.readAllStandardOutput().toStdString(); });
        p.start();
        if (meanwhile) {
            // The first output shows that kubectl has connected and printed the present state, so
            // what meanwhile() changes reaches it as an update. If nothing is printed, it goes on
            // after 20 s.
            waitUntil([&] { return !out.empty(); }, std::chrono::seconds(20));
            meanwhile();
        }
        waitUntil([&] { return out.find(needle) != std::string::npos; }, std::chrono::seconds(30));
        p.kill();
        // Waits for the process to be gone, so that no output handler runs after the local string
        // it writes to has ended.
        p.waitForFinished(5000);
        return out;
    }

    // A ConfigMap with a single key. Applying it again under the same name with another value
    // makes a minimal update.
    std::string manifest(const std::string& name, const std::string& value) {
        return "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + name + "\n  namespace: default\ndata:\n  key: " +
               value + "\n";
    }

    // Holds the kubeconfig and the cache. Being declared first, it is destroyed last, so the
    // folder outlives the server and the paths in files.
    QTemporaryDir dir;
    std::unique_ptr<ApiServer> server;
    DemoKubeconfig files;
};

// A macro and not a function, so that a failure returns from the calling test and reports its
// line. Both outputs are added to the message, and further text can be streamed after it.
#define ASSERT_OK(run) ASSERT_EQ((run).code, 0) << (run).err << (run).out

// Covers the two discovery requests other commands build on: the server version and the list of
// resources.
TEST_F(KubectlTest, VersionAndApiResources) {
    KubectlRun version = kubectl({"version", "-o", "json"});
    ASSERT_OK(version);
    Json v = Json::parse(version.out);
    EXPECT_EQ(v["serverVersion"]["minor"], "32");
    KubectlRun resources = kubectl({"api-resources", "-o", "name"});
    ASSERT_OK(resources);
    // The newline ends the name, so "pods" cannot be satisfied by the entry pods.metrics.k8s.io.
    for (const char* r : {"pods", "deployments.apps", "cronjobs.batch", "ingresses.networking.k8s.io",
                          "storageclasses.storage.k8s.io", "horizontalpodautoscalers.autoscaling",
                          "poddisruptionbudgets.policy", "customresourcedefinitions.apiextensions.k8s.io",
                          "pods.metrics.k8s.io"})
        EXPECT_NE(resources.out.find(std::string(r) + "\n"), std::string::npos) << r;
}

// The three contexts log in by different means. That the command works is not enough: the users
// the server recorded show that each one was recognised as its own identity.
TEST_F(KubectlTest, EachContextAuthenticates) {
    for (const char* context : {"tolvik-demo", "tolvik-demo-cert", "tolvik-demo-exec"}) {
        KubectlRun r = kubectl({"get", "namespaces", "-o", "name"}, {}, context);
        ASSERT_OK(r);
        EXPECT_NE(r.out.find("namespace/default"), std::string::npos) << context;
    }
    std::set<std::string> users;
    for (const auto& rq : server->requests()) users.insert(rq.user);
    EXPECT_TRUE(users.count("demo-admin"));
    EXPECT_TRUE(users.count("demo-cert-admin"));
    EXPECT_TRUE(users.count("demo-exec"));
}

// Goes through the output formats and selectors of get. The tables are laid out from what the
// server sends, so column titles and their spacing are compared too.
TEST_F(KubectlTest, GetPrintsTablesAndStructuredOutput) {
    KubectlRun table = kubectl({"get", "pods"});
    ASSERT_OK(table);
    // rfind from position 0 finds the text only at the very start, so nothing may be printed
    // before the header.
    EXPECT_EQ(table.out.rfind("NAME", 0), 0u);
    EXPECT_NE(table.out.find("READY   STATUS    RESTARTS   AGE"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("1/1     Running"), std::string::npos);
    KubectlRun wide = kubectl({"get", "pods", "-o", "wide"});
    ASSERT_OK(wide);
    EXPECT_NE(wide.out.find("NODE"), std::string::npos);
    EXPECT_NE(wide.out.find("node-"), std::string::npos);
    KubectlRun json = kubectl({"get", "deployment", "web", "-o", "json"});
    ASSERT_OK(json);
    EXPECT_EQ(Json::parse(json.out)["kind"], "Deployment");
    KubectlRun yaml = kubectl({"get", "deployment", "web", "-o", "yaml"});
    ASSERT_OK(yaml);
    EXPECT_NE(yaml.out.find("kind: Deployment"), std::string::npos);
    KubectlRun all = kubectl({"get", "all", "-A"});
    ASSERT_OK(all);
    EXPECT_NE(all.out.find("deployment.apps/web"), std::string::npos);
    EXPECT_NE(all.out.find("replicaset.apps/web-"), std::string::npos);
    KubectlRun labelled = kubectl({"get", "pods", "-l", "app=web", "-o", "name"});
    ASSERT_OK(labelled);
    // With "-o name" a pod takes one line, so two newlines stand for the two web pods.
    EXPECT_EQ(std::count(labelled.out.begin(), labelled.out.end(), '\n'), 2);
    // An empty result is not an error: kubectl exits with 0 and puts its notice on stderr.
    KubectlRun field = kubectl({"get", "pods", "-A", "--field-selector", "spec.nodeName=nowhere"});
    ASSERT_OK(field);
    EXPECT_NE(field.err.find("No resources found"), std::string::npos);
    KubectlRun sorted = kubectl({"get", "pods", "--sort-by=.metadata.name"});
    ASSERT_OK(sorted);
    // Every built-in kind the app lists prints.
    for (const char* kind : {"pods", "deployments", "replicasets", "statefulsets", "daemonsets", "jobs", "cronjobs",
                             "services", "ingresses", "configmaps", "secrets", "pvc", "pv", "storageclasses",
                             "networkpolicies", "hpa", "nodes", "namespaces", "events", "pdb", "crd"}) {
        KubectlRun r = kubectl({"get", kind, "-A"});
        // Uses EXPECT, so one kind that fails does not hide the kinds after it.
        EXPECT_EQ(r.code, 0) << kind << ": " << r.err;
    }
    KubectlRun nodes = kubectl({"get", "nodes"});
    EXPECT_NE(nodes.out.find("node-a   Ready"), std::string::npos) << nodes.out;
}

// The ConfigMap is stored only after the watch has printed something, so its name must arrive as a
// change. The second watch finds its Deployment in the first listing and needs no change.
TEST_F(KubectlTest, WatchPrintsChanges) {
    std::string out = kubectlUntil({"get", "configmaps", "-w"}, "watched", [&] {
        server->put({{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "watched"}, {"namespace", "default"}}}});
    });
    EXPECT_NE(out.find("watched"), std::string::npos) << out;
    std::string single = kubectlUntil({"get", "deployment", "web", "-w", "-o", "name"}, "deployment.apps/web");
    EXPECT_NE(single.find("deployment.apps/web"), std::string::npos);
}

// Runs the same manifest through the outcomes of apply: created, configured, unchanged, and
// applied on the server's side. The word kubectl prints depends on the patch it works out from the
// stored object.
TEST_F(KubectlTest, ApplyCreatesUpdatesAndLeavesUnchanged) {
    KubectlRun created = kubectl({"apply", "-f", "-"}, manifest("settings", "one"));
    ASSERT_OK(created);
    EXPECT_EQ(created.out, "configmap/settings created\n");
    KubectlRun updated = kubectl({"apply", "-f", "-"}, manifest("settings", "two"));
    ASSERT_OK(updated);
    EXPECT_EQ(updated.out, "configmap/settings configured\n");
    // The same manifest a second time leaves nothing to patch; "unchanged" shows that the server
    // kept the annotation kubectl compares with.
    KubectlRun unchanged = kubectl({"apply", "-f", "-"}, manifest("settings", "two"));
    ASSERT_OK(unchanged);
    EXPECT_EQ(unchanged.out, "configmap/settings unchanged\n");
    EXPECT_EQ((*server->get("v1", "ConfigMap", "default", "settings"))["data"]["key"], "two");
    // Changes a key last set by a client-side apply, which must not end in a field conflict.
    KubectlRun serverSide = kubectl({"apply", "--server-side", "-f", "-"}, manifest("settings", "three"));
    ASSERT_OK(serverSide);
    EXPECT_EQ(serverSide.out, "configmap/settings serverside-applied\n");
    // The misspelt "dta" must be refused and not silently dropped, and the message has to name the
    // field.
    KubectlRun strict = kubectl({"apply", "-f", "-"}, "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: typo\ndta:\n  a: b\n");
    EXPECT_NE(strict.code, 0);
    EXPECT_NE(strict.err.find("unknown field \"dta\""), std::string::npos) << strict.err;
    // Deployments go through a strategic merge patch.
    std::string deploy =
        "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: api\n  namespace: default\nspec:\n  replicas: 1\n"
        "  selector:\n    matchLabels:\n      app: api\n  template:\n    metadata:\n      labels:\n        app: api\n"
        "    spec:\n      containers:\n      - name: api\n        image: IMAGE\n";
    // Fills the image into a copy, so the text with its placeholder can be used again; 5 is the
    // length of "IMAGE".
    auto with = [&](const std::string& image) {
        std::string m = deploy;
        m.replace(m.find("IMAGE"), 5, image);
        return m;
    };
    ASSERT_OK(kubectl({"apply", "-f", "-"}, with("api:1")));
    KubectlRun changed = kubectl({"apply", "-f", "-"}, with("api:2"));
    ASSERT_OK(changed);
    EXPECT_EQ(changed.out, "deployment.apps/api configured\n");
    EXPECT_EQ((*server->get("apps/v1", "Deployment", "default", "api"))["spec"]["template"]["spec"]["containers"][0]["image"], "api:2");
}

// Replacing sends the whole object with the resourceVersion it was read at. The first replace
// still matches the stored version and moves it on, which leaves the same object out of date for
// the second.
TEST_F(KubectlTest, ReplaceAndItsConflict) {
    ASSERT_OK(kubectl({"apply", "-f", "-"}, manifest("swap", "a")));
    KubectlRun current = kubectl({"get", "configmap", "swap", "-o", "json"});
    // Parsed once and used for both replaces, so both carry the resourceVersion of this read.
    Json object = Json::parse(current.out);
    object["data"]["key"] = "b";
    KubectlRun replaced = kubectl({"replace", "-f", "-"}, object.dump());
    ASSERT_OK(replaced);
    EXPECT_EQ(replaced.out, "configmap/swap replaced\n");
    object["data"]["key"] = "c";  // still the old resourceVersion
    KubectlRun conflict = kubectl({"replace", "-f", "-"}, object.dump());
    EXPECT_NE(conflict.code, 0);
    EXPECT_NE(conflict.err.find("Error from server (Conflict): error when replacing \"STDIN\": Operation cannot be "
                                "fulfilled on configmaps \"swap\": the object has been modified"),
              std::string::npos)
        << conflict.err;
}

// Applies a merge patch, a JSON patch and kubectl's default, the strategic merge patch, one after
// the other; the checks afterwards show that no patch undid an earlier one.
TEST_F(KubectlTest, PatchOfEachType) {
    ASSERT_OK(kubectl({"patch", "deployment", "web", "--type=merge", "-p", R"({"metadata":{"labels":{"merged":"yes"}}})"}));
    ASSERT_OK(kubectl({"patch", "deployment", "web", "--type=json", "-p",
                       R"([{"op":"add","path":"/metadata/labels/json","value":"yes"}])"}));
    // The patch names the container but no image. A strategic merge joins the entry by name and
    // keeps nginx:1.25; a plain merge patch would have replaced the whole container list.
    ASSERT_OK(kubectl({"patch", "deployment", "web", "-p",
                       R"({"spec":{"template":{"spec":{"containers":[{"name":"web","env":[{"name":"MODE","value":"x"}]}]}}}})"}));
    Json d = *server->get("apps/v1", "Deployment", "default", "web");
    EXPECT_EQ(d["metadata"]["labels"]["merged"], "yes");
    EXPECT_EQ(d["metadata"]["labels"]["json"], "yes");
    EXPECT_EQ(d["spec"]["template"]["spec"]["containers"][0]["image"], "nginx:1.25");
    EXPECT_EQ(d["spec"]["template"]["spec"]["containers"][0]["env"][0]["value"], "x");
    // The name in the error carries the API group, "deployments.apps", as kubectl prints it from
    // the server's status.
    KubectlRun missing = kubectl({"patch", "deployment", "nope", "--type=merge", "-p", "{}"});
    EXPECT_NE(missing.err.find("Error from server (NotFound): deployments.apps \"nope\" not found"), std::string::npos)
        << missing.err;
}

// Compares the lines kubectl prints for each command in full, and waits in between for the effect
// in the store.
TEST_F(KubectlTest, DeleteScaleAndSetImage) {
    ASSERT_OK(kubectl({"apply", "-f", "-"}, manifest("gone", "x")));
    KubectlRun deleted = kubectl({"delete", "configmap", "gone"});
    ASSERT_OK(deleted);
    EXPECT_EQ(deleted.out, "configmap \"gone\" deleted\n");
    KubectlRun scaled = kubectl({"scale", "deployment", "web", "--replicas=4"});
    ASSERT_OK(scaled);
    EXPECT_EQ(scaled.out, "deployment.apps/web scaled\n");
    // The image change should start from four ready pods, not from a scale-up still under way.
    ASSERT_TRUE(waitUntil([&] { return readyReplicas("web") == 4; }));
    KubectlRun image = kubectl({"set", "image", "deployment/web", "web=nginx:1.27"});
    ASSERT_OK(image);
    EXPECT_EQ(image.out, "deployment.apps/web image updated\n");
    // Blocks until the Deployment's status says the rollout is complete, and gives a non-zero code
    // if that takes more than 30 s.
    KubectlRun status = kubectl({"rollout", "status", "deployment/web", "--timeout=30s"});
    ASSERT_OK(status);
    EXPECT_NE(status.out.find("successfully rolled out"), std::string::npos) << status.out;
}

// The counterpart of the undo test on the controllers, with kubectl building the patch. Revision 1
// must come back as revision 3 on the same ReplicaSet.
TEST_F(KubectlTest, RolloutHistoryAndUndo) {
    // Read before the image change, while there is just one ReplicaSet in the namespace.
    std::string firstSet = server->list("apps/v1", "ReplicaSet", "default")[0]["metadata"]["name"];
    ASSERT_OK(kubectl({"set", "image", "deployment/web", "web=nginx:1.27"}));
    // Undo goes back from the revision the Deployment carries, so revision 2 has to be recorded
    // before it is called.
    ASSERT_TRUE(waitUntil([&] {
        auto d = server->get("apps/v1", "Deployment", "default", "web");
        return str(*d, {"metadata", "annotations", "deployment.kubernetes.io/revision"}) == "2" && readyReplicas("web") == 2;
    }));
    KubectlRun history = kubectl({"rollout", "history", "deployment/web"});
    ASSERT_OK(history);
    EXPECT_NE(history.out.find("REVISION  CHANGE-CAUSE"), std::string::npos) << history.out;
    EXPECT_NE(history.out.find("1         <none>"), std::string::npos);
    EXPECT_NE(history.out.find("2         <none>"), std::string::npos);
    // Without a revision number kubectl takes the one before the current, here 1.
    KubectlRun undo = kubectl({"rollout", "undo", "deployment/web"});
    ASSERT_OK(undo);
    EXPECT_EQ(undo.out, "deployment.apps/web rolled back\n");
    // Waits for the whole result: the old image, revision 3, two ready replicas, and no pods left
    // in the other set. Checking the image alone would pass as soon as the patch was stored.
    ASSERT_TRUE(waitUntil([&] {
        auto d = server->get("apps/v1", "Deployment", "default", "web");
        if ((*d)["spec"]["template"]["spec"]["containers"][0]["image"] != "nginx:1.25" ||
            str(*d, {"metadata", "annotations", "deployment.kubernetes.io/revision"}) != "3" || readyReplicas("web") != 2)
            return false;
        for (const auto& rs : server->list("apps/v1", "ReplicaSet", "default"))
            if (rs["metadata"]["name"] != firstSet && integer(rs, {"status", "replicas"}) != 0) return false;
        return true;
    }));
    // The old ReplicaSet came back (kubectl sends its template with creationTimestamp: null) and
    // took the new revision, as the Deployment controller renumbers it.
    auto sets = server->list("apps/v1", "ReplicaSet", "default");
    ASSERT_EQ(sets.size(), 2u);
    for (const auto& rs : sets) {
        // Expected: the first set has revision 3 with 2 replicas, the second keeps revision 2 with
        // 0.
        bool first = rs["metadata"]["name"] == firstSet;
        EXPECT_EQ(str(rs, {"metadata", "annotations", "deployment.kubernetes.io/revision"}), first ? "3" : "2");
        EXPECT_EQ(integer(rs, {"spec", "replicas"}), first ? 2 : 0);
    }
    // The history is read from the ReplicaSets' annotations. The renumbered set shows up as 3, so
    // the row for 1 must be gone.
    KubectlRun after = kubectl({"rollout", "history", "deployment/web"});
    EXPECT_NE(after.out.find("2         <none>"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("3         <none>"), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find("1         <none>"), std::string::npos) << after.out;
}

// Drains a node that holds both web pods and one daemon pod. The web pods have to move to node-a
// through evictions, while the daemon pod is passed over with a warning.
TEST_F(KubectlTest, CordonUncordonAndDrain) {
    Json ds = {{"apiVersion", "apps/v1"}, {"kind", "DaemonSet"}, {"metadata", {{"name", "agent"}, {"namespace", "default"}}},
               {"spec", {{"selector", {{"matchLabels", {{"app", "agent"}}}}}, {"template", podTemplate("agent", "agent:1")}}}};
    server->create(ds);
    // Two web pods and one agent on each of the three nodes make five.
    ASSERT_TRUE(waitUntil([&] { return server->list("v1", "Pod", "default").size() == 5; }));
    KubectlRun cordon = kubectl({"cordon", "node-a"});
    ASSERT_OK(cordon);
    EXPECT_EQ(cordon.out, "node/node-a cordoned\n");
    // Cordoning twice is not an error; kubectl reads the node first and finds nothing to change.
    KubectlRun again = kubectl({"cordon", "node-a"});
    EXPECT_EQ(again.out, "node/node-a already cordoned\n");
    KubectlRun uncordon = kubectl({"uncordon", "node-a"});
    ASSERT_OK(uncordon);
    EXPECT_EQ(uncordon.out, "node/node-a uncordoned\n");
    // Put both web pods on node-b, then drain it.
    server->modify("v1", "Node", "", "node-a", [](Json& n) { n["spec"]["unschedulable"] = true; });
    server->modify("v1", "Node", "", "node-c", [](Json& n) { n["spec"]["unschedulable"] = true; });
    // With node-a and node-c cordoned, the replacements of the removed pods can only go to node-b.
    // Pods already there are left alone.
    for (const auto& p : server->list("v1", "Pod", "default"))
        if (str(p, {"metadata", "labels", "app"}) == "web" && str(p, {"spec", "nodeName"}) != "node-b")
            server->remove("v1", "Pod", "default", p["metadata"]["name"]);
    ASSERT_TRUE(waitUntil([&] { return readyReplicas("web") == 2; }));
    // Gives the evicted pods a place to go. node-c stays cordoned and node-b is cordoned by the
    // drain itself.
    server->modify("v1", "Node", "", "node-a", [](Json& n) { n["spec"].erase("unschedulable"); });
    // Without --ignore-daemonsets kubectl refuses to drain a node that has daemon pods, since
    // their controller would put them back at once.
    KubectlRun drain = kubectl({"drain", "node-b", "--ignore-daemonsets", "--delete-emptydir-data", "--force", "--timeout=60s"});
    ASSERT_OK(drain);
    EXPECT_NE(drain.out.find("node/node-b cordoned"), std::string::npos) << drain.out;
    EXPECT_NE(drain.err.find("Warning: ignoring DaemonSet-managed Pods: default/agent-"), std::string::npos) << drain.err;
    EXPECT_NE(drain.out.find("evicting pod default/web-"), std::string::npos);
    EXPECT_NE(drain.out.find("node/node-b drained"), std::string::npos);
    // Looks at web pods alone, because the agent's pod rightly stays on node-b.
    for (const auto& p : server->list("v1", "Pod", "default")) {
        if (str(p, {"metadata", "labels", "app"}) == "web") {
            EXPECT_NE(str(p, {"spec", "nodeName"}), "node-b");
        }
    }
    // Evictions are POST requests below a pod's path; deletions would be DELETE requests and would
    // not show up here.
    EXPECT_FALSE(server->requestsTo("POST", "/api/v1/namespaces/default/pods/").empty());
}

// Sets up the log and the files of one container on the server and reads them back through
// kubectl, then checks how exec passes on exit codes, stderr and stdin.
TEST_F(KubectlTest, LogsFollowExecAndTop) {
    std::string podName;
    // Keeps the last pod listed; either will do, as the namespace holds just the two web pods.
    for (const auto& p : server->list("v1", "Pod", "default")) podName = p["metadata"]["name"];
    QString pod = QString::fromStdString(podName);
    server->logs().setLines("default", podName, "web", {"hello from the log"});
    KubectlRun logs = kubectl({"logs", pod});
    ASSERT_OK(logs);
    EXPECT_EQ(logs.out, "hello from the log\n");
    // The line is appended once the existing log has been printed, so it can only arrive through
    // the open stream.
    std::string followed = kubectlUntil({"logs", "-f", pod}, "late line", [&] {
        server->logs().append("default", podName, "web", "late line");
    });
    EXPECT_NE(followed.find("hello from the log\n"), std::string::npos);

    server->channels().filesystem("default", podName, "web").write("/tmp/note.txt", "a note\n", false);
    KubectlRun exec = kubectl({"exec", pod, "--", "cat", "/tmp/note.txt"});
    ASSERT_OK(exec);
    EXPECT_EQ(exec.out, "a note\n");
    // The exit code of the remote command becomes kubectl's own. Its stderr comes first, followed
    // by the line kubectl adds.
    KubectlRun failing = kubectl({"exec", pod, "--", "sh", "-c", "echo broken >&2; exit 3"});
    EXPECT_EQ(failing.code, 3);
    EXPECT_EQ(failing.err, "broken\ncommand terminated with exit code 3\n");
    // "twelve bytes" is 12 characters long and has no newline. wc prints its count only at the end
    // of input, so this also shows that closing stdin reaches the container.
    KubectlRun piped = kubectl({"exec", "-i", pod, "--", "wc", "-c"}, "twelve bytes");
    ASSERT_OK(piped);
    EXPECT_EQ(piped.out, "12\n");

    // The figures come from the metrics API, which the server has to offer beside the core one.
    KubectlRun topPods = kubectl({"top", "pods"});
    ASSERT_OK(topPods);
    EXPECT_NE(topPods.out.find("CPU(cores)"), std::string::npos);
    EXPECT_NE(topPods.out.find(podName), std::string::npos);
    KubectlRun topNodes = kubectl({"top", "nodes"});
    ASSERT_OK(topNodes);
    EXPECT_NE(topNodes.out.find("node-a"), std::string::npos);
    EXPECT_NE(topNodes.out.find("CPU(%)"), std::string::npos);
}

// kubectl copies by running tar in the container through exec, so the server must unpack and write
// real archives. The files are chosen to strain that format, and the trip is made in both
// directions.
TEST_F(KubectlTest, CpCopiesFilesAndFoldersIntoAPodAndBack) {
    namespace fs = std::filesystem;
    std::string podName = server->list("v1", "Pod", "default")[0]["metadata"]["name"];
    // A reference to the container's own files, so what kubectl copies in can be seen here, and
    // what is written here can be copied out.
    ContainerFs& container = server->channels().filesystem("default", podName, "web");
    // kubectl takes "pod:path" as a place in a pod; a path without a pod name is a local one.
    auto remote = [&](const std::string& path) { return QString::fromStdString(podName + ":" + path); };
    auto local = [&](const std::string& path) { return dir.path() + QString::fromStdString("/" + path); };
    auto readLocal = [](const QString& path) {
        std::ifstream in(path.toStdString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // A script, a private file in a subfolder, an empty folder, binary bytes and a name too
    // long for a plain header.
    const std::string longName(120, 'n');
    // Path below the tree, bytes and permissions of a file, used both to create it and to check
    // the copies.
    struct LocalFile {
        std::string path;
        std::string content;
        int mode;
    };
    // The explicit length of 7 keeps the zero bytes, at which a plain C string would end. With
    // 3000 more bytes the file has 3007, which fills five tar blocks of 512 and part of a sixth,
    // so the padding must not end up in the content.
    const std::vector<LocalFile> files = {{"run.sh", "#!/bin/sh\necho hi\n", 0750},
                                          {"conf/secret.txt", "s3cret\n", 0600},
                                          {"conf/blob.bin", std::string("\0\xff\x01tar\0", 7) + std::string(3000, 'b'), 0644},
                                          {longName, "long\n", 0644}};
    fs::path tree = local("tree").toStdString();
    // The folders come first, as opening a file does not create the folder it lies in.
    fs::create_directories(tree / "conf");
    fs::create_directories(tree / "empty");
    fs::permissions(tree / "empty", fs::perms(0700));
    for (const auto& f : files) {
        // The stream is a temporary, so the file is written and closed at the end of the
        // statement, before the mode is set and kubectl reads it.
        std::ofstream(tree / f.path, std::ios::binary) << f.content;
        // Set explicitly because the mode of a new file depends on the umask of the process.
        fs::permissions(tree / f.path, fs::perms(f.mode));
    }

    // A file into a folder of the pod, then the whole folder to a new name.
    KubectlRun one = kubectl({"cp", local("tree/run.sh"), remote("/tmp/")});
    ASSERT_OK(one);
    ASSERT_TRUE(container.read("/tmp/run.sh"));
    EXPECT_EQ(*container.read("/tmp/run.sh"), files[0].content);
    EXPECT_EQ(container.find("/tmp/run.sh")->mode, 0750);
    // Here the target is the new name of the folder: its content must lie directly in /srv/tree,
    // not in /srv/tree/tree.
    KubectlRun folder = kubectl({"cp", local("tree"), remote("/srv/tree")});
    ASSERT_OK(folder);
    for (const auto& f : files) {
        // A pointer, null when there is no such file, so it is tested before it is used.
        const std::string* content = container.read("/srv/tree/" + f.path);
        ASSERT_TRUE(content) << f.path;
        EXPECT_EQ(*content, f.content) << f.path;
        EXPECT_EQ(container.find("/srv/tree/" + f.path)->mode, f.mode) << f.path;
    }
    // An empty folder has no file to imply it; it arrives only if its own entry in the archive is
    // handled.
    ASSERT_TRUE(container.find("/srv/tree/empty") && container.find("/srv/tree/empty")->directory);
    EXPECT_EQ(container.find("/srv/tree/empty")->mode, 0700);

    // And back, as a folder and as a single file (kubectl keeps the bytes, not the modes).
    container.write("/srv/tree/conf/added-in-pod.txt", "from the pod\n", false);
    // The file added above proves that the archive is made from the pod's present files and is not
    // an echo of the upload.
    KubectlRun back = kubectl({"cp", remote("/srv/tree"), local("back")});
    ASSERT_OK(back);
    for (const auto& f : files) EXPECT_EQ(readLocal(local("back/" + f.path)), f.content) << f.path;
    EXPECT_EQ(readLocal(local("back/conf/added-in-pod.txt")), "from the pod\n");
    EXPECT_TRUE(fs::is_directory(local("back/empty").toStdString()));
    KubectlRun single = kubectl({"cp", remote("/tmp/run.sh"), local("run-back.sh")});
    ASSERT_OK(single);
    EXPECT_EQ(readLocal(local("run-back.sh")), files[0].content);
}

// Runs writing commands of many kinds with --dry-run=server. kubectl must report success as usual
// while the store's version stays where it was.
TEST_F(KubectlTest, ServerDryRunsChangeNothing) {
    server->create({{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "kept"}, {"namespace", "default"}}},
                    {"data", {{"key", "one"}}}});
    // Lets the controllers finish first: a late write of theirs would move the resourceVersion and
    // look like one of a dry run.
    server->controllers()->settle();
    std::string podName = server->list("v1", "Pod", "default")[0]["metadata"]["name"];
    // The pod's own node is drained, so that there is an eviction to report for this pod.
    std::string nodeName = str(*server->get("v1", "Pod", "default", podName), {"spec", "nodeName"});
    QString pod = QString::fromStdString(podName);
    struct Case {
        QStringList args;
        std::string input;
        std::string expected;  // in the output
    };
    // The order shows something as well: "web" is deleted early and then scaled, given an image
    // and patched, which works only because the deletion did not take place.
    std::vector<Case> cases = {
        {{"drain", QString::fromStdString(nodeName), "--ignore-daemonsets", "--force", "--dry-run=server"}, {},
         "evicting pod default/" + podName + " (server dry run)"},
        {{"delete", "pod", pod, "--dry-run=server"}, {}, "pod \"" + podName + "\" deleted (server dry run)"},
        {{"delete", "deployment", "web", "--dry-run=server"}, {}, "deployment.apps \"web\" deleted (server dry run)"},
        {{"scale", "deployment", "web", "--replicas=5", "--dry-run=server"}, {}, "deployment.apps/web scaled (server dry run)"},
        {{"set", "image", "deployment/web", "web=nginx:1.27", "--dry-run=server"}, {},
         "deployment.apps/web image updated (server dry run)"},
        {{"label", "configmap", "kept", "tier=x", "--dry-run=server"}, {}, "configmap/kept labeled (server dry run)"},
        // kubectl names no dry run after a patch.
        {{"patch", "configmap", "kept", "--type=merge", "-p", R"({"data":{"key":"two"}})", "--dry-run=server"}, {},
         "configmap/kept patched"},
        {{"patch", "deployment", "web", "--subresource=status", "--type=merge", "-p",
          R"({"status":{"readyReplicas":7}})", "--dry-run=server"},
         {}, "deployment.apps/web patched"},
        {{"apply", "-f", "-", "--dry-run=server"}, manifest("fresh", "x"), "configmap/fresh created (server dry run)"},
        {{"apply", "-f", "-", "--server-side", "--force-conflicts", "--dry-run=server"}, manifest("kept", "three"),
         "configmap/kept serverside-applied (server dry run)"},
        {{"create", "-f", "-", "--dry-run=server"}, manifest("other", "y"), "configmap/other created (server dry run)"},
        {{"delete", "namespace", "kube-node-lease", "--dry-run=server"}, {},
         "namespace \"kube-node-lease\" deleted (server dry run)"},
    };
    // Read once for all cases, since none of them may move it.
    std::uint64_t before = server->resourceVersion();
    for (const auto& c : cases) {
        KubectlRun r = kubectl(c.args, c.input);
        ASSERT_OK(r) << c.args.join(' ').toStdString();
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.args.join(' ').toStdString() << "\n" << r.out;
        // Nothing was written: every stored change (and so every watch event) moves the resourceVersion.
        EXPECT_EQ(server->resourceVersion(), before) << c.args.join(' ').toStdString();
    }
    // Checks the objects the commands were aimed at: the pod is there, the node is not cordoned,
    // no ConfigMap was added, and the value and replica count are the old ones.
    EXPECT_TRUE(server->get("v1", "Pod", "default", podName));
    EXPECT_FALSE(boolean(*server->get("v1", "Node", "", nodeName), {"spec", "unschedulable"}));
    EXPECT_FALSE(server->get("v1", "ConfigMap", "default", "fresh"));
    EXPECT_EQ((*server->get("v1", "ConfigMap", "default", "kept"))["data"]["key"], "one");
    EXPECT_EQ(integer(*server->get("apps/v1", "Deployment", "default", "web"), {"spec", "replicas"}), 2);
    // The evictions carried their dry run in the body, as kubectl sends it.
    auto evictions = server->requestsTo("POST", "/api/v1/namespaces/default/pods/" + podName + "/eviction");
    // Guards the index below, and shows that the drain really sent its eviction to the server
    // instead of stopping at a message.
    ASSERT_FALSE(evictions.empty());
    EXPECT_EQ(Json::parse(evictions[0].body)["deleteOptions"]["dryRun"], Json::array({"All"}));
}

// Makes the rollout of four pods visible step by step by holding back new pods, and compares the
// sizes of both ReplicaSets after each round.
TEST_F(KubectlTest, RollingUpdateStepsThroughSurgeAndUnavailability) {
    ASSERT_OK(kubectl({"scale", "deployment", "web", "--replicas=4"}));
    // The four old pods must be running before the delay is set, or they would be held back too.
    ASSERT_TRUE(waitUntil([&] { return readyReplicas("web") == 4; }));
    // New pods now wait until the test starts them, so every step of the rollout can be seen.
    server->controllers()->setPodStartDelay(std::chrono::hours(1));
    ASSERT_OK(kubectl({"set", "image", "deployment/web", "web=nginx:1.27"}));
    server->controllers()->settle();
    // There is one ReplicaSet per image here, so the image tells old and new apart without their
    // hashed names.
    auto sizes = [&] {
        std::map<std::string, std::int64_t> out;  // image -> spec.replicas
        for (const auto& rs : server->list("apps/v1", "ReplicaSet", "default"))
            out[rs["spec"]["template"]["spec"]["containers"][0]["image"]] = integer(rs, {"spec", "replicas"});
        return out;
    };
    // 25 % of 4: one pod above the desired count, one below it; each step waits for new pods to be ready.
    using Sizes = std::map<std::string, std::int64_t>;
    std::vector<Sizes> steps = {sizes()};
    // With --watch=false the status is printed once and kubectl returns; otherwise it would wait
    // for pods that do not start by themselves.
    KubectlRun waiting = kubectl({"rollout", "status", "deployment/web", "--watch=false"});
    EXPECT_NE(waiting.out.find("Waiting for deployment \"web\" rollout to finish: 2 out of 4 new replicas have been "
                               "updated..."),
              std::string::npos)
        << waiting.out;
    // Goes on until the old set wants no more pods. The limit of ten entries ends the loop if the
    // rollout gets stuck, and the comparison below then fails.
    while (steps.size() < 10 && steps.back()["nginx:1.25"] > 0) {
        server->controllers()->startWaitingPods();
        server->controllers()->settle();
        steps.push_back(sizes());
    }
    // At most 5 pods and at least 3 ready. First one old pod goes and two new ones come: 3 + 2 =
    // 5. Once those are ready, two old ones can go, leaving 1 + 2 = 3 ready, and two new ones fill
    // up to 5. When these are ready too, the last old pod goes.
    EXPECT_EQ(steps, (std::vector<Sizes>{{{"nginx:1.25", 3}, {"nginx:1.27", 2}},
                                         {{"nginx:1.25", 1}, {"nginx:1.27", 4}},
                                         {{"nginx:1.25", 0}, {"nginx:1.27", 4}}}));
    // Starts whatever may still be waiting, so that the status command below can see the rollout
    // complete.
    server->controllers()->startWaitingPods();
    KubectlRun done = kubectl({"rollout", "status", "deployment/web", "--timeout=30s"});
    ASSERT_OK(done);
    EXPECT_NE(done.out.find("deployment \"web\" successfully rolled out"), std::string::npos) << done.out;
}

// Brings one Job to success and one to failure, then checks the table and the conditions, which
// come in pairs: first the verdict, then the final state.
TEST_F(KubectlTest, JobStatusColumnAndConditionsOfFinishedJobs) {
    // A backoffLimit of 0 makes the first failed pod fail the whole Job, so one patch is enough
    // below.
    auto job = [](const std::string& name, const std::string& image) {
        return "apiVersion: batch/v1\nkind: Job\nmetadata:\n  name: " + name + "\nspec:\n  backoffLimit: 0\n  template:\n"
               "    spec:\n      restartPolicy: Never\n      containers:\n      - name: main\n        image: " + image + "\n";
    };
    ASSERT_OK(kubectl({"apply", "-f", "-"}, job("done", "busybox:1.36")));
    // An image that cannot be pulled keeps the pod Pending; the test then fails it.
    ASSERT_OK(kubectl({"apply", "-f", "-"}, job("broken", "busybox:doesnotexist")));
    KubectlRun waited = kubectl({"wait", "--for=condition=complete", "job/done", "--timeout=30s"});
    ASSERT_OK(waited);
    // The pod is created by the controller after the apply has returned, so there may be nothing
    // to patch yet.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& p : server->list("v1", "Pod", "default"))
            if (str(p, {"metadata", "labels", "job-name"}) == "broken") return true;
        return false;
    }));
    for (const auto& p : server->list("v1", "Pod", "default")) {
        if (str(p, {"metadata", "labels", "job-name"}) != "broken") continue;
        // The phase is part of the status, which is written through the status subresource. This
        // plays the part of the kubelet reporting a failed container.
        ASSERT_OK(kubectl({"patch", "pod", QString::fromStdString(str(p, {"metadata", "name"})), "--subresource=status",
                           "--type=merge", "-p", R"({"status":{"phase":"Failed"}})"}));
    }
    ASSERT_OK(kubectl({"wait", "--for=condition=failed", "job/broken", "--timeout=30s"}));
    KubectlRun table = kubectl({"get", "jobs"});
    ASSERT_OK(table);
    // The name column is as wide as "broken" plus three spaces, which is why "done" is followed by
    // five.
    EXPECT_NE(table.out.find("done     Complete"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("broken   Failed"), std::string::npos) << table.out;
    // A Job, and the types and reasons of its conditions as jsonpath prints them: in stored order,
    // joined by spaces.
    struct Case {
        const char* job;
        const char* types;
        const char* reason;
    };
    for (const Case& c : {Case{"done", "SuccessCriteriaMet Complete", "CompletionsReached CompletionsReached"},
                          Case{"broken", "FailureTarget Failed", "BackoffLimitExceeded BackoffLimitExceeded"}}) {
        KubectlRun types = kubectl({"get", "job", c.job, "-o", "jsonpath={.status.conditions[*].type}"});
        EXPECT_EQ(types.out, c.types);
        KubectlRun statuses = kubectl({"get", "job", c.job, "-o", "jsonpath={.status.conditions[*].status}"});
        EXPECT_EQ(statuses.out, "True True");
        KubectlRun reasons = kubectl({"get", "job", c.job, "-o", "jsonpath={.status.conditions[*].reason}"});
        EXPECT_EQ(reasons.out, c.reason);
    }
}

// A definition must become established whether it was put into the store directly or applied
// through the API. After a change of names the accepted names must follow.
TEST_F(KubectlTest, CustomResourceDefinitionsAreEstablished) {
    std::string crd =
        "apiVersion: apiextensions.k8s.io/v1\nkind: CustomResourceDefinition\nmetadata:\n  name: widgets.example.com\n"
        "spec:\n  group: example.com\n  scope: Namespaced\n  names:\n    plural: widgets\n    kind: Widget\n"
        "    shortNames: [SHORT]\n  versions:\n  - name: v1\n    served: true\n    storage: true\n"
        "    schema:\n      openAPIV3Schema:\n        type: object\n        x-kubernetes-preserve-unknown-fields: true\n";
    // Puts a short name into a copy of the manifest. The search is case-sensitive and so passes
    // over "shortNames".
    auto withShortName = [&](const std::string& name) {
        std::string m = crd;
        m.replace(m.find("SHORT"), 5, name);
        return m;
    };
    // Stored as the demo seed stores its definitions, and created through the API.
    server->put({{"apiVersion", "apiextensions.k8s.io/v1"},
                 {"kind", "CustomResourceDefinition"},
                 {"metadata", {{"name", "gizmos.example.com"}}},
                 {"spec", {{"group", "example.com"},
                           {"scope", "Namespaced"},
                           {"names", {{"plural", "gizmos"}, {"kind", "Gizmo"}}},
                           {"versions", Json::array({{{"name", "v1"}, {"served", true}, {"storage", true}}})}}}});
    ASSERT_OK(kubectl({"apply", "-f", "-"}, withShortName("wd")));
    // kubectl wait looks at the conditions in the status, which neither definition brought along;
    // the server has to add them.
    for (const char* name : {"crd/gizmos.example.com", "crd/widgets.example.com"}) {
        KubectlRun r = kubectl({"wait", "--for", "condition=established", name, "--timeout=10s"});
        ASSERT_OK(r) << name;
        EXPECT_NE(r.out.find("condition met"), std::string::npos) << r.out;
        KubectlRun types = kubectl({"get", name, "-o", "jsonpath={.status.conditions[*].type}"});
        EXPECT_EQ(types.out, "NamesAccepted Established");
    }
    KubectlRun accepted = kubectl({"get", "crd/widgets.example.com", "-o", "json"});
    Json names = Json::parse(accepted.out)["status"]["acceptedNames"];
    // The manifest gives neither name, so both are derived from the kind: "Widget" becomes
    // WidgetList and widget.
    EXPECT_EQ(names["listKind"], "WidgetList");
    EXPECT_EQ(names["singular"], "widget");
    // Changed names are accepted again; the conditions keep their time.
    std::string established = str(Json::parse(accepted.out)["status"]["conditions"][1], {"lastTransitionTime"});
    ASSERT_OK(kubectl({"apply", "-f", "-"}, withShortName("wdg")));
    Json after = *server->get("apiextensions.k8s.io/v1", "CustomResourceDefinition", "", "widgets.example.com");
    EXPECT_EQ(after["status"]["acceptedNames"]["shortNames"], Json::array({"wdg"}));
    // A transition time marks a change of the condition's status. It was True before and after, so
    // the time has to stay.
    EXPECT_EQ(str(after["status"]["conditions"][1], {"lastTransitionTime"}), established);
}

// Looks at the Service of the API server itself and then at one that selects the web pods, through
// the older Endpoints and the newer EndpointSlices, up to the removal of both with the Service.
TEST_F(KubectlTest, KubernetesServiceAndEndpointsOfSelectedPods) {
    KubectlRun api = kubectl({"get", "service", "kubernetes", "-o", "json"});
    ASSERT_OK(api);
    Json port = Json::parse(api.out)["spec"]["ports"][0];
    EXPECT_EQ(port["port"], 443);
    EXPECT_EQ(port["name"], "https");
    // Clients in the cluster use 443; behind it stands the port this server really listens on,
    // which differs from run to run and is therefore asked for.
    EXPECT_EQ(port["targetPort"], server->port());
    KubectlRun apiEndpoints = kubectl({"get", "endpoints", "kubernetes"});
    EXPECT_NE(apiEndpoints.out.find("127.0.0.1:" + std::to_string(server->port())), std::string::npos) << apiEndpoints.out;

    ASSERT_OK(kubectl({"apply", "-f", "-"},
                      "apiVersion: v1\nkind: Service\nmetadata:\n  name: web\nspec:\n  selector:\n    app: web\n"
                      "  ports:\n  - name: http\n    port: 80\n    targetPort: 8080\n"));
    std::vector<std::string> ips;
    for (const auto& p : server->list("v1", "Pod", "default")) ips.push_back(str(p, {"status", "podIP"}));
    // kubectl describe prints the addresses in the order they are stored, so the IPs are sorted as
    // text to match it.
    std::sort(ips.begin(), ips.end());
    ASSERT_TRUE(waitUntil([&] {
        auto e = server->get("v1", "Endpoints", "default", "web");
        return e && e->contains("subsets");
    }));
    KubectlRun described = kubectl({"describe", "service", "web"});
    ASSERT_OK(described);
    EXPECT_NE(described.out.find("Endpoints:                " + ips[0] + ":8080," + ips[1] + ":8080"), std::string::npos)
        << described.out;
    // Gives null unless there is exactly one slice for the Service. That makes it fit both for the
    // checks here and for the wait at the end, when none is left.
    auto slice = [&] {
        KubectlRun r = kubectl({"get", "endpointslices", "-l", "kubernetes.io/service-name=web", "-o", "json"});
        Json items = Json::parse(r.out)["items"];
        return items.size() == 1 ? items[0] : Json();
    };
    Json first = slice();
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first["addressType"], "IPv4");
    EXPECT_EQ(first["ports"], Json::parse(R"([{"name":"http","port":8080,"protocol":"TCP"}])"));
    ASSERT_EQ(first["endpoints"].size(), 2u);
    for (const auto& e : first["endpoints"]) {
        EXPECT_EQ(e["conditions"]["ready"], true);
        EXPECT_EQ(e["targetRef"]["kind"], "Pod");
    }

    // A pod that turns not ready moves to the not-ready addresses; the watch shows it.
    Json unready = server->list("v1", "Pod", "default")[0];
    std::string podName = unready["metadata"]["name"];
    std::string notReadyIp = str(unready, {"status", "podIP"});
    // Counted before kubectl starts, so that a higher number shows that its watch has been opened.
    std::size_t watches = server->activeWatches();
    std::string watched = kubectlUntil(
        {"get", "endpoints", "web", "-w", "-o", "jsonpath={.subsets[*].notReadyAddresses[*].ip}{\"|\"}"},
        notReadyIp, [&] {
            // The change must come after the watch started: its first event (the state then) is not printed.
            ASSERT_TRUE(waitUntil([&] { return server->activeWatches() > watches; }));
            // Done straight in the store, so that kubectl's watch sees the change of the Endpoints
            // and no other request is involved.
            server->modify("v1", "Pod", "default", podName, [](Json& pod) {
                for (auto& c : pod["status"]["conditions"])
                    if (c["type"] == "Ready") c["status"] = "False";
            });
        });
    // The template prints a bar after the addresses, so "IP|" means that the line was complete and
    // this was its last address.
    EXPECT_NE(watched.find(notReadyIp + "|"), std::string::npos) << watched;
    Json e = *server->get("v1", "Endpoints", "default", "web");
    EXPECT_EQ(e["subsets"][0]["notReadyAddresses"][0]["ip"], notReadyIp);
    EXPECT_EQ(e["subsets"][0]["addresses"].size(), 1u);
    Json second = slice();
    // In a slice the pod stays in the same list and its ready condition turns false, whereas
    // Endpoints moves it to another one. The comparison expects true for the other address and
    // false for this one.
    for (const auto& endpoint : second["endpoints"])
        EXPECT_EQ(endpoint["conditions"]["ready"], endpoint["addresses"][0] != notReadyIp);

    // Deleting the Service takes its Endpoints and EndpointSlices along.
    ASSERT_OK(kubectl({"delete", "service", "web"}));
    // The controllers remove the dependent objects after the Service itself is gone, hence the
    // wait.
    ASSERT_TRUE(waitUntil([&] {
        return !server->get("v1", "Endpoints", "default", "web") && slice().is_null();
    }));
}

// Asks as each of the three users what it may do and who it is. Both answers come from review
// objects that are posted to the server and not stored.
TEST_F(KubectlTest, AuthCanIAndWhoAmI) {
    // A context of the kubeconfig and the user name the server must derive from its credentials.
    struct Case {
        const char* context;
        const char* user;
    };
    for (const Case& c : {Case{"tolvik-demo", "demo-admin"}, Case{"tolvik-demo-cert", "demo-cert-admin"},
                          Case{"tolvik-demo-exec", "demo-exec"}}) {
        KubectlRun can = kubectl({"auth", "can-i", "create", "deployments"}, {}, c.context);
        ASSERT_OK(can) << c.context;
        EXPECT_EQ(can.out, "yes\n");
        KubectlRun who = kubectl({"auth", "whoami", "-o", "json"}, {}, c.context);
        ASSERT_OK(who) << c.context;
        Json review = Json::parse(who.out);
        EXPECT_EQ(review["kind"], "SelfSubjectReview");
        EXPECT_EQ(review["status"]["userInfo"]["username"], c.user);
        EXPECT_EQ(review["status"]["userInfo"]["groups"], Json::array({"system:authenticated"}));
    }
    KubectlRun rules = kubectl({"auth", "can-i", "--list"});
    ASSERT_OK(rules);
    // Compared in full: one rule allows all verbs on all resources, the other on all paths that
    // are not resources. A surplus rule would add a line and fail.
    EXPECT_EQ(rules.out,
              "Resources   Non-Resource URLs   Resource Names   Verbs\n"
              "*.*         []                  []               [*]\n"
              "            [*]                 []               [*]\n");
    KubectlRun table = kubectl({"auth", "whoami"});
    EXPECT_NE(table.out.find("Username"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("demo-admin\n"), std::string::npos) << table.out;
    KubectlRun resources = kubectl({"api-resources", "-o", "name"});
    // kubectl finds these kinds through discovery, so they have to be listed even though a review
    // can only be created.
    for (const char* r : {"selfsubjectaccessreviews.authorization.k8s.io", "selfsubjectrulesreviews.authorization.k8s.io",
                          "selfsubjectreviews.authentication.k8s.io",
                          "endpoints", "endpointslices.discovery.k8s.io"})
        EXPECT_NE(resources.out.find(std::string(r) + "\n"), std::string::npos) << r;
}

// This form of create sends its object as protobuf, while the manifests applied above go out as
// JSON. The server does not read that format and must say so in words kubectl can show.
TEST_F(KubectlTest, GeneratorsThatSendProtobufGetAClearError) {
    KubectlRun r = kubectl({"create", "configmap", "proto", "--from-literal=a=b"});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("the body of the request was in an unknown format"), std::string::npos) << r.err;
}

} // namespace
