// Defaulting, validation and known-field checks of the built-in kinds, as the API server
// applies them on create and update.
//
//   applyDefaults(type, object);                    // imagePullPolicy, strategy, clusterIP ...
//   validateObject(type, object, previous);          // throws ApiError 422 Invalid
//   auto unknown = unknownFields(type, object);      // for fieldValidation=Strict|Warn
#pragma once

#include "sim/Json.h"

#include <string>
#include <vector>

namespace tolvik::sim {

struct ResourceType;

void applyDefaults(const ResourceType& type, Json& object);
// Throws ApiError 422 with the server's message and causes. `previous` is the stored
// object on updates (immutable fields), null on create.
void validateObject(const ResourceType& type, const Json& object, const Json* previous);
// Dotted paths of members the kind does not know ("spec.replica").
[[nodiscard]] std::vector<std::string> unknownFields(const ResourceType& type, const Json& object);

// One field error of a 422 answer.
struct FieldError {
    std::string reason;   // FieldValueRequired, FieldValueInvalid, FieldValueForbidden, ...
    std::string field;    // "spec.containers[0].image"
    std::string message;  // "Required value", "Invalid value: \"x\": ..."
};
[[nodiscard]] ApiError invalidError(const ResourceType& type, const std::string& name,
                                    const std::vector<FieldError>& errors);

// RFC 1123 subdomain / label checks used for names.
[[nodiscard]] bool isDnsSubdomain(std::string_view name);
[[nodiscard]] bool isDnsLabel(std::string_view name);

} // namespace tolvik::sim
