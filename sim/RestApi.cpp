/*
 * Turns an HTTP request into a call on the store, the object service or one of the streaming
 * services, and their results into API responses. handle() wraps the whole path: route() resolves
 * the URL to a Target, resource() picks a handler by method and subresource, and the handler sends
 * the answer or throws. Errors travel as ApiError up to handle(), which writes them as status
 * documents, so a handler must throw before it starts answering. Writes go through the object
 * service, while reads take objects straight from the store. The handlers keep no state between
 * requests; paging state travels in the continue token.
 */
#include "sim/RestApi.h"

#include "sim/Discovery.h"
#include "sim/Faults.h"
#include "sim/Json.h"
#include "sim/Logs.h"
#include "sim/ManagedFields.h"
#include "sim/Metrics.h"
#include "sim/Objects.h"
#include "sim/Resources.h"
#include "sim/Selectors.h"
#include "sim/Tables.h"
#include "sim/Watches.h"
#include "sim/Yaml.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tolvik::sim {

// The resolved path of a request. An empty ns means a cluster-scoped type or all namespaces, an
// empty name means the collection, and an empty sub means the object itself. type must be set
// before the Target reaches resource(), which dereferences it at once.
struct RestApi::Target {
    const ResourceType* type = nullptr;
    std::string ns;
    std::string name;
    std::string sub;
};

namespace {

const char* kJson = "application/json";
// Sent for each table answer of list and get, also when the client asked for the v1beta1 form.
const char* kTableType = "application/json;as=Table;v=v1;g=meta.k8s.io";

// None means that the client named formats and none of them fits, which the callers turn into a
// 406. A missing Accept header gives Json instead.
enum class Representation { Json, Table, PartialMetadata, PartialMetadataList, DiscoveryV2, DiscoveryV2Beta1, None };

// The cast to unsigned char matters: tolower is undefined for negative values, which plain char
// can hold for non-ASCII bytes.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// Takes the first usable entry in header order; quality values are ignored. The two flags say
// which "as" forms the endpoint can produce. For
// "application/json;as=Table;v=v1;g=meta.k8s.io,application/json" an object endpoint gets Table,
// while discovery skips the first entry and gets Json.
Representation negotiate(const std::string& accept, bool discovery, bool objects) {
    if (trim(accept).empty()) return Representation::Json;
    std::size_t start = 0;
    while (start <= accept.size()) {
        auto end = accept.find(',', start);
        if (end == std::string::npos) end = accept.size();
        std::string entry = accept.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> parts;
        std::size_t ps = 0;
        // With <= the loop runs at least once even for an empty entry, so parts[0] below exists.
        // After the last piece ps becomes size + 1 and the loop ends.
        while (ps <= entry.size()) {
            auto pe = entry.find(';', ps);
            if (pe == std::string::npos) pe = entry.size();
            parts.push_back(trim(entry.substr(ps, pe - ps)));
            ps = pe + 1;
        }
        // The media type and parameter names are compared without case, while the values of as, g
        // and v keep theirs and must match exactly.
        std::string media = lower(parts[0]);
        std::string as, g, v;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            auto eq = parts[i].find('=');
            if (eq == std::string::npos) continue;
            std::string key = lower(trim(parts[i].substr(0, eq)));
            std::string value = trim(parts[i].substr(eq + 1));
            if (key == "as") as = value;
            else if (key == "g") g = value;
            else if (key == "v") v = value;
        }
        if (media != "application/json" && media != "*/*" && media != "application/*") continue;
        // Plain JSON or a wildcard without an "as" parameter ends the search, even if a more
        // specific entry follows.
        if (as.empty()) return Representation::Json;
        if (discovery && as == "APIGroupDiscoveryList" && g == "apidiscovery.k8s.io") {
            if (v == "v2") return Representation::DiscoveryV2;
            if (v == "v2beta1") return Representation::DiscoveryV2Beta1;
            continue;
        }
        if (objects && g == "meta.k8s.io" && (v == "v1" || v == "v1beta1")) {
            if (as == "Table") return Representation::Table;
            if (as == "PartialObjectMetadata") return Representation::PartialMetadata;
            if (as == "PartialObjectMetadataList") return Representation::PartialMetadataList;
        }
    }
    return Representation::None;
}

// For text that is already JSON. A std::string argument picks this overload rather than the Json
// one, so it is not quoted a second time.
void sendJson(const ResponderPtr& r, int code, std::string text, std::string_view contentType = kJson,
              const std::vector<HttpHeader>& headers = {}) {
    r->send(code, contentType, std::move(text), headers);
}

void sendJson(const ResponderPtr& r, int code, const Json& value, std::string_view contentType = kJson,
              const std::vector<HttpHeader>& headers = {}) {
    // The replace handler substitutes invalid UTF-8 bytes. The default handler would throw, and
    // sending an error document could then fail in the same way.
    r->send(code, contentType, value.dump(-1, ' ', false, Json::error_handler_t::replace), headers);
}

// The header value is a code, an agent and a quoted text. Dumping the warning as a JSON string
// supplies the quotes and escapes: a "b" becomes 299 - "a \"b\"".
std::vector<HttpHeader> warningHeaders(const std::vector<std::string>& warnings) {
    std::vector<HttpHeader> out;
    for (const auto& w : warnings) out.push_back({"Warning", "299 - " + Json(w).dump()});
    return out;
}

// Empty segments are dropped, so /api//v1/pods gives the same three parts as /api/v1/pods.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The 404 for a path that names no served collection or subresource. A missing object gets
// notFoundError instead, which takes its type and name.
ApiError unknownResource() {
    return ApiError(404, "NotFound", "the server could not find the requested resource");
}

// Absent and unparsable text both come back empty. A caller that must refuse bad numbers has to
// test for presence first, as watch does with resourceVersion.
std::optional<std::int64_t> toNumber(const std::optional<std::string>& text) {
    return text ? parseInteger(*text) : std::nullopt;
}

// An unknown value is treated like Metadata, the default, rather than refused.
TableObject includeObject(const HttpRequest& request) {
    std::string include = request.queryValue("includeObject").value_or("Metadata");
    if (include == "Object") return TableObject::Object;
    if (include == "None") return TableObject::None;
    return TableObject::Metadata;
}

// What a client carries from one page to the next: rv is the resource version the first page
// reported, start the store key of the last object already sent.
struct ContinueToken {
    std::uint64_t rv = 0;
    std::string start;
};

