// The object list (model, rows view, toolbar, header) over a session holding 10,000 pods,
// shown offscreen at the middle column's size in a 1360×860 window (1160×808).
//
//   QT_QPA_PLATFORM=offscreen bench_object_list
//
// The session runs its real list-then-watch loop over an in-process ClusterApi that
// answers the list at once with pre-decoded pods and whose watch the benchmark feeds
// (JSON decoding runs off the main thread in the app and is left out here).
//
// BM_ListAnswerToFirstRows: from reload() (its list answered at once) to the first paint
// of the rows: the session's sort of 10k pods, the model reset, the view's layout, one paint.
// BM_WatchBurst: 3,000 watch events (80 % changes of listed pods, 10 % new pods, 10 %
// deletes), 30 per event-loop turn with the view painting between turns, as 1,000 events
// a second arrive in network chunks. Main-thread CPU per event with the list shown, and
// for the same events applied to the session alone; the CPU share at 1,000 events/s.
// BM_ScrollPage: one page of scrolling and the repaint of the visible rows.
// BM_FilterKeystroke: a filter text applied to the 10k rows (one keystroke).
//
// Goals: first rows <= 500 ms after the list answer; <= 300 us of main-thread CPU per
// event with the list shown (30 % of a core at 1,000 events/s); a page scroll <= 16 ms.
#include "app/state/ClusterSession.h"
#include "app/objectlist/ObjectListModel.h"
#include "app/objectlist/ObjectListView.h"
#include "app/objectlist/ObjectRowsView.h"
#include "bench/Figures.h"
#include "bench/PaintCounter.h"
#include "bench/PodFixtures.h"
#include "bench/ThreadCpu.h"
#include "kube/core/model/Json.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/Toast.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace tolvik;

namespace {

constexpr int kPods = 10'000;
constexpr int kEvents = 3'000;
constexpr int kPerTurn = 30;

K8sObject decode(const std::string& json) { return *K8sObject::fromJson(parseJson(json)); }

// A new version of a pod: the same object with another resourceVersion and restart count.
K8sObject changed(std::uint64_t i, int round) {
    std::string json = bench::podJson(i);
    const std::string key = "\"resourceVersion\":\"";
    json.insert(json.find(key) + key.size(), std::to_string(round) + "0");
    return decode(json);
}

class BenchApi final : public ClusterApi {
public:
    std::vector<K8sObject> pods;
    std::optional<Stream<WatchEvent>::Writer> writer;

    QCoro::Task<QString> serverVersion(double, CancelToken) override { co_return QStringLiteral("v1.30.0"); }
    QCoro::Task<ListPage> list(ResourceRef, std::optional<std::string>, std::optional<std::string>, CancelToken) override {
        ListPage page;
        page.items = pods;
        page.resourceVersion = "1";
        co_return page;
    }
    QCoro::Task<std::optional<K8sObject>> findObject(ResourceRef, std::string, std::optional<std::string>,
                                                     CancelToken) override {
        co_return std::nullopt;
    }
    Stream<WatchEvent> watch(ResourceRef, std::optional<std::string>, std::optional<std::string>) override {
        auto [stream, w] = Stream<WatchEvent>::channel();
        writer = w;
        return std::move(stream);
    }
    QCoro::Task<std::vector<CRDInfo>> customResourceDefinitions(CancelToken) override { co_return std::vector<CRDInfo>{}; }
    QCoro::Task<std::vector<ResourceUsage>> podMetrics(std::optional<std::string>, CancelToken) override {
        co_return std::vector<ResourceUsage>{};
    }
    QCoro::Task<std::vector<ResourceUsage>> nodeMetrics(CancelToken) override { co_return std::vector<ResourceUsage>{}; }
    PortForwarder::SocketFactory portForwardSockets(std::string, std::string, std::int64_t) override { return {}; }
    QCoro::Task<void> deleteObject(ResourceRef, std::string, std::optional<std::string>) override { co_return; }
    QCoro::Task<void> scale(ResourceRef, std::string, std::optional<std::string>, std::int64_t) override { co_return; }
    QCoro::Task<void> update(ResourceRef, std::string, std::optional<std::string>, QByteArray) override { co_return; }
    QCoro::Task<void> create(ResourceRef, std::optional<std::string>, QByteArray) override { co_return; }
    QCoro::Task<void> rollback(ResourceRef, std::string, std::optional<std::string>, AnyCodable) override { co_return; }
    QCoro::Task<void> setCordon(std::string, bool, CancelToken) override { co_return; }
    QCoro::Task<QByteArray> readFile(std::string, std::string, QString) override { co_return QByteArray(); }
    QCoro::Task<void> writeFile(std::string, std::string, QString, QByteArray) override { co_return; }
    Stream<K8sClient::DrainProgress> drain(std::string) override { return Stream<K8sClient::DrainProgress>::channel().first; }
};

struct Cluster {
    std::shared_ptr<BenchApi> api = std::make_shared<BenchApi>();
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;

