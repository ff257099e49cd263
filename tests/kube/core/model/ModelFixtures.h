// Small helpers for model tests: objects from JSON text.
#pragma once

#include "kube/core/model/Json.h"
#include "kube/core/model/K8sObject.h"

#include <stdexcept>
#include <string>

namespace tolvik::test {

// An object from its JSON; metadata.name defaults to "x" when the text has no metadata.
inline K8sObject objectFromJson(const std::string& json) {
    AnyCodable value = parseJson(json);
    if (!value["metadata"]) {
        std::string withName = json;
        withName.insert(1, std::string(R"("metadata":{"name":"x"})") + (json.size() > 2 ? "," : ""));
        value = parseJson(withName);
    }
    auto object = K8sObject::fromJson(value);
    if (!object) throw std::runtime_error("not an object: " + json);
    return *object;
}

} // namespace tolvik::test