// The URL alphabet without padding lets the token go into a query string with no further escaping.
std::string encodeContinue(const ContinueToken& t) {
    Json j = {{"v", "meta.k8s.io/v1"}, {"rv", t.rv}, {"start", t.start}};
    return QByteArray::fromStdString(j.dump()).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

ContinueToken decodeContinue(const std::string& text) {
    // By default fromBase64 skips characters outside the alphabet instead of failing, so a damaged
    // token is noticed just below, when the decoded text does not parse or lacks its fields.
    QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(text), QByteArray::Base64UrlEncoding);
    Json j = Json::parse(raw.toStdString(), nullptr, false);
    // The order of the tests matters: a failed parse gives a discarded value, which is not an
    // object, and the fields are read after contains() has found them. A negative or fractional rv
    // is refused as well.
    if (!j.is_object() || !j.contains("rv") || !j["rv"].is_number_unsigned() || !j.contains("start")) {
        throw ApiError::badRequest("continue key is not valid: incorrect encoded start resourceVersion (version "
                                   "meta.k8s.io/v1)");
    }
    return {j["rv"].get<std::uint64_t>(), j["start"].get<std::string>()};
}

// Parameters are cut off before the comparison, so "application/json; charset=utf-8" counts as
// JSON. A missing content type is read as JSON too.
Json parseBody(const HttpRequest& request) {
    std::string contentType = lower(request.headerOr("Content-Type"));
    std::string media = trim(contentType.substr(0, contentType.find(';')));
    if (media == "application/yaml") return yamlToJson(request.body);
    if (!media.empty() && media != "application/json" && media != "*/*") {
        throw ApiError::unsupportedMediaType("the body of the request was in an unknown format - accepted media types "
                                             "include: application/json, application/yaml");
    }
    // Exceptions are switched off here so that a broken body becomes a 400. A thrown parse error
    // would reach handle() and be reported as a 500.
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded()) {
        throw ApiError::badRequest("couldn't get version/kind; json parse error: " +
                                   std::string(request.body.empty() ? "unexpected end of JSON input"
                                                                    : "invalid character in JSON input"));
    }
    return body;
}

// Whether a write is a dry run: dryRun=All in the query, or dryRun: ["All"] in the body's
// DeleteOptions. "All" is the only value the API knows; any other is refused rather than
// taken for a real write.
bool dryRunRequested(const HttpRequest& request, const Json* options = nullptr) {
    // Values from the query and the body are checked as one list, so dryRun=All in the query does
    // not excuse another value in the body. A body element that is not a string is dumped, which
    // lets the error message show it.
    std::vector<std::string> values = request.queryValues("dryRun");
    if (const Json* body = options ? at(*options, {"dryRun"}) : nullptr; body && body->is_array())
        for (const auto& v : *body) values.push_back(v.is_string() ? v.get<std::string>() : v.dump());
    for (const auto& v : values)
        if (v != "All")
            throw ApiError::badRequest("dryRun: Unsupported value: " + Json(v).dump() + ": supported values: \"All\"");
    // Every value left at this point is "All", so a non-empty list is a dry run.
    return !values.empty();
}

// The DeleteOptions of a DELETE body (empty when there is none).
Json deleteOptionsBody(const HttpRequest& request) {
    // A DELETE commonly has no body. The empty object lets callers look up options without a
    // special case. A body that is present is read as JSON whatever its content type says.
    if (request.body.empty()) return Json::object();
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw ApiError::badRequest("couldn't decode DeleteOptions");
    return body;
}

// Handles both selector shapes: the matchLabels or matchExpressions form of workloads, and a plain
// map of labels.
std::string selectorString(const Json& object) {
    const Json* s = at(object, {"spec", "selector"});
    if (!s) return {};
    if (s->is_object() && (s->contains("matchLabels") || s->contains("matchExpressions"))) {
        std::string text = formatSelector(*s);
        return text == "<none>" ? std::string() : text;
    }
    return formatLabels(s);
}

// Computes the Scale view of an object; nothing is stored under that kind. The resource version is
// the parent's own, so a client can send it back and scale() can detect a change in between.
Json scaleOf(const ResourceType& type, const ObjectPtr& object) {
    const Json& o = object->json();
    Json md = {{"name", object->name()},
               {"uid", str(o, {"metadata", "uid"})},
               {"resourceVersion", std::to_string(object->resourceVersion())},
               {"creationTimestamp", str(o, {"metadata", "creationTimestamp"})}};
    if (type.namespaced) md["namespace"] = object->namespaceName();
    Json status = {{"replicas", integer(o, {"status", "replicas"})}};
    std::string selector = selectorString(o);
    if (!selector.empty()) status["selector"] = selector;
    // A missing spec.replicas is shown as 1, the API default for workloads.
    return {{"kind", "Scale"},
            {"apiVersion", "autoscaling/v1"},
            {"metadata", md},
            {"spec", {{"replicas", integer(o, {"spec", "replicas"}, 1)}}},
            {"status", status}};
}

// Ready means running, not being deleted, and a Ready condition of "True". The first Ready
// condition decides, and a pod without conditions is not ready.
bool podReady(const Json& pod) {
    if (str(pod, {"status", "phase"}) != "Running" || at(pod, {"metadata", "deletionTimestamp"})) return false;
    if (const Json* conds = at(pod, {"status", "conditions"}); conds && conds->is_array())
        for (const auto& c : *conds)
            if (str(c, {"type"}) == "Ready") return str(c, {"status"}) == "True";
    return false;
}

// Resolves a budget value that may be a count or a percentage. "50%" of 5 is 2.5, which gives 3
// rounded up and 2 rounded down. A number is returned unchanged whatever the total, and other JSON
// types count as 0.
std::int64_t scaledValue(const Json& value, std::int64_t total, bool roundUp) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_string()) {
        std::string s = value.get<std::string>();
        if (!s.empty() && s.back() == '%') {
            std::int64_t pct = 0;
            // The end pointer stops before the percent sign. Text without leading digits leaves
            // pct at 0.
            std::from_chars(s.data(), s.data() + s.size() - 1, pct);
            double v = static_cast<double>(pct) * static_cast<double>(total) / 100.0;
            return static_cast<std::int64_t>(roundUp ? std::ceil(v) : std::floor(v));
        }
        std::int64_t n = 0;
        std::from_chars(s.data(), s.data() + s.size(), n);
        return n;
    }
    return 0;
}

} // namespace

// The registry, store, objects, watches, logs and metrics services are used without null checks
// and must be supplied. Faults, channels and serverAddress may be left empty; their users test for
// that.
RestApi::RestApi(RestServices services) : m_services(std::move(services)) {}

