// SimClient: a small raw HTTP/1.1 client for the local API server's own tests.
//
// It speaks over one keep-alive connection (TLS trusting the server's CA, or plain TCP),
// writes requests exactly as given, and parses answers itself, so tests see status lines,
// headers, chunked streams and connection reuse as they are.
//
//   SimClient client(server);                        // bearer "test-token"
//   auto reply = client.get("/api/v1/namespaces/default/configmaps");
//   auto stream = client.stream("GET", "/api/v1/pods?watch=1");
//   ASSERT_TRUE(stream->waitForLines(3));
#pragma once

#include "sim/ApiServer.h"

#include <QPointer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpSocket;

namespace tolvik::sim::test {

struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    bool chunked = false;

    [[nodiscard]] Json json() const { return Json::parse(body, nullptr, false); }
    [[nodiscard]] std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct ClientAuth {
    std::optional<std::string> token = std::string("test-token");
    std::optional<ClientCertificate> certificate;
};

class Connection;

// An answer whose body is still arriving (watch, follow logs).
class StreamReply {
public:
    StreamReply() = default;
    ~StreamReply() { close(); }
    StreamReply(const StreamReply&) = delete;
    StreamReply& operator=(const StreamReply&) = delete;

    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;        // everything received so far (de-chunked)
    bool ended = false;      // the body ended cleanly (last chunk)
    bool dropped = false;    // the connection closed before the end

    [[nodiscard]] std::vector<std::string> lines() const;
    [[nodiscard]] std::vector<Json> events() const;
    bool waitForLines(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void close();

private:
    friend class Connection;
    friend class SimClient;
    std::shared_ptr<Connection> m_connection;
};

class SimClient {
public:
    explicit SimClient(ApiServer& server, ClientAuth auth = {});
    ~SimClient();

    Reply request(const std::string& method, const std::string& target, const std::string& body = {},
                  std::vector<HttpHeader> headers = {});
    Reply get(const std::string& target, std::vector<HttpHeader> headers = {}) {
        return request("GET", target, {}, std::move(headers));
    }
    Reply post(const std::string& target, const Json& body) { return request("POST", target, body.dump(), json()); }
    Reply put(const std::string& target, const Json& body) { return request("PUT", target, body.dump(), json()); }
    Reply patch(const std::string& target, const std::string& contentType, const Json& body) {
        return request("PATCH", target, body.dump(), {{"Content-Type", contentType}});
    }
    Reply del(const std::string& target, const std::string& body = {}) { return request("DELETE", target, body); }

    // A request on a connection of its own whose answer is read as it arrives.
    std::unique_ptr<StreamReply> stream(const std::string& method, const std::string& target,
                                        std::vector<HttpHeader> headers = {});
    // How many connections this client opened so far.
    [[nodiscard]] int connectionsOpened() const { return m_opened; }
    void disconnect();

    static std::vector<HttpHeader> json() { return {{"Content-Type", "application/json"}}; }

private:
    std::shared_ptr<Connection> connect();
    std::string head(const std::string& method, const std::string& target, const std::string& body,
                     const std::vector<HttpHeader>& headers) const;

    ApiServer& m_server;
    ClientAuth m_auth;
    std::shared_ptr<Connection> m_connection;
    int m_opened = 0;
};

} // namespace tolvik::sim::test
