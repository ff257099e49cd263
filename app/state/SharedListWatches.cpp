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
    bool primed = false;     // has heard a list (or its failure)
    bool active = true;      // still subscribed
    bool awaitsList = false; // waits for the list asked for it, not for the objects held
};

// One collection's list-watch, its readers and the objects it holds. Owned by the
// subscriptions; its tasks are cancelled when the last reader goes, and a cancelled task
// calls nothing here.
class SharedListWatches::Feed : public std::enable_shared_from_this<Feed> {
public:
    explicit Feed(SharedObjects& shared) : m_shared(shared) {}

    void start(ClusterListWatch plan) {
        plan.listed = [this](ClusterApi::ListPage&& page, bool) { listed(std::move(page)); };
        plan.listFailed = [this](const std::exception_ptr& error, bool relist) { failed(error, relist); };
        plan.apply = [this](WatchEvent&& event) { apply(std::move(event)); };
        m_plan = plan;
        m_slot.start([plan](CancelToken t) { return runListWatch(plan, t); });
    }

    // False once the list failed or the watch ended: such a feed takes no new readers.
    [[nodiscard]] bool isServing() const { return !m_ended && m_slot.isRunning(); }
    [[nodiscard]] const std::optional<std::string>& resourceVersion() const { return m_version; }

    void add(const std::shared_ptr<Entry>& entry, Join join) {
        m_readers.push_back(entry);
        if (!m_store) return; // the list on its way reaches this reader too
        if (join == Join::held) {
            primeLater(entry);
            return;
        }
        entry->awaitsList = true;
        if (!m_relisting) relist();
    }

    void remove(const std::shared_ptr<Entry>& entry) {
        entry->active = false;
        std::erase(m_readers, entry);
        if (m_readers.empty()) {
            m_relist.cancel();
            m_slot.cancel();
        }
    }

private:
    // Lists the collection again while the watch goes on; the watch is replaced only once
    // the new list is in.
    void relist() {
        m_relisting = true;
        m_relist.start([this, list = m_plan.list](CancelToken t) { return relistTask(this, list, t); });
    }

    static QCoro::Task<void> relistTask(Feed* self, std::function<QCoro::Task<ClusterApi::ListPage>(CancelToken)> list,
                                        CancelToken token) {
        std::optional<ClusterApi::ListPage> page;
        std::exception_ptr error;
        try {
            page.emplace(co_await list(token));
        } catch (...) {
            error = std::current_exception();
        }
        if (token.isCancelled() || isCancellation(error)) co_return;
        self->m_relisting = false;
        if (error) {
            self->relistFailed(error);
            co_return;
        }
        // The watch follows on from the new list; the list-watch it replaces ends here.
        auto first = std::make_shared<ClusterApi::ListPage>(std::move(*page));
        self->m_slot.start([plan = self->m_plan, first](CancelToken t) {
            return runListWatch(plan, t, std::optional<ClusterApi::ListPage>(std::move(*first)));
        });
    }

    // The readers that asked for the list hear that it failed, and nothing more; the others
    // keep what they hold and the watch they had.
    void relistFailed(const std::exception_ptr& error) {
        const auto self = shared_from_this();
        for (const std::shared_ptr<Entry>& e : std::vector(m_readers)) {
            if (!e->active || !e->awaitsList) continue;
            e->awaitsList = false;
            e->primed = true;
            e->active = false;
            std::erase(m_readers, e);
            if (e->reader.listFailed) e->reader.listFailed(error, false);
        }
        if (m_readers.empty()) m_slot.cancel();
    }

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
        if (!entry->active || entry->primed || entry->awaitsList || !m_store) return;
        std::vector<ObjectPtr> items;
        items.reserve(m_store->size());
        for (const auto& [id, object] : *m_store) items.push_back(object);
        entry->primed = true;
        entry->reader.listed(items, false);
    }

    // A list: the first, one after an expired watch, or one asked for by a reader. It
    // replaces what every reader holds.
    void listed(ClusterApi::ListPage&& page) {
        const auto self = shared_from_this(); // a reader may drop the last subscription
        const std::size_t count = page.items.size();
        m_version = std::move(page.resourceVersion);
        const std::vector<ObjectPtr> items = m_shared.shareAll(std::move(page.items));
        // The readers first: they hand their work to the pool, which runs while the store
        // is filled here.
        const std::vector<std::shared_ptr<Entry>> readers = m_readers;
        for (const std::shared_ptr<Entry>& e : readers) {
            if (!e->active) continue;
            const bool again = e->primed;
            e->primed = true;
            e->awaitsList = false;
            e->reader.listed(items, again);
        }
        m_store.emplace();
        m_store->reserve(items.size());
        for (const ObjectPtr& object : items) m_store->insert_or_assign(object->id(), object);
        // A reader that joined while the others heard the list waited for it in vain: it
        // hears it from the store, as a reader joining a listed collection does.
        for (const std::shared_ptr<Entry>& e : std::vector(m_readers)) {
            if (e->active && !e->primed && !e->awaitsList) primeLater(e);
        }
        releaseFreedMemoryAfter(count);
    }

    void failed(const std::exception_ptr& error, bool relist) {
        const auto self = shared_from_this();
        m_ended = true;
        m_store.reset();
        m_version.reset();
        m_relist.cancel();
        m_relisting = false;
        for (const std::shared_ptr<Entry>& e : std::vector(m_readers)) {
            if (!e->active) continue;
            const bool again = relist && e->primed;
            e->primed = true;
            e->awaitsList = false;
            if (e->reader.listFailed) e->reader.listFailed(error, again);
        }
    }

    void apply(WatchEvent&& event) {
        using Type = WatchEvent::EventType;
        if (!event.object) return;
        if (event.type != Type::added && event.type != Type::modified && event.type != Type::deleted) return;
        const auto self = shared_from_this();
        const ObjectPtr object = m_shared.share(std::move(*event.object));
        if (const auto version = object->resourceVersion()) m_version = std::string(*version);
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
    ClusterListWatch m_plan;
    std::vector<std::shared_ptr<Entry>> m_readers;
    // By object id; none before the first list and after a failed one.
    std::optional<std::unordered_map<std::string, ObjectPtr>> m_store;
    // Where the store stands: its list's resourceVersion, then that of the last event.
    std::optional<std::string> m_version;
    bool m_ended = false;
    bool m_relisting = false; // a list asked for by a reader is on its way
    // Last: cancelled first when the feed goes.
    TaskSlot m_relist;
    TaskSlot m_slot;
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

std::optional<std::string> SharedListWatches::Subscription::resourceVersion() const {
    if (!m_feed) return std::nullopt;
    return m_feed->resourceVersion();
}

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
                                                             Reader reader, Join join) {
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
        feed->add(entry, join);
        return Subscription(std::move(feed), std::move(entry));
    }
    feed = std::make_shared<Feed>(m_shared);
    m_feeds[key] = feed;
    feed->add(entry, join);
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