// The one place where exceptions become responses. Other exception types than the two caught here
// pass on to the caller.
void RestApi::handle(HttpRequest& request, const ResponderPtr& responder) {
    try {
        route(request, responder);
    } catch (const ApiError& e) {
        // A handler may have begun its answer before it threw. A second response on the same
        // request is not possible, so the error is dropped.
        if (responder->answered()) return;
        std::vector<HttpHeader> headers;
        for (const auto& [k, v] : e.headers) headers.push_back({k, v});
        sendJson(responder, e.code, e.status(), kJson, headers);
    } catch (const nlohmann::json::exception& e) {
        // Reached when code reads a JSON field as the wrong type, for example. Handlers that want
        // a 4xx must catch such errors themselves, as scale() does for a failed patch.
        if (responder->answered()) return;
        sendJson(responder, 500, ApiError::internal(e.what()).status());
    }
}

// Fixed paths are tested first, then the group and version are peeled off, and the remaining
// segments are matched against the registry. Trailing slashes are removed from a local copy;
// request.path keeps them.
void RestApi::route(HttpRequest& request, const ResponderPtr& responder) {
    std::string path = request.path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string& method = request.method;
    if (path == "/version") {
        if (method != "GET") throw ApiError::methodNotAllowed("the server does not allow this method on the requested resource");
        sendJson(responder, 200, versionInfo());
        return;
    }
    // Health checks answer whatever the method, unlike /version, which insists on GET.
    if (path == "/healthz" || path == "/livez" || path == "/readyz") {
        responder->send(200, "text/plain; charset=utf-8", "ok");
        return;
    }
    if (path == "/api") return discovery(request, responder, true);
    if (path == "/apis") return discovery(request, responder, false);
    if (path.rfind("/openapi/", 0) == 0) return openApi(request, responder);
    auto parts = splitPath(path);
    if (parts.empty() || (parts[0] != "api" && parts[0] != "apis")) {
        responder->send(404, "text/plain; charset=utf-8", "404 page not found\n");
        return;
    }
    std::string group, version;
    std::size_t next;
    if (parts[0] == "api") {
        if (parts.size() < 2) throw unknownResource();
        version = parts[1];
        next = 2;
    } else {
        // A path such as /apis/apps stops at the group and gets the description of that one group.
        if (parts.size() == 2) {
            Json g = apiGroup(*m_services.registry, parts[1]);
            if (g.is_null()) throw unknownResource();
            sendJson(responder, 200, g);
            return;
        }
        group = parts[1];
        version = parts[2];
        next = 3;
    }
    // For /apis/apps/v1/namespaces/web/deployments/api/scale the group is apps, the version v1,
    // and rest holds namespaces, web, deployments, api, scale.
    std::vector<std::string> rest(parts.begin() + static_cast<std::ptrdiff_t>(next), parts.end());
    // Nothing after the version means the client asks which resources it serves. A null list marks
    // a group version that is unknown.
    if (rest.empty()) {
        Json list = apiResourceList(*m_services.registry, group, version);
        if (list.is_null()) throw unknownResource();
        sendJson(responder, 200, list);
        return;
    }
    Target target;
    const ResourceRegistry& registry = *m_services.registry;
    // Three segments are needed before "namespaces" acts as a prefix. The shorter /namespaces and
    // /namespaces/web address Namespace objects themselves and fall through to the general lookup
    // below.
    if (rest[0] == "namespaces" && rest.size() >= 3) {
        const ResourceType* t = registry.find(group, version, rest[2]);
        if (t && t->namespaced) {
            // Indexes follow the namespaced layout: 1 is the namespace, 2 the collection, 3 the
            // object name, 4 the subresource.
            target.type = t;
            target.ns = rest[1];
            if (rest.size() >= 4) target.name = rest[3];
            if (rest.size() >= 5) target.sub = rest[4];
            if (rest.size() > 5) throw unknownResource();
            return resource(request, responder, target);
        }
        // In /api/v1/namespaces/web/status the third segment is no collection but a subresource of
        // the namespace. ns stays empty because a Namespace is cluster-scoped, and web becomes the
        // name.
        if (!t && group.empty() && rest.size() == 3 && (rest[2] == "status" || rest[2] == "finalize")) {
            target.type = registry.find("", version, "namespaces");
            target.name = rest[1];
            target.sub = rest[2];
            return resource(request, responder, target);
        }
        throw unknownResource();
    }
    // Paths without a namespace prefix: cluster-scoped objects, and namespaced collections read
    // across all namespaces, such as /api/v1/pods.
    const ResourceType* t = registry.find(group, version, rest[0]);
    if (!t) throw unknownResource();
    target.type = t;
    if (rest.size() >= 2) target.name = rest[1];
    if (rest.size() >= 3) target.sub = rest[2];
    if (rest.size() > 3) throw unknownResource();
    if (t->namespaced && !target.name.empty() && !t->metrics) {
        // A namespaced object needs its namespace in the path.
        throw unknownResource();
    }
    resource(request, responder, target);
}

// Serves /api when core is true and /apis otherwise, either as the short classic document or as
// the aggregated one that lists the resources too.
void RestApi::discovery(HttpRequest& request, const ResponderPtr& responder, bool core) {
    auto rep = negotiate(request.headerOr("Accept"), true, false);
    if (rep == Representation::DiscoveryV2 || rep == Representation::DiscoveryV2Beta1) {
        std::string v = rep == Representation::DiscoveryV2 ? "v2" : "v2beta1";
        Json doc = aggregatedDiscovery(*m_services.registry, core, v);
        // The content type repeats the version that was negotiated, because that is how a client
        // tells an aggregated answer from a classic one. Vary keeps caches from mixing the two
        // bodies of this URL.
        sendJson(responder, 200, doc, "application/json;g=apidiscovery.k8s.io;v=" + v + ";as=APIGroupDiscoveryList",
                 {{"Vary", "Accept"}});
        return;
    }
    if (rep == Representation::None) {
        throw ApiError::notAcceptable("only the following media types are accepted: application/json, "
                                      "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList");
    }
    // The callback is optional; without it a default local address goes into the answer.
    std::string address = m_services.serverAddress ? m_services.serverAddress() : std::string("127.0.0.1:6443");
    sendJson(responder, 200, core ? apiVersions(address) : apiGroupList(*m_services.registry), kJson,
             {{"Vary", "Accept"}});
}

