// The real kubectl of this machine against the local API server: what it does must work as
// against a real API server. Skipped when /usr/bin/kubectl is absent.
#include "tests/sim/SimFixtures.h"
#include "tests/support/RunTask.h"

#include "sim/ApiServer.h"
#include "sim/DemoKubeconfig.h"
#include "sim/Logs.h"
#include "sim/ws/ChannelServer.h"
#include "sim/ws/ContainerFs.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvik::sim;
using namespace tolvik::sim::test;
using tolvik::test::waitUntil;

namespace {

const char* kKubectl = "/usr/bin/kubectl";

struct KubectlRun {
    int code = -1;
    std::string out;
    std::string err;
};

class KubectlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(kKubectl)) GTEST_SKIP() << "kubectl is not installed";
        ServerOptions options;
        options.jobRunTime = std::chrono::milliseconds(300);
        options.logInterval = std::chrono::milliseconds(100);
        server = std::make_unique<ApiServer>(options);
        ASSERT_TRUE(server->start());
        // kubectl sets up its exec streams after connecting and drops output that comes first.
        server->channels().setExecStartDelay(std::chrono::milliseconds(200));
        files = writeDemoKubeconfig(*server, dir.path().toStdString());
        for (const char* n : {"node-a", "node-b", "node-c"}) server->put(node(n));
        server->create(deployment("web", 2, "nginx:1.25"));
        ASSERT_TRUE(waitUntil([&] { return readyReplicas("web") == 2; }));
    }

    std::int64_t readyReplicas(const std::string& name) {
        auto d = server->get("apps/v1", "Deployment", "default", name);
        return d ? integer(*d, {"status", "readyReplicas"}) : -1;
    }

    QStringList baseArgs(const std::string& context = "tolvik-demo") {
        return {QStringLiteral("--kubeconfig"), QString::fromStdString(files.kubeconfig), QStringLiteral("--cache-dir"),
                dir.path() + QStringLiteral("/cache"), QStringLiteral("--context"), QString::fromStdString(context),
                QStringLiteral("--request-timeout=20s")};
    }

    KubectlRun kubectl(const QStringList& args, const std::string& input = {}, const std::string& context = "tolvik-demo") {
        QProcess p;
        p.setProgram(kKubectl);
        p.setArguments(baseArgs(context) + args);
        p.start();
        if (!input.empty()) p.write(input.data(), static_cast<qint64>(input.size()));
        p.closeWriteChannel();
        bool finished = waitUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
        if (!finished) p.kill();
        KubectlRun r;
        r.code = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }

    // Starts kubectl and returns once `needle` shows in its output (then stops it).
    std::string kubectlUntil(const QStringList& args, const std::string& needle, const std::function<void()>& meanwhile = {}) {
        QProcess p;
        p.setProgram(kKubectl);
        p.setArguments(baseArgs() + args);
        std::string out;
        QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] { out += p.readAllStandardOutput().toStdString(); });
        p.start();
        if (meanwhile) {
            waitUntil([&] { return !out.empty(); }, std::chrono::seconds(20));
            meanwhile();
        }
        waitUntil([&] { return out.find(needle) != std::string::npos; }, std::chrono::seconds(30));
        p.kill();
        p.waitForFinished(5000);
        return out;
    }

    std::string manifest(const std::string& name, const std::string& value) {
        return "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + name + "\n  namespace: default\ndata:\n  key: " +
               value + "\n";
    }

    QTemporaryDir dir;
    std::unique_ptr<ApiServer> server;
    DemoKubeconfig files;
};

#define ASSERT_OK(run) ASSERT_EQ((run).code, 0) << (run).err << (run).out

TEST_F(KubectlTest, VersionAndApiResources) {
    KubectlRun version = kubectl({"version", "-o", "json"});
    ASSERT_OK(version);
    Json v = Json::parse(version.out);
    EXPECT_EQ(v["serverVersion"]["minor"], "32");
    KubectlRun resources = kubectl({"api-resources", "-o", "name"});
    ASSERT_OK(resources);
    for (const char* r : {"pods", "deployments.apps", "cronjobs.batch", "ingresses.networking.k8s.io",
                          "storageclasses.storage.k8s.io", "horizontalpodautoscalers.autoscaling",
                          "poddisruptionbudgets.policy", "customresourcedefinitions.apiextensions.k8s.io",
                          "pods.metrics.k8s.io"})
        EXPECT_NE(resources.out.find(std::string(r) + "\n"), std::string::npos) << r;
}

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

