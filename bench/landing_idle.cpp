// The landing screen at rest: the app's window (MainWindow, its root view and the landing
// screen over the animated backdrop) with 20 contexts, untouched, at 1360×860 and 980×640,
// beside the same window showing only the backdrop, in one run; each with reduce motion off
// and on. Reports the process's CPU time as a share of one core, the share spent on other
// threads than the main one (the raster engine's fill helpers), the backdrop's frames per
// second, and the landing's cost over the backdrop's alone. The landing is measured twice:
// as it is, and with its sections' cached layers turned off (each widget painted again on
// every frame of the backdrop, as before the layers), and with the pointer resting on a
// card whose quip bubble shows, once with a Latin quip and once with an Arabic one of three
// lines and more (the bubble sits above the backdrop, which moves beneath it with every
// frame), each beside the landing at rest without a bubble: the three measured in turn over
// three rounds, their medians compared (one phase alone swings by about 15 %). Run it on
// a Release build under a display, for figures comparable with a desktop:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_landing_idle
//
// Every context's server is no URL, so the pings end at once without the network.
#include "QtBenchmarkMain.h"
#include "bench/AppProcess.h"
#include "bench/LandingContexts.h"
#include "bench/ThreadCpu.h"
#include "app/landing/CardGrid.h"
#include "app/landing/ClusterCard.h"
#include "app/landing/LandingView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/RootView.h"
#include "app/state/AppState.h"
#include "ui-kit/Aurora.h"
#include "ui-kit/CachedLayer.h"
#include "ui-kit/Motion.h"
#include "ui-kit/Toast.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int kSettleMs = 2500; // the entrances play out and the pings end
constexpr int kMeasureSeconds = 6;
constexpr int kBubbleRounds = 3;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Reading {
    double cpuPct = 0;   // the whole process, of one core
    double otherPct = 0; // threads other than the main one
    double fps = 0;      // the backdrop's frames
};

void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