void RestApi::openApi(HttpRequest& request, const ResponderPtr& responder) {
    // The slashes are stripped again because route() did so on its own copy.
    std::string path = request.path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/openapi/v3") {
        sendJson(responder, 200, openApiIndex(*m_services.registry));
        return;
    }
    const std::string prefix = "/openapi/v3/";
    if (path.rfind(prefix, 0) == 0) {
        // The part after the prefix names the document, in the form apis/apps/v1. A null result
        // falls through to the plain 404 at the end.
        Json doc = openApiDocument(*m_services.registry, path.substr(prefix.size()));
        if (!doc.is_null()) {
            // The tag is a hash of the document text, so an unchanged document keeps its tag while
            // the process runs. std::hash gives no such promise between runs. The inner quotes
            // belong to the header syntax.
            sendJson(responder, 200, doc, kJson,
                     {{"Etag", "\"" + std::to_string(std::hash<std::string>{}(doc.dump())) + "\""},
                      {"Cache-Control", "public, immutable"}});
            return;
        }
    }
    responder->send(404, "text/plain; charset=utf-8", "404 page not found\n");
}

// Metrics and reviews leave first because they have no stored objects behind them. The rest is
// split by how much of the path is filled in: collection, object, then subresource. A wrong method
// gives 405, an unknown subresource 404.
void RestApi::resource(HttpRequest& request, const ResponderPtr& responder, const Target& target) {
    const ResourceType& type = *target.type;
    const std::string& method = request.method;
    if (type.metrics) {
        if (method != "GET") throw ApiError::methodNotAllowed("the server does not allow this method on the requested resource");
        return metrics(request, responder, target);
    }
    auto notAllowed = [] {
        return ApiError::methodNotAllowed("the server does not allow this method on the requested resource");
    };
    if (type.review) {
        // A review is a POST to the collection; it has no name to address afterwards.
        if (method != "POST" || !target.name.empty()) throw notAllowed();
        return review(request, responder, target);
    }
    if (target.name.empty()) {
        if (method == "GET") {
            // A watch is a GET on the collection with a query flag, so it must be told apart
            // before list() is called.
            if (request.queryFlag("watch")) {
                if (!type.hasVerb("watch")) throw notAllowed();
                return watch(request, responder, target);
            }
            return list(request, responder, target);
        }
        if (method == "POST") {
            // A namespaced kind is created only under its namespace: the all-namespaces
            // collection serves reads alone.
            if (!type.hasVerb("create") || (type.namespaced && target.ns.empty())) throw notAllowed();
            return write(request, responder, target);
        }
        if (method == "DELETE") {
            // The verb list decides here, which is what keeps the namespaces collection from being
            // deleted as a whole.
            if (!type.hasVerb("deletecollection")) throw notAllowed();
            return removeCollection(request, responder, target);
        }
        throw notAllowed();
    }
    if (target.sub.empty()) {
        if (method == "GET") return get(request, responder, target);
        if (method == "PUT" || method == "PATCH") return write(request, responder, target);
        if (method == "DELETE") {
            if (!type.hasVerb("delete")) throw notAllowed();
            return remove(request, responder, target);
        }
        throw notAllowed();
    }
    // The type's own list decides whether the name exists, so scale on a DaemonSet is a 404 before
    // its method matters.
    const SubresourceInfo* sub = type.subresource(target.sub);
    if (!sub) throw unknownResource();
    // Both work on the parent object itself: get() returns it whole, and write() tells the object
    // service which subresource is meant.
    if (target.sub == "status" || target.sub == "finalize") {
        if (method == "GET") return get(request, responder, target);
        if (method == "PUT" || method == "PATCH") return write(request, responder, target);
        throw notAllowed();
    }
    // scale() does its own method check, unlike the branches around it.
    if (target.sub == "scale") return scale(request, responder, target);
    if (target.sub == "eviction") {
        if (method != "POST") throw notAllowed();
        return evict(request, responder, target);
    }
    if (target.sub == "log") {
        if (method != "GET") throw notAllowed();
        // The pod is looked up first, so a missing one ends in a 404 before a stream fault is
        // taken.
        ObjectPtr pod = m_services.store->get(type, target.ns, target.name);
        if (!pod) throw notFoundError(type, target.name);
        auto fault = m_services.faults ? m_services.faults->takeStreamFault(request) : std::nullopt;
        // Must be set before serve(), which starts the answer the fault applies to.
        if (fault) responder->setStreamFault(*fault);
        m_services.logs->serve(request, responder, pod);
        return;
    }
    if (target.sub == "exec" || target.sub == "attach" || target.sub == "portforward") {
        ObjectPtr pod = m_services.store->get(type, target.ns, target.name);
        if (!pod) throw notFoundError(type, target.name);
        // Without a channel service the request cannot be upgraded, and the client is told so with
        // a 400.
        if (!m_services.channels) throw ApiError::badRequest("Upgrade request required");
        m_services.channels->serve(request, responder, pod, target.sub);
        return;
    }
    // Reached by subresources that the type lists but no branch above handles, such as proxy and
    // binding.
    throw ApiError::methodNotAllowed("the server does not allow this method on the requested resource");
}

