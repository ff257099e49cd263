/*
 * Streams one container's log into a buffer and draws it under a toolbar. Actions that need a new
 * answer from the server (container, previous instance, timestamps) change a member, then call
 * updateToolbar() and restartIfNeeded(); those that change only the picture (filter, following,
 * clearing) end in a flush of m_frame. streamLogs() writes m_buffer, m_error and m_ended, and
 * refresh() reads them, so the stream itself touches no widget. What follows from the pod and the
 * choices is computed on demand, so setPod() only replaces the pod and makes the same two calls.
 */
#include "app/logs/PodLogsView.h"

#include "app/logs/LogTextView.h"
#include "app/logs/LogWidgets.h"
#include "app/common/MenuChip.h"
#include "kube/client/K8sClient.h"
#include "ui-kit/Brand.h"
#include "ui-kit/Desktop.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nCount.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/PlainText.h"
#include "ui-kit/Symbols.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tolvik {

namespace {
// Writes the text as UTF-8; the old file is replaced only by a complete new one.
bool writeAtomically(const QString& path, const QString& text) {
    // Runs on a worker thread, so it works on its arguments alone and touches no widget. QSaveFile
    // collects the bytes in a temporary file, so a failed open leaves the target as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = text.toUtf8();
    // write() gives -1 on an error and may give a smaller count; both differ from the size and
    // drop the temporary file.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
} // namespace

// The frame callback runs refresh(), which needs m_count and m_area, so no frame may be flushed
// before the body has built them.
PodLogsView::PodLogsView(std::shared_ptr<K8sClient> client, K8sObject pod, QWidget* parent)
    : QWidget(parent), m_client(std::move(client)), m_pod(std::move(pod)), m_frame([this] { refresh(); }, this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* row = new LogToolbarLayout(bar);
    // The exec tab's container chip: a long name gives way to the toolbar's buttons, cut with "…".
    m_containerChip = new MenuChip(MenuChip::containerLook(), bar);
    m_containerChip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_containerMenu = new QMenu(this);
    m_containerChip->setMenu(m_containerMenu);
    // Filled each time it opens, so the names and the check mark fit the current pod without
    // setPod() touching the menu.
    connect(m_containerMenu, &QMenu::aboutToShow, this, &PodLogsView::rebuildContainerMenu);
    m_previousChip = new LogChip(QStringLiteral("clock.arrow.circlepath"), QString(), bar);
    connect(m_previousChip, &QAbstractButton::clicked, this, &PodLogsView::togglePrevious);
    m_filter = new LogFilterField(180, bar);
    connect(m_filter->edit(), &QLineEdit::textChanged, this, &PodLogsView::setFilter);
    m_count = new ElidedLabel(10, whiteAt(0.35), bar);
    // The lambda is called on the spot: the colour is worked out once, at construction.
    m_exit = new ElidedLabel(10, [] {
        QColor c = systemColor(SystemColor::orange);
        c.setAlphaF(0.8f);
        return c;
    }(), bar);
    m_followButton = new LogIconButton(QStringLiteral("arrow.down.to.line"), bar);
    connect(m_followButton, &QAbstractButton::clicked, this, &PodLogsView::toggleFollowing);
    m_timestampsButton = new LogIconButton(QStringLiteral("clock"), bar);
    connect(m_timestampsButton, &QAbstractButton::clicked, this, &PodLogsView::toggleTimestamps);
    m_copyButton = new LogIconButton(QStringLiteral("doc.on.doc"), bar);
    connect(m_copyButton, &QAbstractButton::clicked, this, &PodLogsView::copyVisibleLines);
    m_saveButton = new LogIconButton(QStringLiteral("square.and.arrow.down"), bar);
    connect(m_saveButton, &QAbstractButton::clicked, this, &PodLogsView::saveVisibleLines);
    m_clearButton = new LogIconButton(QStringLiteral("trash"), bar);
    connect(m_clearButton, &QAbstractButton::clicked, this, &PodLogsView::clear);
    using Group = LogToolbarLayout::Group;
    row->addWidget(m_containerChip, Group::control);
    row->addWidget(m_previousChip, Group::control);
    row->addWidget(m_filter, Group::field);
    row->addWidget(m_count, Group::label);
    row->addWidget(m_exit, Group::label);
    for (QWidget* button : {m_followButton, m_timestampsButton, m_copyButton, m_saveButton, m_clearButton})
        row->addWidget(button, Group::button);
    column->addWidget(bar);
    column->addWidget(new LogDivider(this));

    m_area = new LogArea(this);
    column->addWidget(m_area, 1);

    // Comes after m_area exists, because it flushes the frame as well as setting the texts.
    retranslate();
    updateToolbar();
    // Called directly, so the area and the count get their first state without depending on
    // m_frame.
    refresh();
}

PodLogsView::~PodLogsView() {
    // The frame callback and the stream's coroutine both use this object, so they are stopped
    // while its members still exist.
    m_frame.cancel();
    m_stream.cancel();
}

// ---- derived values

std::optional<QString> PodLogsView::effectiveContainer() const {
    // The user's choice wins, then the pod's first container: with "web" and "proxy" and no choice
    // made, the answer is "web". A pod without containers gives nullopt.
    if (m_container) return m_container;
    const auto names = m_pod.containerNames();
    if (names.empty()) return std::nullopt;
    return QString::fromStdString(names.front());
}

bool PodLogsView::showsPrevious() const {
    // m_previous is only the wish; it takes effect when the container has an earlier termination.
    // Changing to a container without one shows its current log, and changing back shows the
    // previous instance again.
    if (!m_previous) return false;
    const auto container = effectiveContainer();
    // Held in a local because the string_view passed below points into it.
    const std::string name = container ? container->toStdString() : std::string();
    return m_pod.previousTermination(container ? std::optional<std::string_view>(name) : std::nullopt).has_value();
}

// Container "web" with timestamps on gives "web#false#true". Even without a container the two '#'
// remain, so the result never equals the initial empty m_runningIdentity and the first start
// always goes through.
QString PodLogsView::streamIdentity() const {
    const auto b = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return effectiveContainer().value_or(QString()) + QLatin1Char('#') + b(showsPrevious()) + QLatin1Char('#') +
           b(m_timestamps);
}

QString PodLogsView::exitLabel(const ContainerTermination& termination) {
    QString label = l10n("Exited %d", int(termination.exitCode));
    // Code 1 with reason "Error" reads "Exited 1 · Error" in English; an empty reason adds no
    // separator.
    if (!termination.reason.empty()) label += QStringLiteral(" · ") + QString::fromStdString(termination.reason);
    return label;
}

QString PodLogsView::defaultFileName() const {
    // Pod "api-0" with container "web" gives "api-0-web.log", or "api-0-web-previous.log" while
    // the previous instance is shown.
    return QString::fromUtf8(m_pod.name().data(), qsizetype(m_pod.name().size())) + QLatin1Char('-') +
           effectiveContainer().value_or(QStringLiteral("log")) +
           (showsPrevious() ? QStringLiteral("-previous") : QString()) + QStringLiteral(".log");
}

// These are defined here because the header only forward-declares the widget classes.
bool PodLogsView::showsLog() const { return m_area->showsLog(); }
LogTextView* PodLogsView::logText() const { return m_area->text(); }
LogPlaceholder* PodLogsView::placeholder() const { return m_area->placeholder(); }
QString PodLogsView::lineCountText() const { return m_count->text(); }
QAbstractButton* PodLogsView::containerChip() const { return m_containerChip; }
QAbstractButton* PodLogsView::previousToggle() const { return m_previousChip; }
QAbstractButton* PodLogsView::followButton() const { return m_followButton; }
// isHidden() asks about the label itself, not its parents, so the text is also reported while the
// whole tab is off screen.
QString PodLogsView::exitLabelText() const { return m_exit->isHidden() ? QString() : m_exit->text(); }

// ---- the stream

void PodLogsView::setPod(K8sObject pod) {
    // Replaced first, since both calls below derive their values from m_pod. The chosen container,
    // the buffer and the toggles stay.
    m_pod = std::move(pod);
    updateToolbar();
    restartIfNeeded();
}

void PodLogsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_frame.catchUp();  // the lines that came while hidden
    // Every return to the tab comes through here, but only the first one starts the stream;
    // m_started must be set before restartIfNeeded(), which does nothing without it.
    if (m_started) return;
    m_started = true;
    restartIfNeeded();
}

