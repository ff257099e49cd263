// bench_app_scale --pods N: the whole app at scale, measured from outside as a user meets
// it. The local API server (with N running pods) and the app each run as a process of
// their own; the app's probe (TOLVIK_BENCH_PROBE) takes this program's input and says when
// each answer's frame is out. Figures:
//   - launch to the first frame, beside a bare Qt window launched by this program;
//   - a click on the cluster's card to the first frame with pod rows, beside
//     `kubectl get pods -A -o json` against the same server in the same run;
//   - the app's resident memory with the pods listed;
//   - input answered: filter keystrokes and wheel steps, one at a time, for long enough to
//     span at least two metrics polls; the worst one counts;
//   - the app's CPU share over 20 s with the list shown and nothing changing.
// Then, in the same run, with a demo cluster of its own whose followed logs gain 20 lines
// a second and a new app process: the CPU share over 20 s with one tab at rest, with that
// tab showing a pod's Logs tab, with three tabs each showing the same pod's Logs tab (two
// of them in the background), and with only the two background tabs following; and the
// lines each of those logs received meanwhile (nothing is lost in the background). Goals: a
// Logs tab in view following 20 lines a second takes at most 5 % of a core (a log that went
// back to repainting its whole area would take more), the background tabs at most 2 %.
// Run it on a Release build under a display (`xvfb-run -a bench_app_scale --pods 10000`);
// `--case scale` or `--case logs` runs one part alone.
#include "bench/AppProcess.h"
#include "bench/Figures.h"
#include "bench/SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int launchRuns = 5;
constexpr auto metricsPeriod = std::chrono::seconds(15);

