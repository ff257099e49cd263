// LogService: container logs of the local API server's pods.
//
// Every container has a log (lines with their times), seeded with a few realistic lines
// the first time it is read; a restarted container also has the log of its previous run.
// The log endpoint honours container, follow, previous, timestamps, tailLines, sinceSeconds,
// sinceTime and limitBytes; a followed log keeps producing a line every interval (and every
// line a test appends) until the pod goes away or the client leaves.
//
//   logs.append("default", "web-1", "app", "GET /healthz 200");
//   logs.serve(request, responder, pod);    // text/plain, chunked while following
#pragma once

#include "sim/HttpServer.h"
#include "sim/Store.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace tolvik::sim {

struct LogLine {
    std::int64_t timeNanos = 0;  // since the epoch
    std::string text;
};

class LogService {
public:
    explicit LogService(Store& store);
    ~LogService();
    LogService(const LogService&) = delete;
    LogService& operator=(const LogService&) = delete;

    void serve(const HttpRequest& request, const ResponderPtr& responder, const ObjectPtr& pod);

    // Adds a line to a container's current log (and to its followers).
    void append(const std::string& ns, const std::string& pod, const std::string& container, const std::string& text);
    // Replaces a container's log; `previous` selects the log of the previous run.
    void setLines(const std::string& ns, const std::string& pod, const std::string& container,
                  std::vector<std::string> lines, bool previous = false);
    // How often a followed log gains a generated line (0: never).
    void setFollowInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    [[nodiscard]] std::size_t activeFollowers() const;
    // Calls `listener` with every line added to a container's log from now on (attach).
    int addListener(const std::string& ns, const std::string& pod, const std::string& container,
                    std::function<void(const std::string& line)> listener);
    void removeListener(int id);
    // Adds one line of the kind the container writes by itself (as the follow generator does).
    void appendGenerated(const std::string& ns, const std::string& pod, const std::string& container,
                         const std::string& image);
    [[nodiscard]] std::chrono::milliseconds followInterval() const { return m_interval; }

private:
    struct ContainerLog;
    struct Follower;
    ContainerLog& logOf(const std::string& ns, const std::string& pod, const std::string& container,
                        const std::string& image);
    void onChange(const ChangeEvent& event);
    void deliver(ContainerLog& log, const LogLine& line);

    Store& m_store;
    int m_subscription = 0;
    std::map<std::string, std::unique_ptr<ContainerLog>> m_logs;  // "ns/pod/container"
    std::chrono::milliseconds m_interval{1000};
    std::map<int, std::pair<std::string, std::function<void(const std::string&)>>> m_listeners;  // id -> key, callback
    int m_nextListener = 1;
    std::unique_ptr<QObject> m_context;
};

} // namespace tolvik::sim
