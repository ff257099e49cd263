// bench_app_launch: the app's launch as a whole process, from starting it to the first
// painted frame of the root view with the kubeconfig loaded (its pings may still run),
// beside the floor: a bare Qt window of the same size that opens and quits. Also the
// app's resident memory at that frame.
//
// Both run as child processes of this one, several times each (medians, and the best
// run); each prints "tolvik-first-frame monotonic_ns=<n> rss_kb=<n>" once its frame is
// out and quits (the app does so when TOLVIK_REPORT_FIRST_FRAME is set). The app gets a
// private settings folder (tour done, release notes seen) and a kubeconfig of 20 contexts
// whose server refuses at once. Run it under a display (`xvfb-run -a`); without one the
// children draw offscreen.
#include "bench/Figures.h"
#include "infra/PrefsStore.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <time.h>

namespace {

constexpr int runs = 9;

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The floor: QApplication, one 1360×860 window, its first frame, quit.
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

int bareWindow(int argc, char** argv) {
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

Launch launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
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

struct Series {
    std::vector<double> ms, mb;
    [[nodiscard]] static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? -1 : v[v.size() / 2];
    }
    [[nodiscard]] static double best(const std::vector<double>& v) {
        return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
    }
};

void writeKubeconfig(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray text = "clusters:\n- name: c\n  cluster: {server: \"https://127.0.0.1:1\"}\n"
                      "users:\n- name: u\n  user: {token: t}\ncontexts:\n";
    for (int i = 0; i < 20; ++i) text += "- name: ctx-" + QByteArray::number(i) + "\n  context: {cluster: c, user: u}\n";
    text += "current-context: ctx-0\n";
    f.write(text);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--bare-window") return bareWindow(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    writeKubeconfig(dir.filePath(QStringLiteral("kubeconfig")));
    const QString config = dir.filePath(QStringLiteral("config"));
    {
        // The settings the app reads: the app's own store, resolved under the same config
        // folder the children get.
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        tolvik::PrefsStore prefs(QStringLiteral("tolvik"));
        prefs.set(QStringLiteral("onboarded"), true);
        prefs.set(QStringLiteral("lastSeenVersion"), QStringLiteral(TOLVIK_VERSION));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")) &&
        !env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        std::printf("no display: the children draw offscreen (run under xvfb-run -a for a real window)\n");
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    env.insert(QStringLiteral("KUBECONFIG"), dir.filePath(QStringLiteral("kubeconfig")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("TOLVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));

    Series bare, tolvikApp;
    for (int i = 0; i < runs; ++i) {
        // Alternating, so a burst of load on the machine touches both alike.
        const Launch b = launch(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")}, env);
        const Launch a = launch(QStringLiteral(TOLVIK_APP_EXECUTABLE), {}, env);
        if (b.ms < 0 || a.ms < 0) {
            std::fprintf(stderr, "a launch did not report its first frame\n");
            return 1;
        }
        bare.ms.push_back(b.ms);
        bare.mb.push_back(b.rssMb);
        tolvikApp.ms.push_back(a.ms);
        tolvikApp.mb.push_back(a.rssMb);
    }
    const double appMs = Series::median(tolvikApp.ms), bareMs = Series::median(bare.ms);
    bench::record("app: launch to first frame of the root view", appMs, "ms", bench::atMost(400), Series::best(tolvikApp.ms));
    bench::record("floor: bare Qt window, launch to first frame", bareMs, "ms", std::nullopt, Series::best(bare.ms));
    bench::record("app over the floor", appMs - bareMs, "ms", std::nullopt,
                  Series::best(tolvikApp.ms) - Series::best(bare.ms));
    bench::record("app: resident memory at the first frame", Series::median(tolvikApp.mb), "MB", bench::atMost(60),
                  Series::best(tolvikApp.mb));
    bench::record("floor: bare window's resident memory", Series::median(bare.mb), "MB", std::nullopt, Series::best(bare.mb));
    bench::printFigures();
    return 0;
}
