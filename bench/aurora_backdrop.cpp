// Cost of the landing screen's animated backdrop: a 1360×860 window showing only
// AuroraBackground on the real clock and shared ticker, for a few seconds of wall time.
// Reports frames painted per second and the process's CPU time as a share of one core.
// Run under Xvfb for figures comparable with a desktop (the offscreen platform skips the
// transfer to the display):
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_aurora_backdrop
//
// BM_AuroraFrameRender is the bare per-frame composition into an image, no window.
#include "QtBenchmarkMain.h"
#include "ui-kit/Aurora.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_AuroraWindow(benchmark::State& state) {
    const int seconds = int(state.range(0));
    for (auto _ : state) {
        QWidget window;
        window.resize(1360, 860);
        auto* aurora = new tolvik::AuroraBackground(1.0, &window);
        aurora->setGeometry(window.rect());
        aurora->setAppActive(true); // no window manager under Xvfb hands out activation
        window.show();
        // Let the first paint and the library loading pass before measuring.
        QElapsedTimer warm;
        warm.start();
        while (warm.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
        const std::uint64_t frames0 = aurora->framesPainted();
        const double cpu0 = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        const double cpu = processCpuSeconds() - cpu0;
        const double fps = double(aurora->framesPainted() - frames0) / elapsed;
        const double cpuShare = 100.0 * cpu / elapsed;
        state.counters["fps"] = fps;
        state.counters["cpu_pct_of_core"] = cpuShare;
        bench::record("backdrop frames per second", fps, "fps", bench::atLeast(60 * 0.95));
        bench::record("backdrop CPU share of one core", cpuShare, "%", bench::atMost(15));
        state.SetIterationTime(elapsed);
    }
}
BENCHMARK(BM_AuroraWindow)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_AuroraFrameRender(benchmark::State& state) {
    QImage target(1360, 860, QImage::Format_RGB32);
    tolvik::AuroraRenderer renderer;
    double t = 800'000'000.0;
    for (auto _ : state) {
        QPainter p(&target);
        renderer.render(p, target.rect(), t, 1.0, true);
        t += 1.0 / 60.0;
    }
}
BENCHMARK(BM_AuroraFrameRender)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runWithQt<QApplication>(argc, argv); }
