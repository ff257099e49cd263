// K8sObject: any Kubernetes object, built-in or custom, kept as its whole JSON.
//
// An immutable value: the JSON (`raw`) plus copies of the metadata every layer needs at
// once (uid, name, namespace, creation time, resourceVersion). Copies share one body, so
// the object list, the health maps, the issues and the views all hold the same object
// for the price of a pointer. A new version of an object is a new value.
//
// Every derived fact (status, containers, owners, ports) is read from `raw` on demand
// through the key-path reads below; none of them throws. Views returned from an object
// (texts, ObjectView) live as long as any copy of it.
//
//   auto obj = decodeObject(json);              // ObjectDecoding.h
//   if (obj && obj->string({"status", "phase"}) == "Running") ...
#pragma once

#include "kube/core/model/AnyCodable.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

enum class ResourceKind : std::uint8_t;
struct ResourceRef;
struct ObjectSummary;

// One port of a Service.
struct ServicePort {
    std::optional<std::string> name;
    std::int64_t port = 0;
    std::optional<std::string> targetPort;  // a numeric target port as its decimal text
    friend bool operator==(const ServicePort&, const ServicePort&) = default;
};

// The facts of an Event object.
struct EventInfo {
    std::string type;
    std::string reason;
    std::string message;
    std::string involved;  // kind "/" name of the involved object
    std::int64_t count = 0;
    friend bool operator==(const EventInfo&, const EventInfo&) = default;
};

// How a container's previous run ended.
struct ContainerTermination {
    std::int64_t exitCode = 0;
    std::string reason;
    friend bool operator==(const ContainerTermination&, const ContainerTermination&) = default;
};

// A config map or secret a Pod refers to.
struct ReferencedConfig {
    std::string name;
    bool isSecret = false;
    friend bool operator==(const ReferencedConfig&, const ReferencedConfig&) = default;
};

class K8sObject {
public:
    using Timestamp = std::chrono::sys_seconds;
    using Path = std::initializer_list<std::string_view>;

    // Memberwise. `raw` is the object's JSON; a value that is not an object counts as {}.
    K8sObject(std::string uid, std::string name, std::optional<std::string> ns,
              std::optional<Timestamp> creationTimestamp, std::optional<std::string> resourceVersion,
              AnyCodable raw);

    // An object from its JSON by the metadata rules: no object when "metadata" is not an
    // object or holds no string "name". `json` that is not an object gives nothing.
    [[nodiscard]] static std::optional<K8sObject> fromJson(const AnyCodable& json);

    [[nodiscard]] std::string_view uid() const noexcept;
    [[nodiscard]] std::string_view name() const noexcept;
    [[nodiscard]] std::optional<std::string_view> namespaceName() const noexcept;
    [[nodiscard]] std::optional<Timestamp> creationTimestamp() const noexcept;
    [[nodiscard]] std::optional<std::string_view> resourceVersion() const noexcept;
    [[nodiscard]] ObjectView raw() const noexcept;
    [[nodiscard]] const AnyCodable& rawValue() const noexcept;

    // The uid when not empty, else namespace (empty when none) "/" name.
    [[nodiscard]] std::string id() const;

    // All six fields equal, raw compared deeply.
    friend bool operator==(const K8sObject& a, const K8sObject& b) noexcept;

    // ---- Key-path reads: never fail; a missing key, another type, or a non-object or
    // empty object on the way gives the absent value (an empty list for objectArray).
    [[nodiscard]] const AnyCodable* value(Path path) const noexcept;
    [[nodiscard]] std::optional<std::string_view> string(Path path) const noexcept;
    [[nodiscard]] std::optional<std::int64_t> integer(Path path) const noexcept;  // doubles truncate
    [[nodiscard]] std::optional<bool> boolean(Path path) const noexcept;
    [[nodiscard]] std::optional<ObjectView> object(Path path) const noexcept;
    [[nodiscard]] std::vector<ObjectView> objectArray(Path path) const;

    // ---- Status summary of the object's row (ObjectSummary.cpp).
    [[nodiscard]] ObjectSummary summary(const ResourceRef& ref) const;
    [[nodiscard]] ObjectSummary summary(ResourceKind kind) const;

    // ---- Facts of pods, nodes, services, workloads and events (ObjectFacts.cpp).
    [[nodiscard]] bool isDaemonSetPod() const;
    [[nodiscard]] bool isMirrorPod() const;
    [[nodiscard]] bool isTerminated() const;
    [[nodiscard]] bool isCordoned() const;
    [[nodiscard]] bool isReady() const;
    [[nodiscard]] bool isUnhealthy() const;
    [[nodiscard]] bool isNodeNotReady() const;
    [[nodiscard]] std::optional<std::int64_t> restartCount() const;
    [[nodiscard]] std::vector<std::string> containerNames() const;
    [[nodiscard]] std::vector<std::int64_t> containerPorts() const;
    [[nodiscard]] bool containerTTY(std::optional<std::string_view> container) const;
    [[nodiscard]] std::optional<std::int64_t> containerPort(std::string_view named) const;
    [[nodiscard]] std::optional<ContainerTermination> previousTermination(std::optional<std::string_view> container) const;
    [[nodiscard]] bool hasOwnerController() const;
    [[nodiscard]] std::vector<ServicePort> servicePorts() const;
    [[nodiscard]] std::optional<std::string> serviceSelector() const;
    [[nodiscard]] std::optional<std::string> matchLabelSelector() const;
    [[nodiscard]] std::optional<std::string> revisionAnnotation() const;
    [[nodiscard]] std::optional<EventInfo> eventInfo() const;

    // ---- Links to related objects (RelatedObjects.cpp).
    [[nodiscard]] std::vector<std::string> ingressBackendServices() const;
    [[nodiscard]] std::vector<ReferencedConfig> referencedConfig() const;
    [[nodiscard]] std::optional<std::string> nodeName() const;

private:
    struct Data;
    explicit K8sObject(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}

    std::shared_ptr<const Data> m_data;
};

// Objects ordered by their revision annotation, highest first; equal revisions keep their
// order. An absent or unreadable revision counts as 0.
[[nodiscard]] std::vector<K8sObject> sortedByRevisionDescending(const std::vector<K8sObject>& objects);

} // namespace tolvik
