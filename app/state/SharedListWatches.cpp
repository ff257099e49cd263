#include "app/state/SharedListWatches.h"

#include "app/state/ClusterListWatch.h"
#include "infra/async/TaskSlot.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <unordered_map>

namespace tolvik {

using ObjectPtr = SharedListWatches::ObjectPtr;

struct SharedListWatches::Entry {
    Reader reader;
    bool primed = false; // has heard a list (or its failure)
    bool active = true;  // still subscribed
};

// One collection's list-watch, its readers and the objects it holds. Owned by the
// subscriptions; its task is cancelled when the last reader goes, and a cancelled task
// calls nothing here.
class SharedListWatches::Feed : public std::enable_shared_from_this<Feed> {
public:
    explicit Feed(SharedObjects& shared) : m_shared(shared) {}

    void start(ClusterListWatch plan) {
        plan.listed = [this](ClusterApi::ListPage&& page, bool relist) { listed(std::move(page), relist); };
        plan.listFailed = [this](const std::exception_ptr& error, bool relist) { failed(error, relist); };
        plan.apply = [this](WatchEvent&& event) { apply(std::move(event)); };
        m_slot.start([plan](CancelToken t) { return runListWatch(plan, t); });
    }

    // False once the list failed or the watch ended: such a feed takes no new readers.
    [[nodiscard]] bool isServing() const { return !m_ended && m_slot.isRunning(); }

    void add(const std::shared_ptr<Entry>& entry) {
        m_readers.push_back(entry);
        if (!m_store) return; // the list on its way reaches this reader too
        primeLater(entry);
    }

    void remove(const std::shared_ptr<Entry>& entry) {
        entry->active = false;
        std::erase(m_readers, entry);
        if (m_readers.empty()) m_slot.cancel();
    }

private:
    // Joining a collection already listed: its objects as they are then, on a later turn.
    void primeLater(const std::shared_ptr<Entry>& entry) {
        std::weak_ptr<Feed> weakFeed = weak_from_this();
        std::weak_ptr<Entry> weakEntry = entry;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weakFeed, weakEntry] {
                const auto feed = weakFeed.lock();
                const auto e = weakEntry.lock();
                if (feed && e) feed->prime(e);
            },
            Qt::QueuedConnection);
    }

    void prime(const std::shared_ptr<Entry>& entry) {
        if (!entry->active || entry->primed || !m_store) return;
        std::vector<ObjectPtr> items;
        items.reserve(m_store->size());
        for (const auto& [id, object] : *m_store) items.push_back(object);
        entry->primed = true;
        entry->reader.listed(items, false);
    }

    void listed(ClusterApi::ListPage&& page, bool relist) {
        const auto self = shared_from_this(); // a reader may drop the last subscription
        const std::size_t count = page.items.size();
        const std::vector<ObjectPtr> items = m_shared.shareAll(std::move(page.items));
        // The readers first: they hand their work to the pool, which runs while the store
        // is filled here.
        const std::vector<std::shared_ptr<Entry>> readers = m_readers;
        for (const std::shared_ptr<Entry>& e : readers) {
            if (!e->active) continue;
            const bool again = relist && e->primed;
            e->primed = true;
            e->reader.listed(items, again);
        }
        m_store.emplace();
        m_store->reserve(items.size());
        for (const ObjectPtr& object : items) m_store->insert_or_assign(object->id(), object);
        // A reader that joined while the others heard the list waited for it in vain: it
        // hears it from the store, as a reader joining a listed collection does.
        for (const std::shared_ptr<Entry>& e : std::vector(m_readers)) {
            if (e->active && !e->primed) primeLater(e);
        }
        releaseFreedMemoryAfter(count);
    }

    void failed(const std::exception_ptr& error, bool relist) {
        const auto self = shared_from_this();
        m_ended = true;
        m_store.reset();
        for (const std::shared_ptr<Entry>& e : std::vector(m_readers)) {
            if (!e->active) continue;
            const bool again = relist && e->primed;
            e->primed = true;
            if (e->reader.listFailed) e->reader.listFailed(error, again);
        }
    }

    void apply(WatchEvent&& event) {
        using Type = WatchEvent::EventType;
        if (!event.object) return;
        if (event.type != Type::added && event.type != Type::modified && event.type != Type::deleted) return;
        const auto self = shared_from_this();
        const ObjectPtr object = m_shared.share(std::move(*event.object));
        if (m_store) {
            if (event.type == Type::deleted) {
                m_store->erase(object->id());
            } else {
                m_store->insert_or_assign(object->id(), object);
            }
        }
        for (const std::shared_ptr<Entry>& e : std::vector(m_readers)) {
            if (e->active && e->primed) e->reader.apply(event.type, object);
        }
    }

    SharedObjects& m_shared;
    std::vector<std::shared_ptr<Entry>> m_readers;
    // By object id; none before the first list and after a failed one.
    std::optional<std::unordered_map<std::string, ObjectPtr>> m_store;
    bool m_ended = false;
    TaskSlot m_slot; // last: cancelled first when the feed goes
};

// ---- subscriptions

SharedListWatches::Subscription::Subscription(std::shared_ptr<Feed> feed, std::shared_ptr<Entry> entry)
    : m_feed(std::move(feed)), m_entry(std::move(entry)) {}

SharedListWatches::Subscription& SharedListWatches::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_feed = std::move(other.m_feed);
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

SharedListWatches::Subscription::~Subscription() { reset(); }

void SharedListWatches::Subscription::reset() {
    // Emptied first: the feed may call back into the owner of this subscription.
    const std::shared_ptr<Feed> feed = std::exchange(m_feed, nullptr);
    const std::shared_ptr<Entry> entry = std::exchange(m_entry, nullptr);
    if (feed) feed->remove(entry);
}

// ---- the registry

SharedListWatches::SharedListWatches(std::shared_ptr<ClusterApi> api, SharedObjects& shared)
    : m_api(std::move(api)), m_shared(shared) {}

SharedListWatches::~SharedListWatches() = default;

SharedListWatches::Subscription SharedListWatches::subscribe(const ResourceRef& ref, std::optional<std::string> ns,
                                                             Reader reader) {
    if (!ref.isNamespaced) ns.reset();
    const std::string key = ref.id() + (ns ? "\n=" + *ns : std::string("\n*"));
    std::erase_if(m_feeds, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<Feed> feed;
    if (const auto it = m_feeds.find(key); it != m_feeds.end()) {
        feed = it->second.lock();
        if (feed && !feed->isServing()) feed.reset();
    }
    auto entry = std::make_shared<Entry>();
    entry->reader = std::move(reader);
    if (feed) {
        feed->add(entry);
        return Subscription(std::move(feed), std::move(entry));
    }
    feed = std::make_shared<Feed>(m_shared);
    m_feeds[key] = feed;
    feed->add(entry);
    feed->start(clusterListWatch(m_api, ref, std::move(ns)));
    return Subscription(std::move(feed), std::move(entry));
}

std::size_t SharedListWatches::runningCount() const {
    return std::size_t(std::count_if(m_feeds.begin(), m_feeds.end(), [](const auto& entry) {
        const auto feed = entry.second.lock();
        return feed && feed->isServing();
    }));
}

} // namespace tolvik
