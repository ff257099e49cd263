/*
 * Holds the application's shared state: the kubeconfig contexts, their pins and last opened times,
 * the AI provider list and the flags of several panels. Construction loads the contexts, then
 * restores what the preferences hold for them, then loads the providers and starts one detection
 * for each kind. User actions and finished detections change the members, write them to the
 * preferences and emit a change signal. Detections hold a bare pointer to this object, so they are
 * cancelled before it goes.
 */
#include "app/AppState.h"

#include "app/HomePath.h"
#include "kube/auth/KubeconfigParser.h"

namespace tolvik {

namespace {

const QString lastOpenedPrefix = QStringLiteral("lastOpened.");
const QString pinnedPrefix = QStringLiteral("pinned.");
const QString lastSeenVersionKey = QStringLiteral("lastSeenVersion");
const QString aiProvidersKey = QStringLiteral("aiProviders");

// Returns whether the field changed, which lets the setters emit only on a real change and keeps
// bound views from echoing a value back and forth.
template <class T>
bool assign(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

} // namespace

AppState::AppState(QObject* parent) : AppState(Environment{}, parent) {}

AppState::AppState(Environment environment, QObject* parent)
    : QObject(parent),
      m_env(std::move(environment)),
      m_kubeconfigPath(
          tildeAbbreviated(KubeconfigParser::defaultKubeconfigPath(), KubeconfigParser::homeDirectory())) {
    reload();
    loadAIProviders();
}

// Loading fills locals first, so the members change only after the outcome is known. A failure
// replaces the old contexts with an empty list and sets the error text; a kubeconfig without
// contexts gets a text too. Success passes none, which clears an earlier error.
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
}

// Cancels the running detections while the members they would write to still exist.
AppState::~AppState() {
    for (TaskSlot& slot : m_detections) slot.cancel();
}

void AppState::setShowingPicker(bool on) {
    if (assign(m_showingPicker, on)) emit showingPickerChanged();
}

// Unlike the flag setters this emits on every call, even when the entry is the same.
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

// Only adds to what is in memory: a missing preference does not unpin a context or erase its date,
// and a stored date that does not parse is skipped. Each signal is emitted at most once, after the
// loop, however many names were restored.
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

// Saved in UTC with milliseconds, in the same ISO format that restoreDatesAndPins parses; the two
// must change together.
void AppState::recordOpened(const QString& contextName) {
    const QDateTime now = m_env.clock->now().toUTC();
    m_lastOpened.insert(contextName, now);
    m_env.prefs.set(lastOpenedPrefix + contextName, now.toString(Qt::ISODateWithMs));
    emit lastOpenedChanged();
}

// remove tells whether the context was pinned, so it serves as both test and action. Unpinning
// deletes the key instead of storing false, since a missing key already reads as false.
void AppState::togglePin(const ResolvedContext& context) {
    const QString& contextName = context.name;
    if (m_pinned.remove(contextName)) {
        m_env.prefs.remove(pinnedPrefix + contextName);
    } else {
        m_pinned.insert(contextName);
        m_env.prefs.set(pinnedPrefix + contextName, true);
    }
    emit pinnedChanged();
}

// The old version must be read before the running one overwrites it. The write happens even when
// there is no entry to show, so the notes of a version come up once. With no stored version, as on
// a first start, the entry is shown as well.
void AppState::checkWhatsNew() {
    const QString running = m_env.version;
    const std::optional<QString> seen = m_env.prefs.string(lastSeenVersionKey);
    m_env.prefs.set(lastSeenVersionKey, running);
    if (seen && *seen == running) return;
    if (auto entry = WhatsNewEntry::entryForVersion(running)) setWhatsNew(std::move(entry));
}

// A missing or undecodable list falls back to the defaults. The list is set before the detections
// start, because applyDetection can only update entries that are already there.
void AppState::loadAIProviders() {
    const std::optional<QString> stored = m_env.prefs.string(aiProvidersKey);
    std::optional<QList<AIProviderConfig>> decoded;
    if (stored) decoded = decodeAIProviders(stored->toUtf8());
    setAIProviders(decoded.value_or(AIProviderConfig::defaults()));

    const QList<AIProviderKind>& kinds = allAIProviderKinds();
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const AIProviderKind kind = kinds[i];
        const AIProviderDetector::Setup setup = m_env.detector;
        // The slot is cancelled with the state, so the write-back never outlives it.
        m_detections[std::size_t(i)].start([this, kind, setup](CancelToken token) -> QCoro::Task<void> {
            return detectAndApply(this, kind, setup, std::move(token));
        });
    }
}

QCoro::Task<void> AppState::detectAndApply(AppState* self, AIProviderKind kind, AIProviderDetector::Setup setup,
                                           CancelToken token) {
    const AIProviderStatus status = co_await AIProviderDetector::detect(kind, std::move(setup), token);
    // Must stay between the wait and the use of self: after a cancel from the destructor, self may
    // no longer exist.
    token.throwIfCancelled();
    self->applyDetection(status, kind);
}

void AppState::saveAIProviders() {
    m_env.prefs.set(aiProvidersKey, QString::fromUtf8(encodeAIProviders(m_aiProviders)));
}

// Returns right after the change, so the loop never continues over a list that a receiver of the
// signal may have replaced. A kind without an entry changes nothing.
void AppState::toggleProvider(AIProviderKind kind) {
    for (AIProviderConfig& config : m_aiProviders) {
        if (config.id != rawValue(kind)) continue;
        config.enabled = !config.enabled;
        emit aiProvidersChanged();
        saveAIProviders();
        return;
    }
}

void AppState::applyDetection(const AIProviderStatus& status, AIProviderKind kind) {
    for (AIProviderConfig& config : m_aiProviders) {
        if (config.id != rawValue(kind)) continue;
        switch (status.state) {
        case AIProviderStatus::State::found: config.resolvedPath = status.path; break;
        case AIProviderStatus::State::notFound: config.resolvedPath.reset(); break;
        // No result yet, so the path known from before is kept.
        case AIProviderStatus::State::checking: break;
        }
        emit aiProvidersChanged();
        saveAIProviders();
        return;
    }
}

} // namespace tolvik
