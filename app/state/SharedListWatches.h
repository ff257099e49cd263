// SharedListWatches: one list-then-watch per collection for every reader of a session.
//
// The object list and the health watches follow collections; when two of them follow the
// same one (the pods of all namespaces, say), its list is fetched, decoded and held once.
// A collection is named by its kind and namespace (none: every namespace); readers of
// equal names share, readers of another namespace get their own. Owned by the
// ClusterSession, which outlives every subscription; lives on the main thread.
//
// A collection's list-watch starts with its first subscription and is cancelled when the
// last one goes. Every reader sees the same objects (one handle per object version,
// through the session's SharedObjects) and the same events in arrival order. A reader
// that joins a list-watch that has listed already gets the objects it holds, on a later
// turn of the event loop (never inside subscribe()), then every event after them; or,
// joining with Join::relist, the collection is listed again for it: that list replaces
// what every reader holds (they hear it as a relist) and the watch follows on from it.
// When such a list fails, the readers that asked for it hear the failure and nothing more;
// the others keep the list-watch they had. A list-watch whose own list failed told its
// readers so and serves nobody new: the next subscriber starts a fresh one.
//
//   SharedListWatches::Reader reader{.listed = ..., .listFailed = ..., .apply = ...};
//   SharedListWatches::Subscription sub = watches.subscribe(pods, std::nullopt, reader);
//   sub = watches.subscribe(pods, std::nullopt, reader, SharedListWatches::Join::relist);
//   sub = {};   // the last reader: the list-watch is cancelled, nothing more arrives
#pragma once

#include "app/state/ClusterApi.h"
#include "app/state/SharedObjects.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvik {

class SharedListWatches {
public:
    using ObjectPtr = std::shared_ptr<const K8sObject>;

    // What one reader hears. Callbacks run on the main thread and may subscribe or drop
    // subscriptions (their own included).
    struct Reader {
        // The collection's objects: after its list (`relist` is false for the first one
        // this reader hears, true for a list after an expired watch), or when joining.
        std::function<void(const std::vector<ObjectPtr>& items, bool relist)> listed;
        // The list failed; nothing more arrives. May be empty.
        std::function<void(const std::exception_ptr& error, bool relist)> listFailed;
        // An added, modified or deleted object (events without an object are left out).
        std::function<void(WatchEvent::EventType type, const ObjectPtr& object)> apply;
    };

    // How a reader joins a collection that is followed already.
    enum class Join {
        held,   // takes the objects the list-watch holds
        relist, // has the collection listed again (a list on its way, not yet heard, counts)
    };

    class Feed;
    struct Entry;

    // A reader's hold on its collection; dropping it (or assigning an empty one) stops
    // every callback of that reader at once.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

        [[nodiscard]] bool isActive() const { return m_feed != nullptr; }
        // The resourceVersion that the collection's objects stand at: the last list's (read
        // inside `listed`, that of the objects handed over, held ones included), then that of
        // each event's object. None before a list, when the server gave none, or once dropped.
        [[nodiscard]] std::optional<std::string> resourceVersion() const;

    private:
        friend class SharedListWatches;
        Subscription(std::shared_ptr<Feed> feed, std::shared_ptr<Entry> entry);
        void reset();

        std::shared_ptr<Feed> m_feed;
        std::shared_ptr<Entry> m_entry;
    };

    // `shared` outlives this object and every subscription (the session holds them all).
    SharedListWatches(std::shared_ptr<ClusterApi> api, SharedObjects& shared);
    SharedListWatches(const SharedListWatches&) = delete;
    SharedListWatches& operator=(const SharedListWatches&) = delete;
    ~SharedListWatches();

    // Follows the collection of `ref` in `ns` (none: every namespace; cluster-scoped kinds
    // are asked with none), sharing a running list-watch of the same collection.
    [[nodiscard]] Subscription subscribe(const ResourceRef& ref, std::optional<std::string> ns, Reader reader,
                                         Join join = Join::held);

    // Collections followed right now (a list-watch with at least one reader that has not
    // ended).
    [[nodiscard]] std::size_t runningCount() const;

private:
    std::shared_ptr<ClusterApi> m_api;
    SharedObjects& m_shared;
    std::map<std::string, std::weak_ptr<Feed>> m_feeds; // by kind and namespace
};

} // namespace tolvik