void PodLogsView::restartIfNeeded() {
    // Choices made before the first show only change members; showEvent() then starts one stream
    // with the final values.
    if (!m_started) return;
    const QString identity = streamIdentity();
    // A stream that has ended or failed keeps its identity too, so a newer pod version with the
    // same identity leaves its lines and end state on screen.
    if (identity == m_runningIdentity) return;
    m_runningIdentity = identity;
    m_stream.start([this](CancelToken token) { return streamLogs(std::move(token)); });
}

QCoro::Task<void> PodLogsView::streamLogs(CancelToken token) {
    const auto ns = m_pod.namespaceName();
    if (!ns) co_return;
    // Reset before the request and flushed at once, so lines of the former container or instance
    // never mix with the new ones.
    m_buffer.clear();
    m_error.reset();
    m_ended = false;
    m_frame.flush();
    K8sClient::LogOptions options;
    options.container = effectiveContainer();
    options.tailLines = tailLines;
    options.follow = true;
    options.previous = showsPrevious();
    options.timestamps = m_timestamps;
    // Name and namespace are copied into strings before the first co_await: setPod() may replace
    // m_pod while this coroutine is suspended.
    Stream<QString> stream = m_client->podLogs(QString::fromUtf8(m_pod.name().data(), qsizetype(m_pod.name().size())),
                                               QString::fromUtf8(ns->data(), qsizetype(ns->size())), options);
    // Numbers the lines of this stream from 0. clear() does not reset it, so a number is not used
    // twice within one stream.
    std::int64_t counter = 0;
    std::exception_ptr failure;
    try {
        while (auto line = co_await stream.next(token)) {
            m_buffer.append({counter++, std::move(*line), std::nullopt, 0});
            // Only asks for a frame, so a burst of lines does not cause a redraw for each one.
            m_frame.request();
        }
    } catch (const CancellationError&) {
        // Must stand before the general handler, or a cancelled stream would be reported as an
        // error.
        throw;
    } catch (...) {
        // Kept for after the handler, so that the cancellation check below also covers failures:
        // one that arrives after a cancel is dropped.
        failure = std::current_exception();
    }
    // Once cancelled, this stream changes nothing: the next one makes its own reset.
    token.throwIfCancelled();
    if (failure) {
        m_error = QString::fromStdString(describe(failure));
    } else {
        m_ended = true;
    }
    // No further line will ask for a frame, so the error or the end is shown now.
    m_frame.flush();
}

