// The landing screen with 200 contexts: time from a state that holds its contexts to the
// first painted frame, and the cost of one scroll step (time, and how many cards paint).
// Every context's server is no URL, so the pings end at once without the network.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_landing
#include "QtBenchmarkMain.h"
#include "bench/LandingContexts.h"
#include "bench/PaintCounter.h"
#include "app/landing/CardGrid.h"
#include "app/landing/ClusterCard.h"
#include "app/landing/LandingView.h"
#include "app/state/AppState.h"
#include "ui-kit/Components.h"
#include "ui-kit/Toast.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

using Fixture = bench::LandingContexts;

void BM_LandingFirstPaint(benchmark::State& st) {
    Fixture fixture(200);
    tolvik::ToastCenter toasts;
    for (auto _ : st) {
        QElapsedTimer timer;
        timer.start();
        tolvik::LandingView view(*fixture.state, toasts, fixture.prefs);
        view.resize(1360, 860);
        bench::PaintCounter counter;
        view.installEventFilter(&counter);
        view.show();
        while (counter.paints == 0) QCoreApplication::processEvents();
        st.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        st.counters["cards_built"] = double(view.grid()->cards().size());
    }
}
BENCHMARK(BM_LandingFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LandingScrollStep(benchmark::State& st) {
    Fixture fixture(200);
    tolvik::ToastCenter toasts;
    tolvik::LandingView view(*fixture.state, toasts, fixture.prefs);
    view.resize(1360, 860);
    view.show();
    // Let the entrances play out (until they end, the wrappers draw the cards).
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500) QCoreApplication::processEvents();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    bench::PaintCounter counter;
    long steps = 0;
    for (auto _ : st) {
        for (tolvik::ClusterCard* card : view.grid()->cards()) {
            if (!card->property("counted").toBool()) {
                card->installEventFilter(&counter);
                card->setProperty("counted", true);
            }
        }
        bar->setValue(bar->value() + 120 > bar->maximum() ? 0 : bar->value() + 120);
        view.repaint();
        ++steps;
    }
    st.counters["cards_painted_per_step"] = double(counter.paints) / double(std::max(1L, steps));
    st.counters["cards_built"] = double(view.grid()->cards().size());
}
BENCHMARK(BM_LandingScrollStep)->Unit(benchmark::kMicrosecond)->Iterations(200);

// One frame of the entrance: the whole screen repainted while its sections and cards
// spring in, and how often the hero's content paints per frame (once: it is drawn live,
// not grabbed and then painted again).
void BM_LandingEntranceFrame(benchmark::State& st) {
    Fixture fixture(24);
    tolvik::ToastCenter toasts;
    std::unique_ptr<tolvik::LandingView> view;
    tolvik::CascadeModifier* hero = nullptr;
    bench::PaintCounter heroPaints;
    long frames = 0, paintsInFrames = 0;
    for (auto _ : st) {
        if (!view || !hero->isPlaying() || hero->progress() <= 0) {
            st.PauseTiming();
            view = std::make_unique<tolvik::LandingView>(*fixture.state, toasts, fixture.prefs);
            view->resize(1360, 860);
            hero = view->findChildren<tolvik::CascadeModifier*>().value(0);
            hero->content()->installEventFilter(&heroPaints);
            view->show();
            while (hero->progress() <= 0) QCoreApplication::processEvents(); // past its delay
            st.ResumeTiming();
        }
        const int before = heroPaints.paints;
        view->repaint();
        paintsInFrames += heroPaints.paints - before;
        ++frames;
        st.PauseTiming();
        QCoreApplication::processEvents(); // the spring moves on
        st.ResumeTiming();
    }
    st.counters["hero_paints_per_frame"] = double(paintsInFrames) / double(std::max(1L, frames));
}
BENCHMARK(BM_LandingEntranceFrame)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

int main(int argc, char** argv) { return bench::runWithQt<QApplication>(argc, argv); }
