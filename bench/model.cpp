// Speed and memory of the resource model: list and watch decoding, memory per object,
// sorting, search ranking, YAML rendering, masking a Secret's values and the line diff, on
// realistic pods. List decoding is measured beside a plain On-Demand traversal of the same
// bytes in the same run (every value visited, nothing built), and the simdjson kernel in
// use is printed.
//
//   build/release/bench/bench_model            # every figure, then a table against its goal
//
// Memory figures count the bytes handed out by operator new (this program replaces it).
// The allocator is told to keep freed memory (as a long-running process's heap does), so
// repeated runs measure decoding rather than the kernel handing out fresh pages; the
// first, cold decode of a list is reported on its own.
#include "bench/Figures.h"
#include "bench/PodFixtures.h"
#include "infra/ChunkedList.h"
#include "kube/core/model/BlockArena.h"
#include "kube/core/model/Json.h"
#include "kube/core/model/K8sYAML.h"
#include "kube/core/model/LineDiff.h"
#include "kube/core/model/ObjectDecoding.h"
#include "kube/core/model/ObjectSorting.h"
#include "kube/core/model/ResourceKind.h"
#include "kube/core/model/SearchRanking.h"
#include "kube/core/model/UsageChange.h"
#include "kube/core/model/UsageDecoding.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

// ---- Counting allocator ------------------------------------------------------------------