// ---- the frame's update

void PodLogsView::refresh() {
    m_count->setText(l10nCount(m_buffer.visibleCount(), "%d line", "%d lines"));
    // Passed on only once m_ended is set: while the stream runs, silence does not yet mean that
    // there is no output.
    const QString ended = showsPrevious() ? l10n("The previous instance logged nothing") : l10n("No log output");
    m_area->update(m_error, m_buffer.isEmpty(), m_ended ? std::optional(ended) : std::nullopt, m_buffer.visible(),
                   m_following);
}

// Derives the toolbar from m_pod, m_container and the toggles, so it must run after a change to
// one of them.
void PodLogsView::updateToolbar() {
    const auto names = m_pod.containerNames();
    m_containerChip->setVisible(names.size() >= 2);
    m_containerChip->setText(effectiveContainer().value_or(QString()));  // laid out again only for a new text
    const auto container = effectiveContainer();
    const std::string name = container ? container->toStdString() : std::string();
    const auto termination = m_pod.previousTermination(container ? std::optional<std::string_view>(name) : std::nullopt);
    // The chip shows as soon as an earlier termination exists; whether it is lit depends on the
    // user's wish as well.
    m_previousChip->setVisible(termination.has_value());
    m_previousChip->setToolTip(plainToolTip(termination ? visibleText(exitLabel(*termination)).text : QString()));
    const bool previous = showsPrevious();
    m_previousChip->setOn(previous);
    // The exit label and the follow button exclude each other: a previous instance has finished,
    // so there are no new lines to follow.
    m_exit->setVisible(previous);
    m_exit->setText(previous && termination ? exitLabel(*termination) : QString());
    m_followButton->setVisible(!previous);
    m_followButton->setColor(m_following ? Brand::accent() : whiteAt(0.45));
    m_followButton->setToolTip(m_following ? l10n("Following — click to pause auto-scroll") : l10n("Follow new lines"));
    m_timestampsButton->setColor(m_timestamps ? Brand::accent() : whiteAt(0.5));
}