// Filters and pages in one scan of the store, then writes the result as a table, as metadata or as
// full objects. The resource version put into the answer is the one a client passes to a following
// watch.
void RestApi::list(HttpRequest& request, const ResponderPtr& responder, const Target& target) {
    const ResourceType& type = *target.type;
    auto rep = negotiate(request.headerOr("Accept"), false, true);
    // PartialMetadata describes a single object, so a list refuses it and takes the List form
    // instead.
    if (rep == Representation::None || rep == Representation::PartialMetadata) {
        throw ApiError::notAcceptable("only the following media types are accepted: application/json, "
                                      "application/yaml, application/vnd.kubernetes.protobuf");
    }
    LabelSelector labels = LabelSelector::parse(request.queryValue("labelSelector").value_or(""));
    FieldSelector fields = FieldSelector::parse(type, request.queryValue("fieldSelector").value_or(""));
    // A limit that is missing, unparsable, zero or negative means no paging.
    std::int64_t limit = toNumber(request.queryValue("limit")).value_or(0);
    if (limit < 0) limit = 0;
    Store& store = *m_services.store;
    // Read before the scan, so the reported version is not newer than the data. A watch from that
    // version may repeat a change but does not skip one.
    std::uint64_t listRv = store.resourceVersion();
    std::string start;
    if (auto token = request.queryValue("continue"); token && !token->empty()) {
        ContinueToken t = decodeContinue(*token);
        // The token belongs to a version whose history has been compacted away. 410 tells the
        // client to start the list again.
        if (t.rv < store.compactedThrough()) {
            throw ApiError(410, "Expired",
                           "The provided continue parameter is too old to display a consistent list result. You can "
                           "start a new list without the continue parameter, or use the continue token in this "
                           "response to retrieve the remainder of the results. Continuing with the provided token "
                           "results in an inconsistent list - objects that were created, modified, or deleted between "
                           "the time the first chunk was returned and now may show up in the list.");
        }
        // Later pages report the version of the first page, so a client sees one version for the
        // whole list.
        listRv = t.rv;
        start = t.start;
    }
    std::vector<ObjectPtr> items;
    std::string lastKey;
    bool more = false;
    std::int64_t remaining = 0;
    bool selective = !labels.empty() || !fields.empty();
    // Returning true continues the scan and false ends it. Without selectors the scan goes on past
    // a full page to count the rest: with limit 2 and 5 objects, items holds 2 and remaining ends
    // at 3. With selectors it stops at the first further match, which is enough to know that
    // another page exists.
    store.scan(type, target.ns, start, [&](const std::string& key, const ObjectPtr& o) {
        bool match = (labels.empty() || labels.matches(o->json())) && (fields.empty() || fields.matches(o->json()));
        // Tested before an item is added, so a page that is exactly full with nothing behind it
        // leaves more false and gets no continue token.
        if (limit > 0 && static_cast<std::int64_t>(items.size()) >= limit) {
            if (!selective) {
                more = true;
                ++remaining;
                return true;
            }
            if (match) {
                more = true;
                return false;
            }
            return true;
        }
        if (match) {
            items.push_back(o);
            // Moves on with each object put on the page, so the next page resumes from the last
            // one the client received.
            lastKey = key;
        }
        return true;
    });
    std::string continueToken = more ? encodeContinue({listRv, lastKey}) : std::string();
    if (rep == Representation::Table) {
        TableOptions options;
        options.includeObject = includeObject(request);
        Json table = makeTable(type, items, options, std::to_string(listRv), continueToken);
        sendJson(responder, 200, table, kTableType);
        return;
    }
    std::string body;
    // Reserves room for the envelope, the item texts and their commas, so that a large list is not
    // copied repeatedly while it grows. The item text is chosen by the same rule as in the loop
    // that writes full objects.
    std::size_t size = 128;
    for (const auto& item : items) size += (type.custom ? item->text() : item->itemText()).size() + 1;
    body.reserve(size);
    Json meta = {{"resourceVersion", std::to_string(listRv)}};
    if (!continueToken.empty()) meta["continue"] = continueToken;
    // Left out for filtered lists, because their scan stops early and the count would be wrong.
    if (more && !selective) meta["remainingItemCount"] = remaining;
    if (rep == Representation::PartialMetadataList) {
        body = "{\"kind\":\"PartialObjectMetadataList\",\"apiVersion\":\"meta.k8s.io/v1\",\"metadata\":" +
               meta.dump() + ",\"items\":[";
        // Each item needs its own kind and apiVersion here, since the list kind says nothing about
        // the original type.
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) body += ',';
            Json p = {{"kind", "PartialObjectMetadata"},
                      {"apiVersion", "meta.k8s.io/v1"},
                      {"metadata", items[i]->json().value("metadata", Json::object())}};
            body += p.dump();
        }
        body += "]}";
        sendJson(responder, 200, std::move(body), "application/json;as=PartialObjectMetadataList;v=v1;g=meta.k8s.io");
        return;
    }
    // The envelope is written by hand around texts the objects supply, which avoids building one
    // large JSON value just to dump it again.
    body += "{\"kind\":\"";
    body += type.listKind();
    body += "\",\"apiVersion\":\"";
    body += type.apiVersion();
    body += "\",\"metadata\":";
    body += meta.dump();
    body += ",\"items\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) body += ',';
        body += type.custom ? items[i]->text() : items[i]->itemText();
    }
    body += "]}";
    sendJson(responder, 200, std::move(body));
}

// Translates the query into a WatchSpec and hands the responder to the watch service, which sends
// the events. Selectors and versions are checked before that, while an ordinary error response is
// still possible.
void RestApi::watch(HttpRequest& request, const ResponderPtr& responder, const Target& target) {
    auto rep = negotiate(request.headerOr("Accept"), false, true);
    if (rep == Representation::None) {
        throw ApiError::notAcceptable("only the following media types are accepted: application/json");
    }
    WatchSpec spec;
    spec.type = target.type;
    spec.ns = target.ns;
    spec.labels = LabelSelector::parse(request.queryValue("labelSelector").value_or(""));
    spec.fields = FieldSelector::parse(*target.type, request.queryValue("fieldSelector").value_or(""));
    if (auto rv = request.queryValue("resourceVersion"); rv && !rv->empty()) {
        // A bad version is refused rather than ignored: starting from elsewhere could drop or
        // repeat events without the client noticing.
        auto n = toNumber(rv);
        if (!n || *n < 0) throw ApiError::badRequest("invalid resource version: " + *rv);
        spec.since = static_cast<std::uint64_t>(*n);
    }
    spec.bookmarks = request.queryFlag("allowWatchBookmarks");
    spec.sendInitialEvents = request.queryFlag("sendInitialEvents");
    // Zero, negative or unparsable timeouts leave the default of the spec in place.
    if (auto t = toNumber(request.queryValue("timeoutSeconds")); t && *t > 0) spec.timeoutSeconds = *t;
    spec.table = rep == Representation::Table;
    spec.tableOptions.includeObject = includeObject(request);
    auto fault = m_services.faults ? m_services.faults->takeStreamFault(request) : std::nullopt;
    // Attached before start(), because events may be sent as soon as the watch runs.
    if (fault) responder->setStreamFault(*fault);
    m_services.watches->start(spec, responder);
}

// Also serves GET on status and finalize, which return the whole object. The lookup precedes
// negotiation, so a missing object is a 404 even when the Accept header is unusable.
void RestApi::get(HttpRequest& request, const ResponderPtr& responder, const Target& target) {
    const ResourceType& type = *target.type;
    ObjectPtr object = m_services.store->get(type, target.ns, target.name);
    if (!object) throw notFoundError(type, target.name);
    auto rep = negotiate(request.headerOr("Accept"), false, true);
    if (rep == Representation::None || rep == Representation::PartialMetadataList) {
        throw ApiError::notAcceptable("only the following media types are accepted: application/json, "
                                      "application/yaml, application/vnd.kubernetes.protobuf");
    }
    if (rep == Representation::Table) {
        TableOptions options;
        options.includeObject = includeObject(request);
        // A table of one row carries the object's own version, where a list table carries that of
        // the store.
        sendJson(responder, 200, makeTable(type, {object}, options, std::to_string(object->resourceVersion()), ""),
                 kTableType);
        return;
    }
    if (rep == Representation::PartialMetadata) {
        Json p = {{"kind", "PartialObjectMetadata"},
                  {"apiVersion", "meta.k8s.io/v1"},
                  {"metadata", object->json().value("metadata", Json::object())}};
        sendJson(responder, 200, p, "application/json;as=PartialObjectMetadata;v=v1;g=meta.k8s.io");
        return;
    }
    sendJson(responder, 200, object->text());
}