Reading measure(tolvik::AuroraBackground* aurora) {
    if (aurora) aurora->setAppActive(true); // no window manager under Xvfb hands out activation
    spin(kSettleMs);
    const std::uint64_t frames0 = aurora ? aurora->framesPainted() : 0;
    const double cpu0 = processCpuSeconds();
    const double main0 = bench::threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(kMeasureSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    Reading r;
    const double cpu = processCpuSeconds() - cpu0;
    r.cpuPct = 100.0 * cpu / elapsed;
    r.otherPct = 100.0 * (cpu - (bench::threadCpuSeconds() - main0)) / elapsed;
    r.fps = aurora ? double(aurora->framesPainted() - frames0) / elapsed : 0;
    return r;
}

// Quips that fill the bubble's three lines and go on past them.
const QString kLatinQuip = QStringLiteral(
    "Stood you up: the server of this context answered nothing at all, not even a refusal, "
    "and the pings will try again at the next reload");
const QString kArabicQuip = QString::fromUtf8(
    "لم يرد الخادم على الطلب: انتهت المهلة قبل أن يصل أي جواب من عنوان المجموعة، "
    "وستعاد المحاولة عند التحديث التالي");

// The pointer on the first card of the landing, its bubble showing `quip`.
void hoverFirstCardWith(tolvik::LandingView* landing, const QString& quip) {
    tolvik::CardGrid* grid = landing->grid();
    tolvik::ClusterCard* card = grid->card(grid->contexts().front().name);
    QCursor::setPos(card->mapToGlobal(card->plateRect().center().toPoint()));
    spin(300);
    const QRectF plate = card->plateRect();
    grid->bubble()->present({quip, tolvik::CardLogic::QuipTone::plain},
                            QPointF(card->mapTo(grid->parentWidget(), plate.topLeft().toPoint())), plate.width());
}

std::string sizeName(QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

void BM_LandingIdle(benchmark::State& st) {
    const QSize size(int(st.range(0)), int(st.range(1)));
    const bool reduce = st.range(2) != 0;
    const std::string tag = sizeName(size) + (reduce ? ", reduce motion" : "");
    for (auto _ : st) {
        tolvik::ReduceMotion::setEnabled(reduce);
        Reading backdrop, landing, unlayered, latinBubble, arabicBubble;
        double restMedian = 0;
        {
            // The backdrop alone, as the root view places it.
            QWidget window;
            window.resize(size);
            auto* aurora = new tolvik::AuroraBackground(1.0, &window);
            aurora->setGeometry(window.rect());
            window.show();
            backdrop = measure(aurora);
        }
        {
            bench::LandingContexts contexts(20);
            tolvik::MainWindow window(*contexts.state, nullptr, contexts.prefs);
            window.rootView().setLandingFactory([&contexts](tolvik::AppState& s, tolvik::ToastCenter& t) -> QWidget* {
                return new tolvik::LandingView(s, t, contexts.prefs);
            });
            window.resize(size);
            window.show();
            auto* aurora = window.findChild<tolvik::AuroraBackground*>();
            landing = measure(aurora);
            if (!reduce) {
                // One phase's share moves by about 15 % from one phase to the next with the
                // code unchanged, so the landing at rest and the two bubbles are measured in
                // turn, three rounds, and the medians compared.
                auto* view = window.findChild<tolvik::LandingView*>();
                bench::Series rest{{landing.cpuPct}}, latin, arabic;
                for (int round = 0; round < kBubbleRounds; ++round) {
                    if (round > 0) {
                        QCursor::setPos(QPoint(-5000, -5000)); // the card left, its bubble gone
                        spin(300);
                        rest.values.push_back(measure(aurora).cpuPct);
                    }
                    hoverFirstCardWith(view, kLatinQuip);
                    latin.values.push_back(measure(aurora).cpuPct);
                    hoverFirstCardWith(view, kArabicQuip);
                    arabic.values.push_back(measure(aurora).cpuPct);
                }
                QCursor::setPos(QPoint(-5000, -5000));
                spin(300);
                restMedian = rest.median();
                latinBubble.cpuPct = latin.median();
                arabicBubble.cpuPct = arabic.median();
            }
            for (tolvik::CachedLayer* layer : window.findChildren<tolvik::CachedLayer*>()) layer->setEnabled(false);
            unlayered = measure(window.findChild<tolvik::AuroraBackground*>());
        }
        tolvik::ReduceMotion::setEnabled(false);
        st.counters["landing_cpu_pct"] = landing.cpuPct;
        st.counters["backdrop_cpu_pct"] = backdrop.cpuPct;
        st.counters["landing_fps"] = landing.fps;
        st.counters["backdrop_fps"] = backdrop.fps;
        bench::record("backdrop alone, CPU share of one core, " + tag, backdrop.cpuPct, "%");
        bench::record("backdrop alone, frames per second, " + tag, backdrop.fps, "fps");
        bench::record("landing at rest, CPU share of one core, " + tag, landing.cpuPct, "%",
                      reduce ? std::optional(bench::atMost(2)) : std::nullopt);
        bench::record("landing at rest, of which other threads, " + tag, landing.otherPct, "%");
        bench::record("landing at rest, frames per second, " + tag, landing.fps, "fps");
        bench::record("landing without its layers, CPU share of one core, " + tag, unlayered.cpuPct, "%");
        bench::record("landing without its layers, of which other threads, " + tag, unlayered.otherPct, "%");
        bench::record("landing without its layers, frames per second, " + tag, unlayered.fps, "fps");
        if (!reduce && restMedian > 0) {
            bench::record("landing at rest, median of the rounds beside the bubbles, " + tag, restMedian, "%");
            bench::record("landing with a Latin quip's bubble, CPU share of one core (median), " + tag,
                          latinBubble.cpuPct, "%");
            bench::record("landing with an Arabic quip's bubble, CPU share of one core (median), " + tag,
                          arabicBubble.cpuPct, "%");
            bench::record("landing with a Latin quip's bubble over the landing at rest, CPU, " + tag,
                          latinBubble.cpuPct / restMedian, "x", bench::atMost(1.10));
            bench::record("landing with an Arabic quip's bubble over the landing at rest, CPU, " + tag,
                          arabicBubble.cpuPct / restMedian, "x", bench::atMost(1.10));
        }
        if (!reduce && backdrop.cpuPct > 0) {
            bench::record("landing over backdrop alone, CPU, " + tag, landing.cpuPct / backdrop.cpuPct, "x",
                          bench::atMost(2));
        }
        st.SetIterationTime(double((reduce ? 3 : 4 + 3 * kBubbleRounds - 1) * (kSettleMs / 1000.0 + kMeasureSeconds)));
    }
}
BENCHMARK(BM_LandingIdle)
    ->Args({1360, 860, 0})
    ->Args({980, 640, 0})
    ->Args({1360, 860, 1})
    ->Args({980, 640, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) { return bench::runWithQt<QApplication>(argc, argv); }
