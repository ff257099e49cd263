// WatchHub: the watch streams of the local API server.
//
// A watch sends one JSON event per line (ADDED, MODIFIED, DELETED, BOOKMARK, ERROR) for the
// objects of one collection that pass its namespace and selectors. It starts from a
// resourceVersion (replaying the kept history after it), or from the current state with a
// synthetic ADDED per object when none (or "0") is given. A version older than the kept
// history ends the watch with the 410 Expired ERROR event, or with an HTTP 410 answer when
// the server is set so. Objects move in and out of a selector as ADDED/DELETED.
//
//   WatchSpec spec{.type = pods, .ns = "default", .since = 120, .bookmarks = true};
//   hub.start(spec, responder);
#pragma once

#include "sim/HttpServer.h"
#include "sim/Selectors.h"
#include "sim/Store.h"
#include "sim/Tables.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QObject;

namespace tolvik::sim {

struct ResourceType;

struct WatchSpec {
    const ResourceType* type = nullptr;
    std::string ns;                       // empty: every namespace
    LabelSelector labels;
    FieldSelector fields;
    std::optional<std::uint64_t> since;   // nullopt or 0: the current state first
    bool bookmarks = false;
    bool sendInitialEvents = false;
    std::optional<std::int64_t> timeoutSeconds;
    bool table = false;
    TableOptions tableOptions;
};

class WatchHub {
public:
    explicit WatchHub(Store& store);
    ~WatchHub();
    WatchHub(const WatchHub&) = delete;
    WatchHub& operator=(const WatchHub&) = delete;

    void start(const WatchSpec& spec, const ResponderPtr& responder);

    void setBookmarkInterval(std::chrono::milliseconds interval) { m_bookmarkInterval = interval; }
    // Watches without timeoutSeconds end after this long (0: never).
    void setDefaultTimeout(std::chrono::milliseconds timeout) { m_defaultTimeout = timeout; }
    void setExpiredAsHttpStatus(bool on) { m_expiredAsStatus = on; }

    [[nodiscard]] std::size_t activeWatches() const;
    // Ends every watch cleanly (as an API server restart or a load balancer would).
    void finishAll();
    // Sends a bookmark on every watch that asked for them, now.
    void sendBookmarks();

private:
    struct Watch;
    void dispatch(const ChangeEvent& event);
    void close(int id);
    void reap();

    Store& m_store;
    int m_subscription = 0;
    int m_nextId = 1;
    std::map<int, std::unique_ptr<Watch>> m_watches;
    std::unordered_map<std::string, std::vector<int>> m_byCollection;
    std::vector<int> m_dead;
    bool m_reapQueued = false;
    std::chrono::milliseconds m_bookmarkInterval{60000};
    std::chrono::milliseconds m_defaultTimeout{0};
    bool m_expiredAsStatus = false;
    std::unique_ptr<QObject> m_context;
};

} // namespace tolvik::sim