namespace {
std::atomic<std::int64_t> g_heapBytes{0};
std::atomic<std::int64_t> g_heapPeak{0};

void* counted(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    const std::int64_t now = g_heapBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) + static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void uncounted(void* p) noexcept {
    if (!p) return;
    g_heapBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
} // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

// ---- Figures and their goals ---------------------------------------------------------------

namespace {

// The first implementation the library lists (best first) that this processor can run.
std::string bestKernel() {
    for (const simdjson::implementation* kernel : simdjson::get_available_implementations()) {
        if (kernel->supported_by_runtime_system()) return kernel->name();
    }
    return "none";
}

// The simdjson kernel in use, after the table of figures.
void printKernel() {
    // The first stage of parsing runs the kernel the library picked for this processor; the
    // rest of the On-Demand code is compiled in, for the kernel the build's flags allow.
    std::printf("simdjson kernel: %s (first stage, chosen at run time; best this processor supports: %s); On-Demand front end: %s\n",
                simdjson::get_active_implementation()->name().c_str(), bestKernel().c_str(), simdjson::builtin_implementation()->name().c_str());
}

const tolvik::ResourceRef& podsRef() {
    static const tolvik::ResourceRef ref = tolvik::ResourceKinds::ref(tolvik::ResourceKind::pods);
    return ref;
}

const std::string& podList(std::size_t count) {
    static std::map<std::size_t, std::string> lists;
    auto& text = lists[count];
    if (text.empty()) text = bench::podListJson(count);
    return text;
}

const std::vector<tolvik::K8sObject>& pods10k() {
    static const std::vector<tolvik::K8sObject> pods = tolvik::decodeList(podList(10000)).items;
    return pods;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Timings of the runs of one benchmark; the median is the figure (this machine is shared,
// so single runs stray).
struct Samples {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double median() {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    double lowest() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double highest() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// ---- List decoding -------------------------------------------------------------------------

// The first decode in a fresh process: memory for the trees that the process has never
// used (the kernel hands out and clears each page as it is first written).
constexpr const char* kColdFigure = "decode the 50k-pod list, cold (the process's first decode)";
constexpr const char* kWarmFigure = "decode the 50k-pod list, warm";

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void DecodeListCold(benchmark::State& state) {
    const std::string& body = podList(50000);
    for (auto _ : state) {
        const long faults = minorFaults();
        const auto start = std::chrono::steady_clock::now();
        tolvik::ObjectList list = tolvik::decodeList(body);
        const double s = seconds(std::chrono::steady_clock::now() - start);
        const long faulted = minorFaults() - faults;
        benchmark::DoNotOptimize(list.items.data());
        const double rate = static_cast<double>(body.size()) / s / 1e6;
        state.counters["MB/s"] = rate;
        state.counters["minor faults"] = static_cast<double>(faulted);
        state.SetLabel("first decode, fresh pages (no goal)");
        bench::record(kColdFigure, rate, "MB/s", std::nullopt, rate);
        bench::record(std::string(kColdFigure) + ": minor page faults", static_cast<double>(faulted), "", std::nullopt);
        state.PauseTiming();
        list = {};
        state.ResumeTiming();
    }
}
BENCHMARK(DecodeListCold)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();


// ---- A plain On-Demand traversal: the parser's own speed on the same bytes -------------------

// Visits every key and value, unescaping strings and reading numbers, and builds nothing.
// (The fixture is shallow: the recursion needs no depth limit here.)
simdjson::error_code traverse(simdjson::ondemand::value value, std::uint64_t& sink) {
    namespace od = simdjson::ondemand;
    od::json_type type;
    if (auto e = value.type().get(type)) return e;
    switch (type) {
    case od::json_type::object: {
        od::object object;
        if (auto e = value.get_object().get(object)) return e;
        for (auto member : object) {
            od::field field;
            if (auto e = std::move(member).get(field)) return e;
            std::string_view key;
            if (auto e = field.unescaped_key().get(key)) return e;
            sink += key.size();
            if (auto e = traverse(field.value(), sink)) return e;
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::array: {
        od::array array;
        if (auto e = value.get_array().get(array)) return e;
        for (auto item : array) {
            od::value child;
            if (auto e = item.get(child)) return e;
            if (auto e = traverse(child, sink)) return e;
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::string: {
        std::string_view text;
        if (auto e = value.get_string().get(text)) return e;
        sink += text.size();
        return simdjson::SUCCESS;
    }
    case od::json_type::number: {
        od::number number;
        if (auto e = value.get_number().get(number)) return e;
        sink += static_cast<std::uint64_t>(number.get_number_type());
        return simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
        bool flag = false;
        if (auto e = value.get_bool().get(flag)) return e;
        sink += flag;
        return simdjson::SUCCESS;
    }
    case od::json_type::null: {
        bool isNull = false;
        if (auto e = value.is_null().get(isNull)) return e;
        sink += isNull;
        return simdjson::SUCCESS;
    }
    }
    return simdjson::INCORRECT_TYPE;
}

constexpr const char* kTraversalFigure = "plain On-Demand traversal of the 10k-pod list";
constexpr const char* kDecodeFigure = "decode a 10k-pod list";

void TraverseList(benchmark::State& state) {
    const std::string& body = podList(10000);
    const simdjson::padded_string padded(body);
    simdjson::ondemand::parser parser;
    std::uint64_t sink = 0;
    const auto run = [&] {
        simdjson::ondemand::document doc;
        simdjson::ondemand::value root;
        return !parser.iterate(padded).get(doc) && !doc.get_value().get(root) && !traverse(root, sink);
    };
    // A first, untimed run sizes the parser's buffers: the runs measured are warm, as the
    // decoder's are.
    if (!run()) {
        state.SkipWithError("the fixture does not parse");
        return;
    }
    Samples rates;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!run()) {
            state.SkipWithError("the fixture does not parse");
            return;
        }
        rates.add(static_cast<double>(body.size()) / seconds(std::chrono::steady_clock::now() - start) / 1e6);
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.SetLabel("reference for list decoding (no goal)");
    bench::record(kTraversalFigure, rates.median(), "MB/s", std::nullopt, rates.highest());
}
BENCHMARK(TraverseList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

void DecodeList(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::string& body = podList(count);
    // An untimed first decode: the runs measured reuse memory, as a long-running app does
    // (the cold decode is DecodeListCold's figure).
    (void)tolvik::decodeList(body);
    Samples rates;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tolvik::ObjectList list = tolvik::decodeList(body);
        const double s = seconds(std::chrono::steady_clock::now() - start);
        rates.add(static_cast<double>(body.size()) / s / 1e6);
        benchmark::DoNotOptimize(list.items.data());
        state.PauseTiming();
        list = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.counters["pods"] = static_cast<double>(count);
    state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
    if (count == 50000) {
        bench::record(kWarmFigure, rates.median(), "MB/s", std::nullopt, rates.highest());
        if (const auto cold = bench::figure(kColdFigure)) {
            bench::record("decode the 50k-pod list, cold against warm", cold->value / rates.median(), "x", std::nullopt);
        }
    }
    if (count == 10000) {
        bench::record(std::string(kDecodeFigure) + " (" + std::to_string(body.size() / 1000000) + " MB)", rates.median(), "MB/s",
                      bench::atLeast(400), rates.highest());
        state.SetLabel("goal >= 400 MB/s");
        if (const auto traversal = bench::figure(kTraversalFigure)) {
            bench::record(std::string(kDecodeFigure) + " into objects, against the plain traversal", rates.median() / traversal->value,
                          "x", bench::atLeast(1.0 / 3.0), rates.highest() / traversal->best.value_or(traversal->value));
        }
    }
}
BENCHMARK(DecodeList)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void MemoryPerPod(benchmark::State& state) {
    const std::string& body = podList(10000);
    double perPod = 0;
    for (auto _ : state) {
        // The trees of a large list live in arena chunks, outside the heap's count.
        const std::int64_t before = g_heapBytes.load() + std::int64_t(tolvik::detail::BlockArena::usedBytes());
        tolvik::ObjectList list = tolvik::decodeList(body);
        const std::int64_t after = g_heapBytes.load() + std::int64_t(tolvik::detail::BlockArena::usedBytes());
        perPod = static_cast<double>(after - before) / static_cast<double>(list.items.size());
        benchmark::DoNotOptimize(list.items.data());
    }
    state.counters["bytes/pod"] = perPod;
    state.counters["json bytes/pod"] = static_cast<double>(body.size()) / 10000.0;
    state.SetLabel("goal <= 10 KB per pod");
    bench::record("memory retained per decoded pod", perPod / 1024.0, "KB", bench::atMost(10), perPod / 1024.0);
}
BENCHMARK(MemoryPerPod)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- The metrics poll's own work ----------------------------------------------------------
// Every 15 s while pods are shown, the pods' metrics answer is read, made into the map the
// list looks usage up in, and compared with the last reading; then the last map is freed.
// All of it runs on the thread pool; at 50k pods it is most of the idle app's CPU.

void MetricsPoll(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string bodies[2] = {bench::podMetricsJson(count, 1), bench::podMetricsJson(count, 2)};
    auto shown = std::make_shared<const tolvik::UsageMap>(tolvik::usageMap(tolvik::decodeUsage(bodies[0], true)));
    Samples reads, compares, frees, totals;
    std::size_t reading = 1;
    for (auto _ : state) {
        const std::string& body = bodies[reading++ % 2];
        const auto start = std::chrono::steady_clock::now();
        std::vector<tolvik::ResourceUsage> entries = tolvik::decodeUsage(body, true);
        const auto read = std::chrono::steady_clock::now();
        auto next = std::make_shared<const tolvik::UsageMap>(tolvik::usageMap(std::move(entries)));
        const tolvik::UsageChange change = tolvik::usageChange(*shown, *next);
        const auto compared = std::chrono::steady_clock::now();
        shown = std::move(next);
        const auto freed = std::chrono::steady_clock::now();
        const std::size_t changed = change.changedCount();
        benchmark::DoNotOptimize(changed);
        reads.add(seconds(read - start) * 1000.0);
        compares.add(seconds(compared - read) * 1000.0);
        frees.add(seconds(freed - compared) * 1000.0);
        totals.add(seconds(freed - start) * 1000.0);
    }
    state.counters["MB"] = static_cast<double>(bodies[0].size()) / 1e6;
    const std::string n = std::to_string(count / 1000) + "k";
    bench::record("metrics poll of " + n + " pods: read the answer", reads.median(), "ms", std::nullopt, reads.lowest());
    bench::record("metrics poll of " + n + " pods: map and compare", compares.median(), "ms", std::nullopt, compares.lowest());
    bench::record("metrics poll of " + n + " pods: free the last map", frees.median(), "ms", std::nullopt, frees.lowest());
    bench::record("metrics poll of " + n + " pods, all of it", totals.median(), "ms", std::nullopt, totals.lowest());
}
BENCHMARK(MetricsPoll)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// ---- One watch event, decoded and put in its place in a sorted 10k list ---------------------
// The list is the one the app keeps (a ChunkedList, found by the same comparison the app's
// sorted list uses); the same events inserted into one plain vector are shown beside it.

template <class List, class Insert>
Samples insertEvents(benchmark::State& state, const std::vector<tolvik::K8sObject>& sorted, const std::vector<std::string>& lines,
                     Insert insert) {
    Samples rates;
    for (auto _ : state) {
        // One batch: 256 events decoded and inserted into a list of 10k, timed together.
        state.PauseTiming();
        List list(sorted);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& line : lines) {
            std::optional<tolvik::WatchEvent> event = tolvik::decodeEvent(line);
            insert(list, *event->object);
        }
        rates.add(static_cast<double>(lines.size()) / seconds(std::chrono::steady_clock::now() - start));
        benchmark::DoNotOptimize(list.size());
    }
    return rates;
}

std::vector<std::string> watchLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 256; ++i) lines.push_back(bench::watchLineJson(static_cast<std::uint64_t>(20000 + i)));
    return lines;
}

void WatchEventIntoSortedList(benchmark::State& state) {
    const tolvik::ObjectSortOrder order{tolvik::SortColumn::name, true};
    const tolvik::UsageMap usage;
    const std::vector<tolvik::K8sObject> sorted = tolvik::ObjectSorting::sorted(pods10k(), order, podsRef(), usage);
    const std::vector<std::string> lines = watchLines();
    using List = tolvik::ChunkedList<tolvik::K8sObject>;
    Samples rates = insertEvents<List>(state, sorted, lines, [&](List& list, const tolvik::K8sObject& object) {
        const std::size_t at = list.partitionPoint([&](const tolvik::K8sObject& e) {
            return tolvik::ObjectSorting::precedes(e, object, order, podsRef(), usage);
        });
        list.insert(at, object);
    });
    state.counters["events/s"] = rates.median();
    state.SetLabel("goal >= 50k events/s");
    bench::record("decode one watch event (" + std::to_string(lines.front().size()) + " B), insert it in a sorted 10k list",
                  rates.median() / 1000.0, "k/s", bench::atLeast(50), rates.highest() / 1000.0);
}
BENCHMARK(WatchEventIntoSortedList)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void WatchEventIntoPlainVector(benchmark::State& state) {
    const tolvik::ObjectSortOrder order{tolvik::SortColumn::name, true};
    const tolvik::UsageMap usage;
    const std::vector<tolvik::K8sObject> sorted = tolvik::ObjectSorting::sorted(pods10k(), order, podsRef(), usage);
    const std::vector<std::string> lines = watchLines();
    using List = std::vector<tolvik::K8sObject>;
    Samples rates = insertEvents<List>(state, sorted, lines, [&](List& list, const tolvik::K8sObject& object) {
        const std::size_t at = tolvik::ObjectSorting::insertionIndex(object, list, order, podsRef(), usage);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), object);
    });
    state.counters["events/s"] = rates.median();
    bench::record("same, into one plain sorted vector", rates.median() / 1000.0, "k/s", std::nullopt, rates.highest() / 1000.0);
}
BENCHMARK(WatchEventIntoPlainVector)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// ---- Sorting 10k pods by each column ---------------------------------------------------------

void SortPods(benchmark::State& state) {
    const auto column = static_cast<tolvik::SortColumn>(state.range(0));
    static const char* names[] = {"name", "status", "cpu", "memory", "restarts", "age"};
    const std::vector<tolvik::K8sObject>& pods = pods10k();
    std::vector<tolvik::ResourceUsage> readings;
    for (std::size_t i = 0; i < pods.size(); i += 2) {  // half the pods have a reading
        readings.push_back({std::string(pods[i].name()), std::string(*pods[i].namespaceName()), static_cast<double>(i % 97) / 100.0,
                            static_cast<double>(i % 89) * 1048576.0});
    }
    const tolvik::UsageMap usage(std::move(readings));
    const tolvik::ObjectSortOrder order{column, column == tolvik::SortColumn::name || column == tolvik::SortColumn::status};
    Samples times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto sorted = tolvik::ObjectSorting::sorted(pods, order, podsRef(), usage);
        times.add(seconds(std::chrono::steady_clock::now() - start) * 1000.0);
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetLabel("goal <= 20 ms");
    bench::record(std::string("sort 10k pods by ") + names[state.range(0)], times.median(), "ms", bench::atMost(20), times.lowest());
}
BENCHMARK(SortPods)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Ranking 50k names ---------------------------------------------------------------------

void RankNames(benchmark::State& state) {
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < 50000; ++i) {
        const std::string app = (i % 7 == 0 ? "Api-" : "app-") + std::to_string(i % 211);
        names.push_back(app + "-" + bench::hex(bench::mix(i % 211), 10) + "-" + bench::hex(bench::mix(i) & 0xFFFFF, 5));
    }
    Samples times;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> hits = names;  // the session hands its collected hits over
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto ranked = tolvik::SearchRanking::sortByRelevance(std::move(hits), "api-1", [](const std::string& n) -> const std::string& { return n; });
        times.add(seconds(std::chrono::steady_clock::now() - start) * 1000.0);
        benchmark::DoNotOptimize(ranked.data());
    }
    state.SetLabel("goal <= 10 ms");
    bench::record("rank 50k names for a query", times.median(), "ms", bench::atMost(10), times.lowest());
}
BENCHMARK(RankNames)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- YAML of a 500-line object ---------------------------------------------------------------

void RenderYaml(benchmark::State& state) {
    // A pod carrying a second pod (managed fields and all) as data: about 500 lines of YAML.
    std::string json = bench::podJson(7);
    json.insert(json.size() - 1, R"(,"data":)" + bench::podJson(8));
    const tolvik::K8sObject object = *tolvik::K8sObject::fromJson(tolvik::parseJson(json));
    const std::string text = tolvik::K8sYAML::manifest(object, false);
    const auto lines = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
    Samples times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string rendered = tolvik::K8sYAML::manifest(object, false);
        times.add(seconds(std::chrono::steady_clock::now() - start) * 1000.0);
        benchmark::DoNotOptimize(rendered.data());
    }
    state.counters["lines"] = lines;
    state.SetLabel("goal <= 2 ms");
    bench::record("render a " + std::to_string(static_cast<int>(lines)) + "-line object as YAML", times.median(), "ms", bench::atMost(2),
                  times.lowest());
}
BENCHMARK(RenderYaml)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Masking a Secret's values ------------------------------------------------------------------

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k) bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(bits >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// A Secret of `keys` distinct values with kubectl's copy of itself in the last-applied
// annotation and `annotation` beside it. Each value is 15 bytes (20 in Base64), so 30,000
// of them come near the 1 MiB a Secret may hold.
tolvik::AnyCodable secretWith(int keys, const std::string& annotation) {
    std::string data;
    for (int i = 0; i < keys; ++i) {
        data += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":\"" + base64("t" + bench::hex(bench::mix(static_cast<std::uint64_t>(i)), 14)) + "\"";
    }
    const std::string applied = R"({"apiVersion":"v1","data":{)" + data + R"(},"kind":"Secret","metadata":{"name":"vault","namespace":"default"}})";
    const tolvik::AnyCodable annotations = tolvik::AnyCodable::object({
        {std::string(tolvik::K8sYAML::kLastAppliedAnnotation), tolvik::AnyCodable(applied + "\n")},
        {"tool.example/notes", tolvik::AnyCodable(annotation)},
    });
    return tolvik::parseJson(R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"vault","namespace":"default","annotations":)" +
                             tolvik::writeJson(annotations) + R"(},"type":"Opaque","data":{)" + data + "}}");
}

// About 1 MB of another tool's JSON copy of its settings, none of the Secret's values in
// it: texts with escapes, a third of them holding JSON as text.
std::string megabyteOfJson() {
    std::string spec;
    for (int i = 0; spec.size() < 1'000'000; ++i) {
        const auto n = static_cast<std::uint64_t>(i);
        spec += (i ? "," : "") + std::string("\"setting-") + std::to_string(i) + "\":\"" +
                (i % 3 == 0 ? R"({\"path\":\"\\/srv\\/)" + bench::hex(bench::mix(n), 8) + R"(\",\"mode\":\"a \u0026 b\"})"
                            : "line one\\nline two " + bench::hex(bench::mix(n), 12)) +
                "\"";
    }
    return R"({"kind":"Settings","spec":{)" + spec + "}}";
}

// About 1 MB of text, none of the Secret's values in it: indented lines, some with escapes.
std::string megabyteOfText() {
    std::string text;
    for (int i = 0; text.size() < 1'000'000; ++i) {
        const auto n = static_cast<std::uint64_t>(i);
        text += (i % 4 ? "    " : "") + std::string("step ") + std::to_string(i) + ": sent {\"id\":\"" + bench::hex(bench::mix(n), 12) +
                "\",\"note\":\"caf\\u00e9 \\u0026 more\"}\n";
    }
    return text;
}

// The masking that Copy JSON runs on the interface thread, and the Overview off it.
void maskSecret(benchmark::State& state, const std::string& figure, const tolvik::AnyCodable& secret, double goalMs) {
    Samples times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tolvik::AnyCodable masked = tolvik::K8sYAML::redactSecretValues(secret);
        times.add(seconds(std::chrono::steady_clock::now() - start) * 1000.0);
        benchmark::DoNotOptimize(masked);
    }
    state.SetLabel("goal <= " + std::to_string(static_cast<int>(goalMs)) + " ms");
    bench::record(figure, times.median(), "ms", bench::atMost(goalMs), times.lowest());
}

