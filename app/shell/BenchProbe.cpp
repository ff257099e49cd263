#include "app/shell/BenchProbe.h"

#include "app/landing/ClusterCard.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectListToolbar.h"
#include "app/objectlist/ObjectListView.h"
#include "app/objectlist/ObjectRowsView.h"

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
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void print(const QByteArray& line) {
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void BenchProbe::installFromEnvironment(QWidget* root) {
    if (qEnvironmentVariableIsSet("TOLVIK_BENCH_PROBE")) {
        new BenchProbe(root, false);
    } else if (qEnvironmentVariableIsSet("TOLVIK_REPORT_FIRST_FRAME")) {
        new BenchProbe(root, true);
    }
}

BenchProbe::BenchProbe(QWidget* root, bool quitAtFirstFrame)
    : QObject(root), m_root(root), m_quitAtFirstFrame(quitAtFirstFrame) {
    qApp->installEventFilter(this);
    if (quitAtFirstFrame) return;
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &BenchProbe::readCommands);
}

bool BenchProbe::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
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
        if (rows && watched == rows->viewport() && rows->model() && rows->model()->rowCount() > 0) {
            const QByteArray line = "tolvik-rows sent_ns=" + QByteArray::number(m_openSent) +
                                    " rows=" + QByteArray::number(rows->model()->rowCount());
            m_openSent = -1;
            reportAfterThisFrame(line);
        }
    }
    if (m_inputSent >= 0) {
        const QByteArray line = "tolvik-input kind=" + m_inputKind + " sent_ns=" + QByteArray::number(m_inputSent);
        m_inputSent = -1;
        reportAfterThisFrame(line);
    }
    return false;
}

void BenchProbe::reportAfterThisFrame(QByteArray line) {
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
        if (n == 0) m_stdin->setEnabled(false);  // the benchmark closed its end
        break;
    }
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
    const long long sent = words.back().toLongLong();
    if (command == "quit") {
        QCoreApplication::quit();
    } else if (command == "open" && words.size() == 3) {
        openContext(words[1], sent);
    } else if ((command == "key" && words.size() == 3) || (command == "back" && words.size() == 2)) {
        ObjectListView* list = m_root->findChild<ObjectListView*>();
        if (!list) return;
        const bool back = command == "back";
        const QString text = back ? QString() : QString::fromUtf8(words[1]);
        const int key = back ? Qt::Key_Backspace : (text.isEmpty() ? 0 : text.at(0).toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        input(back ? "back" : "key", sent, list->toolbar()->filterField(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(list->toolbar()->filterField(), &release);
    } else if (command == "wheel" && words.size() == 3) {
        ObjectRowsView* rows = rowsView();
        if (!rows) return;
        const QPointF at = QRectF(rows->viewport()->rect()).center();
        QWheelEvent wheel(at, rows->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * words[1].toInt()),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        input("wheel", sent, rows->viewport(), &wheel);
    }
}

void BenchProbe::openContext(const QByteArray& name, long long sent) {
    for (ClusterCard* card : m_root->findChildren<ClusterCard*>()) {
        if (card->context().name != QString::fromUtf8(name)) continue;
        m_openSent = sent;
        const QPointF at = QRectF(card->rect()).center();
        const QPointF global = card->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &release);
        return;
    }
    print("tolvik-error no card for " + name);
}

void BenchProbe::input(const char* kind, long long sent, QObject* target, QEvent* event) {
    m_inputKind = kind;
    m_inputSent = sent;
    QCoreApplication::sendEvent(target, event);
}

ObjectRowsView* BenchProbe::rowsView() const {
    const ObjectListView* list = m_root->findChild<ObjectListView*>();
    return list ? list->rows() : nullptr;
}

} // namespace tolvik