void PodLogsView::rebuildContainerMenu() {
    m_containerMenu->clear();
    const auto current = effectiveContainer();
    for (const std::string& n : m_pod.containerNames()) {
        const QString name = QString::fromStdString(n);
        QAction* action = addVisibleTextAction(m_containerMenu, name); // a container's name, every character shown
        // Marks the effective container, so the first one is checked even before a choice is made.
        if (current && *current == name) action->setIcon(QIcon(Symbols::pixmap(QStringLiteral("checkmark"), 12, whiteAt(0.85))));
        // Captures the name itself rather than reading the action's text, which may show some
        // characters differently.
        connect(action, &QAction::triggered, this, [this, name] { chooseContainer(name); });
    }
}

void PodLogsView::retranslate() {
    m_previousChip->setLabel(l10n("Previous"));
    m_filter->setPlaceholder(l10n("Filter"));
    m_timestampsButton->setToolTip(l10n("Show timestamps"));
    m_copyButton->setToolTip(l10n("Copy visible lines"));
    m_saveButton->setToolTip(l10n("Save visible lines to a file"));
    m_clearButton->setToolTip(l10n("Clear"));
    // The follow button's tooltip and the exit label depend on state, so updateToolbar()
    // translates them; the flush below does the same for the texts set in refresh().
    updateToolbar();
    m_frame.flush();
}

void PodLogsView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

// ---- actions

void PodLogsView::chooseContainer(const QString& name) {
    // Choosing the container already shown leaves the identity unchanged, so the stream goes on.
    m_container = name;
    updateToolbar();
    restartIfNeeded();
}

void PodLogsView::togglePrevious() {
    m_previous = !m_previous;
    updateToolbar();
    restartIfNeeded();
}

void PodLogsView::toggleTimestamps() {
    // The server adds the timestamps, so the toggle needs a new stream, which starts again from
    // the last 200 lines.
    m_timestamps = !m_timestamps;
    updateToolbar();
    restartIfNeeded();
}

void PodLogsView::toggleFollowing() {
    m_following = !m_following;
    updateToolbar();
    m_frame.flush();
}

void PodLogsView::setFilter(const QString& filter) {
    // While the user types, the field already holds the text and setText(), which would move the
    // cursor to the end, is skipped. For a call from elsewhere, the nested call finds equal texts
    // and goes no deeper.
    if (m_filter->edit()->text() != filter) m_filter->edit()->setText(ownText(filter));  // the user's typing; comes back here
    m_buffer.setFilter(filter);
    m_frame.flush();
}

void PodLogsView::copyVisibleLines() { DesktopServices::current().setClipboardText(m_buffer.visibleText()); }

void PodLogsView::saveVisibleLines() {
    const QString text = m_buffer.visibleText();  // taken now: later lines are not in it
    // The path may be chosen after the view is gone, so the callback holds a guarded pointer and
    // its own copy of the text.
    QPointer<PodLogsView> self(this);
    DesktopServices::current().chooseSaveFile(this, l10n("Save visible lines to a file"), defaultFileName(),
                                              [self, text](const QString& path) {
        if (path.isEmpty()) return;
        // Without a view the file is still written, but there is no one left to tell.
        auto* watcher = self ? new QFutureWatcher<bool>(self) : nullptr;
        QFuture<bool> written = QtConcurrent::run(writeAtomically, path, text);
        if (!watcher) return;
        // Connected before setFuture(), so that a very quick write cannot finish unnoticed.
        QObject::connect(watcher, &QFutureWatcher<bool>::finished, self, [self, watcher, path] {
            // deleteLater() because the watcher is still emitting; its result can be read until
            // control returns to the event loop.
            watcher->deleteLater();
            if (self) emit self->saveFinished(path, watcher->result());
        });
        watcher->setFuture(written);
    });
}

void PodLogsView::clear() {
    // The stream is not touched: later lines fill the buffer again, and m_error and m_ended keep
    // their values.
    m_buffer.clear();
    m_frame.flush();
}

} // namespace tolvik
