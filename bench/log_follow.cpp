// A followed log at 5,000 lines per second for a minute: the log text view keeps up, the
// main thread stays under 30 % of one core, memory stays bounded.
//
// BM_LogViewFollow feeds the log pipeline of the log tabs directly (the bounded buffer with
// its filter, the once-per-frame hand-over, the log text view in a shown window) from a
// driver that appends exactly 5,000 lines per second of wall time. BM_PodLogsViewOverSim
// runs the pod log tab itself against the local API server on a thread of its own, whose
// log grows by 50 lines every 10 ms, so the main thread also pays for TLS, line splitting
// and the stream. BM_LogViewRewrap resizes a view holding a full buffer of 6,000 lines
// (plain, tab-separated and with wide characters), which lays every line out again at its
// word breaks, tab stops and wide cells. Run under Xvfb for figures comparable with a desktop:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_log_follow
#include "QtBenchmarkMain.h"
#include "SimThread.h"
#include "ThreadCpu.h"

#include "app/logs/FrameCoalescer.h"
#include "app/logs/LogLines.h"
#include "app/logs/LogTextView.h"
#include "app/logs/PodLogsView.h"
#include "kube/client/K8sClient.h"
#include "sim/Logs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kLinesPerSecond = 5000;

double residentMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024.0;
    return 0;
}

QString logLine(std::int64_t n) {
    return QStringLiteral("2024-05-01T10:00:00.%1Z level=info msg=\"GET /api/v1/orders/%2 200\" duration=%3ms bytes=%4")
        .arg(n % 1000000, 6, 10, QLatin1Char('0'))
        .arg(n)
        .arg(n % 97)
        .arg(1000 + n % 5000);
}

// Runs the event loop for `seconds`, sampling resident memory every second.
struct Sampled {
    double wall = 0, cpu = 0, rssAfter5s = 0, rssEnd = 0, rssPeak = 0;
};
Sampled runFor(int seconds) {
    Sampled s;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = bench::threadCpuSeconds();
    QTimer sampler;
    int ticks = 0;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double rss = residentMB();
        s.rssPeak = std::max(s.rssPeak, rss);
        if (++ticks == 5) s.rssAfter5s = rss;
    });
    sampler.start(1000);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    s.wall = double(wall.nsecsElapsed()) / 1e9;
    s.cpu = bench::threadCpuSeconds() - cpu0;
    s.rssEnd = residentMB();
    return s;
}

void BM_LogViewFollow(benchmark::State& state) {
    const int seconds = int(state.range(0));
    for (auto _ : state) {
        QWidget window;
        window.resize(560, 760);
        auto* view = new tolvik::LogTextView(&window);
        view->setGeometry(window.rect());
        window.show();
        tolvik::LogLines buffer;
        std::int64_t frames = 0, lastShown = -1;
        tolvik::FrameCoalescer frame([&] {
            ++frames;
            if (!buffer.isEmpty()) lastShown = buffer.lines().back().id;
            view->setLines(buffer.visible(), true);
        });
        std::int64_t produced = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer driver;
        driver.setTimerType(Qt::PreciseTimer);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            const std::int64_t due = clock.nsecsElapsed() * kLinesPerSecond / 1'000'000'000;
            for (; produced < due; ++produced) {
                buffer.append({produced, logLine(produced), std::nullopt, 0});
                frame.request();
            }
        });
        driver.start(2);
        const Sampled s = runFor(seconds);
        driver.stop();
        const double lag = double(produced - 1 - lastShown);  // appended but not yet handed to the view
        const double rate = double(lastShown + 1) / s.wall;
        state.counters["lines_per_s"] = rate;
        state.counters["frames_per_s"] = double(frames) / s.wall;
        state.counters["main_cpu_pct"] = 100.0 * s.cpu / s.wall;
        bench::record("direct feed: lines per second shown", rate, "lines/s", bench::atLeast(kLinesPerSecond * 0.98));
        bench::record("direct feed: view updates per second", double(frames) / s.wall, "/s");
        bench::record("direct feed: main thread share of one core", 100.0 * s.cpu / s.wall, "%", bench::atMost(30));
        bench::record("direct feed: lines not yet shown when the minute ended", lag, "lines",
                      bench::atMost(2.0 * kLinesPerSecond / 60));
        bench::record("direct feed: resident memory after 5 s", s.rssAfter5s, "MB");
        bench::record("direct feed: resident memory growth 5 s to end", s.rssEnd - s.rssAfter5s, "MB", bench::atMost(10));
        state.SetIterationTime(s.wall);
    }
}
BENCHMARK(BM_LogViewFollow)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_LogViewRewrap(benchmark::State& state) {
    QWidget window;
    window.resize(800, 600);
    auto* view = new tolvik::LogTextView(&window);
    view->setGeometry(window.rect());
    window.show();
    QList<tolvik::LogTextLine> lines;
    for (std::int64_t n = 0; n < 6000; ++n) {
        QString text = logLine(n);
        if (n % 3 == 1) text += QStringLiteral("\tcaller=orders/handler.go:88\ttrace=4bf92f3577b34da6a3ce929d0e0e4736");
        if (n % 3 == 2) text.prepend(QString::fromUtf8("注文を受け付けました 顧客=田中 "));
        lines.append({std::nullopt, text, std::nullopt});
    }
    view->setLines(lines, true);
    int width = 420;
    for (auto _ : state) {
        view->resize(width, 600);  // every line is laid out again at the new width
        width = width == 420 ? 560 : 420;
    }
    state.counters["rows"] = double(view->rowCount());
}
BENCHMARK(BM_LogViewRewrap)->Unit(benchmark::kMillisecond);

