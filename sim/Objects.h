// ObjectService: the write semantics of the local API server on top of the Store.
//
// Create, replace, patch and delete as the API server does them: server-owned metadata
// (uid, creationTimestamp, generation, resourceVersion, managedFields), defaulting,
// validation (422), AlreadyExists and stale-resourceVersion Conflicts (409), status kept
// apart for types with a status subresource, no-op writes not stored, finalizers and
// graceful pod deletion, namespace termination and owner-reference garbage collection.
// The REST layer and the controllers both write through it.
//
//   WriteOptions opts{.manager = "kubectl-client-side-apply"};
//   ObjectPtr cm = objects.create(*configMaps, "default", body, opts);     // throws ApiError
//   objects.patch(*deployments, "default", "web", "application/merge-patch+json", patch, opts);
#pragma once

#include "sim/DueBatch.h"
#include "sim/Json.h"
#include "sim/Store.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace tolvik::sim {

class ResourceRegistry;
struct ResourceType;

struct WriteOptions {
    std::string manager;          // field manager recorded in managedFields
    std::string subresource;      // "" or "status"
    bool dryRun = false;
    std::string fieldValidation;  // "Strict", "Warn", "Ignore" or empty (Warn)
    bool force = false;           // server-side apply: take fields over from other managers
    std::vector<std::string>* warnings = nullptr;  // receives "Warning" texts
};

struct DeleteOptions {
    std::string propagationPolicy;  // "Background" (default), "Foreground", "Orphan"
    std::optional<std::int64_t> gracePeriodSeconds;
    std::optional<std::string> preconditionUid;
    std::optional<std::string> preconditionResourceVersion;
    bool dryRun = false;
};

class ObjectService {
public:
    ObjectService(ResourceRegistry& registry, Store& store);
    ~ObjectService();
    ObjectService(const ObjectService&) = delete;
    ObjectService& operator=(const ObjectService&) = delete;

    ObjectPtr create(const ResourceType& type, const std::string& ns, Json body, const WriteOptions& options);
    ObjectPtr replace(const ResourceType& type, const std::string& ns, const std::string& name, Json body,
                      const WriteOptions& options);

    struct PatchResult {
        ObjectPtr object;
        bool created = false;
    };
    PatchResult patch(const ResourceType& type, const std::string& ns, const std::string& name,
                      std::string_view contentType, const std::string& body, const WriteOptions& options);

    struct DeleteResult {
        ObjectPtr object;
        bool removed = false;  // gone now (false: deletion pending on finalizers or grace)
    };
    DeleteResult remove(const ResourceType& type, const std::string& ns, const std::string& name,
                        const DeleteOptions& options);

    // Stores an object as a controller would write it (create or update, no admission
    // checks beyond metadata); `manager` owns what it changes.
    ObjectPtr save(const ResourceType& type, Json object, const std::string& manager,
                   const std::string& subresource = {});

    // How long a deleted pod stays Terminating before it goes (0: at once).
    void setPodTerminationDelay(std::chrono::milliseconds delay) { m_podTerminationDelay = delay; }

    [[nodiscard]] ResourceRegistry& registry() { return m_registry; }
    [[nodiscard]] Store& store() { return m_store; }

private:
    ObjectPtr commitUpdate(const ResourceType& type, const ObjectPtr& old, Json next, const WriteOptions& options,
                           bool managedDone);
    ObjectPtr commitCreate(const ResourceType& type, Json object, const WriteOptions& options, bool managedDone);
    void prepareCreate(const ResourceType& type, const std::string& ns, Json& object);
    void checkUnknown(const ResourceType& type, const Json& body, const WriteOptions& options);
    void removeNow(const ResourceType& type, const ObjectPtr& object, const std::string& propagation);
    void collectGarbage(const std::string& uid, const std::string& ns, const std::string& propagation);
    void finishNamespace(const std::string& name);
    void onCrdStored(const Json& crd);
    void onCrdRemoved(const Json& crd);

    ResourceRegistry& m_registry;
    Store& m_store;
    std::chrono::milliseconds m_podTerminationDelay{0};
    std::unique_ptr<QObject> m_timers;
    DueBatch m_podRemovals;  // terminating pods, removed once their grace has passed
};

// The AlreadyExists / NotFound / Conflict answers of one object.
[[nodiscard]] ApiError notFoundError(const ResourceType& type, const std::string& name);
[[nodiscard]] ApiError alreadyExistsError(const ResourceType& type, const std::string& name);
[[nodiscard]] ApiError conflictError(const ResourceType& type, const std::string& name, const std::string& why);

} // namespace tolvik::sim
