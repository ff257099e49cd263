/*
 * Streams changes from the store to HTTP watchers as newline-terminated JSON events. start()
 * either lists current objects as ADDED events or replays events after a given version, and then
 * dispatch() feeds the same watch from the store subscription. Per-watch filters decide whether a
 * change is sent and under which event type. A watch is closed in two steps: close() marks it dead
 * and reap() erases it later from the Qt event loop, so pointers held during a write stay valid.
 */
#include "sim/Watches.h"

#include "sim/Resources.h"

#include <QObject>
#include <QTimer>

#include <algorithm>

namespace tolvik::sim {

struct WatchHub::Watch {
    int id = 0;
    WatchSpec spec;
    std::string collection;
    StreamPtr stream;
    std::unique_ptr<QTimer> timeout;
    std::unique_ptr<QTimer> bookmark;
    // Set by close() while the entry is still in m_watches; every loop that writes tests it, since
    // a write may end the watch.
    bool dead = false;

    // A null object never passes, so callers may hand in a missing previous version. The namespace
    // is ignored for cluster-scoped types.
    bool passes(const ObjectPtr& object) const {
        if (!object) return false;
        if (!spec.ns.empty() && spec.type->namespaced && object->namespaceName() != spec.ns) return false;
        if (!spec.labels.empty() && !spec.labels.matches(object->json())) return false;
        if (!spec.fields.empty() && !spec.fields.matches(object->json())) return false;
        return true;
    }

    // The namespace is left out because an object cannot move between namespaces, while an update
    // can change whether labels or fields match.
    bool selective() const { return !spec.labels.empty() || !spec.fields.empty(); }

    // plainCache lets watches of one dispatch share the serialized line. Table lines bypass it
    // because they depend on the type and options of each watch.
    std::string line(const char* type, const ObjectPtr& object, std::string* plainCache) const {
        if (spec.table) {
            Json table = {{"kind", "Table"}, {"apiVersion", "meta.k8s.io/v1"},
                          {"metadata", {{"resourceVersion", std::to_string(object->resourceVersion())}}}};
            table["columnDefinitions"] = columnDefinitions(*spec.type);
            table["rows"] = Json::array({tableRow(*spec.type, object->json(), spec.tableOptions)});
            Json event = {{"type", type}, {"object", std::move(table)}};
            // The replace handler substitutes invalid UTF-8, where the default one would throw.
            return event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        }
        if (plainCache && !plainCache->empty()) return *plainCache;
        std::string out;
        const std::string& text = object->text();
        // The fixed text takes 22 bytes and MODIFIED, the longest type, 8, so 32 extra bytes avoid
        // a second allocation.
        out.reserve(text.size() + 32);
        out += "{\"type\":\"";
        out += type;
        out += "\",\"object\":";
        out += text;
        out += "}\n";
        if (plainCache) *plainCache = out;
        return out;
    }

