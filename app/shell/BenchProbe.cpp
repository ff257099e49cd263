/*
 * Watches paint events across the application and answers text commands from standard input with
 * lines on standard output, so frame times can be measured from outside the process. A command
 * passes from readCommands() to run(), which drives the widgets by synthesized events or direct
 * calls. The timed commands first store their send time in a member; the event filter takes it at
 * the first paint that fits and prints once control is back in the event loop. A negative stored
 * time means that nothing is awaited.
 */
#include "app/shell/BenchProbe.h"

#include "app/detail/DetailPane.h"
#include "app/landing/ClusterCard.h"
#include "app/logs/LogTextView.h"
#include "app/logs/PodLogsView.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectListToolbar.h"
#include "app/objectlist/ObjectListView.h"
#include "app/objectlist/ObjectRowsView.h"
#include "app/workspace/ClusterTab.h"
#include "app/workspace/ClusterTabBar.h"
#include "app/workspace/WorkspaceView.h"
#include "ui-kit/Components.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWheelEvent>

#include <cstdio>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace tolvik {

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The resident set in kB, from /proc/self/status.
long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For "VmRSS:   51200 kB", mid(6) drops the label, trimming leaves "51200 kB", and the
        // first word gives 51200.
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The first of `root`'s descendants of a type that is shown (a hidden tab's are not).
template <typename T>
T* shownChild(const QWidget* root) {
    for (T* widget : root->findChildren<T*>()) {
        if (widget->isVisible()) return widget;
    }
    return nullptr;
}

// A left click at the widget's centre.
void click(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Flushes after each line, because stdout to a pipe is block buffered and the reader would
// otherwise wait for lines that are already written.
void print(const QByteArray& line) {
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void BenchProbe::installFromEnvironment(QWidget* root) {
    // Only the presence of a variable counts, not its value; with both set, the probe stays and
    // takes commands.
    if (qEnvironmentVariableIsSet("TOLVIK_BENCH_PROBE")) {
        new BenchProbe(root, false);
    } else if (qEnvironmentVariableIsSet("TOLVIK_REPORT_FIRST_FRAME")) {
        new BenchProbe(root, true);
    }
}

BenchProbe::BenchProbe(QWidget* root, bool quitAtFirstFrame)
    : QObject(root), m_root(root), m_quitAtFirstFrame(quitAtFirstFrame) {
    // Installed on the application, since paints go to the individual widgets and a filter on the
    // root alone would miss those of its descendants.
    qApp->installEventFilter(this);
    // Without commands to read, standard input stays untouched. Otherwise it is made non-blocking,
    // so that the read loop in readCommands() ends when the pipe is drained instead of stalling
    // the main thread.
    if (quitAtFirstFrame) return;
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &BenchProbe::readCommands);
}

bool BenchProbe::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // isAncestorOf() is false for the widget itself, hence the separate test for the root.
    if (!widget || (widget != m_root && !m_root->isAncestorOf(widget))) return false;
    if (!m_firstFrameSeen) {
        m_firstFrameSeen = true;
        // Queued: runs once this paint pass has been flushed to the window.
        const bool quit = m_quitAtFirstFrame;
        QTimer::singleShot(0, this, [quit] {
            print(QByteArrayLiteral("tolvik-first-frame monotonic_ns=") + QByteArray::number(monotonicNs()) +
                  " rss_kb=" + QByteArray::number(qlonglong(residentKilobytes())));
            if (quit) QCoreApplication::quit();
        });
    }
    if (m_openSent >= 0) {
        ObjectRowsView* rows = rowsView();
        // A scroll area's content is painted on its viewport, so that is the widget to match. A
        // paint with an empty model leaves the open pending until rows exist.
        if (rows && watched == rows->viewport() && rows->model() && rows->model()->rowCount() > 0) {
            const QByteArray line = "tolvik-rows sent_ns=" + QByteArray::number(m_openSent) +
                                    " rows=" + QByteArray::number(rows->model()->rowCount());
            // Cleared before the report is queued, so a further paint in the same pass can't
            // report the same open twice.
            m_openSent = -1;
            reportAfterThisFrame(line);
        }
    }
    if (m_logsSent >= 0) {
        // The painted widget would be the viewport, whose parent is the log view; for other
        // widgets the cast gives null.
        auto* text = qobject_cast<LogTextView*>(widget->parentWidget());
        if (text && watched == text->viewport() && text->isVisible() && !text->renderedLines().isEmpty()) {
            const QByteArray line = "tolvik-logs sent_ns=" + QByteArray::number(m_logsSent);
            m_logsSent = -1;
            reportAfterThisFrame(line);
        }
    }
    // Unlike the two cases above, a paint of any widget under the root answers an input.
    if (m_inputSent >= 0) {
        const QByteArray line = "tolvik-input kind=" + m_inputKind + " sent_ns=" + QByteArray::number(m_inputSent);
        m_inputSent = -1;
        reportAfterThisFrame(line);
    }
    return false;
}

void BenchProbe::reportAfterThisFrame(QByteArray line) {
    // The time is read when the timer fires, not when it is queued, so it includes the rest of the
    // paint pass.
    QTimer::singleShot(0, this, [line = std::move(line)] { print(line + " at_ns=" + QByteArray::number(monotonicNs())); });
}

void BenchProbe::readCommands() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            m_pending.append(buffer, qsizetype(n));
            continue;
        }
        // At end of input the descriptor stays readable, and the notifier would fire without end.
        // Lines already collected still run below.
        if (n == 0) m_stdin->setEnabled(false);  // the benchmark closed its end
        break;
    }
    // One read may hold several commands or part of one: from "wheel 3 50\nqu" the wheel command
    // runs and "qu" waits for the rest.
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        if (!line.isEmpty()) run(line);
    }
}

