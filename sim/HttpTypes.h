// Value types of the local API server's HTTP layer: one parsed request, and the
// identity of the caller once authentication has run.
//
//   const std::string* accept = request.header("accept");
//   auto watch = request.queryValue("watch");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvik::sim {

struct HttpHeader {
    std::string name;   // as sent
    std::string value;
};

// One request as it arrived. Recorded whole for tests (see ApiServer::requests()).
struct HttpRequest {
    std::string method;
    std::string target;     // the raw request target, exactly as sent (path and query)
    std::string path;       // percent-decoded path, with the server's path prefix removed
    std::string rawQuery;   // the part after '?', undecoded
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
    std::vector<HttpHeader> headers;
    std::string body;
    std::uint64_t connectionId = 0;
    std::uint64_t sequence = 0;  // order of arrival over the whole server
    bool tls = false;
    std::string clientCertificateUser;  // CN of a verified client certificate, else empty

    // Filled in by authentication.
    std::string user;
    std::vector<std::string> groups;

    // Case-insensitive header lookup; nullptr when absent.
    [[nodiscard]] const std::string* header(std::string_view name) const;
    [[nodiscard]] std::string headerOr(std::string_view name, std::string fallback = {}) const;
    // First value of a query parameter.
    [[nodiscard]] std::optional<std::string> queryValue(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> queryValues(std::string_view name) const;
    // "true", "1" and the like, as the API server reads boolean parameters.
    [[nodiscard]] bool queryFlag(std::string_view name) const;
};

[[nodiscard]] bool equalsIgnoreCase(std::string_view a, std::string_view b);
[[nodiscard]] std::string percentDecode(std::string_view text, bool plusIsSpace);
[[nodiscard]] std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view raw);
[[nodiscard]] const char* reasonPhrase(int status);

} // namespace tolvik::sim
