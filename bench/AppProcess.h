// AppProcess: what the whole-app benchmarks share: the monotonic clock the app's probe
// prints, a process's resident memory and CPU time from /proc, the floor of a bare Qt
// window launched as a child of the benchmark (run with --bare-window), the settings
// folder of an app whose tour is done and release notes seen, and medians.
//
//   if (bench::isBareWindowRun(argc, argv)) return bench::bareWindow(argc, argv);
//   bench::Launch l = bench::launchToFirstFrame(program, {}, env);   // l.ms, l.rssMb
#pragma once

#include "infra/PrefsStore.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// VmRSS of /proc/<pid>/status in kB ("self" for this process), -1 when unreadable.
inline long residentKilobytes(const QString& pid = QStringLiteral("self")) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// User plus system CPU time of a process so far, in seconds; -1 when unreadable.
inline double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name's.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// The floor: QApplication, one 1360×860 window, its first frame, quit; prints the same
// line as the app's probe.
class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (m_seen) return;
        m_seen = true;
        QTimer::singleShot(0, [] {
            std::printf("tolvik-first-frame monotonic_ns=%lld rss_kb=%ld\n", monotonicNs(), residentKilobytes());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

private:
    bool m_seen = false;
};

[[nodiscard]] inline bool isBareWindowRun(int argc, char** argv) {
    return argc > 1 && std::string_view(argv[1]) == "--bare-window";
}

inline int bareWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    BareWindow window;
    window.resize(1360, 860);
    window.show();
    return QApplication::exec();
}

struct Launch {
    double ms = -1;
    double rssMb = -1;
};

// Starts `program` and waits for its first-frame line (it quits after it): the time from
// the start to that frame, and its resident memory then. Negative when none came.
inline Launch launchToFirstFrame(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long started = monotonicNs();
    child.start(program, arguments);
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return {};
    }
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("tolvik-first-frame ");
    if (at < 0) return {};
    long long frame = 0;
    long rss = 0;
    if (std::sscanf(out.constData() + at, "tolvik-first-frame monotonic_ns=%lld rss_kb=%ld", &frame, &rss) != 2) return {};
    return {double(frame - started) / 1e6, double(rss) / 1024.0};
}

// Writes the app's settings under `configHome` (its XDG_CONFIG_HOME): tour done, the
// release notes of `version` seen, so the first frame is the landing screen.
inline void writeSettledSettings(const QString& configHome, const QString& version) {
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
    {
        tolvik::PrefsStore prefs(QStringLiteral("tolvik"));
        prefs.set(QStringLiteral("onboarded"), true);
        prefs.set(QStringLiteral("lastSeenVersion"), version);
    }
    qputenv("XDG_CONFIG_HOME", before);
}

// The environment of an app child: a display (offscreen when the benchmark has none),
// the kubeconfig and the settings folder.
inline QProcessEnvironment appEnvironment(const QString& kubeconfig, const QString& configHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")) &&
        !env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        std::printf("no display: the children draw offscreen (run under xvfb-run -a for a real window)\n");
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    env.insert(QStringLiteral("KUBECONFIG"), kubeconfig);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return env;
}

struct Series {
    std::vector<double> values;
    [[nodiscard]] double median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? -1 : v[v.size() / 2];
    }
    [[nodiscard]] double best() const { return values.empty() ? -1 : *std::min_element(values.begin(), values.end()); }
    [[nodiscard]] double worst() const { return values.empty() ? -1 : *std::max_element(values.begin(), values.end()); }
};

} // namespace bench