TEST_F(KubectlTest, GetPrintsTablesAndStructuredOutput) {
    KubectlRun table = kubectl({"get", "pods"});
    ASSERT_OK(table);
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
    EXPECT_EQ(std::count(labelled.out.begin(), labelled.out.end(), '\n'), 2);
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
        EXPECT_EQ(r.code, 0) << kind << ": " << r.err;
    }
    KubectlRun nodes = kubectl({"get", "nodes"});
    EXPECT_NE(nodes.out.find("node-a   Ready"), std::string::npos) << nodes.out;
}

TEST_F(KubectlTest, WatchPrintsChanges) {
    std::string out = kubectlUntil({"get", "configmaps", "-w"}, "watched", [&] {
        server->put({{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "watched"}, {"namespace", "default"}}}});
    });
    EXPECT_NE(out.find("watched"), std::string::npos) << out;
    std::string single = kubectlUntil({"get", "deployment", "web", "-w", "-o", "name"}, "deployment.apps/web");
    EXPECT_NE(single.find("deployment.apps/web"), std::string::npos);
}

TEST_F(KubectlTest, ApplyCreatesUpdatesAndLeavesUnchanged) {
    KubectlRun created = kubectl({"apply", "-f", "-"}, manifest("settings", "one"));
    ASSERT_OK(created);
    EXPECT_EQ(created.out, "configmap/settings created\n");
    KubectlRun updated = kubectl({"apply", "-f", "-"}, manifest("settings", "two"));
    ASSERT_OK(updated);
    EXPECT_EQ(updated.out, "configmap/settings configured\n");
    KubectlRun unchanged = kubectl({"apply", "-f", "-"}, manifest("settings", "two"));
    ASSERT_OK(unchanged);
    EXPECT_EQ(unchanged.out, "configmap/settings unchanged\n");
    EXPECT_EQ((*server->get("v1", "ConfigMap", "default", "settings"))["data"]["key"], "two");
    KubectlRun serverSide = kubectl({"apply", "--server-side", "-f", "-"}, manifest("settings", "three"));
    ASSERT_OK(serverSide);
    EXPECT_EQ(serverSide.out, "configmap/settings serverside-applied\n");
    KubectlRun strict = kubectl({"apply", "-f", "-"}, "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: typo\ndta:\n  a: b\n");
    EXPECT_NE(strict.code, 0);
    EXPECT_NE(strict.err.find("unknown field \"dta\""), std::string::npos) << strict.err;
    // Deployments go through a strategic merge patch.
    std::string deploy =
        "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: api\n  namespace: default\nspec:\n  replicas: 1\n"
        "  selector:\n    matchLabels:\n      app: api\n  template:\n    metadata:\n      labels:\n        app: api\n"
        "    spec:\n      containers:\n      - name: api\n        image: IMAGE\n";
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

TEST_F(KubectlTest, ReplaceAndItsConflict) {
    ASSERT_OK(kubectl({"apply", "-f", "-"}, manifest("swap", "a")));
    KubectlRun current = kubectl({"get", "configmap", "swap", "-o", "json"});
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

TEST_F(KubectlTest, PatchOfEachType) {
    ASSERT_OK(kubectl({"patch", "deployment", "web", "--type=merge", "-p", R"({"metadata":{"labels":{"merged":"yes"}}})"}));
    ASSERT_OK(kubectl({"patch", "deployment", "web", "--type=json", "-p",
                       R"([{"op":"add","path":"/metadata/labels/json","value":"yes"}])"}));
    ASSERT_OK(kubectl({"patch", "deployment", "web", "-p",
                       R"({"spec":{"template":{"spec":{"containers":[{"name":"web","env":[{"name":"MODE","value":"x"}]}]}}}})"}));
    Json d = *server->get("apps/v1", "Deployment", "default", "web");
    EXPECT_EQ(d["metadata"]["labels"]["merged"], "yes");
    EXPECT_EQ(d["metadata"]["labels"]["json"], "yes");
    EXPECT_EQ(d["spec"]["template"]["spec"]["containers"][0]["image"], "nginx:1.25");
    EXPECT_EQ(d["spec"]["template"]["spec"]["containers"][0]["env"][0]["value"], "x");
    KubectlRun missing = kubectl({"patch", "deployment", "nope", "--type=merge", "-p", "{}"});
    EXPECT_NE(missing.err.find("Error from server (NotFound): deployments.apps \"nope\" not found"), std::string::npos)
        << missing.err;
}

TEST_F(KubectlTest, DeleteScaleAndSetImage) {
    ASSERT_OK(kubectl({"apply", "-f", "-"}, manifest("gone", "x")));
    KubectlRun deleted = kubectl({"delete", "configmap", "gone"});
    ASSERT_OK(deleted);
    EXPECT_EQ(deleted.out, "configmap \"gone\" deleted\n");
    KubectlRun scaled = kubectl({"scale", "deployment", "web", "--replicas=4"});
    ASSERT_OK(scaled);
    EXPECT_EQ(scaled.out, "deployment.apps/web scaled\n");
    ASSERT_TRUE(waitUntil([&] { return readyReplicas("web") == 4; }));
    KubectlRun image = kubectl({"set", "image", "deployment/web", "web=nginx:1.27"});
    ASSERT_OK(image);
    EXPECT_EQ(image.out, "deployment.apps/web image updated\n");
    KubectlRun status = kubectl({"rollout", "status", "deployment/web", "--timeout=30s"});
    ASSERT_OK(status);
    EXPECT_NE(status.out.find("successfully rolled out"), std::string::npos) << status.out;
}

TEST_F(KubectlTest, RolloutHistoryAndUndo) {
    ASSERT_OK(kubectl({"set", "image", "deployment/web", "web=nginx:1.27"}));
    ASSERT_TRUE(waitUntil([&] {
        auto d = server->get("apps/v1", "Deployment", "default", "web");
        return str(*d, {"metadata", "annotations", "deployment.kubernetes.io/revision"}) == "2" && readyReplicas("web") == 2;
    }));
    KubectlRun history = kubectl({"rollout", "history", "deployment/web"});
    ASSERT_OK(history);
    EXPECT_NE(history.out.find("REVISION  CHANGE-CAUSE"), std::string::npos) << history.out;
    EXPECT_NE(history.out.find("1         <none>"), std::string::npos);
    EXPECT_NE(history.out.find("2         <none>"), std::string::npos);
    KubectlRun undo = kubectl({"rollout", "undo", "deployment/web"});
    ASSERT_OK(undo);
    EXPECT_EQ(undo.out, "deployment.apps/web rolled back\n");
    ASSERT_TRUE(waitUntil([&] {
        auto d = server->get("apps/v1", "Deployment", "default", "web");
        return (*d)["spec"]["template"]["spec"]["containers"][0]["image"] == "nginx:1.25" &&
               str(*d, {"metadata", "annotations", "deployment.kubernetes.io/revision"}) == "3";
    }));
    KubectlRun after = kubectl({"rollout", "history", "deployment/web"});
    EXPECT_NE(after.out.find("3         <none>"), std::string::npos) << after.out;
}

TEST_F(KubectlTest, CordonUncordonAndDrain) {
    Json ds = {{"apiVersion", "apps/v1"}, {"kind", "DaemonSet"}, {"metadata", {{"name", "agent"}, {"namespace", "default"}}},
               {"spec", {{"selector", {{"matchLabels", {{"app", "agent"}}}}}, {"template", podTemplate("agent", "agent:1")}}}};
    server->create(ds);
    ASSERT_TRUE(waitUntil([&] { return server->list("v1", "Pod", "default").size() == 5; }));
    KubectlRun cordon = kubectl({"cordon", "node-a"});
    ASSERT_OK(cordon);
    EXPECT_EQ(cordon.out, "node/node-a cordoned\n");
    KubectlRun again = kubectl({"cordon", "node-a"});
    EXPECT_EQ(again.out, "node/node-a already cordoned\n");
    KubectlRun uncordon = kubectl({"uncordon", "node-a"});
    ASSERT_OK(uncordon);
    EXPECT_EQ(uncordon.out, "node/node-a uncordoned\n");
    // Put both web pods on node-b, then drain it.
    server->modify("v1", "Node", "", "node-a", [](Json& n) { n["spec"]["unschedulable"] = true; });
    server->modify("v1", "Node", "", "node-c", [](Json& n) { n["spec"]["unschedulable"] = true; });
    for (const auto& p : server->list("v1", "Pod", "default"))
        if (str(p, {"metadata", "labels", "app"}) == "web" && str(p, {"spec", "nodeName"}) != "node-b")
            server->remove("v1", "Pod", "default", p["metadata"]["name"]);
    ASSERT_TRUE(waitUntil([&] { return readyReplicas("web") == 2; }));
    server->modify("v1", "Node", "", "node-a", [](Json& n) { n["spec"].erase("unschedulable"); });
    KubectlRun drain = kubectl({"drain", "node-b", "--ignore-daemonsets", "--delete-emptydir-data", "--force", "--timeout=60s"});
    ASSERT_OK(drain);
    EXPECT_NE(drain.out.find("node/node-b cordoned"), std::string::npos) << drain.out;
    EXPECT_NE(drain.err.find("Warning: ignoring DaemonSet-managed Pods: default/agent-"), std::string::npos) << drain.err;
    EXPECT_NE(drain.out.find("evicting pod default/web-"), std::string::npos);
    EXPECT_NE(drain.out.find("node/node-b drained"), std::string::npos);
    for (const auto& p : server->list("v1", "Pod", "default")) {
        if (str(p, {"metadata", "labels", "app"}) == "web") {
            EXPECT_NE(str(p, {"spec", "nodeName"}), "node-b");
        }
    }
    EXPECT_FALSE(server->requestsTo("POST", "/api/v1/namespaces/default/pods/").empty());
}

TEST_F(KubectlTest, LogsFollowExecAndTop) {
    std::string podName;
    for (const auto& p : server->list("v1", "Pod", "default")) podName = p["metadata"]["name"];
    QString pod = QString::fromStdString(podName);
    server->logs().setLines("default", podName, "web", {"hello from the log"});
    KubectlRun logs = kubectl({"logs", pod});
    ASSERT_OK(logs);
    EXPECT_EQ(logs.out, "hello from the log\n");
    std::string followed = kubectlUntil({"logs", "-f", pod}, "late line", [&] {
        server->logs().append("default", podName, "web", "late line");
    });
    EXPECT_NE(followed.find("hello from the log\n"), std::string::npos);

    server->channels().filesystem("default", podName, "web").write("/tmp/note.txt", "a note\n", false);
    KubectlRun exec = kubectl({"exec", pod, "--", "cat", "/tmp/note.txt"});
    ASSERT_OK(exec);
    EXPECT_EQ(exec.out, "a note\n");
    KubectlRun failing = kubectl({"exec", pod, "--", "sh", "-c", "echo broken >&2; exit 3"});
    EXPECT_EQ(failing.code, 3);
    EXPECT_EQ(failing.err, "broken\ncommand terminated with exit code 3\n");
    KubectlRun piped = kubectl({"exec", "-i", pod, "--", "wc", "-c"}, "twelve bytes");
    ASSERT_OK(piped);
    EXPECT_EQ(piped.out, "12\n");

    KubectlRun topPods = kubectl({"top", "pods"});
    ASSERT_OK(topPods);
    EXPECT_NE(topPods.out.find("CPU(cores)"), std::string::npos);
    EXPECT_NE(topPods.out.find(podName), std::string::npos);
    KubectlRun topNodes = kubectl({"top", "nodes"});
    ASSERT_OK(topNodes);
    EXPECT_NE(topNodes.out.find("node-a"), std::string::npos);
    EXPECT_NE(topNodes.out.find("CPU(%)"), std::string::npos);
}

TEST_F(KubectlTest, GeneratorsThatSendProtobufGetAClearError) {
    KubectlRun r = kubectl({"create", "configmap", "proto", "--from-literal=a=b"});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("the body of the request was in an unknown format"), std::string::npos) << r.err;
}

} // namespace