// Create, replace and patch share their options and differ in the call on the object service. POST
// and PUT bodies are parsed here; a patch body goes on raw, because its content type decides how
// it must be read.
void RestApi::write(HttpRequest& request, const ResponderPtr& responder, const Target& target) {
    const ResourceType& type = *target.type;
    std::vector<std::string> warnings;
    WriteOptions options;
    options.manager = request.queryValue("fieldManager").value_or("");
    bool isApply = request.method == "PATCH" &&
                   lower(request.headerOr("Content-Type")).rfind("application/apply-patch", 0) == 0;
    // An apply without a fieldManager keeps an empty manager instead of a guess from the
    // User-Agent, since field ownership in apply depends on that name.
    if (options.manager.empty() && !isApply) options.manager = managerFromUserAgent(request.headerOr("User-Agent"));
    // finalize is passed on as a write to the main object, with no subresource name.
    options.subresource = target.sub == "finalize" ? std::string() : target.sub;
    options.dryRun = dryRunRequested(request);
    options.fieldValidation = request.queryValue("fieldValidation").value_or("");
    options.force = request.queryFlag("force");
    // Points at the local vector, which the object service fills during the call. The headers must
    // therefore be built after the call returns.
    options.warnings = &warnings;
    ObjectService& objects = *m_services.objects;
    if (request.method == "POST") {
        Json body = parseBody(request);
        ObjectPtr created = objects.create(type, target.ns, std::move(body), options);
        sendJson(responder, 201, created->text(), kJson, warningHeaders(warnings));
        return;
    }
    if (request.method == "PUT") {
        Json body = parseBody(request);
        ObjectPtr stored = objects.replace(type, target.ns, target.name, std::move(body), options);
        sendJson(responder, 200, stored->text(), kJson, warningHeaders(warnings));
        return;
    }
    std::string contentType = request.headerOr("Content-Type");
    auto result = objects.patch(type, target.ns, target.name, contentType, request.body, options);
    // An apply patch may create the object it names, and that case is reported as 201.
    sendJson(responder, result.created ? 201 : 200, result.object->text(), kJson, warningHeaders(warnings));
}

// Gathers delete options from the body first and the query second, so the query wins:
// gracePeriodSeconds 30 in the body with 0 in the query gives 0.
void RestApi::remove(HttpRequest& request, const ResponderPtr& responder, const Target& target) {
    const ResourceType& type = *target.type;
    DeleteOptions options;
    Json body = deleteOptionsBody(request);
    options.dryRun = dryRunRequested(request, &body);
    options.propagationPolicy = str(body, {"propagationPolicy"});
    if (const Json* g = at(body, {"gracePeriodSeconds"}); g && g->is_number_integer())
        options.gracePeriodSeconds = g->get<std::int64_t>();
    if (const Json* u = at(body, {"preconditions", "uid"}); u && u->is_string())
        options.preconditionUid = u->get<std::string>();
    if (const Json* rv = at(body, {"preconditions", "resourceVersion"}); rv && rv->is_string())
        options.preconditionResourceVersion = rv->get<std::string>();
    // orphanDependents is the older way to state the policy. It counts only when the body gives no
    // propagationPolicy: true maps to Orphan, false to Background.
    if (const Json* orphan = at(body, {"orphanDependents"}); orphan && orphan->is_boolean() && options.propagationPolicy.empty())
        options.propagationPolicy = orphan->get<bool>() ? "Orphan" : "Background";
    if (auto p = request.queryValue("propagationPolicy")) options.propagationPolicy = *p;
    // A query value that does not parse leaves the number from the body in place.
    if (auto g = toNumber(request.queryValue("gracePeriodSeconds"))) options.gracePeriodSeconds = *g;
    auto result = m_services.objects->remove(type, target.ns, target.name, options);
    // Pods, namespaces, custom objects and objects the service did not remove yet are returned
    // themselves. Other kinds get a short Status document.
    bool returnsObject = type.kind == "Pod" || type.kind == "Namespace" || type.custom || !result.removed;
    if (returnsObject) {
        sendJson(responder, 200, result.object->text());
        return;
    }
    // The kind field of the details carries the plural, such as "configmaps", not the kind name.
    Json details = {{"name", target.name}, {"kind", type.plural}, {"uid", str(result.object->json(), {"metadata", "uid"})}};
    if (!type.group.empty()) details["group"] = type.group;
    Json status = {{"kind", "Status"}, {"apiVersion", "v1"}, {"metadata", Json::object()}, {"status", "Success"},
                   {"details", details}};
    sendJson(responder, 200, status);
}

// Deletes matching objects one by one through the same service call as remove(). Of the body,
// dryRun and propagationPolicy are used.
void RestApi::removeCollection(HttpRequest& request, const ResponderPtr& responder, const Target& target) {
    const ResourceType& type = *target.type;
    LabelSelector labels = LabelSelector::parse(request.queryValue("labelSelector").value_or(""));
    FieldSelector fields = FieldSelector::parse(type, request.queryValue("fieldSelector").value_or(""));
    DeleteOptions options;
    Json deleteOptions = deleteOptionsBody(request);
    options.dryRun = dryRunRequested(request, &deleteOptions);
    options.propagationPolicy = str(deleteOptions, {"propagationPolicy"});
    if (auto p = request.queryValue("propagationPolicy")) options.propagationPolicy = *p;
    std::string items;
    for (const auto& o : m_services.store->list(type, target.ns)) {
        if (!labels.matches(o->json()) || !fields.matches(o->json())) continue;
        // An object that refuses deletion is left out of the answer, and the loop goes on with the
        // next, so one failure does not end the request.
        try {
            auto result = m_services.objects->remove(type, o->namespaceName(), o->name(), options);
            if (!items.empty()) items += ',';
            items += result.object->text();
        } catch (const ApiError&) {
        }
    }
    // The store version is read after the loop, so it covers the deletions just made.
    std::string body = "{\"kind\":\"" + type.listKind() + "\",\"apiVersion\":\"" + type.apiVersion() +
                       "\",\"metadata\":{\"resourceVersion\":\"" +
                       std::to_string(m_services.store->resourceVersion()) + "\"},\"items\":[" + items + "]}";
    sendJson(responder, 200, body);
}