    Cluster() {
        for (int i = 0; i < kPods; ++i) api->pods.push_back(decode(bench::podJson(std::uint64_t(i))));
        ResolvedContext context;
        context.name = "bench";
        session = std::make_unique<ClusterSession>(context, auth, [api = api](const ResolvedContext&, const AuthResolver&) {
            return std::static_pointer_cast<ClusterApi>(api);
        });
    }
    void load() {
        session->reload();
        while (session->isLoading() || !api->writer) QApplication::processEvents();
    }
};

struct Shown {
    ToastCenter toasts;
    ObjectListView view;
    bench::PaintCounter counter;
    explicit Shown(ClusterSession& session) : view(session, toasts) {
        view.resize(1160, 808);
        view.show();
        view.rows()->viewport()->installEventFilter(&counter);
        QApplication::processEvents();
    }
};

// The burst, decoded ahead: modified pods, new pods, deletes of the new pods.
std::vector<WatchEvent> burst(int round) {
    std::vector<WatchEvent> events;
    std::vector<K8sObject> added;
    for (int i = 0; i < kEvents; ++i) {
        const auto pick = std::uint64_t((i * 7919 + round * 131) % kPods);
        if (i % 10 == 3) {
            added.push_back(decode(bench::podJson(std::uint64_t(1'000'000 + round * kEvents + i))));
            events.push_back({WatchEvent::EventType::added, added.back()});
        } else if (i % 10 == 7 && !added.empty()) {
            events.push_back({WatchEvent::EventType::deleted, added.front()});
            added.erase(added.begin());
        } else {
            events.push_back({WatchEvent::EventType::modified, changed(pick, round + 1)});
        }
    }
    return events;
}

// Feeds the events through the session's watch, a turn of the event loop per chunk;
// returns the main thread's CPU seconds.
double feed(Cluster& cluster, std::vector<WatchEvent> events) {
    const double start = bench::threadCpuSeconds();
    for (std::size_t i = 0; i < events.size(); ++i) {
        cluster.api->writer->yield(std::move(events[i]));
        if ((i + 1) % kPerTurn == 0) QApplication::processEvents();
    }
    QApplication::processEvents();
    return bench::threadCpuSeconds() - start;
}

void BM_ListAnswerToFirstRows(benchmark::State& state) {
    Cluster cluster;
    cluster.load();
    Shown shown(*cluster.session);
    double total = 0;
    for (auto _ : state) {
        const int before = shown.counter.paints;
        QElapsedTimer clock;
        clock.start();
        cluster.session->reload();
        while (shown.view.content() != ListContent::rows || shown.counter.paints == before) QApplication::processEvents();
        total += double(clock.nsecsElapsed()) / 1e6;
    }
    bench::record("first rows painted after a 10k-pod list answer", total / double(state.iterations()), "ms",
                  bench::atMost(500));
}

void BM_WatchBurst(benchmark::State& state) {
    Cluster cluster;
    cluster.load();
    Cluster alone;
    alone.load();
    Shown shown(*cluster.session);
    double withView = 0, sessionOnly = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<WatchEvent> a = burst(round), b = burst(round);
        ++round;
        const int paints = shown.counter.paints;
        state.ResumeTiming();
        withView += feed(cluster, std::move(a));
        sessionOnly += feed(alone, std::move(b));
        state.counters["paints"] = double(shown.counter.paints - paints);
    }
    const double events = double(kEvents) * double(state.iterations());
    const double perEvent = withView * 1e6 / events, alonePerEvent = sessionOnly * 1e6 / events;
    state.counters["us_per_event_with_list"] = perEvent;
    state.counters["us_per_event_session_alone"] = alonePerEvent;
    bench::record("main-thread CPU per watch event, session + list shown", perEvent, "us", bench::atMost(300));
    bench::record("main-thread CPU per watch event, session alone", alonePerEvent, "us");
    bench::record("main-thread share of a core at 1,000 events/s with the list", perEvent / 10, "%", bench::atMost(30));
}

void BM_ScrollPage(benchmark::State& state) {
    Cluster cluster;
    cluster.load();
    Shown shown(*cluster.session);
    QScrollBar* bar = shown.view.rows()->verticalScrollBar();
    const int page = shown.view.rows()->viewport()->height();
    int value = 0;
    double total = 0;
    for (auto _ : state) {
        value = (value + page) % bar->maximum();
        QElapsedTimer clock;
        clock.start();
        bar->setValue(value);
        shown.view.rows()->viewport()->repaint();
        total += double(clock.nsecsElapsed()) / 1e6;
    }
    bench::record("one page of scrolling with its repaint (10k rows)", total / double(state.iterations()), "ms",
                  bench::atMost(16));
}

void BM_FilterKeystroke(benchmark::State& state) {
    Cluster cluster;
    cluster.load();
    Shown shown(*cluster.session);
    const QString texts[] = {QStringLiteral("web"), QStringLiteral("we"), QStringLiteral("w"), {}};
    int i = 0;
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        shown.view.setFilterText(texts[i++ % 4]);
        shown.view.rows()->viewport()->repaint();
        total += double(clock.nsecsElapsed()) / 1e6;
    }
    bench::record("one filter keystroke over 10k rows, with its repaint", total / double(state.iterations()), "ms",
                  bench::atMost(50));
}

} // namespace

BENCHMARK(BM_ListAnswerToFirstRows)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchBurst)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollPage)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystroke)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyDarkLook(app);
    return bench::run(argc, argv);
}
