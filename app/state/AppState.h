// AppState: the one app-wide state object.
//
// Holds the contexts of the kubeconfig with their pings, pins and last-opened dates, the
// open cluster tabs with one ClusterSession each, the landing screen's load error, the
// pending release notes, the flags the menus and views share, and the AI tool settings.
// Lives on the main thread; every published field has its own change signal, emitted
// after the value changed. Background work (pings, tool detections) is owned here and
// cancelled with the object, so nothing writes into a released state.
//
//   tolvik::AppState state;                  // loads the kubeconfig, pings, detects tools
//   state.openContext(state.availableContexts().front());
//   connect(&state, &AppState::selectedContextChanged, view, &RootView::refresh);
#pragma once

#include "app/state/AIProviderDetector.h"
#include "app/state/ClusterApi.h"
#include "app/state/ClusterSession.h"
#include "app/state/K8sClusterApi.h"
#include "app/state/ClusterStatus.h"
#include "app/state/WhatsNew.h"
#include "infra/PrefsStore.h"
#include "kube/auth/AuthResolver.h"
#include "kube/auth/Kubeconfig.h"
#include "infra/async/Clock.h"
#include "infra/async/TaskSlot.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tolvik {

class AppState final : public QObject {
    Q_OBJECT
public:
    // What the state reads and writes outside itself; tests give their own.
    struct Environment {
        PrefsStore prefs{QStringLiteral("tolvik")};
        std::shared_ptr<Clock> clock = Clock::system();
        QString version = currentVersion();
        AIProviderDetector::Setup detector = AIProviderDetector::defaultSetup();
        // Builds the cluster access of pings and sessions alike.
        ClusterApiFactory makeApi = K8sClusterApi::factory();
        // The pings and tool detections asked for wait for startBackgroundWork(). The app
        // holds them until its window's first frame is out; by default they start at once.
        bool holdBackgroundWork = false;
        // The tool lookup waits for the first list of an open cluster, or, when none is
        // opened, this long after the background work starts (none: no wait).
        std::chrono::milliseconds detectionIdleDelay{0};
    };

    // One ping round keeps at most this many probes in flight.
    static constexpr std::size_t pingConcurrency = 5;
    // A probe's server-version request gives up after this many seconds.
    static constexpr double pingTimeoutSeconds = 5.0;

    explicit AppState(QObject* parent = nullptr);
    explicit AppState(Environment environment, QObject* parent = nullptr);
    ~AppState() override;

    // Published fields.
    [[nodiscard]] const std::vector<ResolvedContext>& availableContexts() const { return m_availableContexts; }
    [[nodiscard]] const std::vector<ResolvedContext>& openContexts() const { return m_openContexts; }
    // The live session of each open tab, by context name.
    [[nodiscard]] const std::map<QString, std::unique_ptr<ClusterSession>>& sessions() const { return m_sessions; }
    // The session of the selected tab, or null.
    [[nodiscard]] ClusterSession* activeSession() const;
    [[nodiscard]] const std::optional<QString>& selectedContext() const { return m_selectedContext; }
    [[nodiscard]] bool showingPicker() const { return m_showingPicker; }
    [[nodiscard]] const std::optional<QString>& loadError() const { return m_loadError; }
    [[nodiscard]] const QHash<QString, ClusterStatus>& statuses() const { return m_statuses; }
    [[nodiscard]] const QHash<QString, QDateTime>& lastOpened() const { return m_lastOpened; }
    [[nodiscard]] const QSet<QString>& pinned() const { return m_pinned; }
    [[nodiscard]] const std::optional<WhatsNewEntry>& whatsNew() const { return m_whatsNew; }
    [[nodiscard]] bool showingSearchPalette() const { return m_showingSearchPalette; }
    [[nodiscard]] bool showingApplyManifest() const { return m_showingApplyManifest; }
    [[nodiscard]] bool focusPickerSearch() const { return m_focusPickerSearch; }
    [[nodiscard]] const QList<AIProviderConfig>& aiProviders() const { return m_aiProviders; }
    // True while a tool detection started by loadAIProviders() has not yet been applied.
    [[nodiscard]] bool isDetectingAIProviders() const;
    // (name, latency in ms) of every available context whose ping answered, in context
    // order; a status stored under a name no current context has never counts.
    [[nodiscard]] std::vector<std::pair<QString, std::int64_t>> onlineLatencies() const;
    // The available contexts whose ping failed, in context order.
    [[nodiscard]] std::vector<ResolvedContext> unreachableContexts() const;
    // The default kubeconfig's path for display, the home folder shown as "~".
    [[nodiscard]] const QString& kubeconfigPath() const { return m_kubeconfigPath; }
    // The process's one credential resolver, shared by every client built here.
    [[nodiscard]] const AuthResolver& auth() const { return m_auth; }

    // Flags the views and menus set.
    // The tab strip's selection: only the selected name changes (nothing is opened,
    // recorded or reloaded).
    void setSelectedContext(std::optional<QString> name);
    void setShowingPicker(bool on);
    void setWhatsNew(std::optional<WhatsNewEntry> entry);
    void setShowingSearchPalette(bool on);
    void setShowingApplyManifest(bool on);
    void setFocusPickerSearch(bool on);
    // The About card replaces the list wholesale (then calls saveAIProviders()).
    void setAIProviders(QList<AIProviderConfig> providers);

    // Loads the kubeconfig again (a failure, or no context, sets the load error), restores
    // last-opened dates and pins, and pings every context. Nothing is ever removed.
    void reload();