void MaskManyValues(benchmark::State& state) {
    static const tolvik::AnyCodable secret = secretWith(30'000, "deployed by ci");
    maskSecret(state, "mask a Secret of 30,000 values (and kubectl's copy)", secret, 80);
}
BENCHMARK(MaskManyValues)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void MaskBesideALargeAnnotation(benchmark::State& state) {
    static const tolvik::AnyCodable json = secretWith(1'000, megabyteOfJson());
    static const tolvik::AnyCodable text = secretWith(1'000, megabyteOfText());
    const bool isText = state.range(0) == 1;
    maskSecret(state, std::string("mask a Secret of 1,000 values beside ") + (isText ? "1 MB of text" : "1 MB of JSON"), isText ? text : json, 50);
}
BENCHMARK(MaskBesideALargeAnnotation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- Diff of two 20k-line texts with 200 changed lines ----------------------------------------

void DiffTexts(benchmark::State& state) {
    std::string oldText, newText;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "  field-" + std::to_string(i % 1500) + ": value-" + std::to_string(i) + "\n";
        oldText += line;
        newText += i % 100 == 50 ? "  field-" + std::to_string(i % 1500) + ": changed-" + std::to_string(i) + "\n" : line;
    }
    Samples times;
    double peakMB = 0;
    for (auto _ : state) {
        const std::int64_t before = g_heapBytes.load();
        g_heapPeak.store(before);
        const auto start = std::chrono::steady_clock::now();
        auto changes = tolvik::LineDiff::diff(oldText, newText);
        times.add(seconds(std::chrono::steady_clock::now() - start) * 1000.0);
        peakMB = std::max(peakMB, static_cast<double>(g_heapPeak.load() - before) / 1048576.0);
        benchmark::DoNotOptimize(changes.data());
    }
    state.counters["peak MB"] = peakMB;
    state.SetLabel("goal <= 300 ms, <= 128 MB");
    bench::record("diff two 20k-line texts, 200 lines changed", times.median(), "ms", bench::atMost(300), times.lowest());
    bench::record("diff two 20k-line texts, 200 lines changed: peak memory", peakMB, "MB", bench::atMost(128), peakMB);
}
BENCHMARK(DiffTexts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process, as a long-running app's heap does.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    const int result = bench::run(argc, argv);
    printKernel();
    return result;
}
