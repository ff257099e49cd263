/*
 * Carries out the writes of the API server on the store: create, replace, patch, delete, and the
 * saves of controllers. Creates are stamped by prepareCreate and stored by commitCreate; replace
 * and patch work out a complete next object and hand it to commitUpdate, which puts back the
 * fields a client may not change. Deletes either mark an object as terminating or take it out
 * through removeNow, which sets off the collection of its dependents. Delayed steps run from
 * timers and read the store again, because the object may have changed by then. Stored or removed
 * definitions also change the types in the registry.
 */
#include "sim/Objects.h"

#include "sim/Decoding.h"
#include "sim/Defaults.h"
#include "sim/ManagedFields.h"
#include "sim/Patch.h"
#include "sim/Resources.h"
#include "sim/Yaml.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace tolvik::sim {

namespace {

// The details of an error answer. "kind" holds the plural resource name, such as "pods", and
// "group" is left out for the core group, whose name is empty.
Json groupDetails(const ResourceType& type, const std::string& name) {
    Json d = {{"name", name}, {"kind", type.plural}};
    if (!type.group.empty()) d["group"] = type.group;
    return d;
}

// Guaranteed needs limits for both cpu and memory on every container, with requests either absent
// or equal to the limits. Limits of cpu 1 and memory 1Gi without requests are Guaranteed; a lone
// request of cpu 100m is Burstable. No containers, or none with requests or limits, is BestEffort.
std::string qosClass(const Json& spec) {
    const Json* containers = at(spec, {"containers"});
    if (!containers || !containers->is_array()) return "BestEffort";
    bool any = false, guaranteed = true;
    for (const auto& c : *containers) {
        const Json* req = at(c, {"resources", "requests"});
        const Json* lim = at(c, {"resources", "limits"});
        bool hasReq = req && req->is_object() && !req->empty();
        bool hasLim = lim && lim->is_object() && !lim->empty();
        if (hasReq || hasLim) any = true;
        if (!hasLim || !lim->contains("cpu") || !lim->contains("memory")) guaranteed = false;
        if (hasReq && hasLim && *req != *lim) guaranteed = false;
    }
    if (!any) return "BestEffort";
    return guaranteed ? "Guaranteed" : "Burstable";
}

// Everything but metadata and status: what metadata.generation counts.
Json specPart(const Json& object) {
    Json copy = object;
    copy.erase("metadata");
    copy.erase("status");
    // These two are stamped from the type on a write, so a difference in them must not count as a
    // change of the spec.
    copy.erase("apiVersion");
    copy.erase("kind");
    return copy;
}

// A missing, empty or non-array list counts as no finalizers.
bool hasFinalizers(const Json& object) {
    const Json* f = at(object, {"metadata", "finalizers"});
    return f && f->is_array() && !f->empty();
}

bool isProtectedNamespace(const std::string& name) {
    return name == "default" || name == "kube-system" || name == "kube-public";
}

// What the API server's naming and establishing controllers keep in a definition's status: the
// accepted names (spec.names with listKind and singular defaulted), NamesAccepted and
// Established (in that order, times kept while they hold) and the stored versions.
void establishDefinition(Json& crd, const Json* before) {
    // Works on a copy, so the defaults show up in status.acceptedNames while spec.names stays as
    // the client wrote it. Kind "Widget" alone gives listKind "WidgetList" and singular "widget".
    Json names = at(crd, {"spec", "names"}) ? crd["spec"]["names"] : Json::object();
    if (!names.is_object()) names = Json::object();
    std::string kind = str(names, {"kind"});
    if (!kind.empty() && str(names, {"listKind"}).empty()) names["listKind"] = kind + "List";
    if (!kind.empty() && str(names, {"singular"}).empty()) {
        std::string singular = kind;
        std::transform(singular.begin(), singular.end(), singular.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        names["singular"] = singular;
    }
    std::string now = nowRfc3339();
    // A condition that was already True keeps its lastTransitionTime. With a new time on each
    // write, a definition written again unchanged would differ from the stored one and be stored
    // anew.
    const Json* old = before ? at(*before, {"status", "conditions"}) : nullptr;
    auto condition = [&](const char* type, const char* reason, const char* message) {
        std::string since = now;
        if (old && old->is_array())
            for (const auto& c : *old)
                if (str(c, {"type"}) == type && str(c, {"status"}) == "True")
                    since = str(c, {"lastTransitionTime"}, now);
        return Json{{"type", type}, {"status", "True"}, {"reason", reason}, {"message", message},
                    {"lastTransitionTime", since}};
    };
    Json& status = ensure(crd, {"status"});
    status["acceptedNames"] = names;
    status["conditions"] = Json::array({condition("NamesAccepted", "NoConflicts", "no conflicts found"),
                                        condition("Established", "InitialNamesAccepted",
                                                  "the initial names have been accepted")});
    // The list only grows: it starts from the versions recorded before and gains the current
    // storage version if that is not yet in it. With ["v1beta1"] recorded and storage moved to v1,
    // it becomes ["v1beta1", "v1"].
    Json stored = Json::array();
    if (const Json* kept = before ? at(*before, {"status", "storedVersions"}) : nullptr; kept && kept->is_array())
        stored = *kept;
    if (const Json* versions = at(crd, {"spec", "versions"}); versions && versions->is_array())
        for (const auto& v : *versions)
            if (boolean(v, {"storage"}) && std::find(stored.begin(), stored.end(), v["name"]) == stored.end())
                stored.push_back(v["name"]);
    status["storedVersions"] = stored;
}

} // namespace

ApiError notFoundError(const ResourceType& type, const std::string& name) {
    return ApiError(404, "NotFound", type.groupResource() + " \"" + name + "\" not found", groupDetails(type, name));
}

ApiError alreadyExistsError(const ResourceType& type, const std::string& name) {
    return ApiError(409, "AlreadyExists", type.groupResource() + " \"" + name + "\" already exists",
                    groupDetails(type, name));
}

// `why` completes the message. Stale resourceVersions and failed delete preconditions both end up
// here, as a 409.
ApiError conflictError(const ResourceType& type, const std::string& name, const std::string& why) {
    return ApiError(409, "Conflict",
                    "Operation cannot be fulfilled on " + type.groupResource() + " \"" + name + "\": " + why,
                    groupDetails(type, name));
}

// m_timers is the context object of the single-shot timers. Qt drops a pending call when its
// context is destroyed, so those lambdas, which hold `this`, do not run after the service is gone.
ObjectService::ObjectService(ResourceRegistry& registry, Store& store)
    : m_registry(registry), m_store(store), m_timers(std::make_unique<QObject>()) {}

ObjectService::~ObjectService() = default;

// "Ignore" skips the check and "Strict" refuses the write with all unknown fields in one message.
// Any other value, the empty one included, lets the write go on and adds one warning per field, if
// the caller gave a list for them.
void ObjectService::checkUnknown(const ResourceType& type, const Json& body, const WriteOptions& options) {
    if (options.fieldValidation == "Ignore") return;
    auto unknown = unknownFields(type, body);
    if (unknown.empty()) return;
    if (options.fieldValidation == "Strict") {
        std::string message = "strict decoding error: ";
        for (std::size_t i = 0; i < unknown.size(); ++i) {
            if (i) message += ", ";
            message += "unknown field \"" + unknown[i] + "\"";
        }
        throw ApiError::badRequest(message);
    }
    if (options.warnings)
        for (const auto& f : unknown) options.warnings->push_back("unknown field \"" + f + "\"");
}

// Checks the body against the type and the request, then stamps the metadata that belongs to the
// server, changing `object` in place. Plain creates and creates by apply share it. A kind or
// apiVersion that is missing is filled in; one that differs is an error.
void ObjectService::prepareCreate(const ResourceType& type, const std::string& ns, Json& object) {
    if (!object.is_object()) throw ApiError::badRequest("the body of the request must be a JSON object");
    std::string bodyKind = str(object, {"kind"});
    if (!bodyKind.empty() && bodyKind != type.kind) {
        throw ApiError::badRequest("the kind of the object (" + bodyKind + ") does not match the expected kind (" +
                                   type.kind + ")");
    }
    std::string bodyVersion = str(object, {"apiVersion"});
    if (!bodyVersion.empty() && bodyVersion != type.apiVersion()) {
        throw ApiError::badRequest("the API version in the data (" + bodyVersion +
                                   ") does not match the expected API version (" + type.apiVersion() + ")");
    }
    object["kind"] = type.kind;
    object["apiVersion"] = type.apiVersion();
    Json& md = ensure(object, {"metadata"});
    if (type.namespaced) {
        std::string bodyNs = str(object, {"metadata", "namespace"});
        if (!bodyNs.empty() && !ns.empty() && bodyNs != ns) {
            throw ApiError::badRequest(
                "the namespace of the provided object does not match the namespace sent on the request");
        }
        // The namespace of the request wins, then that of the body, then "default". Two that are
        // both set and differ were refused above.
        std::string effective = ns.empty() ? bodyNs : ns;
        if (effective.empty()) effective = "default";
        md["namespace"] = effective;
    } else {
        md.erase("namespace");
    }
    if (str(md, {"name"}).empty()) {
        // generateName counts only when there is no name: prefix "web-" gives "web-" and a random
        // suffix. With neither, the name stays empty here.
        std::string prefix = str(md, {"generateName"});
        if (!prefix.empty()) md["name"] = prefix + randomSuffix();
    }
    // An empty resourceVersion is tolerated and dropped; a set one is refused, as there is no
    // stored version yet that it could refer to.
    if (md.contains("resourceVersion") && !str(md, {"resourceVersion"}).empty()) {
        throw ApiError::internal("resourceVersion should not be set on objects to be created");
    }
    md.erase("resourceVersion");
    // Values sent by the client are overwritten. A fresh uid sets the object apart from an earlier
    // one of the same name, which the garbage collector and the delayed pod removal rely on.
    md["uid"] = newUid();
    md["creationTimestamp"] = nowRfc3339();
    // A new object must not start out as terminating. Ownership is dropped as well and written
    // later, by commitCreate or by the apply path of patch.
    md.erase("deletionTimestamp");
    md.erase("deletionGracePeriodSeconds");
    md.erase("selfLink");
    md.erase("managedFields");
    if (type.hasGeneration) md["generation"] = 1;
    else md.erase("generation");
    // A pod starts as Pending whatever the body says, with its qosClass worked out from the spec.
    // The kinds named below keep the status they were sent; other types that have a status lose
    // it.
    if (type.hasStatus) {
        if (type.kind == "Pod") {
            object["status"] = {{"phase", "Pending"}, {"qosClass", qosClass(object.value("spec", Json::object()))}};
        } else if (type.kind != "Node" && type.kind != "Namespace" && type.kind != "PersistentVolume" &&
                   type.kind != "PersistentVolumeClaim" && type.kind != "Service") {
            object.erase("status");
        }
    }
}

// Both checks look at the body as the client sent it, before prepareCreate adds fields of its own.
// `body` is a copy, so it can be stamped and moved on.
ObjectPtr ObjectService::create(const ResourceType& type, const std::string& ns, Json body,
                                const WriteOptions& options) {
    checkBodyDecodes(type, body);
    checkUnknown(type, body, options);
    prepareCreate(type, ns, body);
    return commitCreate(type, std::move(body), options, false);
}

// Last stage of a create, for an object that prepareCreate has stamped. `managedDone` says that
// apply has already written managedFields; recording again would also enter the manager as the
// author of an update.
ObjectPtr ObjectService::commitCreate(const ResourceType& type, Json object, const WriteOptions& options,
                                      bool managedDone) {
    std::string name = str(object, {"metadata", "name"});
    std::string ns = str(object, {"metadata", "namespace"});
    // The namespace must exist and must not be terminating. New content in a terminating one would
    // keep finishNamespace from finding it empty.
    if (type.namespaced) {
        const ResourceType* namespaces = m_registry.find("", "v1", "namespaces");
        ObjectPtr nsObject = m_store.get(*namespaces, "", ns);
        if (!nsObject) throw notFoundError(*namespaces, ns);
        if (at(nsObject->json(), {"metadata", "deletionTimestamp"})) {
            throw ApiError(403, "Forbidden",
                           type.groupResource() + " \"" + name + "\" is forbidden: unable to create new content in "
                           "namespace " + ns + " because it is being terminated",
                           Json{{"name", name}, {"kind", type.plural},
                                {"causes", Json::array({{{"reason", "NamespaceTerminating"},
                                                         {"message", "namespace " + ns + " is being terminated"},
                                                         {"field", "metadata.namespace"}}})}});
        }
    }
    // Defaults come before validation and before the ownership record, so both see the filled-in
    // fields. The test for an existing name follows validation, so an invalid body gets its
    // validation error even when the name is taken.
    applyDefaults(type, object);
    validateObject(type, object, nullptr);
    if (m_store.get(type, ns, name)) throw alreadyExistsError(type, name);
    if (!managedDone) {
        recordUpdate(object, nullptr, options.manager.empty() ? "unknown" : options.manager, type.apiVersion(), "",
                     type.kind, type.hasStatus);
    }
    if (type.kind == "CustomResourceDefinition") establishDefinition(object, nullptr);
    // A dry run has passed every check by now and gets the object it would have stored, under the
    // store's current resourceVersion. Nothing is stored and no type is registered.
    if (options.dryRun) return std::make_shared<const StoredObject>(std::move(object), m_store.resourceVersion());
    ObjectPtr stored = m_store.create(type, std::move(object));
    if (type.kind == "CustomResourceDefinition") onCrdStored(stored->json());
    return stored;
}

// Replaces an object that must already exist; a missing one is a 404, not a create. Name, kind and
// namespace may be left out of the body, but where given they must match the request.
ObjectPtr ObjectService::replace(const ResourceType& type, const std::string& ns, const std::string& name, Json body,
                                 const WriteOptions& options) {
    if (!body.is_object()) throw ApiError::badRequest("the body of the request must be a JSON object");
    checkBodyDecodes(type, body);  // the body is decoded before the stored object is read
    ObjectPtr old = m_store.get(type, ns, name);
    if (!old) throw notFoundError(type, name);
    checkUnknown(type, body, options);
    std::string bodyName = str(body, {"metadata", "name"});
    if (!bodyName.empty() && bodyName != name) {
        throw ApiError::badRequest("the name of the object (" + bodyName + ") does not match the name on the URL (" +
                                   name + ")");
    }
    std::string bodyKind = str(body, {"kind"});
    // A write to the status subresource may carry another kind, since commitUpdate takes little
    // more than the status from it.
    if (!bodyKind.empty() && bodyKind != type.kind && !(options.subresource == "status")) {
        throw ApiError::badRequest("the kind of the object (" + bodyKind + ") does not match the expected kind (" +
                                   type.kind + ")");
    }
    if (type.namespaced) {
        std::string bodyNs = str(body, {"metadata", "namespace"});
        if (!bodyNs.empty() && bodyNs != ns) {
            throw ApiError::badRequest(
                "the namespace of the provided object does not match the namespace sent on the request");
        }
    }
    // Guards against lost updates: a body read at version 41 is refused once the object stands at
    // 42. A body without resourceVersion skips the test and overwrites whatever is there.
    std::string rv = str(body, {"metadata", "resourceVersion"});
    if (!rv.empty() && rv != std::to_string(old->resourceVersion())) {
        throw conflictError(type, name,
                            "the object has been modified; please apply your changes to the latest version and try "
                            "again");
    }
    return commitUpdate(type, old, std::move(body), options, false);
}

// Last stage of replace and patch. `next` is the complete wanted object and `old` the stored one
// it was worked out from. Fields owned by the server are taken from `old`, whatever `next` holds.
ObjectPtr ObjectService::commitUpdate(const ResourceType& type, const ObjectPtr& old, Json next,
                                      const WriteOptions& options, bool managedDone) {
    const Json& before = old->json();
    next["kind"] = type.kind;
    next["apiVersion"] = type.apiVersion();
    Json& md = ensure(next, {"metadata"});
    const Json& oldMd = before["metadata"];
    md["name"] = oldMd["name"];
    if (type.namespaced) md["namespace"] = oldMd["namespace"];
    else md.erase("namespace");
    md["uid"] = oldMd["uid"];
    md["creationTimestamp"] = oldMd["creationTimestamp"];
    // Set back to the stored value so that an object without real changes can compare equal to
    // `before` further down.
    md["resourceVersion"] = oldMd.value("resourceVersion", "");
    // An update can neither set nor clear the deletion marks; remove() sets them. A terminating
    // object therefore cannot be brought back by a write.
    for (const char* k : {"deletionTimestamp", "deletionGracePeriodSeconds"}) {
        if (oldMd.contains(k)) md[k] = oldMd[k];
        else md.erase(k);
    }
    bool statusWrite = options.subresource == "status";
    if (statusWrite) {
        // A status write changes status alone.
        Json merged = before;
        // Starting from `before` makes changes to the spec or labels in a status write fall away.
        // managedFields are taken over too, because an apply has already written its ownership
        // there.
        if (next.contains("status")) merged["status"] = next["status"];
        else merged.erase("status");
        if (next["metadata"].contains("managedFields")) merged["metadata"]["managedFields"] = next["metadata"]["managedFields"];
        next = std::move(merged);
    } else if (type.hasStatus) {
        // For types with a status of their own, an ordinary write cannot touch it: the stored
        // status is put back, or a sent one dropped if none was stored.
        if (before.contains("status")) next["status"] = before["status"];
        else next.erase("status");
    }
    // Fetched again, because the status branch may have replaced `next` and with it the value that
    // `md` refers to.
    Json& nmd = next["metadata"];
    if (type.hasGeneration) {
        // Counts changes outside metadata and status. At generation 3, a new replica count gives
        // 4, while a new label or a status write leaves 3. A stored object without a generation
        // counts as 1.
        std::int64_t generation = integer(before, {"metadata", "generation"}, 1);
        if (!statusWrite && specPart(next) != specPart(before)) ++generation;
        nmd["generation"] = generation;
    } else {
        nmd.erase("generation");
    }
    // A status write keeps the stored spec, which needs neither defaults nor validation again.
    if (!statusWrite) {
        applyDefaults(type, next);
        validateObject(type, next, &before);
    }
    if (type.kind == "CustomResourceDefinition") establishDefinition(next, &before);
    if (!managedDone) {
        recordUpdate(next, &before, options.manager.empty() ? "unknown" : options.manager, type.apiVersion(),
                     options.subresource, type.kind, type.hasStatus);
    }
    if (next == before) return old;  // nothing changed: not stored, resourceVersion kept
    if (options.dryRun) return std::make_shared<const StoredObject>(std::move(next), old->resourceVersion());
    // The last finalizer removed from an object being deleted lets it go.
    if (at(next, {"metadata", "deletionTimestamp"}) && !hasFinalizers(next) && type.kind != "Namespace" &&
        !(type.kind == "Pod" && m_podTerminationDelay.count() > 0)) {
        // The version without finalizers is stored first, and removeNow then takes that one out.
        // Namespaces do not come this way: finishNamespace removes them once they are empty.
        ObjectPtr updated = m_store.update(type, std::move(next));
        removeNow(type, updated, "Background");
        return updated;
    }
    ObjectPtr stored = m_store.update(type, std::move(next));
    if (type.kind == "CustomResourceDefinition") onCrdStored(stored->json());
    return stored;
}

// Turns any of the patch formats into a complete next object and passes it to commitUpdate. An
// apply to a missing object goes through the create path instead. The flag in the result is true
// when the object was created.
ObjectService::PatchResult ObjectService::patch(const ResourceType& type, const std::string& ns,
                                                const std::string& name, std::string_view contentType,
                                                const std::string& body, const WriteOptions& options) {
    // Drops parameters and the spaces before them: "application/json-patch+json ; charset=utf-8"
    // becomes "application/json-patch+json". Without a semicolon, find gives npos and substr keeps
    // the whole text.
    std::string mediaType(contentType.substr(0, contentType.find(';')));
    while (!mediaType.empty() && mediaType.back() == ' ') mediaType.pop_back();
    bool isApply = mediaType == "application/apply-patch+yaml";
    bool isMerge = mediaType == "application/merge-patch+json";
    bool isJsonPatch = mediaType == "application/json-patch+json";
    bool isStrategic = mediaType == "application/strategic-merge-patch+json";
    // Strategic merge is not offered for custom types, so the list of accepted formats in the
    // error leaves it out for them too.
    if (!(isApply || isMerge || isJsonPatch || (isStrategic && !type.custom))) {
        std::string accepted = "application/json-patch+json, application/merge-patch+json, ";
        if (!type.custom) accepted += "application/strategic-merge-patch+json, ";
        accepted += "application/apply-patch+yaml";
        throw ApiError::unsupportedMediaType("the body of the request was in an unknown format - accepted media "
                                             "types include: " + accepted);
    }
    // Parsed without exceptions, so that text which is not JSON can still be tried as YAML. That
    // second try is for apply alone; for the other formats it is an error.
    Json patchBody = Json::parse(body, nullptr, false);
    if (patchBody.is_discarded()) {
        if (!isApply) throw ApiError::badRequest("error decoding patch: invalid JSON");
        patchBody = yamlToJson(body);  // an apply configuration may be YAML
    }
    // Apply records and compares ownership by manager name, so it cannot fall back to "unknown" as
    // the other writes do.
    if (isApply && options.manager.empty()) {
        throw ApiError::badRequest("PATCH " + type.basePath() + ": fieldManager is required for apply requests");
    }
    ObjectPtr old = m_store.get(type, ns, name);
    if (!old) {
        if (!isApply) throw notFoundError(type, name);
        if (!patchBody.is_object()) throw ApiError::badRequest("the apply configuration must be an object");
        checkUnknown(type, patchBody, options);
        Json object = patchBody;
        // The configuration may leave out its name, which then comes from the URL. A name that
        // differs from the URL is refused.
        ensure(object, {"metadata"})["name"] = str(object, {"metadata", "name"}, name);
        if (str(object, {"metadata", "name"}) != name) {
            throw ApiError::badRequest("the name of the object (" + str(object, {"metadata", "name"}) +
                                       ") does not match the name on the URL (" + name + ")");
        }
        prepareCreate(type, ns, object);
        // Works on the bare configuration, not on the stamped `object`, so the manager comes to
        // own the fields it sent and not the uid or the defaults. Only managedFields are taken
        // from the result, and only after prepareCreate, which would erase them.
        Json managed = applyConfiguration(nullptr, patchBody, options.manager, options.force, type.apiVersion(),
                                          type.kind, type.hasStatus);
        object["metadata"]["managedFields"] = managed["metadata"].value("managedFields", Json::array());
        return {commitCreate(type, std::move(object), options, true), true};
    }
    const Json& live = old->json();
    Json next;
    bool managedDone = false;
    if (isApply) {
        if (!patchBody.is_object()) throw ApiError::badRequest("the apply configuration must be an object");
        checkUnknown(type, patchBody, options);
        // Throws a 409 when another manager owns a field in conflict, unless forced. The result
        // already holds the new managedFields, hence managedDone.
        next = applyConfiguration(&live, patchBody, options.manager, options.force, type.apiVersion(), type.kind,
                                  type.hasStatus);
        managedDone = true;
    } else if (isMerge) {
        // In a JSON merge patch, a value that is not an object replaces the whole target, so it is
        // refused here.
        if (!patchBody.is_object()) {
            throw ApiError::badRequest("json: cannot unmarshal " + std::string(patchBody.type_name()) +
                                       " into Go value of type map[string]interface {}");
        }
        next = mergePatch(live, patchBody);
    } else if (isStrategic) {
        next = strategicMerge(live, patchBody, type.kind);
    } else {
        next = jsonPatch(live, patchBody);
    }
    if (!next.is_object()) throw ApiError::badRequest("the patched object is not a JSON object");
    if (!isApply) checkPatchedDecodes(type, next, isStrategic ? &patchBody : nullptr);
    // A patch cannot rename an object; a patched object that has lost its name fails here as well.
    std::string patchedName = str(next, {"metadata", "name"});
    if (patchedName != name) {
        throw ApiError::badRequest("the name of the object (" + patchedName + ") does not match the name on the URL (" +
                                   name + ")");
    }
    // A merge patch that does not mention resourceVersion carries the live value along and passes.
    // One that sets it makes the patch depend on that exact version.
    std::string rv = str(next, {"metadata", "resourceVersion"});
    if (!rv.empty() && rv != std::to_string(old->resourceVersion())) {
        throw conflictError(type, name,
                            "the object has been modified; please apply your changes to the latest version and try "
                            "again");
    }
    // Unknown fields are judged on the patched object (patch directives are no fields).
    if (!isApply) checkUnknown(type, next, options);
    return {commitUpdate(type, old, std::move(next), options, managedDone), false};
}

// Checks the preconditions first, then either marks the object as terminating or removes it at
// once. The flag in the result is true only when the object is gone from the store on return.
ObjectService::DeleteResult ObjectService::remove(const ResourceType& type, const std::string& ns,
                                                  const std::string& name, const DeleteOptions& options) {
    ObjectPtr old = m_store.get(type, ns, name);
    if (!old) throw notFoundError(type, name);
    const Json& live = old->json();
    // A uid precondition keeps a client from deleting a newer object that has taken the name of
    // the one it meant.
    if (options.preconditionUid && *options.preconditionUid != str(live, {"metadata", "uid"})) {
        throw conflictError(type, name,
                            "Precondition failed: UID in precondition: " + *options.preconditionUid +
                                ", UID in object meta: " + str(live, {"metadata", "uid"}));
    }
    if (options.preconditionResourceVersion &&
        *options.preconditionResourceVersion != std::to_string(old->resourceVersion())) {
        throw conflictError(type, name,
                            "Precondition failed: ResourceVersion in precondition: " +
                                *options.preconditionResourceVersion +
                                ", ResourceVersion in object meta: " + std::to_string(old->resourceVersion()));
    }
    if (type.kind == "Namespace" && isProtectedNamespace(name)) {
        throw ApiError(403, "Forbidden", "namespaces \"" + name + "\" is forbidden: this namespace may not be deleted",
                       Json{{"name", name}, {"kind", "namespaces"}});
    }
    // A dry run has passed the same preconditions and the namespace protection as a real delete.
    if (options.dryRun) return {old, false};
    std::string propagation = options.propagationPolicy.empty() ? "Background" : options.propagationPolicy;
    // Objects with finalizers, and namespaces, are marked and wait. A pod also waits if a
    // termination delay is set, its grace period is above 0 and it is assigned to a node. The
    // grace period comes from the request, then the pod's spec, then 30, so a request with 0
    // removes a pod without finalizers at once.
    bool pending = hasFinalizers(live) || type.kind == "Namespace";
    std::int64_t grace = options.gracePeriodSeconds.value_or(
        integer(live, {"spec", "terminationGracePeriodSeconds"}, 30));
    bool gracefulPod = type.kind == "Pod" && m_podTerminationDelay.count() > 0 && grace > 0 &&
                       !str(live, {"spec", "nodeName"}).empty();
    if (pending || gracefulPod) {
        // A repeated delete changes nothing: the first deletionTimestamp stays and no second timer
        // is started.
        if (at(live, {"metadata", "deletionTimestamp"})) return {old, false};
        Json next = live;
        next["metadata"]["deletionTimestamp"] = nowRfc3339();
        next["metadata"]["deletionGracePeriodSeconds"] = gracefulPod ? grace : 0;
        if (type.kind == "Namespace") next["status"]["phase"] = "Terminating";
        ObjectPtr updated = m_store.update(type, std::move(next));
        if (type.kind == "Namespace") {
            // The namespace controller empties a terminating namespace a moment later.
            QTimer::singleShot(std::chrono::milliseconds(200), m_timers.get(), [this, name] { finishNamespace(name); });
        } else if (gracefulPod) {
            // Kept for the delayed call, which must not remove a new pod created under the same
            // name in the meantime.
            std::string uid = str(live, {"metadata", "uid"});
            const ResourceType* pods = &type;
            // The wait is m_podTerminationDelay, not the grace period, which is recorded on the
            // pod but does not set the time. A pod that still has finalizers then is left for the
            // write that removes the last of them.
            m_podRemovals.add(m_podTerminationDelay, [this, pods, ns, name, uid] {
                ObjectPtr current = m_store.get(*pods, ns, name);
                if (current && str(current->json(), {"metadata", "uid"}) == uid && !hasFinalizers(current->json()))
                    removeNow(*pods, current, "Background");
            });
        }
        return {updated, false};
    }
    removeNow(type, old, propagation);
    ObjectPtr gone = m_store.get(type, ns, name);
    return {old, gone == nullptr};
}

// Takes the object out without looking at finalizers or grace; callers have settled that. With
// "Foreground" the dependents go first, while the owner is still stored; otherwise they are
// handled in a later turn of the event loop.
void ObjectService::removeNow(const ResourceType& type, const ObjectPtr& object, const std::string& propagation) {
    std::string uid = str(object->json(), {"metadata", "uid"});
    std::string ns = object->namespaceName();
    if (propagation == "Foreground") collectGarbage(uid, ns, propagation);
    ObjectPtr removed = m_store.remove(type, ns, object->name());
    // Already gone, so its dependents are not collected a second time from here.
    if (!removed) return;
    if (type.kind == "CustomResourceDefinition") onCrdRemoved(removed->json());
    if (propagation != "Foreground") {
        // The garbage collector acts after the owner is gone, as a controller of its own.
        QTimer::singleShot(0, m_timers.get(), [this, uid, ns, propagation] { collectGarbage(uid, ns, propagation); });
    }
}

// Finds dependents by the uid of their owner, not its name, so objects of a new owner with the
// same name are not touched. "Orphan" cuts the link and keeps the dependents; any other policy
// deletes them.
void ObjectService::collectGarbage(const std::string& uid, const std::string& ns, const std::string& propagation) {
    for (const ResourceType* type : m_registry.all()) {
        if (type->metrics) continue;
        if (type->namespaced == false && !ns.empty()) {
            // Cluster-scoped dependents of namespaced owners do not exist.
            continue;
        }
        for (const auto& object : m_store.dependents(*type, uid, type->namespaced ? ns : std::string())) {
            const Json* refs = at(object->json(), {"metadata", "ownerReferences"});
            if (propagation == "Orphan") {
                Json next = object->json();
                // Only references to this owner go. An object owned by A and B keeps B when A is
                // orphaned, and when none is left the member itself is erased rather than kept as
                // an empty list.
                Json kept = Json::array();
                for (const auto& r : *refs)
                    if (str(r, {"uid"}) != uid) kept.push_back(r);
                if (kept.empty()) next["metadata"].erase("ownerReferences");
                else next["metadata"]["ownerReferences"] = kept;
                save(*type, std::move(next), "generic-garbage-collector");
                continue;
            }
            // An error for one dependent, such as one that an earlier cascade has already removed,
            // must not stop the others from being deleted.
            try {
                DeleteOptions options;
                // remove() leads back here for each dependent, so the deletion runs down the tree:
                // a Deployment's ReplicaSet goes, and its own removal reaches the Pods.
                // "Foreground" is passed down to every level.
                options.propagationPolicy = propagation == "Foreground" ? "Foreground" : "Background";
                remove(*type, object->namespaceName(), object->name(), options);
            } catch (const ApiError&) {
            }
        }
    }
}

// One round of emptying a terminating namespace. While something is left in it, the method starts
// a timer for another round 200 ms later.
void ObjectService::finishNamespace(const std::string& name) {
    // The namespace controller deletes the content (finalizers and graceful pods included) and
    // removes the namespace once nothing is left in it.
    const ResourceType* namespaces = m_registry.find("", "v1", "namespaces");
    ObjectPtr ns = m_store.get(*namespaces, "", name);
    // By the time the timer fires the namespace may be gone, or exist anew without a deletion
    // mark; neither may be emptied.
    if (!ns || !at(ns->json(), {"metadata", "deletionTimestamp"})) return;
    bool remaining = false;
    for (const ResourceType* type : m_registry.all()) {
        if (!type->namespaced || type->metrics) continue;
        for (const auto& object : m_store.list(*type, name)) {
            remaining = true;
            // Already terminating and waiting for its finalizers or its timer, so it is counted as
            // remaining but not deleted again.
            if (at(object->json(), {"metadata", "deletionTimestamp"})) continue;
            try {
                remove(*type, name, object->name(), {});
            } catch (const ApiError&) {
            }
        }
    }
    // `remaining` only says that there was something to delete, so the store is asked again. A
    // lone ConfigMap without finalizers is gone by now and the namespace goes in the same round; a
    // pod that is shutting down calls for another. The count spares the listing of types without
    // objects.
    if (remaining) {
        for (const ResourceType* type : m_registry.all())
            if (type->namespaced && !type->metrics && m_store.count(*type) && !m_store.list(*type, name).empty()) {
                QTimer::singleShot(std::chrono::milliseconds(200), m_timers.get(), [this, name] { finishNamespace(name); });
                return;
            }
    }
    removeNow(*namespaces, ns, "Background");
}

// Creates or updates in one call, for writers inside the server. It skips the checks made on
// client requests: no validation, no search for unknown fields, no test of the namespace and no
// comparison of resourceVersion here.
ObjectPtr ObjectService::save(const ResourceType& type, Json object, const std::string& manager,
                              const std::string& subresource) {
    object["kind"] = type.kind;
    object["apiVersion"] = type.apiVersion();
    std::string ns = type.namespaced ? str(object, {"metadata", "namespace"}) : std::string();
    ObjectPtr old = m_store.get(type, ns, str(object, {"metadata", "name"}));
    WriteOptions options;
    options.manager = manager;
    options.subresource = subresource;
    if (!old) {
        Json& md = ensure(object, {"metadata"});
        // Unlike prepareCreate, this keeps a uid, creation time, generation or managedFields that
        // the caller has set, and fills in only what is missing.
        if (str(md, {"uid"}).empty()) md["uid"] = newUid();
        if (str(md, {"creationTimestamp"}).empty()) md["creationTimestamp"] = nowRfc3339();
        md.erase("resourceVersion");
        if (type.hasGeneration && !md.contains("generation")) md["generation"] = 1;
        applyDefaults(type, object);
        if (type.kind == "CustomResourceDefinition") establishDefinition(object, nullptr);
        if (!at(object, {"metadata", "managedFields"}))
            recordUpdate(object, nullptr, manager, type.apiVersion(), "", type.kind, type.hasStatus);
        ObjectPtr stored = m_store.create(type, std::move(object));
        if (type.kind == "CustomResourceDefinition") onCrdStored(stored->json());
        return stored;
    }
    // Controllers write spec and status together; keep their status even for status-split types.
    const Json& before = old->json();
    Json& md = ensure(object, {"metadata"});
    if (str(md, {"uid"}).empty()) md["uid"] = before["metadata"]["uid"];
    if (str(md, {"creationTimestamp"}).empty()) md["creationTimestamp"] = before["metadata"]["creationTimestamp"];
    // Counted on from the stored object, whatever generation the caller's object holds. Changes to
    // status or metadata alone do not raise it.
    if (type.hasGeneration) {
        std::int64_t generation = integer(before, {"metadata", "generation"}, 1);
        if (specPart(object) != specPart(before)) ++generation;
        md["generation"] = generation;
    }
    // A controller may build its object from scratch. Without this, the entries of other managers
    // would be lost before recordUpdate adds the new one.
    if (!md.contains("managedFields") && before["metadata"].contains("managedFields"))
        md["managedFields"] = before["metadata"]["managedFields"];
    if (type.kind == "CustomResourceDefinition") establishDefinition(object, &before);
    // The last argument is false even for types with a separate status, so the status fields
    // written here are recorded for this manager too.
    recordUpdate(object, &before, manager, type.apiVersion(), subresource, type.kind, false);
    // A controller that saves the same state again causes no store update and no new
    // resourceVersion.
    if (object == before) return old;
    ObjectPtr stored = m_store.update(type, std::move(object));
    if (type.kind == "CustomResourceDefinition") onCrdStored(stored->json());
    return stored;
}

// Called after creates and updates alike, so addCustom also gets definitions whose types are
// already registered.
void ObjectService::onCrdStored(const Json& crd) {
    m_registry.addCustom(crd);
}

// Instances are taken straight from the store, without regard to finalizers and without collecting
// their dependents. The types are unregistered last, because the loop needs them to find the
// instances.
void ObjectService::onCrdRemoved(const Json& crd) {
    std::string crdName = str(crd, {"metadata", "name"});
    for (const ResourceType* type : m_registry.all()) {
        if (!type->custom || type->crdName != crdName) continue;
        for (const auto& object : m_store.list(*type)) m_store.remove(*type, object->namespaceName(), object->name());
        break;  // every version shares one collection
    }
    m_registry.removeCustom(crdName);
}

} // namespace tolvik::sim