// Lets a client edit the Scale view and carries the replica count back to the parent. Other edits
// to the view are dropped, apart from the resource version, which is used for the conflict check.
void RestApi::scale(HttpRequest& request, const ResponderPtr& responder, const Target& target) {
    const ResourceType& type = *target.type;
    ObjectPtr object = m_services.store->get(type, target.ns, target.name);
    if (!object) throw notFoundError(type, target.name);
    if (request.method == "GET") {
        sendJson(responder, 200, scaleOf(type, object));
        return;
    }
    Json current = scaleOf(type, object);
    Json next;
    if (request.method == "PUT") {
        next = parseBody(request);
    } else if (request.method == "PATCH") {
        std::string ct = lower(request.headerOr("Content-Type"));
        std::string media = trim(ct.substr(0, ct.find(';')));
        Json patch = Json::parse(request.body, nullptr, false);
        if (patch.is_discarded()) throw ApiError::badRequest("error decoding patch: invalid JSON");
        // The three formats run as one JSON merge patch. The Scale built by scaleOf holds no
        // lists, so merge keys do not come into play.
        if (media == "application/merge-patch+json" || media == "application/strategic-merge-patch+json" ||
            media == "application/apply-patch+yaml") {
            next = current;
            next.merge_patch(patch);
        } else if (media == "application/json-patch+json") {
            // A failed operation, such as a test that does not hold, is the client's error.
            // Uncaught, it would become a 500 in handle().
            try {
                next = current.patch(patch);
            } catch (const nlohmann::json::exception& e) {
                throw ApiError(422, "Invalid", "the server rejected our request due to an error in our request",
                               Json{{"causes", Json::array({Json{{"message", e.what()}}})}});
            }
        } else {
            throw ApiError::unsupportedMediaType(
                "the body of the request was in an unknown format - accepted media types include: "
                "application/json-patch+json, application/merge-patch+json, application/apply-patch+yaml");
        }
    } else {
        throw ApiError::methodNotAllowed("the server does not allow this method on the requested resource");
    }
    const Json* replicas = at(next, {"spec", "replicas"});
    // A count that is missing or not an integer is read as 0, so a PUT without spec.replicas
    // scales down to nothing.
    std::int64_t count = replicas && replicas->is_number_integer() ? replicas->get<std::int64_t>() : 0;
    if (count < 0) {
        ApiError error(422, "Invalid",
                       "The Scale \"" + target.name + "\" is invalid: spec.replicas: Invalid value: " +
                           std::to_string(count) + ": must be greater than or equal to 0",
                       Json{{"name", target.name},
                            {"group", "autoscaling"},
                            {"kind", "Scale"},
                            {"causes", Json::array({{{"reason", "FieldValueInvalid"},
                                                     {"message", "Invalid value: " + std::to_string(count) +
                                                                     ": must be greater than or equal to 0"},
                                                     {"field", "spec.replicas"}}})}});
        throw error;
    }
    // An empty version skips the check. A patch starts from the current view and so carries the
    // current version unless it sets another; a PUT with version 41 against an object at 42 is a
    // conflict.
    std::string rv = str(next, {"metadata", "resourceVersion"});
    if (!rv.empty() && rv != std::to_string(object->resourceVersion())) {
        throw conflictError(type, target.name,
                            "the object has been modified; please apply your changes to the latest version and try "
                            "again");
    }
    WriteOptions options;
    options.manager = request.queryValue("fieldManager").value_or(managerFromUserAgent(request.headerOr("User-Agent")));
    options.subresource = "scale";
    options.dryRun = dryRunRequested(request);
    // A fresh patch holding just the count, so the write cannot touch other fields of the parent.
    Json patch = {{"spec", {{"replicas", count}}}};
    auto result = m_services.objects->patch(type, target.ns, target.name, "application/merge-patch+json",
                                            patch.dump(), options);
    sendJson(responder, 200, scaleOf(type, result.object));
}

