// PortForwards: the running port forwards of one cluster session.
//
// Owned by its ClusterSession (which hands its members through to the views); owns one
// PortForwarder per forward. A Service forward first lists the Service's pods; stop() and
// destruction cancel such a setup as well as every forwarder, so no listener opens after
// them, not even when the pod list was already on its way. Lives on the main thread.
//
// A forward ends by itself, as its stop would end it, once the pod it relays to is known to
// be gone: the session's pods (followed through its SharedListWatches while any forward
// runs) report its deletion, or a list of them newer than what was seen of the pod no
// longer holds it, or a connection's upgrade is answered 404 and a read of the pod by its
// name then finds none. Nothing else ends it: a relay that fails (after a 404 the read does
// not confirm too) closes only its own connection, and the next connection relays.
//
//   PortForwards forwards(api, listWatches);
//   forwards.startForward(pod, 80, 8080);                     // http://localhost:8080
//   co_await forwards.forwardService(service, servicePort, 8081);
//   forwards.stop();                                          // every listener is closed
#pragma once

#include "app/state/ClusterApi.h"
#include "app/state/SessionTypes.h"
#include "app/state/SharedListWatches.h"
#include "infra/async/Cancel.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvik {

class PortForwards final : public QObject {
    Q_OBJECT
public:
    // `listWatches` outlives this object (the session holds both).
    PortForwards(std::shared_ptr<ClusterApi> api, SharedListWatches& listWatches, QObject* parent = nullptr);
    ~PortForwards() override;

    // In the order they were started.
    [[nodiscard]] const QList<ActiveForward>& forwards() const { return m_forwards; }

    // Listens on 127.0.0.1:localPort for the pod's port. A local port outside 1-65535 fails
    // with "Invalid local port."; a port that cannot be listened on fails with the
    // forwarder's error. Either way nothing is recorded.
    void startForward(const K8sObject& pod, std::int64_t remotePort, std::int64_t localPort);
    // Stops and forgets that forward; an unknown id does nothing.
    void stopForward(const QUuid& id);
    // Forwards to a ready pod of the Service (the first listed when none is ready), at the
    // port its targetPort names or numbers, else at the Service's port. Fails with
    // ForwardSetupError (no selector: without a request; no pod), and with
    // CancellationError when stop() or destruction came first.
    QCoro::Task<void> forwardService(K8sObject service, ServicePort port, std::int64_t localPort);
    // Cancels the Service forwards being set up and stops every forward; new ones may
    // start afterwards.
    void stop();

signals:
    void forwardsChanged();

private:
    // A forward's listener and the pod it relays to.
    struct Running {
        std::unique_ptr<PortForwarder> forwarder;
        std::string podId; // K8sObject::id() of the pod
        // The newest resourceVersion the pod is known to have existed at: its own as last
        // seen, or that of a list that held it. A list no newer says nothing about the pod.
        std::optional<std::string> podVersion;

        void sawPodAt(std::optional<std::string_view> version);
    };

    void startForwardAs(const K8sObject& pod, std::int64_t remotePort, std::int64_t localPort,
                        const QString& ownerLabel);
    void stopForwards(const std::vector<QUuid>& ids);
    // Follows every pod while a forward runs (sharing the health watch's list-watch).
    void followPods();
    void podsListed(const std::vector<std::shared_ptr<const K8sObject>>& pods);
    void podChanged(WatchEvent::EventType type, const K8sObject& pod);
    // A connection of forward `id` was answered 404: the pod is read by its name (once at a
    // time per pod), and when the server holds none, every forward to that pod ends.
    void podNotFound(const QUuid& id);
    static QCoro::Task<void> confirmPodGone(PortForwards* self, std::shared_ptr<ClusterApi> api, QString ns,
                                            QString pod, CancelToken token);
    void endForwardsTo(const QString& ns, const QString& pod);

    std::shared_ptr<ClusterApi> m_api;
    SharedListWatches& m_listWatches;
    QList<ActiveForward> m_forwards;
    std::map<QUuid, Running> m_running;
    SharedListWatches::Subscription m_pods;
    std::set<std::pair<QString, QString>> m_podReads; // (namespace, name) of the pods being read
    CancelSource m_setups; // cancelled and replaced by stop(); cancelled by destruction
    CancelSource m_reads;  // the same, for the pods' reads
};

} // namespace tolvik
