// Faults: scripted misbehaviour of the local API server for tests.
//
// A route names requests by method, path (exact or prefix, without the server's path
// prefix) and an optional text the raw query must contain. Scripted replies answer the
// next K matching requests instead of the API (or delay them, or drop the connection);
// stream faults cut or silence the next matching watch or log stream after K writes or
// bytes; channel faults change how the next matching exec, attach or port-forward session
// frames its messages.
//
//   faults.script({"GET", "/api/v1/pods"}, {{.status = 500, .body = "boom"}});
//   faults.scriptStream({"GET", "/api/v1/pods", false, "watch="}, {.afterEvents = 3});
//   faults.scriptChannel({"", "/api/v1/namespaces/d/pods/p/exec"}, {.closeMidMessage = true});
#pragma once

#include "sim/HttpServer.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::sim {

struct Route {
    std::string method;         // empty: any
    std::string path;
    bool prefix = false;        // path is a prefix
    std::string queryContains;  // empty: any query

    [[nodiscard]] bool matches(const HttpRequest& request) const;
};

struct ScriptedReply {
    int status = 0;  // 0: serve the request normally (after the delay)
    std::string body;
    std::string contentType = "application/json";
    std::vector<HttpHeader> headers;
    std::chrono::milliseconds delay{0};
    bool dropConnection = false;  // close the connection instead of answering
    bool held = false;            // wait for ApiServer::releaseHeldReplies() (after the delay)
};

// How the next channel session of a route frames its messages.
struct ChannelFault {
    bool closeMidMessage = false;      // send half of the first output message as a fragment, then close
    bool emptyMessageFirst = false;    // a 0-byte binary message before the output
    bool textMessages = false;         // output as text frames instead of binary
    bool statusBeforeOutput = false;   // exec: the status message precedes stdout/stderr
    std::size_t portHeaderLength = 2;  // port-forward: length of the first message on each channel
    bool refuseUpgrade = false;        // answer the upgrade with 403
    std::optional<int> closeCode;      // close with this code instead of 1000
    bool unansweredClose = false;      // a client's close message is read, never answered, and the
                                       // connection left open (a server that hangs while closing)
};

class Faults {
public:
    void script(Route route, std::vector<ScriptedReply> replies);
    void scriptStream(Route route, StreamFault fault, int count = 1);
    void scriptChannel(Route route, ChannelFault fault, int count = 1);
    void clear();

    std::optional<ScriptedReply> takeReply(const HttpRequest& request);
    std::optional<StreamFault> takeStreamFault(const HttpRequest& request);
    std::optional<ChannelFault> takeChannelFault(const HttpRequest& request);

private:
    template <typename T>
    struct Entry {
        Route route;
        std::deque<T> items;
    };
    std::vector<Entry<ScriptedReply>> m_replies;
    std::vector<Entry<StreamFault>> m_streams;
    std::vector<Entry<ChannelFault>> m_channels;
};

} // namespace tolvik::sim
