// RestApi: the Kubernetes REST surface of the local API server.
//
// Routes one authenticated request: /version, health, discovery (aggregated and legacy),
// OpenAPI v3, collections and objects of every served type (list with selectors and
// paging, watch, get, create, replace, patch, delete, deletecollection; Table and
// PartialObjectMetadata answers), the status and scale subresources, pod logs and
// evictions, the metrics API, access and identity reviews of the caller, and hands
// exec/attach/portforward to the ChannelEndpoint.
// Every failure is answered with a Status body.
//
//   RestApi api(services);
//   api.handle(request, responder);
#pragma once

#include "sim/HttpServer.h"
#include "sim/Store.h"

#include <functional>
#include <string>

namespace tolvik::sim {

class ResourceRegistry;
class ObjectService;
class WatchHub;
class LogService;
class MetricsService;
class Faults;
struct ResourceType;

// The hook for the streaming subresources that switch to WebSocket.
class ChannelEndpoint {
public:
    virtual ~ChannelEndpoint() = default;
    // `subresource` is "exec", "attach" or "portforward"; `pod` exists.
    virtual void serve(HttpRequest& request, const ResponderPtr& responder, const ObjectPtr& pod,
                       const std::string& subresource) = 0;
};

struct RestServices {
    ResourceRegistry* registry = nullptr;
    Store* store = nullptr;
    ObjectService* objects = nullptr;
    WatchHub* watches = nullptr;
    LogService* logs = nullptr;
    MetricsService* metrics = nullptr;
    Faults* faults = nullptr;
    ChannelEndpoint* channels = nullptr;
    std::function<std::string()> serverAddress;  // "127.0.0.1:port" for APIVersions
};

class RestApi {
public:
    explicit RestApi(RestServices services);

    void handle(HttpRequest& request, const ResponderPtr& responder);
    void setChannelEndpoint(ChannelEndpoint* endpoint) { m_services.channels = endpoint; }

private:
    struct Target;
    void route(HttpRequest& request, const ResponderPtr& responder);
    void discovery(HttpRequest& request, const ResponderPtr& responder, bool core);
    void openApi(HttpRequest& request, const ResponderPtr& responder);
    void resource(HttpRequest& request, const ResponderPtr& responder, const Target& target);
    void list(HttpRequest& request, const ResponderPtr& responder, const Target& target);
    void watch(HttpRequest& request, const ResponderPtr& responder, const Target& target);
    void get(HttpRequest& request, const ResponderPtr& responder, const Target& target);
    void write(HttpRequest& request, const ResponderPtr& responder, const Target& target);
    void remove(HttpRequest& request, const ResponderPtr& responder, const Target& target);
    void removeCollection(HttpRequest& request, const ResponderPtr& responder, const Target& target);
    void scale(HttpRequest& request, const ResponderPtr& responder, const Target& target);
    void evict(HttpRequest& request, const ResponderPtr& responder, const Target& target);
    void metrics(HttpRequest& request, const ResponderPtr& responder, const Target& target);
    void review(HttpRequest& request, const ResponderPtr& responder, const Target& target);

    RestServices m_services;
};

} // namespace tolvik::sim