void BM_PodLogsViewOverSim(benchmark::State& state) {
    const int seconds = int(state.range(0));
    tolvik::sim::ServerOptions options;
    options.controllers = false;
    options.logInterval = std::chrono::milliseconds(0);
    bench::SimThread sim(options);
    sim.call([](tolvik::sim::ApiServer& s) {
        tolvik::sim::Json pod = {
            {"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", "web-1"}, {"namespace", "default"}}},
            {"spec", {{"containers", tolvik::sim::Json::array({{{"name", "app"}, {"image", "nginx"}}})}}},
            {"status", {{"phase", "Running"},
                        {"containerStatuses", tolvik::sim::Json::array({{{"name", "app"}, {"state", {{"running", tolvik::sim::Json::object()}}}}})}}}};
        s.put(pod);
        s.logs().setLines("default", "web-1", "app", {"start"});
    });
    auto client = tolvik::K8sClient::create(sim.context(), tolvik::AuthResolver());
    for (auto _ : state) {
        auto pod = *tolvik::K8sObject::fromJson(tolvik::AnyCodable::object(
            {{"metadata", tolvik::AnyCodable::object({{"name", "web-1"}, {"namespace", "default"}, {"uid", "u1"}})},
             {"spec", tolvik::AnyCodable::object({{"containers", tolvik::AnyCodable::array({tolvik::AnyCodable::object({{"name", "app"}})})}})}}));
        QWidget window;
        window.resize(560, 760);
        auto* view = new tolvik::PodLogsView(client, pod, &window);
        view->setGeometry(window.rect());
        window.show();
        // The server's log grows by 50 lines every 10 ms, on the server's thread.
        std::atomic<std::int64_t> written{0};
        QTimer* grower = nullptr;
        sim.call([&](tolvik::sim::ApiServer& s) {
            grower = new QTimer(&s);
            grower->setTimerType(Qt::PreciseTimer);
            QObject::connect(grower, &QTimer::timeout, [&s, &written] {
                for (int i = 0; i < kLinesPerSecond / 100; ++i) {
                    const std::int64_t n = written++;
                    s.logs().append("default", "web-1", "app", logLine(n).toStdString());
                }
                // The server keeps every line it ever wrote; drop that history once a second
                // so that the resident figure is the client's.
                if (written % kLinesPerSecond == 0) s.logs().setLines("default", "web-1", "app", {});
            });
            grower->start(10);
        });
        const Sampled s = runFor(seconds);
        sim.call([&](tolvik::sim::ApiServer&) { delete grower; });
        view->flush();
        const auto& lines = view->buffer().lines();
        const double received = lines.empty() ? 0 : double(lines.back().id);  // "start" was line 0
        const double rate = received / s.wall;
        const double share = 100.0 * received / double(std::max<std::int64_t>(1, written.load()));
        state.counters["lines_per_s"] = rate;
        state.counters["main_cpu_pct"] = 100.0 * s.cpu / s.wall;
        bench::record("over the local server: lines per second received", rate, "lines/s");
        bench::record("over the local server: lines written by the server", double(written.load()), "lines");
        bench::record("over the local server: share of the written lines received", share, "%", bench::atLeast(99));
        bench::record("over the local server: lines in the view's buffer at the end", double(lines.size()), "lines",
                      bench::atMost(6000));
        bench::record("over the local server: main thread share of one core", 100.0 * s.cpu / s.wall, "%", bench::atMost(30));
        bench::record("over the local server: resident memory after 5 s", s.rssAfter5s, "MB");
        bench::record("over the local server: resident memory growth 5 s to end", s.rssEnd - s.rssAfter5s, "MB",
                      bench::atMost(10));
        state.SetIterationTime(s.wall);
    }
}
BENCHMARK(BM_PodLogsViewOverSim)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) { return bench::runWithQt<QApplication>(argc, argv); }