// Deletes a pod if its disruption budget leaves room. The healthy pods the budget covers are
// counted afresh for each request, and a refusal is a 429, which tells the client to try again
// later.
void RestApi::evict(HttpRequest& request, const ResponderPtr& responder, const Target& target) {
    const ResourceType& pods = *target.type;
    Json body = parseBody(request);
    std::string bodyName = str(body, {"metadata", "name"});
    // The body may leave out the name, but one that is given must agree with the URL.
    if (!bodyName.empty() && bodyName != target.name) {
        throw ApiError::badRequest("name in URL does not match name in Eviction object");
    }
    ObjectPtr pod = m_services.store->get(pods, target.ns, target.name);
    if (!pod) throw notFoundError(pods, target.name);
    const Json& p = pod->json();
    std::string phase = str(p, {"status", "phase"});
    // Pods that have finished, have not started or are already being deleted do not add to
    // availability, so losing one cannot break a budget.
    bool ignoreBudget = phase == "Succeeded" || phase == "Failed" || phase == "Pending" ||
                        at(p, {"metadata", "deletionTimestamp"}) != nullptr;
    if (!ignoreBudget) {
        // Not null: the constructor registers this type, and removeCustom takes out custom types
        // alone.
        const ResourceType* pdbType = m_services.registry->find("policy", "v1", "poddisruptionbudgets");
        std::vector<ObjectPtr> budgets;
        for (const auto& pdb : m_services.store->list(*pdbType, target.ns)) {
            const Json* selector = at(pdb->json(), {"spec", "selector"});
            // A budget with a missing or empty selector is taken to cover no pod.
            if (!selector || !selector->is_object() || selector->empty()) continue;
            if (LabelSelector::fromObject(*selector).matches(p)) budgets.push_back(pdb);
        }
        if (budgets.size() > 1) {
            throw ApiError::internal(
                "This pod has more than one PodDisruptionBudget, which the eviction subresource does not support.");
        }
        if (budgets.size() == 1) {
            const Json& pdb = budgets[0]->json();
            // The loop above kept budgets with a non-empty selector object, so both keys exist. On
            // a const value operator[] does not create missing keys, and using an absent one is
            // undefined.
            LabelSelector selector = LabelSelector::fromObject(pdb["spec"]["selector"]);
            std::int64_t expected = 0, healthy = 0;
            for (const auto& other : m_services.store->list(pods, target.ns)) {
                const Json& o = other->json();
                if (!selector.matches(o)) continue;
                std::string ph = str(o, {"status", "phase"});
                // Finished pods are left out of both counts. A pod being deleted stays in expected
                // but is not healthy, because podReady rejects it.
                if (ph == "Succeeded" || ph == "Failed") continue;
                ++expected;
                if (podReady(o)) ++healthy;
            }
            std::int64_t desired = 0;
            // minAvailable is looked at first. With 5 pods expected, "50%" rounds up to 3, so 5
            // healthy pods leave room for 2 evictions.
            if (const Json* min = at(pdb, {"spec", "minAvailable"})) {
                desired = scaledValue(*min, expected, true);
            } else if (const Json* max = at(pdb, {"spec", "maxUnavailable"})) {
                // The rounding favours the eviction here: "30%" of 5 is 1.5, rounded up to 2, so 3
                // pods must stay healthy.
                desired = expected - scaledValue(*max, expected, true);
            }
            // At least one healthy pod must be spare: 3 healthy with 3 desired is refused, 4
            // healthy with 3 desired is allowed.
            if (healthy - desired <= 0) {
                ApiError error(429, "TooManyRequests",
                               "Cannot evict pod as it would violate the pod's disruption budget.",
                               Json{{"causes", Json::array({{{"reason", "DisruptionBudget"},
                                                             {"message", "The disruption budget " + budgets[0]->name() +
                                                                             " needs " + std::to_string(desired) +
                                                                             " healthy pods and has " +
                                                                             std::to_string(healthy) + " currently"}}})}});
                throw error;
            }
        }
    }
    DeleteOptions options;
    const Json* deleteOptions = at(body, {"deleteOptions"});
    // An eviction nests its delete options in the body, so dryRun may come from there or from the
    // query. A deleteOptions that is not an object is ignored.
    options.dryRun = dryRunRequested(request, deleteOptions && deleteOptions->is_object() ? deleteOptions : nullptr);
    if (const Json* opts = deleteOptions; opts && opts->is_object()) {
        if (const Json* g = at(*opts, {"gracePeriodSeconds"}); g && g->is_number_integer())
            options.gracePeriodSeconds = g->get<std::int64_t>();
        if (const Json* u = at(*opts, {"preconditions", "uid"}); u && u->is_string())
            options.preconditionUid = u->get<std::string>();
        if (const Json* rv = at(*opts, {"preconditions", "resourceVersion"}); rv && rv->is_string())
            options.preconditionResourceVersion = rv->get<std::string>();
    }
    m_services.objects->remove(pods, target.ns, target.name, options);
    // An eviction counts as the creation of an Eviction object, hence 201 rather than 200.
    sendJson(responder, 201, successStatus(201));
}

// Answers for nodes or pods from the metrics service, which returns finished JSON text. The
// namespace is not used for nodes, which are cluster-scoped.
void RestApi::metrics(HttpRequest& request, const ResponderPtr& responder, const Target& target) {
    const ResourceType& type = *target.type;
    MetricsService& metrics = *m_services.metrics;
    LabelSelector labels = LabelSelector::parse(request.queryValue("labelSelector").value_or(""));
    bool nodes = type.plural == "nodes";
    if (target.name.empty()) {
        sendJson(responder, 200, nodes ? metrics.nodeMetricsList(labels) : metrics.podMetricsList(target.ns, labels));
        return;
    }
    if (!target.sub.empty()) throw unknownResource();
    // An empty result means there are no metrics under that name, and the error then names the
    // metrics collection rather than the core one.
    std::optional<std::string> item = nodes ? metrics.nodeMetrics(target.name) : metrics.podMetrics(target.ns, target.name);
    if (!item) {
        Json details = {{"name", target.name}, {"group", "metrics.k8s.io"}, {"kind", type.plural}};
        throw ApiError(404, "NotFound", type.plural + ".metrics.k8s.io \"" + target.name + "\" not found", details);
    }
    sendJson(responder, 200, std::move(*item));
}

void RestApi::review(HttpRequest& request, const ResponderPtr& responder, const Target& target) {
    const ResourceType& type = *target.type;
    // kubectl's typed clients send these bodies as protobuf: the answer needs nothing of the
    // body but the spec it echoes, so a body in another format is answered without it.
    std::string contentType = lower(request.headerOr("Content-Type"));
    std::string media = trim(contentType.substr(0, contentType.find(';')));
    bool readable = media.empty() || media == "application/json" || media == "application/yaml" || media == "*/*";
    // An unreadable or empty body becomes an empty object, so the lookups below find nothing
    // instead of failing.
    Json body = readable && !request.body.empty() ? parseBody(request) : Json::object();
    // creationTimestamp is null because the review is answered and then forgotten.
    Json answer = {{"kind", type.kind},
                   {"apiVersion", type.apiVersion()},
                   {"metadata", {{"creationTimestamp", nullptr}}}};
    // Points into body, which therefore has to stay alive and unchanged until the answer is built.
    const Json* spec = at(body, {"spec"});
    if (type.kind == "SelfSubjectAccessReview") {
        // Every authenticated caller may do everything here.
        answer["spec"] = spec && spec->is_object() ? *spec : Json::object();
        answer["status"] = {{"allowed", true}};
    } else if (type.kind == "SelfSubjectRulesReview") {
        // The rules behind that answer: everything, in every group and namespace.
        if (readable && str(body, {"spec", "namespace"}).empty()) throw ApiError::badRequest("no namespace on request");
        // The namespace test above applies to readable bodies alone. Otherwise each body in
        // another format would be refused for a field that could not be read.
        answer["spec"] = spec && spec->is_object() ? *spec : Json::object();
        answer["status"] = {
            {"resourceRules", Json::array({{{"verbs", {"*"}}, {"apiGroups", {"*"}}, {"resources", {"*"}}}})},
            {"nonResourceRules", Json::array({{{"verbs", {"*"}}, {"nonResourceURLs", {"*"}}}})},
            {"incomplete", false}};
    } else {
        // The remaining review kind reports who the caller is, using the user and groups already
        // attached to the request.
        Json groups = Json::array();
        for (const auto& g : request.groups) groups.push_back(g);
        answer["status"] = {{"userInfo", {{"username", request.user}, {"groups", groups}}}};
    }
    // Reviews are created through POST, so the status is 201 even though nothing is stored.
    sendJson(responder, 201, answer);
}

} // namespace tolvik::sim
