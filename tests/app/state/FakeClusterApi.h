// FakeClusterApi: an in-memory ClusterApi for session tests.
//
// Lists and reads of one object answer from `objects` (by reference id); a list can be made
// to fail or to wait while `holdLists` is set, a read to wait for `readGate`; every watch is
// a channel the test writes into (push, expire). A version request (a ping's probe) waits
// for `versionGate` when one is given. Metrics and actions are scripted and recorded.
#pragma once

#include "app/state/ClusterApi.h"
#include "kube/client/ChannelSocket.h"
#include "kube/client/ClientError.h"
#include "infra/async/Await.h"
#include "kube/core/model/Json.h"
#include "tests/support/Gate.h"

#include <QScopeGuard>

#include <map>
#include <set>

namespace tolvik::test {

inline K8sObject object(const std::string& json) { return *K8sObject::fromJson(parseJson(json)); }

// A pod; `waiting` sets the first container's waiting reason (e.g. "CrashLoopBackOff").
inline K8sObject pod(const std::string& ns, const std::string& name, const std::string& waiting = {},
                     const std::string& created = "2026-01-01T00:00:00Z") {
    std::string status = R"("status":{"phase":"Running","containerStatuses":[{"name":"app","ready":true,"restartCount":0)";
    if (!waiting.empty()) status += R"(,"state":{"waiting":{"reason":")" + waiting + R"("}})";
    status += "}]}";
    return object(R"({"metadata":{"uid":")" + ns + "-" + name + R"(","name":")" + name + R"(","namespace":")" + ns +
                  R"(","creationTimestamp":")" + created + R"("},)" + status + "}");
}

inline K8sObject node(const std::string& name, bool ready) {
    return object(R"({"metadata":{"uid":"node-)" + name + R"(","name":")" + name +
                  R"("},"status":{"conditions":[{"type":"Ready","status":")" + (ready ? "True" : "False") + R"("}]}})");
}

class FakeClusterApi final : public ClusterApi {
public:
    // Shared by every fake of one test: how many version requests run at once.
    struct Probes {
        int inFlight = 0;
        int maxInFlight = 0;
        int started = 0;
        std::vector<double> timeouts;
        int answered = 0; // ended with a version or an error, not by cancellation
    };
    struct Watch {
        std::string refId;
        std::optional<std::string> ns;
        std::optional<std::string> resourceVersion;
        Stream<WatchEvent>::Writer writer;
    };

    std::map<std::string, std::vector<K8sObject>> objects; // by ResourceRef::id()
    std::set<std::string> failingLists;                     // reference ids whose list fails
    std::string listVersion = "100";
    bool holdLists = false;                                 // lists wait while this is true
    bool heldListsAnswerWhenCancelled = false;              // as an answer already on its way would
    std::vector<std::pair<std::string, std::optional<std::string>>> listCalls;
    std::size_t listsEnded = 0;                             // answered, failed or cancelled
    std::vector<Watch> watches;
    int metricsCalls = 0;
    std::vector<std::size_t> listsEndedAtMetrics;           // listsEnded when each metrics call came
    std::vector<std::size_t> listsAskedAtMetrics;           // listCalls.size() when each metrics call came
    int crdCalls = 0;
    bool metricsFail = false;
    std::vector<ResourceUsage> podUsage, nodeUsage;
    std::vector<CRDInfo> crds;
    std::vector<std::string> actions;

    std::shared_ptr<Probes> probes = std::make_shared<Probes>();
    std::shared_ptr<Gate> versionGate; // none: answers at once
    std::optional<std::string> versionError;

    QCoro::Task<QString> serverVersion(double timeout, CancelToken token) override {
        std::shared_ptr<Probes> p = probes;
        ++p->started;
        p->maxInFlight = std::max(p->maxInFlight, ++p->inFlight);
        p->timeouts.push_back(timeout);
        const auto ended = qScopeGuard([p] { --p->inFlight; });
        if (std::shared_ptr<Gate> gate = versionGate) co_await gate->wait(token);
        ++p->answered;
        if (versionError) throw TolvikError(*versionError);
        co_return QStringLiteral("v1.30.0");
    }

    QCoro::Task<ListPage> list(ResourceRef ref, std::optional<std::string> ns, std::optional<std::string> labels,
                               CancelToken token) override {
        listCalls.emplace_back(ref.id(), ns);
        const auto ended = qScopeGuard([this] { ++listsEnded; });
        const CancelToken holdToken = heldListsAnswerWhenCancelled ? CancelToken() : token;
        while (holdLists) co_await sleepFor(std::chrono::milliseconds(1), holdToken);
        if (failingLists.count(ref.id())) throw ClientError::http(403, QStringLiteral("forbidden"));
        ListPage page;
        page.resourceVersion = listVersion;
        for (const K8sObject& o : objects[ref.id()]) {
            if (ns && o.namespaceName() != std::optional<std::string_view>(*ns)) continue;
            if (labels) {
                const auto app = o.string({"metadata", "labels", "app"});
                if (!app || "app=" + std::string(*app) != *labels) continue;
            }
            page.items.push_back(o);
        }
        co_return page;
    }

    // The reads of one object ("namespace/name"), in order. Each waits for `readGate` when
    // one is given, then answers from `objects`; a failing list fails the read as well.
    std::vector<std::string> reads;
    std::shared_ptr<Gate> readGate;

    QCoro::Task<std::optional<K8sObject>> findObject(ResourceRef ref, std::string name, std::optional<std::string> ns,
                                                     CancelToken token) override {
        reads.push_back(ns.value_or("") + "/" + name);
        if (std::shared_ptr<Gate> gate = readGate) co_await gate->wait(token);
        if (failingLists.count(ref.id())) throw ClientError::http(403, QStringLiteral("forbidden"));
        for (const K8sObject& o : objects[ref.id()]) {
            if (o.name() == name && (!ns || o.namespaceName() == std::optional<std::string_view>(*ns))) co_return o;
        }
        co_return std::nullopt;
    }