    void sendBookmark(std::uint64_t rv, bool initialEnd) {
        Json md = {{"resourceVersion", std::to_string(rv)}};
        if (initialEnd) md["annotations"] = {{"k8s.io/initial-events-end", "true"}};
        Json event = {{"type", "BOOKMARK"},
                      {"object", {{"kind", spec.type->kind}, {"apiVersion", spec.type->apiVersion()}, {"metadata", md}}}};
        stream->write(event.dump() + "\n");
    }
};

WatchHub::WatchHub(Store& store) : m_store(store), m_context(std::make_unique<QObject>()) {
    m_subscription = m_store.subscribe([this](const ChangeEvent& e) { dispatch(e); });
}

WatchHub::~WatchHub() {
    // Unsubscribing comes first so that no change reaches dispatch() during teardown. The close
    // callbacks are then cleared because they capture this and a stream may outlive the hub.
    m_store.unsubscribe(m_subscription);
    for (auto& [id, w] : m_watches) {
        w->dead = true;
        if (w->stream) w->stream->onClosed(nullptr);
    }
}

std::size_t WatchHub::activeWatches() const {
    return static_cast<std::size_t>(
        std::count_if(m_watches.begin(), m_watches.end(), [](const auto& p) { return !p.second->dead; }));
}

namespace {
std::string expiredMessage(std::uint64_t since, std::uint64_t oldest) {
    return "too old resource version: " + std::to_string(since) + " (" + std::to_string(oldest) + ")";
}
} // namespace

void WatchHub::start(const WatchSpec& spec, const ResponderPtr& responder) {
    std::uint64_t since = spec.since.value_or(0);
    bool fromState = since == 0 || spec.sendInitialEvents;
    // The replay needs events after since, so equality is still accepted. With compaction through
    // 100, since 100 works, while 99 gives "too old resource version: 99 (101)".
    if (!fromState && since < m_store.compactedThrough()) {
        ApiError expired(410, "Expired", expiredMessage(since, m_store.compactedThrough() + 1));
        if (m_expiredAsStatus) {
            responder->send(410, "application/json", expired.status().dump());
            return;
        }
        // Here the expiry travels inside a 200 stream as a single ERROR event.
        auto stream = responder->startStream(200, "application/json");
        Json event = {{"type", "ERROR"}, {"object", expired.status()}};
        stream->write(event.dump() + "\n");
        stream->finish();
        return;
    }

    auto watch = std::make_unique<Watch>();
    watch->id = m_nextId++;
    watch->spec = spec;
    watch->collection = spec.type->groupResource();
    watch->stream = responder->startStream(200, "application/json");
    Watch* w = watch.get();
    int id = w->id;
    m_watches.emplace(id, std::move(watch));
    m_byCollection[w->collection].push_back(id);
    // The watch must already be in m_watches, since close() looks it up by id. Capturing the id
    // instead of the pointer makes a late callback harmless after reaping.
    w->stream->onClosed([this, id] { close(id); });

    if (fromState) {
        for (const auto& object : m_store.list(*spec.type, spec.type->namespaced ? spec.ns : std::string())) {
            if (w->dead) return;
            if (w->passes(object)) w->stream->write(w->line("ADDED", object, nullptr));
        }
        // A watch that lists state merely because since is 0 gets no end marker; the client must
        // ask for both initial events and bookmarks.
        if (spec.sendInitialEvents && spec.bookmarks && !w->dead) w->sendBookmark(m_store.resourceVersion(), true);
    } else {
        m_store.eventsSince(since, [&](const ChangeEvent& e) {
            if (w->dead || e.collection != w->collection) return;
            bool now = e.type != ChangeType::Deleted && w->passes(e.object);
            bool before = e.previous && w->passes(e.previous);
            const char* type = nullptr;
            if (e.type == ChangeType::Added && now) type = "ADDED";
            else if (e.type == ChangeType::Deleted && before) type = "DELETED";
            else if (e.type == ChangeType::Modified) {
                // The type is relative to the filter: if an update changes app=web to app=db, a
                // watch on app=web has before true and now false, so it gets DELETED.
                if (now && before) type = "MODIFIED";
                else if (now) type = "ADDED";
                else if (before) type = "DELETED";
            }
            if (type) w->stream->write(w->line(type, e.object, nullptr));
        });
    }
    if (w->dead) return;

    // A request of 30 gives 30000 ms. A request of 0 disables the timer even when a default is
    // set.
    std::chrono::milliseconds limit = spec.timeoutSeconds ? std::chrono::milliseconds(*spec.timeoutSeconds * 1000)
                                                          : m_defaultTimeout;
    if (limit.count() > 0) {
        w->timeout = std::make_unique<QTimer>();
        w->timeout->setSingleShot(true);
        QObject::connect(w->timeout.get(), &QTimer::timeout, m_context.get(), [this, id] {
            auto it = m_watches.find(id);
            if (it == m_watches.end() || it->second->dead) return;
            it->second->stream->finish();
        });
        w->timeout->start(limit);
    }
    if (spec.bookmarks && m_bookmarkInterval.count() > 0) {
        w->bookmark = std::make_unique<QTimer>();
        QObject::connect(w->bookmark.get(), &QTimer::timeout, m_context.get(), [this, id] {
            auto it = m_watches.find(id);
            if (it == m_watches.end() || it->second->dead) return;
            it->second->sendBookmark(m_store.resourceVersion(), false);
        });
        w->bookmark->start(m_bookmarkInterval);
    }
}

void WatchHub::dispatch(const ChangeEvent& event) {
    auto it = m_byCollection.find(event.collection);
    if (it == m_byCollection.end() || it->second.empty()) return;
    const char* typeName = changeTypeName(event.type);
    std::string plain;
    // Copied because a start() reached during a write could append to this list and invalidate the
    // iteration.
    std::vector<int> ids = it->second;
    for (int id : ids) {
        auto found = m_watches.find(id);
        if (found == m_watches.end()) continue;
        Watch* w = found->second.get();
        if (w->dead) continue;
        const char* type = nullptr;
        bool now = event.type != ChangeType::Deleted && w->passes(event.object);
        if (!w->selective()) {
            // Without selectors the store's own type holds. A deletion is tested against the
            // previous version, as now is always false for it.
            if (now || (event.type == ChangeType::Deleted && w->passes(event.previous))) type = typeName;
        } else {
            bool before = event.previous && w->passes(event.previous);
            if (event.type == ChangeType::Added && now) type = "ADDED";
            else if (event.type == ChangeType::Deleted && before) type = "DELETED";
            else if (event.type == ChangeType::Modified) {
                if (now && before) type = "MODIFIED";
                else if (now) type = "ADDED";
                else if (before) type = "DELETED";
            }
        }
        if (!type) continue;
        // This compares pointers, not text. A selective watch using its own literal may miss the
        // cache, which costs just a rebuilt line.
        bool shared = type == typeName && !w->spec.table;
        w->stream->write(w->line(type, event.object, shared ? &plain : nullptr));
    }
}

void WatchHub::close(int id) {
    auto it = m_watches.find(id);
    if (it == m_watches.end() || it->second->dead) return;
    it->second->dead = true;
    m_dead.push_back(id);
    // One queued reap serves all watches closed before it runs. With m_context as its context, the
    // call is dropped if the hub is destroyed first.
    if (!m_reapQueued) {
        m_reapQueued = true;
        QTimer::singleShot(0, m_context.get(), [this] { reap(); });
    }
}

void WatchHub::reap() {
    // Erasing an entry also destroys its timers, which is why this never runs directly inside a
    // timeout handler that finishes the stream.
    m_reapQueued = false;
    for (int id : m_dead) {
        auto it = m_watches.find(id);
        if (it == m_watches.end()) continue;
        auto& list = m_byCollection[it->second->collection];
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
        m_watches.erase(it);
    }
    m_dead.clear();
}

void WatchHub::finishAll() {
    // Ids are collected first and looked up again, because finishing a stream can run callbacks
    // that change the watches.
    std::vector<int> ids;
    for (const auto& [id, w] : m_watches)
        if (!w->dead) ids.push_back(id);
    for (int id : ids) {
        auto it = m_watches.find(id);
        if (it != m_watches.end() && !it->second->dead) it->second->stream->finish();
    }
}

// Sends at once, independent of m_bookmarkInterval, and skips watches that did not ask for
// bookmarks.
void WatchHub::sendBookmarks() {
    for (const auto& [id, w] : m_watches)
        if (!w->dead && w->spec.bookmarks) w->sendBookmark(m_store.resourceVersion(), false);
}

} // namespace tolvik::sim