    // Probes every context whose probe is not already running, at most 5 at a time. Their
    // statuses turn to checking at once; the probes themselves wait while work is held.
    void pingAll();
    // Starts the pings and tool detections held so far (Environment::holdBackgroundWork),
    // in the order they were asked for; from then on they start at once. Once only: later
    // calls do nothing. backgroundWorkStarted follows.
    void startBackgroundWork();
    [[nodiscard]] bool isHoldingBackgroundWork() const { return m_holding; }
    // One probe: a fresh client's server-version request, timed on the monotonic clock.
    // The process's TLS defaults are loaded first, off the main thread, shared by all probes.
    static QCoro::Task<ClusterStatus> probeContext(ResolvedContext context, AuthResolver auth,
                                                   ClusterApiFactory makeApi, CancelToken token = {});

    // Opens the context as a tab and starts its session, or selects its existing tab.
    // When its session cannot be built, the load error says why and no tab opens.
    void openContext(const ResolvedContext& context);
    // Stops and removes the tab's session; the selection moves to the last tab left. The
    // session leaves sessions() and sessionsChanged is emitted before it is destroyed, so
    // views made for it can go first. The name is a copy: the caller's (a closed tab's
    // handler) may be gone before this returns.
    void closeContext(QString contextName);

    // Pins or unpins the context, in memory and in the stored settings.
    void togglePin(const ResolvedContext& context);

    // Sets whatsNew when the running version has release notes and was not seen before;
    // records the running version as seen on every call.
    void checkWhatsNew();

    // Restores the AI tool settings (the defaults when none are stored or they do not
    // decode) and looks every tool up with one login shell once the app is quiet: no list on
    // its way, and a list in or the idle delay over.
    void loadAIProviders();
    void saveAIProviders();
    void toggleProvider(AIProviderKind kind);
    void applyDetection(const AIProviderStatus& status, AIProviderKind kind);
    // Looks for the tool again (the About card's re-check) and applies what it finds like
    // the detection at start; whichever of the two finishes last stays. The re-check is
    // owned here, so it still lands when the view that asked for it is gone; asking again
    // for a kind whose re-check runs starts it afresh. providerRechecked follows the
    // result, after aiProvidersChanged.
    void recheckProvider(AIProviderKind kind);
    [[nodiscard]] bool isRecheckingProvider(AIProviderKind kind) const;

signals:
    void availableContextsChanged();
    void openContextsChanged();
    void sessionsChanged();
    void selectedContextChanged();
    void showingPickerChanged();
    void loadErrorChanged();
    void statusesChanged();
    void lastOpenedChanged();
    void pinnedChanged();
    void whatsNewChanged();
    void showingSearchPaletteChanged();
    void showingApplyManifestChanged();
    void focusPickerSearchChanged();
    void aiProvidersChanged();
    void providerRechecked(tolvik::AIProviderKind kind);
    void backgroundWorkStarted();

private:
    // Restores the stored last-opened date and pin of each named context.
    void restoreDatesAndPins(const QStringList& names);
    // Stores "now" as the context's last-opened date.
    void recordOpened(const QString& contextName);
    void setLoadError(std::optional<QString> text);
    // Runs `work` now, or when startBackgroundWork() comes while work is held.
    void whenWorkStarts(std::function<void()> work);
    void startPingRound(std::vector<ResolvedContext> taken);
    void startDetectionWhenQuiet();
    static QCoro::Task<void> waitForIdle(AppState* self, std::shared_ptr<Clock> clock, std::chrono::milliseconds delay,
                                         CancelToken token);
    static QCoro::Task<void> detectAllAndApply(AppState* self, AIProviderDetector::Setup setup, CancelToken token);
    static QCoro::Task<std::pair<QString, ClusterStatus>> probeNamed(ResolvedContext context, AuthResolver auth,
                                                                     ClusterApiFactory makeApi, CancelToken token);
    static QCoro::Task<void> collectPings(AppState* self, std::shared_ptr<Stream<std::pair<QString, ClusterStatus>>> results,
                                          CancelToken token);
    static QCoro::Task<void> detectAndApply(AppState* self, AIProviderKind kind, AIProviderDetector::Setup setup,
                                            CancelToken token);
    static QCoro::Task<void> recheckAndApply(AppState* self, AIProviderKind kind, AIProviderDetector::Setup setup,
                                             CancelToken token);

    Environment m_env;
    std::vector<ResolvedContext> m_availableContexts;
    std::vector<ResolvedContext> m_openContexts;
    std::map<QString, std::unique_ptr<ClusterSession>> m_sessions;
    std::optional<QString> m_selectedContext;
    bool m_showingPicker = false;
    std::optional<QString> m_loadError;
    QHash<QString, ClusterStatus> m_statuses;
    QHash<QString, QDateTime> m_lastOpened;
    QSet<QString> m_pinned;
    std::optional<WhatsNewEntry> m_whatsNew;
    bool m_showingSearchPalette = false;
    bool m_showingApplyManifest = false;
    bool m_focusPickerSearch = false;
    QList<AIProviderConfig> m_aiProviders;
    QString m_kubeconfigPath;
    AuthResolver m_auth;

    bool m_holding = false;
    std::vector<std::function<void()>> m_held; // in the order asked for
    bool m_detectionPending = false;      // the lookup at start is still to come
    bool m_detectionMayStart = false;     // a list has come in, or the idle delay is over
    TaskSlot m_detectionWait;
    TaskSlot m_detection;                 // every tool, one shell
    std::array<TaskSlot, 3> m_rechecks;   // one per AIProviderKind
    CancelSource m_lifetime;               // ends the ping rounds with the state
};

} // namespace tolvik