    Stream<WatchEvent> watch(ResourceRef ref, std::optional<std::string> ns,
                             std::optional<std::string> resourceVersion) override {
        auto [stream, writer] = Stream<WatchEvent>::channel();
        watches.push_back({ref.id(), std::move(ns), std::move(resourceVersion), writer});
        return std::move(stream);
    }

    QCoro::Task<std::vector<CRDInfo>> customResourceDefinitions(CancelToken) override {
        ++crdCalls;
        co_return crds;
    }

    QCoro::Task<std::vector<ResourceUsage>> podMetrics(std::optional<std::string>, CancelToken) override {
        ++metricsCalls;
        listsEndedAtMetrics.push_back(listsEnded);
        listsAskedAtMetrics.push_back(listCalls.size());
        if (metricsFail) throw ClientError::http(404, QStringLiteral("no metrics"));
        co_return podUsage;
    }
    QCoro::Task<std::vector<ResourceUsage>> nodeMetrics(CancelToken) override {
        ++metricsCalls;
        listsEndedAtMetrics.push_back(listsEnded);
        listsAskedAtMetrics.push_back(listCalls.size());
        if (metricsFail) throw ClientError::http(404, QStringLiteral("no metrics"));
        co_return nodeUsage;
    }

    // "namespace/name" of the pods the server no longer knows: their port-forward upgrade is
    // answered 404. Every other socket fails to open as a broken connection would.
    std::shared_ptr<std::set<std::string>> podsGone = std::make_shared<std::set<std::string>>();

    PortForwarder::SocketFactory portForwardSockets(std::string pod, std::string ns, std::int64_t port) override {
        actions.push_back("forward " + ns + "/" + pod + ":" + std::to_string(port));
        return [gone = podsGone, key = ns + "/" + pod]() -> QCoro::Task<std::unique_ptr<ChannelSocket>> {
            if (gone->count(key))
                throw ChannelSocket::SocketError::refused(404, "connect: The server refused the WebSocket upgrade: HTTP 404 Not Found");
            throw TolvikError("no sockets here");
        };
    }
    QCoro::Task<void> deleteObject(ResourceRef ref, std::string name, std::optional<std::string> ns) override {
        actions.push_back("delete " + ref.plural + " " + ns.value_or("") + "/" + name);
        co_return;
    }
    QCoro::Task<void> scale(ResourceRef ref, std::string name, std::optional<std::string> ns,
                            std::int64_t replicas) override {
        actions.push_back("scale " + ref.plural + " " + ns.value_or("") + "/" + name + " " + std::to_string(replicas));
        co_return;
    }
    QCoro::Task<void> update(ResourceRef ref, std::string name, std::optional<std::string> ns, QByteArray body) override {
        actions.push_back("update " + ref.plural + " " + ns.value_or("") + "/" + name + " " + body.toStdString());
        co_return;
    }
    QCoro::Task<void> create(ResourceRef ref, std::optional<std::string> ns, QByteArray body) override {
        actions.push_back("create " + ref.plural + " " + ns.value_or("") + " " + body.toStdString());
        co_return;
    }
    QCoro::Task<void> rollback(ResourceRef ref, std::string name, std::optional<std::string> ns,
                               AnyCodable) override {
        actions.push_back("rollback " + ref.plural + " " + ns.value_or("") + "/" + name);
        co_return;
    }
    QCoro::Task<void> setCordon(std::string node, bool unschedulable, CancelToken) override {
        actions.push_back(std::string(unschedulable ? "cordon " : "uncordon ") + node);
        co_return;
    }

    std::map<std::string, QByteArray> files;       // by "pod:path"; a missing file fails to read
    std::vector<Stream<K8sClient::DrainProgress>::Writer> drains;  // one per drain, for the test to write
    QCoro::Task<QByteArray> readFile(std::string pod, std::string, QString path) override {
        actions.push_back("read " + pod + ":" + path.toStdString());
        const auto it = files.find(pod + ":" + path.toStdString());
        if (it == files.end()) throw FileCopyError::remote("cat: " + path.toStdString() + ": No such file or directory");
        co_return it->second;
    }
    QCoro::Task<void> writeFile(std::string pod, std::string, QString path, QByteArray data) override {
        actions.push_back("write " + pod + ":" + path.toStdString());
        files[pod + ":" + path.toStdString()] = std::move(data);
        co_return;
    }
    Stream<K8sClient::DrainProgress> drain(std::string node) override {
        actions.push_back("drain " + node);
        auto [stream, writer] = Stream<K8sClient::DrainProgress>::channel();
        drains.push_back(writer);
        return std::move(stream);
    }

    // The open watch of that kind (the last one started).
    Watch* watchOf(const std::string& refId) {
        for (auto it = watches.rbegin(); it != watches.rend(); ++it) {
            if (it->refId == refId) return &*it;
        }
        return nullptr;
    }
    void push(const std::string& refId, WatchEvent::EventType type, K8sObject o) {
        watchOf(refId)->writer.yield(WatchEvent{type, std::move(o)});
    }
    void expire(const std::string& refId) {
        watchOf(refId)->writer.fail(std::make_exception_ptr(WatchExpiredError()));
    }
};

// A factory handing out one shared fake.
inline ClusterApiFactory factoryOf(std::shared_ptr<FakeClusterApi> api) {
    return [api](const ResolvedContext&, const AuthResolver&) -> std::shared_ptr<ClusterApi> { return api; };
}

} // namespace tolvik::test
