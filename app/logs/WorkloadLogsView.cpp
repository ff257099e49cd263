/*
 * Shows one workload's pod logs merged into a single filtered list. The first show or reload()
 * starts a run in m_run: streamLogs() lists the pods, then starts one followPod() coroutine per
 * pod, and those append lines to the shared m_buffer. Nothing in the coroutines touches a widget
 * directly: they change the members and ask m_frame for an update, and refresh() then copies that
 * state to the toolbar and m_area. A cancelled run must not write members, because the next run
 * may own them or the view may be gone.
 */
#include "app/logs/WorkloadLogsView.h"

#include "app/logs/LogTextView.h"
#include "app/logs/LogWidgets.h"
#include "kube/client/K8sClient.h"
#include "kube/core/model/RelatedObjects.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nCount.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/VisibleText.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvik {

namespace {
// The length is passed on, so the view needs no terminating null.
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
} // namespace

WorkloadLogsView::WorkloadLogsView(std::shared_ptr<K8sClient> client, K8sObject object, ResourceRef ref, QWidget* parent)
    : QWidget(parent), m_client(std::move(client)), m_object(std::move(object)), m_ref(std::move(ref)),
      m_frame([this] { refresh(); }, this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    auto* row = new LogToolbarLayout(bar);
    m_badge = new LogChip(QString(), QString(), bar);
    m_badge->setCursor(Qt::ArrowCursor);
    m_filter = new LogFilterField(160, bar);
    connect(m_filter->edit(), &QLineEdit::textChanged, this, &WorkloadLogsView::setFilter);
    m_count = new ElidedLabel(10, whiteAt(0.35), bar);
    m_followButton = new LogIconButton(QStringLiteral("arrow.down.to.line"), bar);
    connect(m_followButton, &QAbstractButton::clicked, this, &WorkloadLogsView::toggleFollowing);
    m_reloadButton = new LogIconButton(QStringLiteral("arrow.clockwise"), bar);
    connect(m_reloadButton, &QAbstractButton::clicked, this, &WorkloadLogsView::reload);
    m_copyButton = new LogIconButton(QStringLiteral("doc.on.doc"), bar);
    connect(m_copyButton, &QAbstractButton::clicked, this, &WorkloadLogsView::copyVisibleLines);
    using Group = LogToolbarLayout::Group;
    row->addWidget(m_badge, Group::control);
    row->addWidget(m_filter, Group::field);
    row->addWidget(m_count, Group::label);
    for (QWidget* button : {m_followButton, m_reloadButton, m_copyButton}) row->addWidget(button, Group::button);
    column->addWidget(bar);
    column->addWidget(new LogDivider(this));
    m_area = new LogArea(this);
    // The stretch factor gives the log area the height left over by the toolbar and divider.
    column->addWidget(m_area, 1);
    // Comes last because it uses the toolbar widgets and flushes m_frame, whose callback refresh()
    // reads the badge, count, buttons and log area created above.
    retranslate();
}

// Cancelling the frame keeps a pending refresh() off a widget being torn down; cancelling the run
// stops the pod coroutines, which hold `this` but are not owned individually.
WorkloadLogsView::~WorkloadLogsView() {
    m_frame.cancel();
    m_run.cancel();
}

void WorkloadLogsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_frame.catchUp();  // the lines that came while hidden
    // reload() sets the flag too, so a view reloaded before its first show does not start a second
    // run here, and hiding and showing a tab keeps its streams.
    if (m_started) return;
    m_started = true;
    reload();
}

void WorkloadLogsView::reload() {
    m_started = true;
    m_run.start([this](CancelToken token) { return streamLogs(std::move(token)); });
}

// Resets the state before its first suspension, so the flush below shows an empty, loading view at
// once. Filter text and m_following are not reset here.
QCoro::Task<void> WorkloadLogsView::streamLogs(CancelToken token) {
    m_buffer.clear();
    m_pods.clear();
    m_error.reset();
    m_loading = true;
    m_nextId = 0;
    m_openStreams = 0;
    m_frame.flush();

    std::vector<K8sObject> pods;
    // Without a selector no request is made and `pods` stays empty; the run then ends like one
    // whose list came back empty, with the "No pods match this workload" text.
    if (const auto selector = RelatedObjects::podSelector(m_object, m_ref)) {
        K8sClient::ListOptions options;
        if (const auto ns = m_object.namespaceName()) options.namespaceName = qstr(*ns);
        options.labelSelector = QString::fromStdString(*selector);
        options.limit = podListLimit;
        std::exception_ptr failure;
        try {
            auto page = co_await m_client->list(ResourceKind::pods, options, token);
            pods = std::move(page.items);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // Only stored here, so that the cancellation check below comes before any member is
            // written.
            failure = std::current_exception();
        }
        // A cancelled run leaves the state to the next one, whatever its request threw.
        token.throwIfCancelled();
        if (failure) {
            m_error = QString::fromStdString(describe(failure));
            m_loading = false;
            m_frame.flush();
            co_return;
        }
        // Position in this order becomes the index given to followPod(), so a pod's number follows
        // from its name and not from the order of the server's reply.
        std::stable_sort(pods.begin(), pods.end(), [](const K8sObject& a, const K8sObject& b) { return a.name() < b.name(); });
    }
    for (const K8sObject& pod : pods) m_pods << qstr(pod.name());
    // Loading ends before any stream opens, so the badge shows the pod count even while no pod has
    // written a line.
    m_loading = false;
    m_frame.flush();
    // The index is not renumbered when a pod without a namespace is skipped: it keeps matching the
    // pod's place in m_pods.
    for (std::size_t i = 0; i < pods.size(); ++i) {
        const auto ns = pods[i].namespaceName();
        if (!ns) continue;
        // Each pod's stream runs on its own under the run's token; the run ends here.
        (void)followPod(std::int64_t(i), qstr(pods[i].name()), qstr(*ns), token);
    }
}

