// JSON helpers of the local API server (nlohmann-json), and the API error it throws.
//
//   std::string name = str(obj, {"metadata", "name"});
//   throw ApiError::notFound(type, "web");
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::sim {

using Json = nlohmann::json;

// Reads along a path of member names; nullptr when a step is missing or not an object.
[[nodiscard]] const Json* at(const Json& value, std::initializer_list<std::string_view> path);
[[nodiscard]] std::string str(const Json& value, std::initializer_list<std::string_view> path,
                              std::string fallback = {});
[[nodiscard]] std::int64_t integer(const Json& value, std::initializer_list<std::string_view> path,
                                   std::int64_t fallback = 0);
[[nodiscard]] bool boolean(const Json& value, std::initializer_list<std::string_view> path, bool fallback = false);
// The object member at the path, created (as an object) when missing.
Json& ensure(Json& value, std::initializer_list<std::string_view> path);
// Reads along a dotted path ("spec.nodeName"); nullptr when missing.
[[nodiscard]] const Json* atDotted(const Json& value, std::string_view dotted);

[[nodiscard]] std::string nowRfc3339();
[[nodiscard]] std::string rfc3339(std::int64_t secondsSinceEpoch);
// Seconds since the epoch of an RFC 3339 text; nullopt when it does not parse.
[[nodiscard]] std::optional<std::int64_t> parseRfc3339(std::string_view text);
// A whole decimal integer ("-12"); nullopt for anything else.
[[nodiscard]] std::optional<std::int64_t> parseInteger(std::string_view text);
[[nodiscard]] std::string newUid();
// The five random characters the API server appends for generateName.
[[nodiscard]] std::string randomSuffix(std::size_t length = 5);

// The Status body and HTTP code of a failed request.
struct ApiError : std::exception {
    int code = 500;
    std::string reason;
    std::string message;
    Json details = Json::object();
    std::vector<std::pair<std::string, std::string>> headers;

    ApiError(int code, std::string reason, std::string message, Json details = Json::object());
    const char* what() const noexcept override { return message.c_str(); }
    [[nodiscard]] Json status() const;

    static ApiError badRequest(std::string message);
    static ApiError methodNotAllowed(std::string message);
    static ApiError notAcceptable(std::string message);
    static ApiError unsupportedMediaType(std::string message);
    static ApiError internal(std::string message);
};

// The Status body for a successful delete or eviction.
[[nodiscard]] Json successStatus(int code, Json details = Json::object());

} // namespace tolvik::sim
