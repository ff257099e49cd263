/*
 * Runs the app's shared state: it reads the kubeconfig, probes its contexts, opens and closes
 * cluster sessions, and restores and saves settings. Construction loads the contexts first and the
 * AI tool settings second, so their background work is queued in that order when it is held.
 * Probes and tool lookups run as coroutines that take copies of what they need and come back to
 * the object only to store a result and emit a signal. Those that hold a raw pointer to it depend
 * on the destructor cancelling their tokens. The tool lookup has several triggers (idle delay,
 * finished list, closed tab), which meet in one gate that lets it start once per request.
 */
#include "app/state/AppState.h"

#include "app/state/HomePath.h"
#include "infra/async/Concurrent.h"
#include "kube/auth/KubeconfigParser.h"
#include "kube/auth/TLSDefaults.h"

#include <algorithm>
#include <time.h>


namespace tolvik {

namespace {

// A clock that keeps counting while the machine sleeps: a probe that spans a sleep shows
// the time it really took.
std::chrono::nanoseconds continuousNow() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

const QString lastOpenedPrefix = QStringLiteral("lastOpened.");
const QString pinnedPrefix = QStringLiteral("pinned.");
const QString lastSeenVersionKey = QStringLiteral("lastSeenVersion");
const QString aiProvidersKey = QStringLiteral("aiProviders");

// Compares before it moves, so a setter built on it emits its signal only for a real change.
// Setting a flag to the value it already has returns false and stays silent.
template <class T>
bool assign(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

} // namespace

AppState::AppState(QObject* parent) : AppState(Environment{}, parent) {}

// `environment` is moved from here, so m_holding has to read m_env; that works because m_env is
// declared, and therefore initialized, before it.
AppState::AppState(Environment environment, QObject* parent)
    : QObject(parent),
      m_env(std::move(environment)),
      m_kubeconfigPath(
          tildeAbbreviated(KubeconfigParser::defaultKubeconfigPath(), KubeconfigParser::homeDirectory())),
      m_holding(m_env.holdBackgroundWork) {
    reload();
    loadAIProviders();
}

// The outcome of a load is published whole: on failure `contexts` is still empty, so an empty list
// replaces the former one and the error tells why. On success the empty `error` clears an earlier
// message. Open tabs and their sessions are not touched.
void AppState::reload() {
    std::vector<ResolvedContext> contexts;
    std::optional<QString> error;
    try {
        contexts = KubeconfigParser::load().resolvedContexts();
        if (contexts.empty()) error = QStringLiteral("No contexts found in kubeconfig.");
    } catch (...) {
        error = QString::fromStdString(describe(std::current_exception()));
    }
    m_availableContexts = std::move(contexts);
    emit availableContextsChanged();
    setLoadError(std::move(error));

    QStringList names;
    for (const ResolvedContext& c : m_availableContexts) names << c.name;
    restoreDatesAndPins(names);
    pingAll();
}

// With contexts a, b and c, where b is already checking, the round takes a and c. The mark is set
// here and not when the probe starts, so a second call while work is held finds them checking and
// queues no second probe.
void AppState::pingAll() {
    std::vector<ResolvedContext> taken;
    for (const ResolvedContext& c : m_availableContexts) {
        const auto it = m_statuses.constFind(c.name);
        if (it != m_statuses.constEnd() && it->state == ClusterStatus::State::checking) continue;
        taken.push_back(c);
    }
    if (taken.empty()) return;
    for (const ResolvedContext& c : taken) m_statuses.insert(c.name, ClusterStatus::checking());
    emit statusesChanged();
    // The list is moved out of the closure when it runs, so this work is good for one run only;
    // whenWorkStarts() and startBackgroundWork() keep to that.
    whenWorkStarts([this, taken = std::move(taken)]() mutable { startPingRound(std::move(taken)); });
}

// When nothing is held, `work` runs inside this call, before the caller's next statement.
void AppState::whenWorkStarts(std::function<void()> work) {
    if (m_holding) m_held.push_back(std::move(work));
    else work();
}

void AppState::startBackgroundWork() {
    if (!m_holding) return;
    // Lowered before the held work runs: startDetectionWhenQuiet() returns while it is set, and
    // work asked for by the held work itself should start at once instead of joining a queue that
    // is already being emptied.
    m_holding = false;
    for (std::function<void()>& work : std::exchange(m_held, {})) work();
    emit backgroundWorkStarted();
}

// With 12 contexts, 5 probes run and 7 wait for a free place.
void AppState::startPingRound(std::vector<ResolvedContext> taken) {
    using Result = std::pair<QString, ClusterStatus>;
    std::vector<Job<Result>> jobs;
    jobs.reserve(taken.size());
    for (const ResolvedContext& c : taken) {
        // The closure is no coroutine itself; it hands its copies to probeNamed(), whose by-value
        // parameters live in the coroutine's own frame. The probe therefore needs neither the
        // closure nor this object to stay alive.
        jobs.push_back([c, auth = m_auth, makeApi = m_env.makeApi](CancelToken t) -> QCoro::Task<Result> {
            return probeNamed(c, auth, makeApi, t);
        });
    }
    auto results = std::make_shared<Stream<Result>>(runConcurrently(pingConcurrency, std::move(jobs), m_lifetime.token()));
    (void)collectPings(this, std::move(results), m_lifetime.token());
}

// Results arrive as the probes end, not in context order, so each status travels with its name.
// The name is copied out before the context is moved on.
QCoro::Task<std::pair<QString, ClusterStatus>> AppState::probeNamed(ResolvedContext context, AuthResolver auth,
                                                                   ClusterApiFactory makeApi, CancelToken token) {
    QString name = context.name;
    ClusterStatus status = co_await probeContext(std::move(context), std::move(auth), std::move(makeApi), token);
    co_return std::pair{std::move(name), std::move(status)};
}

// Replaces the "checking" mark of each context with its result, which also makes that context
// eligible for the next pingAll(). The loop ends when the stream has no more results; cancellation
// ends it quietly, without touching `self` again.
QCoro::Task<void> AppState::collectPings(AppState* self, std::shared_ptr<Stream<std::pair<QString, ClusterStatus>>> results,
                                         CancelToken token) {
    try {
        // Each status is shown as soon as its probe ends; the state's end cancels the round.
        while (auto result = co_await results->next(token)) {
            self->m_statuses.insert(result->first, result->second);
            emit self->statusesChanged();
        }
    } catch (const CancellationError&) {
    }
}

QCoro::Task<ClusterStatus> AppState::probeContext(ResolvedContext context, AuthResolver auth,
                                                  ClusterApiFactory makeApi, CancelToken token) {
    // Awaited before the client is built and before the timer starts, so loading the defaults does
    // not count as latency.
    co_await TLSDefaults::load();
    token.throwIfCancelled();
    std::shared_ptr<ClusterApi> api;
    try {
        // A client that cannot be built makes this one context unreachable, with the reason as its
        // text, and leaves the other probes of the round alone.
        api = makeApi(context, auth);
    } catch (...) {
        co_return ClusterStatus::unreachable(QString::fromStdString(describe(std::current_exception())));
    }
    const std::chrono::nanoseconds started = continuousNow();
    std::exception_ptr failure;
    QString version;
    try {
        version = co_await api->serverVersion(pingTimeoutSeconds, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation is passed on as an exception: it says nothing about the cluster, so it must not
    // turn into an "unreachable" status.
    if (isCancellation(failure)) std::rethrow_exception(failure);
    if (failure) co_return ClusterStatus::unreachable(QString::fromStdString(describe(failure)));
    // A request started at 100.000 s and answered at 100.250 s shows as 250 ms.
    co_return ClusterStatus::online(version, wholeMilliseconds(continuousNow() - started));
}

// A selected name may have no session: setSelectedContext() does not check it, and closeContext()
// removes the session before it moves the selection. Slots of sessionsChanged must therefore
// expect null here.
ClusterSession* AppState::activeSession() const {
    if (!m_selectedContext) return nullptr;
    const auto it = m_sessions.find(*m_selectedContext);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

void AppState::setSelectedContext(std::optional<QString> name) {
    if (assign(m_selectedContext, std::move(name))) emit selectedContextChanged();
}

std::vector<std::pair<QString, std::int64_t>> AppState::onlineLatencies() const {
    std::vector<std::pair<QString, std::int64_t>> online;
    // Walks the context list and not the hash, which has no useful order and can still hold names
    // from an earlier kubeconfig.
    for (const ResolvedContext& c : m_availableContexts) {
        const auto it = m_statuses.constFind(c.name);
        if (it != m_statuses.constEnd() && it->state == ClusterStatus::State::online) online.emplace_back(c.name, it->latencyMS);
    }
    return online;
}

std::vector<ResolvedContext> AppState::unreachableContexts() const {
    std::vector<ResolvedContext> unreachable;
    for (const ResolvedContext& c : m_availableContexts) {
        const auto it = m_statuses.constFind(c.name);
        if (it != m_statuses.constEnd() && it->state == ClusterStatus::State::unreachable) unreachable.push_back(c);
    }
    return unreachable;
}

// The opening date is recorded first, so it is stored even when the session then fails to build.
// For a tab that is already open, the session is left as it is and only the context's name is
// used.
void AppState::openContext(const ResolvedContext& context) {
    recordOpened(context.name);
    if (m_sessions.find(context.name) == m_sessions.end()) {
        std::unique_ptr<ClusterSession> session;
        try {
            session = std::make_unique<ClusterSession>(context, m_auth, m_env.makeApi, m_env.clock);
        } catch (...) {
            setLoadError(QString::fromStdString(describe(std::current_exception())));
            // Leaves the selection and the picker as they were.
            return;
        }
        // Stays valid after the move below, since the map takes over the same object.
        ClusterSession* started = session.get();
        m_sessions.emplace(context.name, std::move(session));
        m_openContexts.push_back(context);
        emit sessionsChanged();
        emit openContextsChanged();
        // The tool lookup waits while a list is on its way (see startDetectionWhenQuiet).
        connect(started, &ClusterSession::isLoadingChanged, this, [this, started] {
            // Connected before the first reload(), so the change it causes is not missed. The flag
            // stays set from then on; later lists only delay the lookup while they load.
            if (!started->isLoading()) m_detectionMayStart = true; // a list has come in
            startDetectionWhenQuiet();
        });
        started->reload();
        started->loadNamespaces();
        started->loadCustomResources();
        started->startPodHealthWatch();
        started->startNodeHealthWatch();
    }
    // Comes after the session is stored and started, so a slot of selectedContextChanged finds it
    // through activeSession().
    setSelectedContext(context.name);
    setShowingPicker(false);
}

void AppState::closeContext(QString contextName) {
    if (auto it = m_sessions.find(contextName); it != m_sessions.end()) {
        // Out of the list but alive while sessionsChanged runs: the views made for the
        // session go before it does.
        const std::unique_ptr<ClusterSession> closing = std::move(it->second);
        m_sessions.erase(it);
        closing->stop();
        emit sessionsChanged();
    }
    // The session is already destroyed at this point; it lived only to the end of the block above.
    const auto removed = std::erase_if(m_openContexts, [&](const ResolvedContext& c) { return c.name == contextName; });
    if (removed > 0) emit openContextsChanged();
    // With tabs a, b and c, closing the selected b selects c, and closing c after that selects a.
    // Closing a tab that is not selected leaves the selection alone.
    if (m_selectedContext == contextName) {
        setSelectedContext(m_openContexts.empty() ? std::nullopt : std::optional<QString>(m_openContexts.back().name));
    }
    if (m_openContexts.empty()) setShowingPicker(false);
    startDetectionWhenQuiet(); // the closed tab's list may have been what it waited for
}

// Cancels while all members still exist. The coroutines check their token after waiting and before
// they use their pointer to this object, so a cancelled one does not write back.
AppState::~AppState() {
    m_lifetime.cancel();
    m_detectionWait.cancel();
    m_detection.cancel();
    for (TaskSlot& slot : m_rechecks) slot.cancel();
    for (auto& [name, session] : m_sessions) session->stop();
}

void AppState::setShowingPicker(bool on) {
    if (assign(m_showingPicker, on)) emit showingPickerChanged();
}

// Signals on every call, even for an equal entry, so a slot of whatsNewChanged must not call this
// unconditionally.
void AppState::setWhatsNew(std::optional<WhatsNewEntry> entry) {
    m_whatsNew = std::move(entry);
    emit whatsNewChanged();
}

void AppState::setShowingSearchPalette(bool on) {
    if (assign(m_showingSearchPalette, on)) emit showingSearchPaletteChanged();
}

void AppState::setShowingApplyManifest(bool on) {
    if (assign(m_showingApplyManifest, on)) emit showingApplyManifestChanged();
}

void AppState::setFocusPickerSearch(bool on) {
    if (assign(m_focusPickerSearch, on)) emit focusPickerSearchChanged();
}

void AppState::setAIProviders(QList<AIProviderConfig> providers) {
    m_aiProviders = std::move(providers);
    emit aiProvidersChanged();
}

void AppState::setLoadError(std::optional<QString> text) {
    if (assign(m_loadError, std::move(text))) emit loadErrorChanged();
}

// Only adds to what is in memory: a missing or unreadable date keeps the present one, and a
// missing pin does not unpin. For a context named "prod" the keys are "lastOpened.prod" and
// "pinned.prod". Each signal goes out at most once, after the loop.
void AppState::restoreDatesAndPins(const QStringList& names) {
    bool datesChanged = false;
    bool pinsChanged = false;
    for (const QString& name : names) {
        if (auto text = m_env.prefs.string(lastOpenedPrefix + name)) {
            const QDateTime date = QDateTime::fromString(*text, Qt::ISODateWithMs);
            if (date.isValid()) {
                m_lastOpened.insert(name, date);
                datesChanged = true;
            }
        }
        if (m_env.prefs.boolValue(pinnedPrefix + name, false) && !m_pinned.contains(name)) {
            m_pinned.insert(name);
            pinsChanged = true;
        }
    }
    if (datesChanged) emit lastOpenedChanged();
    if (pinsChanged) emit pinnedChanged();
}

void AppState::recordOpened(const QString& contextName) {
    // Kept in UTC so that the stored text names the same instant after a change of time zone. The
    // format must match the one restoreDatesAndPins() parses.
    const QDateTime now = m_env.clock->now().toUTC();
    m_lastOpened.insert(contextName, now);
    m_env.prefs.set(lastOpenedPrefix + contextName, now.toString(Qt::ISODateWithMs));
    emit lastOpenedChanged();
}

void AppState::togglePin(const ResolvedContext& context) {
    const QString& contextName = context.name;
    // remove() reports whether the name was there, so it both tests and unpins. Unpinning deletes
    // the key, which reads back as false.
    if (m_pinned.remove(contextName)) {
        m_env.prefs.remove(pinnedPrefix + contextName);
    } else {
        m_pinned.insert(contextName);
        m_env.prefs.set(pinnedPrefix + contextName, true);
    }
    emit pinnedChanged();
}

void AppState::checkWhatsNew() {
    const QString running = m_env.version;
    // Read before the next line overwrites it. With "1.2" stored and "1.3" running, the notes for
    // 1.3 are set if there are any, and the next call finds "1.3" and stops. The test is for
    // equality, so going back to an older version counts as a change too.
    const std::optional<QString> seen = m_env.prefs.string(lastSeenVersionKey);
    m_env.prefs.set(lastSeenVersionKey, running);
    if (seen && *seen == running) return;
    if (auto entry = WhatsNewEntry::entryForVersion(running)) setWhatsNew(std::move(entry));
}

void AppState::loadAIProviders() {
    const std::optional<QString> stored = m_env.prefs.string(aiProvidersKey);
    std::optional<QList<AIProviderConfig>> decoded;
    if (stored) decoded = decodeAIProviders(stored->toUtf8());
    // The defaults stand in only when there is no decoded list; a stored list that decodes as
    // empty stays empty.
    setAIProviders(decoded.value_or(AIProviderConfig::defaults()));
    // Set before the work is queued, so isDetectingAIProviders() is already true while the lookup
    // is held or waiting.
    m_detectionPending = true;
    whenWorkStarts([this] {
        if (m_env.detectionIdleDelay.count() <= 0) {
            m_detectionMayStart = true;
            startDetectionWhenQuiet();
            return;
        }
        m_detectionWait.start([this, clock = m_env.clock, delay = m_env.detectionIdleDelay](CancelToken token) {
            return waitForIdle(this, clock, delay, std::move(token));
        });
    });
}

QCoro::Task<void> AppState::waitForIdle(AppState* self, std::shared_ptr<Clock> clock, std::chrono::milliseconds delay,
                                        CancelToken token) {
    co_await clock->sleep(delay, token);
    // Must come before `self` is used, which may be gone once the token is cancelled.
    token.throwIfCancelled();
    self->m_detectionMayStart = true;
    self->startDetectionWhenQuiet();
}

// Called whenever one of its conditions may have changed. With a delay of 10 s and a list that
// loads from 2 s to 4 s, the lookup starts at 4 s, and the timer's call at 10 s finds nothing
// pending. With a list loading from 9 s to 12 s, the timer's call is turned away and the end of
// the list starts it.
void AppState::startDetectionWhenQuiet() {
    if (!m_detectionPending || m_holding) return;
    // A list on its way: its decoding should not share the machine with a login shell.
    const bool listing = std::any_of(m_sessions.begin(), m_sessions.end(),
                                     [](const auto& entry) { return entry.second->isLoading(); });
    if (listing || !m_detectionMayStart) return;
    // Cleared before the start, so a later trigger cannot start the same lookup twice.
    m_detectionPending = false;
    const AIProviderDetector::Setup setup = m_env.detector;
    // The slot is cancelled with the state, so the write-back never outlives it.
    m_detection.start([this, setup](CancelToken token) -> QCoro::Task<void> {
        return detectAllAndApply(this, setup, std::move(token));
    });
}

QCoro::Task<void> AppState::detectAllAndApply(AppState* self, AIProviderDetector::Setup setup, CancelToken token) {
    const QList<AIProviderKind> kinds = allAIProviderKinds();
    const std::vector<AIProviderStatus> statuses = co_await AIProviderDetector::detectAll(kinds, std::move(setup), token);
    token.throwIfCancelled();
    // detectAll() answers in the order of `kinds`, so one index pairs each status with its kind.
    for (qsizetype i = 0; i < kinds.size(); ++i) self->applyDetection(statuses[std::size_t(i)], kinds[i]);
}

QCoro::Task<void> AppState::detectAndApply(AppState* self, AIProviderKind kind, AIProviderDetector::Setup setup,
                                           CancelToken token) {
    const AIProviderStatus status = co_await AIProviderDetector::detect(kind, std::move(setup), token);
    token.throwIfCancelled();
    self->applyDetection(status, kind);
}

void AppState::recheckProvider(AIProviderKind kind) {
    // The slot is the kind's position in allAIProviderKinds(), so the kind must be in that list
    // and its position within the array m_rechecks. isRecheckingProvider() uses the same mapping.
    const auto index = std::size_t(allAIProviderKinds().indexOf(kind));
    const AIProviderDetector::Setup setup = m_env.detector;
    // Cancelled with the state, like the detections at start.
    m_rechecks[index].start([this, kind, setup](CancelToken token) -> QCoro::Task<void> {
        return recheckAndApply(this, kind, setup, std::move(token));
    });
}

QCoro::Task<void> AppState::recheckAndApply(AppState* self, AIProviderKind kind, AIProviderDetector::Setup setup,
                                            CancelToken token) {
    // If this is cancelled, its exception skips the signal below, so `self` is not used.
    co_await detectAndApply(self, kind, std::move(setup), token);
    emit self->providerRechecked(kind);
}

bool AppState::isRecheckingProvider(AIProviderKind kind) const {
    return m_rechecks[std::size_t(allAIProviderKinds().indexOf(kind))].isRunning();
}

// Covers the lookup from request to result; re-checks of a single tool do not count.
bool AppState::isDetectingAIProviders() const {
    return m_detectionPending || m_detection.isRunning();
}

void AppState::saveAIProviders() {
    m_env.prefs.set(aiProvidersKey, QString::fromUtf8(encodeAIProviders(m_aiProviders)));
}

// A kind with no entry in the list changes nothing and emits nothing.
void AppState::toggleProvider(AIProviderKind kind) {
    for (AIProviderConfig& config : m_aiProviders) {
        if (config.id != rawValue(kind)) continue;
        config.enabled = !config.enabled;
        emit aiProvidersChanged();
        saveAIProviders();
        // The loop ends here: a slot of aiProvidersChanged may have replaced the list it was
        // walking.
        return;
    }
}

// Touches only the resolved path; whether the tool is enabled stays the user's choice. A tool that
// is no longer found loses its old path, while "checking" keeps it. In each case the list is
// signalled and saved.
void AppState::applyDetection(const AIProviderStatus& status, AIProviderKind kind) {
    for (AIProviderConfig& config : m_aiProviders) {
        if (config.id != rawValue(kind)) continue;
        switch (status.state) {
        case AIProviderStatus::State::found: config.resolvedPath = status.path; break;
        case AIProviderStatus::State::notFound: config.resolvedPath.reset(); break;
        case AIProviderStatus::State::checking: break;
        }
        emit aiProvidersChanged();
        saveAIProviders();
        return;
    }
}

} // namespace tolvik
