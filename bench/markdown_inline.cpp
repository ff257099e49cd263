// Cost of reading inline Markdown (the AI assistant's replies, release notes): the emphasis
// pairing must stay near linear, so a reply of 64 KB full of emphasis reads in well under a
// second. Four shapes: many short pairs ("*a* "), closers that find no opener after many
// openers of another kind ("*a " then "a_ "), pairs nested as deep as they go, and many
// links after many open brackets ("[" then "[a](u)").
//
//   build/release/bench/bench_markdown_inline
#include "QtBenchmarkMain.h"
#include "ui-kit/MarkdownInline.h"

#include <QGuiApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

QString repeated(const char* piece, int times) { return QString::fromLatin1(piece).repeated(times); }

// `bytes` of text of one of the shapes.
QString shaped(int shape, int bytes) {
    switch (shape) {
    case 0: return repeated("*a* ", bytes / 4);
    case 1: return repeated("*a ", bytes / 6) + repeated("a_ ", bytes / 6);
    case 2: return repeated("*a ", bytes / 6) + repeated("a* ", bytes / 6);
    default: return repeated("[", bytes / 2) + repeated("[a](u)", bytes / 12);
    }
}

const char* shapeName(int shape) {
    switch (shape) {
    case 0: return "short pairs";
    case 1: return "closers without openers";
    case 2: return "nested pairs";
    default: return "links after open brackets";
    }
}

void inlineMarkdown(benchmark::State& state) {
    const int shape = int(state.range(0));
    const int bytes = int(state.range(1));
    const QString text = shaped(shape, bytes);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(tolvik::markdownInlineHtml(text, Qt::blue));
        ms.push_back(bench::secondsSince(start) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    const std::string name = std::string(shapeName(shape)) + ", " + std::to_string(bytes / 1024) + " KB";
    // 64 KB is the goal's size; the smaller ones show how the cost grows.
    bench::record(name, ms[ms.size() / 2], "ms", bytes >= 64 * 1024 ? std::optional(bench::atMost(100)) : std::nullopt,
                  ms.front());
}

} // namespace

BENCHMARK(inlineMarkdown)
    ->ArgsProduct({{0, 1, 2, 3}, {8 * 1024, 64 * 1024}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char** argv) { return bench::runWithQt<QGuiApplication>(argc, argv); }