void BenchProbe::run(const QByteArray& line) {
    const QList<QByteArray> words = line.split(' ');
    const QByteArray& command = words.front();
    // The last word is the send time; it reads as 0 where there is no number, as in a bare "quit".
    const long long sent = words.back().toLongLong();
    if (command == "quit") {
        QCoreApplication::quit();
    } else if (command == "open" && words.size() == 3) {
        openContext(words[1], sent);
    } else if ((command == "key" && words.size() == 3) || (command == "back" && words.size() == 2)) {
        ObjectListView* list = shownChild<ObjectListView>(m_root);
        if (!list) return;
        const bool back = command == "back";
        const QString text = back ? QString() : QString::fromUtf8(words[1]);
        // Qt's codes for Latin letters are those of the capitals, so "w" becomes 'W', 87, which is
        // Qt::Key_W. For a longer text the code comes from its first character, while the event
        // carries the whole text.
        const int key = back ? Qt::Key_Backspace : (text.isEmpty() ? 0 : text.at(0).toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        input(back ? "back" : "key", sent, list->toolbar()->filterField(), &press);
        // Sent directly rather than through input(), so that the release doesn't arm a second
        // report.
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(list->toolbar()->filterField(), &release);
    } else if (command == "wheel" && words.size() == 3) {
        ObjectRowsView* rows = rowsView();
        if (!rows) return;
        const QPointF at = QRectF(rows->viewport()->rect()).center();
        // One wheel notch is 120 units, and a negative y scrolls down: 3 steps give -360.
        QWheelEvent wheel(at, rows->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * words[1].toInt()),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        input("wheel", sent, rows->viewport(), &wheel);
    } else if (command == "plus" && words.size() == 2) {
        if (auto* workspace = shownChild<WorkspaceView>(m_root)) workspace->tabBar()->addControl()->click();
    } else if (command == "tab" && words.size() == 3) {
        selectTab(words[1]);
    } else if (command == "logs" && words.size() == 3) {
        openLogs(words[1], sent);
    } else if (command == "detail" && words.size() == 3) {
        showDetailTab(words[1]);
    } else if (command == "lines" && words.size() == 2) {
        reportLines();
    }
}

void BenchProbe::selectTab(const QByteArray& name) {
    WorkspaceView* workspace = shownChild<WorkspaceView>(m_root);
    ClusterTab* tab = workspace ? workspace->tabBar()->tab(QString::fromUtf8(name)) : nullptr;
    if (!tab) {
        print("tolvik-error no tab for " + name);
        return;
    }
    click(tab);
}

void BenchProbe::openLogs(const QByteArray& prefix, long long sent) {
    WorkspaceView* workspace = shownChild<WorkspaceView>(m_root);
    ClusterSession* session = workspace ? workspace->pane()->session() : nullptr;
    if (!session) {
        print("tolvik-error no tab shown");
        return;
    }
    for (const auto& object : session->objects()) {
        if (!object->name().starts_with(std::string_view(prefix.constData(), std::size_t(prefix.size())))) continue;
        // Armed before the selection changes, so a paint set off by the calls below already
        // counts.
        m_logsSent = sent;
        session->setSelectedObjectID(object->id());
        if (auto* detail = qobject_cast<DetailPane*>(workspace->pane()->detail())) detail->selectTab(DetailTab::logs);
        return;
    }
    print("tolvik-error no object named " + prefix + "...");
}

void BenchProbe::showDetailTab(const QByteArray& rawValue) {
    const WorkspaceView* workspace = shownChild<WorkspaceView>(m_root);
    auto* detail = workspace ? qobject_cast<DetailPane*>(workspace->pane()->detail()) : nullptr;
    const auto tab = DetailTabs::fromRawValue(std::string_view(rawValue.constData(), std::size_t(rawValue.size())));
    if (!detail || !tab) {
        print("tolvik-error no detail tab " + rawValue);
        return;
    }
    detail->selectTab(*tab);
}

void BenchProbe::reportLines() {
    QByteArray counts;
    for (const PodLogsView* logs : m_root->findChildren<PodLogsView*>()) {
        const auto& lines = logs->buffer().lines();
        if (!counts.isEmpty()) counts += ',';
        // Takes the count from the last line's id, not from the buffer's size: a last id of 4999
        // gives 5000 even if the buffer holds fewer lines.
        counts += QByteArray::number(qlonglong(lines.empty() ? 0 : lines.back().id + 1));
    }
    print("tolvik-lines received=" + counts);
}

void BenchProbe::openContext(const QByteArray& name, long long sent) {
    for (ClusterCard* card : m_root->findChildren<ClusterCard*>()) {
        if (card->context().name != QString::fromUtf8(name)) continue;
        // Set ahead of the click, whose handlers run before click() returns.
        m_openSent = sent;
        click(card);
        return;
    }
    print("tolvik-error no card for " + name);
}

// Stores the time before delivery, because sendEvent() runs the handlers at once and they may
// repaint. There is room for one input only: wait for its line before sending the next, which
// would overwrite it.
void BenchProbe::input(const char* kind, long long sent, QObject* target, QEvent* event) {
    m_inputKind = kind;
    m_inputSent = sent;
    QCoreApplication::sendEvent(target, event);
}

// Null while no object list is visible; callers must check.
ObjectRowsView* BenchProbe::rowsView() const {
    const ObjectListView* list = shownChild<ObjectListView>(m_root);
    return list ? list->rows() : nullptr;
}

} // namespace tolvik
