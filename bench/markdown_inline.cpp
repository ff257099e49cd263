// Cost of reading inline Markdown (the AI assistant's replies, release notes): the emphasis
// pairing must stay near linear, so a reply of 64 KB full of emphasis reads in well under a
// second, whatever its shape. The shapes: many short pairs ("*a* "), closers that find no
// opener after many openers of another kind ("*a " then "a_ "), pairs nested as deep as they
// go, many links after many open brackets ("[" then "[a](u)"), link and image titles that
// never close ("[](x (", "![](x ("), titles that close only at the very end ("[](x (" then
// one ")"), a backtick run of every length, none closed ("` `` ``` "), escaped backticks
// whose second one never closes (a backslash, then "``"), and the starts of autolinks and
// character references: "<" alone, "&" alone, a link destination of "&" ("[a](" then "&"
// then ")"), autolinks never closed ("<a:"), and references one after another ("&#1;").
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
    case 3: return repeated("[", bytes / 2) + repeated("[a](u)", bytes / 12);
    case 4: return repeated("[](x (", bytes / 6);
    case 5: return repeated("![](x (", bytes / 7);
    case 6: return repeated("[](x (", bytes / 6) + QStringLiteral(")");
    case 7: {
        QString text;
        for (int n = 1; text.size() + n + 1 <= bytes; ++n) text += QString(n, u'`') + u' ';
        return text;
    }
    case 8: return repeated("\\``", bytes / 3);
    case 9: return repeated("<", bytes);
    case 10: return repeated("&", bytes);
    case 11: return QStringLiteral("[a](") + repeated("&", bytes - 5) + QStringLiteral(")");
    case 12: return repeated("<a:", bytes / 3);
    default: return repeated("&#1;", bytes / 4);
    }
}

const char* shapeName(int shape) {
    switch (shape) {
    case 0: return "short pairs";
    case 1: return "closers without openers";
    case 2: return "nested pairs";
    case 3: return "links after open brackets";
    case 4: return "link titles never closed";
    case 5: return "image titles never closed";
    case 6: return "titles closed at the end";
    case 7: return "backtick runs of every length";
    case 8: return "escaped backticks never closed";
    case 9: return "all <";
    case 10: return "all &";
    case 11: return "a link destination of &";
    case 12: return "autolinks never closed";
    default: return "character references";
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
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {8 * 1024, 64 * 1024}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char** argv) { return bench::runWithQt<QGuiApplication>(argc, argv); }