// The strings are taken by value because the coroutine outlives the loop and the `pods` vector
// that it was started from. QCoro tasks start at once, so the counter is raised before the caller
// goes on to the next pod.
QCoro::Task<void> WorkloadLogsView::followPod(std::int64_t index, QString pod, QString ns, CancelToken token) {
    ++m_openStreams;
    K8sClient::LogOptions options;
    options.tailLines = tailLinesPerPod;
    options.follow = true;
    {
        // The inner scope destroys the stream before the open count is lowered.
        Stream<QString> stream = m_client->podLogs(pod, ns, options);
        try {
            while (auto line = co_await stream.next(token)) {
                // Ids are drawn from one counter for the streams of a run, in order of arrival: a
                // line from pod 0, then one from pod 2, then pod 0 again get ids 0, 1 and 2.
                m_buffer.append({m_nextId++, std::move(*line), pod, index});
                m_frame.request();
            }
        } catch (...) {
            // A failing pod stops contributing, silently; cancellation ends here too.
        }
    }
    // Also protects the count: a new run has set m_openStreams back to 0 and may have raised it to
    // 3, and a late decrement from the old run would make that 2.
    if (token.isCancelled()) co_return;  // the view may be gone
    --m_openStreams;
}

// ---- the frame's update

QString WorkloadLogsView::podBadgeText() const { return l10nCount(m_pods.size(), "%d pod", "%d pods"); }
QString WorkloadLogsView::podBadgeToolTip() const { return m_pods.join(QLatin1Char('\n')); }
bool WorkloadLogsView::showsLog() const { return m_area->showsLog(); }
LogTextView* WorkloadLogsView::logText() const { return m_area->text(); }
LogPlaceholder* WorkloadLogsView::placeholder() const { return m_area->placeholder(); }

// The callback of m_frame. It rebuilds the whole display from the members, so callers only change
// state and then request or flush; it keeps no record of what changed.
void WorkloadLogsView::refresh() {
    m_badge->setLabel(podBadgeText());
    m_badge->setToolTip(plainToolTip(visibleText(podBadgeToolTip()).text)); // the pods' names, every character shown
    m_count->setText(l10nCount(m_buffer.visibleCount(), "%d line", "%d lines"));
    m_followButton->setColor(m_following ? Brand::accent() : whiteAt(0.45));
    m_followButton->setToolTip(m_following ? l10n("Following — click to pause auto-scroll") : l10n("Follow new lines"));
    // Tells an empty pod list from pods that have written nothing. It is withheld while loading,
    // when neither can be known yet.
    const QString ended = m_pods.isEmpty() ? l10n("No pods match this workload") : l10n("No log output");
    m_area->update(m_error, m_buffer.isEmpty(), m_loading ? std::nullopt : std::optional(ended), m_buffer.visible(),
                   m_following);
}

// Sets the texts that do not depend on state; the flush has refresh() rebuild the counts, the
// follow tooltip and the empty text in the new language.
void WorkloadLogsView::retranslate() {
    m_filter->setPlaceholder(l10n("Filter"));
    m_reloadButton->setToolTip(l10n("Re-resolve the pods and restart the streams"));
    m_copyButton->setToolTip(l10n("Copy visible lines"));
    m_frame.flush();
}

void WorkloadLogsView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

// ---- actions

void WorkloadLogsView::setFilter(const QString& filter) {
    if (m_filter->edit()->text() != filter) m_filter->edit()->setText(ownText(filter)); // the user's typing
    m_buffer.setFilter(filter);
    m_frame.flush();
}

// Changes only whether the display follows new lines; the pod streams keep running and filling the
// buffer while it is paused.
void WorkloadLogsView::toggleFollowing() {
    m_following = !m_following;
    m_frame.flush();
}

// Takes the text from the buffer rather than from the text view, so it does not depend on the last
// frame's update.
void WorkloadLogsView::copyVisibleLines() { DesktopServices::current().setClipboardText(m_buffer.visibleText()); }

} // namespace tolvik