// The app with its probe: commands out, answer lines in.
class ProbedApp {
public:
    explicit ProbedApp(const QProcessEnvironment& env) {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_buffer += m_process.readAllStandardOutput();
            qsizetype end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                m_lines.push_back(m_buffer.left(end));
                m_buffer.remove(0, end + 1);
            }
        });
        m_process.start(QStringLiteral(TOLVIK_APP_EXECUTABLE), {});
    }
    ~ProbedApp() {
        send("quit");
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    ProbedApp(const ProbedApp&) = delete;
    ProbedApp& operator=(const ProbedApp&) = delete;

    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

    // Sends the command with the time it leaves, and returns that time.
    long long send(const QByteArray& command) {
        const long long now = bench::monotonicNs();
        m_process.write(command + " " + QByteArray::number(now) + "\n");
        return now;
    }

    // The next answer line starting with `prefix`, or empty after `patience`.
    QByteArray await(const QByteArray& prefix, std::chrono::milliseconds patience) {
        QByteArray found;
        tolvik::test::waitUntil(
            [&] {
                for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
                    if (it->startsWith(prefix)) {
                        found = *it;
                        m_lines.erase(it);
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            patience);
        return found;
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
    std::vector<QByteArray> m_lines;
};

// The value after "<key>=" in a probe line.
long long field(const QByteArray& line, const QByteArray& key) {
    const qsizetype at = line.indexOf(" " + key + "=");
    if (at < 0) return -1;
    const qsizetype from = at + key.size() + 2;
    const qsizetype end = line.indexOf(' ', from);
    return line.mid(from, end < 0 ? -1 : end - from).toLongLong();
}

// Milliseconds between the line's sent_ns and at_ns.
double answerMs(const QByteArray& line) {
    return line.isEmpty() ? -1 : double(field(line, "at_ns") - field(line, "sent_ns")) / 1e6;
}

void pause(std::chrono::milliseconds span) {
    QElapsedTimer timer;
    timer.start();
    tolvik::test::waitUntil([&] { return timer.elapsed() >= span.count(); }, span + std::chrono::seconds(1));
}

double kubectlSeconds(const QString& kubeconfig) {
    QProcess kubectl;
    kubectl.setStandardOutputFile(QProcess::nullDevice());
    kubectl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    kubectl.start(QStringLiteral("kubectl"), {QStringLiteral("--kubeconfig"), kubeconfig, QStringLiteral("get"),
                                              QStringLiteral("pods"), QStringLiteral("-A"), QStringLiteral("-o"),
                                              QStringLiteral("json")});
    if (!kubectl.waitForFinished(10 * 60 * 1000) || kubectl.exitCode() != 0) return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

// The local API server run with `arguments` (its demo cluster and kubeconfig), and the
// environment of an app that opens it, with settings of its own (tour done, notes seen).
class LocalCluster {
public:
    explicit LocalCluster(const QStringList& arguments)
        : m_sim(QStringLiteral(TOLVIK_SIM_EXECUTABLE), arguments, std::chrono::minutes(10)) {
        if (!m_sim.ok()) std::fprintf(stderr, "the local API server did not start\n");
        const QString config = m_settings.filePath(QStringLiteral("config"));
        bench::writeSettledSettings(config, QStringLiteral(TOLVIK_VERSION));
        m_env = bench::appEnvironment(m_sim.kubeconfigPath(), config);
    }
    [[nodiscard]] bool ok() const { return m_sim.ok(); }
    [[nodiscard]] const bench::SimProcess& sim() const { return m_sim; }
    [[nodiscard]] const QProcessEnvironment& appEnvironment() const { return m_env; }

private:
    bench::SimProcess m_sim;
    QTemporaryDir m_settings;
    QProcessEnvironment m_env;
};

// The lines each open pod log has received so far (the probe's "lines" answer), in the
// order of the app's views.
std::vector<long long> receivedLines(ProbedApp& app) {
    app.send("lines");
    const QByteArray line = app.await("tolvik-lines", std::chrono::seconds(30));
    std::vector<long long> counts;
    const qsizetype at = line.indexOf("received=");
    if (at < 0) return counts;
    for (const QByteArray& n : line.mid(at + 9).split(',')) {
        if (!n.trimmed().isEmpty()) counts.push_back(n.trimmed().toLongLong());
    }
    return counts;
}

// The app's CPU share of one core over `span`, and the fewest lines a second any open pod
// log received meanwhile (-1 when the counts could not be read).
struct RestReading {
    double cpuShare = -1;
    double fewestLinesPerSecond = -1;
};
RestReading atRest(ProbedApp& app, std::chrono::seconds span) {
    const std::vector<long long> before = receivedLines(app);
    const double cpuBefore = bench::cpuSeconds(app.pid());
    QElapsedTimer wall;
    wall.start();
    pause(span);
    const double cpu = bench::cpuSeconds(app.pid()) - cpuBefore;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const std::vector<long long> after = receivedLines(app);
    RestReading r;
    r.cpuShare = 100.0 * cpu / seconds;
    if (!before.empty() && before.size() == after.size()) {
        for (std::size_t i = 0; i < before.size(); ++i) {
            const double rate = double(after[i] - before[i]) / seconds;
            r.fewestLinesPerSecond = r.fewestLinesPerSecond < 0 ? rate : std::min(r.fewestLinesPerSecond, rate);
        }
    }
    return r;
}

// The app at scale: launch, first rows, memory, input and the idle share with `pods` pods.
int scaleCase(int pods) {
    std::printf("bench_app_scale: %d pods\n", pods);
    const LocalCluster cluster({QStringLiteral("--pods"), QString::number(pods)});
    if (!cluster.ok()) return 1;
    const bench::SimProcess& sim = cluster.sim();
    const QProcessEnvironment& env = cluster.appEnvironment();

    // Launch, alternating with the floor so a burst of load touches both alike.
    QProcessEnvironment launchEnv = env;
    launchEnv.insert(QStringLiteral("TOLVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    bench::Series bareMs, appMs;
    for (int i = 0; i < launchRuns; ++i) {
        const bench::Launch b =
            bench::launchToFirstFrame(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")}, launchEnv);
        const bench::Launch a = bench::launchToFirstFrame(QStringLiteral(TOLVIK_APP_EXECUTABLE), {}, launchEnv);
        if (b.ms < 0 || a.ms < 0) {
            std::fprintf(stderr, "a launch did not report its first frame\n");
            return 1;
        }
        bareMs.values.push_back(b.ms);
        appMs.values.push_back(a.ms);
    }

    const double kubectlBefore = kubectlSeconds(sim.kubeconfigPath());

    QProcessEnvironment probeEnv = env;
    probeEnv.insert(QStringLiteral("TOLVIK_BENCH_PROBE"), QStringLiteral("1"));
    ProbedApp probed(probeEnv);
    if (probed.await("tolvik-first-frame", std::chrono::minutes(1)).isEmpty()) {
        std::fprintf(stderr, "the app did not report its first frame\n");
        return 1;
    }
    probed.send("open tolvik-demo");
    const QByteArray rows = probed.await("tolvik-rows", std::chrono::minutes(5));
    if (rows.isEmpty()) {
        std::fprintf(stderr, "no pod rows came\n");
        return 1;
    }
    const double cardToRowsMs = answerMs(rows);
    // The rest of the list and the first metrics arrive.
    pause(std::chrono::seconds(5));
    const double residentMb = double(bench::residentKilobytes(QString::number(probed.pid()))) / 1024.0;

    // Input, one at a time, across more than two metrics polls.
    bench::Series keys, wheel;
    QElapsedTimer span;
    span.start();
    int step = 0;
    while (span.elapsed() < 2 * std::chrono::milliseconds(metricsPeriod).count() + 5000) {
        const bool isKey = step % 2 == 0;
        const QByteArray command = isKey ? ((step / 2) % 2 == 0 ? QByteArray("key a") : QByteArray("back"))
                                         : ((step / 2) % 2 == 0 ? QByteArray("wheel 3") : QByteArray("wheel -3"));
        probed.send(command);
        const double ms = answerMs(probed.await("tolvik-input", std::chrono::seconds(30)));
        if (ms < 0) {
            std::fprintf(stderr, "an input got no frame\n");
            return 1;
        }
        (isKey ? keys : wheel).values.push_back(ms);
        ++step;
        pause(std::chrono::milliseconds(100));
    }

    // Nothing changing: the list shown, the filter empty again.
    pause(std::chrono::seconds(3));
    const double idleShare = atRest(probed, std::chrono::seconds(20)).cpuShare;

    const double kubectlAfter = kubectlSeconds(sim.kubeconfigPath());
    const double kubectlMs = 1000.0 * (kubectlBefore + kubectlAfter) / 2.0;

    const std::string n = std::to_string(pods / 1000) + "k";
    bench::record("floor: bare Qt window, launch to first frame", bareMs.median(), "ms", std::nullopt, bareMs.best());
    bench::record("app: launch to first frame", appMs.median(), "ms", bench::atMost(2 * bareMs.median()), appMs.best());
    bench::record("kubectl get pods -A -o json, " + n, kubectlMs, "ms");
    bench::record("card click to first pod rows, " + n, cardToRowsMs, "ms", bench::atMost(kubectlMs / 8));
    bench::record("resident with the pods listed, " + n, residentMb, "MB", bench::atMost(pods <= 10000 ? 160 : 450));
    bench::record("filter keystroke answered (median), " + n, keys.median(), "ms");
    bench::record("wheel step answered (median), " + n, wheel.median(), "ms");
    bench::record("input answered, worst across metrics polls, " + n, std::max(keys.worst(), wheel.worst()), "ms",
                  bench::atMost(50));
    bench::record("CPU share over 20 s with nothing changing, " + n, idleShare, "%", bench::atMost(2));
    return 0;
}

// Opens the context's tab from the landing screen and waits for its first pod rows.
bool openTab(ProbedApp& app, const QByteArray& context) {
    app.send("open " + context);
    if (app.await("tolvik-rows", std::chrono::minutes(2)).isEmpty()) {
        std::fprintf(stderr, "no pod rows came for %s\n", context.constData());
        return false;
    }
    return true;
}

// In the shown tab: the first web-frontend pod's Logs tab, until a frame of its lines is out.
bool showPodLogs(ProbedApp& app) {
    app.send("logs web-frontend");
    if (app.await("tolvik-logs", std::chrono::minutes(1)).isEmpty()) {
        std::fprintf(stderr, "no log lines came\n");
        return false;
    }
    return true;
}

// Tabs following a pod's log, against the demo cluster (the demo kubeconfig's three contexts,
// one server) whose followed logs gain 20 lines a second; every Logs tab follows the same
// pod. In turn: one tab at rest with its list; the same tab showing the pod's Logs tab;
// three tabs each showing it (the front one in view, two in the background); and the three
// with the front tab's detail pane back on its Overview, so that only the two background
// tabs follow.
int logTabsCase() {
    constexpr int linesPerSecond = 20;
    constexpr auto span = std::chrono::seconds(20);
    std::printf("bench_app_scale: Logs tabs following a pod writing %d lines a second\n", linesPerSecond);
    const LocalCluster cluster({QStringLiteral("--log-interval"), QString::number(1000 / linesPerSecond)});
    if (!cluster.ok()) return 1;
    QProcessEnvironment env = cluster.appEnvironment();
    env.insert(QStringLiteral("TOLVIK_BENCH_PROBE"), QStringLiteral("1"));
    ProbedApp app(env);
    if (app.await("tolvik-first-frame", std::chrono::minutes(1)).isEmpty()) {
        std::fprintf(stderr, "the app did not report its first frame\n");
        return 1;
    }
    const QByteArray contexts[] = {"tolvik-demo", "tolvik-demo-cert", "tolvik-demo-exec"};
    if (!openTab(app, contexts[0])) return 1;
    pause(std::chrono::seconds(3));
    const RestReading rest = atRest(app, span);
    if (!showPodLogs(app)) return 1;
    pause(std::chrono::seconds(3));
    const RestReading one = atRest(app, span);

    // Two more tabs from the landing screen; the workspace comes back anew, so each tab's
    // Logs tab is opened once all three are there, the last one staying in front.
    for (const QByteArray& context : {contexts[1], contexts[2]}) {
        app.send("plus");
        pause(std::chrono::milliseconds(1500));
        if (!openTab(app, context)) return 1;
    }
    for (const QByteArray& context : contexts) {
        app.send("tab " + context);
        pause(std::chrono::milliseconds(500));
        if (!showPodLogs(app)) return 1;
    }
    pause(std::chrono::seconds(3));
    const RestReading three = atRest(app, span);
    app.send("detail Overview");
    pause(std::chrono::seconds(3));
    const RestReading background = atRest(app, span);

    const std::string rate = std::to_string(linesPerSecond) + " lines/s";
    bench::record("CPU share over 20 s, one tab at rest on the demo cluster, no log", rest.cpuShare, "%");
    // A log in view costs at most 5 % of a core at 20 lines a second: it draws only its new
    // rows, and one that repainted its whole area on each line would take more.
    bench::record("CPU share over 20 s, one tab, its Logs tab in view following " + rate, one.cpuShare, "%",
                  bench::atMost(5));
    bench::record("CPU share over 20 s, three tabs' Logs following " + rate + " (one in view)", three.cpuShare, "%",
                  bench::atMost(5));
    bench::record("CPU share over 20 s, three tabs, the two in the background following " + rate, background.cpuShare,
                  "%", bench::atMost(2));
    bench::record("lines a second received by the least-fed of the three logs", three.fewestLinesPerSecond, "lines/s",
                  bench::atLeast(linesPerSecond * 0.95));
    bench::record("lines a second received by the least-fed background log", background.fewestLinesPerSecond,
                  "lines/s", bench::atLeast(linesPerSecond * 0.95));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (bench::isBareWindowRun(argc, argv)) return bench::bareWindow(argc, argv);

    QCoreApplication app(argc, argv);
    int pods = 10000;
    std::string_view only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--pods") pods = std::atoi(argv[i + 1]);
        if (std::string_view(argv[i]) == "--case") only = argv[i + 1];
    }
    if (only.empty() || only == "scale") {
        if (const int failed = scaleCase(pods)) return failed;
    }
    if (only.empty() || only == "logs") {
        if (const int failed = logTabsCase()) return failed;
    }
    bench::printFigures();
    return 0;
}
