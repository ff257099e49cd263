// The YAML editor in Edit mode on a ConfigMap holding one value of about 800,000
// characters, in two shapes of the same size, in one run:
// - one line: minified JSON, which the manifest shows as a single line of ~800,000
//   characters (a scalar without blanks cannot be folded);
// - 38,000 lines: the same characters with a line break after each of its 38,000 pieces.
// The editor (YamlEditor: the text editor with the line that counts its marked characters)
// is shown offscreen at a detail pane's size (700×808), focused, with the caret in the middle
// of the line (of the middle line).
//
// BM_KeyInLine: one key typed at the caret, until the text editor has painted it; the
// main thread's CPU per key (each typed key is taken back by a Backspace outside the clock,
// so the text stays the same), the median and, apart, the first key (which in the one line
// also measures the line once). BM_CaretAtRest: the editor untouched for a few seconds of
// real time with its caret blinking; the main thread's CPU per blink period, and the
// blinks seen (paints of the text).
//
// Goals: in the one line, a key costs at most 1.5 times what it costs in the 38,000 lines,
// and so does a blink period at rest.
//
// The diff (YamlDiffView, shown alone at the same size), in rows of printable ASCII and of
// other text (French, Chinese and Hebrew words), on the main thread's CPU:
// BM_DiffOpen: new changes holding one line of ~800,000 characters, until painted.
// BM_DiffResize: 20,000 rows of ~210 characters, each wider than the view; one step of a
// window resize (8 pixels narrower or wider, down to 604 px and back), until painted.
// Goals: the diff of the one line of other text opens within 100 ms, and a resize step of
// the 20,000 rows of other text takes at most 20 ms.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_yaml_editor
#include "app/detail/YamlDiffView.h"
#include "app/detail/YamlEditor.h"
#include "app/state/ClusterSession.h"
#include "app/state/K8sClusterApi.h"
#include "bench/AppProcess.h"
#include "bench/Figures.h"
#include "bench/PaintCounter.h"
#include "bench/ThreadCpu.h"
#include "kube/auth/AuthResolver.h"
#include "kube/core/model/Json.h"
#include "ui-kit/DarkLook.h"
#include "ui-kit/ExactTextEdit.h"
#include "ui-kit/Toast.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QStyleHints>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace tolvik;

namespace {

constexpr int kPieces = 38'000;
constexpr int kRestMs = 3000;

enum class Shape { oneLine, manyLines };

const char* tag(Shape shape) { return shape == Shape::oneLine ? "one 800,000-character line" : "38,000 lines"; }

// A dashboard's panels as minified JSON, cut in `kPieces` pieces of ~21 characters; joined
// without or with line breaks.
std::string value(Shape shape) {
    std::string out;
    for (int i = 0; i < kPieces; ++i) {
        char piece[64];
        std::snprintf(piece, sizeof piece, "{\"id\":%05d,\"w\":%d},", i, i % 24);
        out += piece;
        if (shape == Shape::manyLines && i + 1 < kPieces) out += '\n';
    }
    return out;
}

std::string configMapJson(Shape shape) {
    std::string escaped;
    for (const char c : value(shape)) {
        if (c == '"') escaped += "\\\"";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    return R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"dashboard","namespace":"default",)"
           R"("resourceVersion":"1","uid":"u-1"},"data":{"dashboard.json":")" +
           escaped + "\"}}";
}

// The editor on the ConfigMap, shown and focused, the caret in the middle of its longest line.
struct Editing {
    AuthResolver auth;
    std::unique_ptr<ClusterSession> session;
    ToastCenter toasts;
    QWidget window;
    YamlEditor* editor = nullptr;  // child of the window
    bench::PaintCounter counter;

    explicit Editing(Shape shape) {
        ResolvedContext context;
        context.name = "bench";
        context.cluster.server = "https://127.0.0.1:9";  // never asked: nothing is applied
        session = std::make_unique<ClusterSession>(context, auth, K8sClusterApi::factory());
        const K8sObject object = *K8sObject::fromJson(parseJson(configMapJson(shape)));
        editor = YamlEditor::open(*session, object, toasts, &window);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(editor);
        window.resize(700, 808);
        window.show();
        window.activateWindow();
        ExactTextEdit* text = editor->textEditor();
        text->setFocus();
        // The caret in the middle of the longest line (the line of the value).
        QTextBlock longest = text->document()->begin();
        for (QTextBlock b = longest; b.isValid(); b = b.next()) {
            if (b.length() > longest.length()) longest = b;
        }
        if (shape == Shape::manyLines) {
            // The middle line of the value's lines.
            longest = text->document()->findBlockByNumber(text->document()->blockCount() / 2);
        }
        QTextCursor cursor(longest);
        cursor.setPosition(longest.position() + longest.length() / 2);
        text->setTextCursor(cursor);
        text->centerCursor();
        text->viewport()->installEventFilter(&counter);
        settle();
    }
    ExactTextEdit* text() const { return editor->textEditor(); }
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // Sends a key and returns once the text has painted again.
    void key(Qt::Key key, const QString& typed) {
        const int before = counter.paints;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QApplication::sendEvent(text(), &press);
        QApplication::sendEvent(text(), &release);
        while (counter.paints == before) QApplication::processEvents();
    }
};

bench::Series keyCosts[2];
double restCosts[2] = {0, 0};

void BM_KeyInLine(benchmark::State& state) {
    const auto shape = Shape(state.range(0));
    Editing editing(shape);
    const QString before = editing.editor->draft();
    bench::Series costs;
    for (auto _ : state) {
        const double cpu0 = bench::threadCpuSeconds();
        editing.key(Qt::Key_X, QStringLiteral("x"));
        costs.values.push_back(1000 * (bench::threadCpuSeconds() - cpu0));
        state.PauseTiming();
        editing.key(Qt::Key_Backspace, QStringLiteral("\b"));
        state.ResumeTiming();
    }
    if (editing.editor->draft() != before) state.SkipWithError("the text changed");
    keyCosts[int(shape)] = costs;
    // The first key into the one line also measures the line, once.
    bench::record(std::string("first key typed, ") + tag(shape), costs.values.front(), "ms");
    bench::record(std::string("key typed, ") + tag(shape), costs.median(), "ms", std::nullopt, costs.best());
    const auto& other = keyCosts[1 - int(shape)];
    if (!other.values.empty()) {
        const auto& line = keyCosts[int(Shape::oneLine)];
        const auto& lines = keyCosts[int(Shape::manyLines)];
        bench::record("key typed, one line over 38,000 lines", line.median() / lines.median(), "x", bench::atMost(1.5),
                      line.best() / lines.best());
    }
}

void BM_CaretAtRest(benchmark::State& state) {
    const auto shape = Shape(state.range(0));
    Editing editing(shape);
    const int period = std::max(1, QGuiApplication::styleHints()->cursorFlashTime() / 2);
    double perBlink = 0;
    int paints = 0;
    for (auto _ : state) {
        const int paints0 = editing.counter.paints;
        const double cpu0 = bench::threadCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        QEventLoop rest;
        QTimer::singleShot(kRestMs, &rest, &QEventLoop::quit);
        rest.exec();
        perBlink = 1000 * (bench::threadCpuSeconds() - cpu0) / (double(timer.elapsed()) / period);
        paints = editing.counter.paints - paints0;
    }
    restCosts[int(shape)] = perBlink;
    bench::record(std::string("at rest, CPU per blink period, ") + tag(shape), perBlink, "ms");
    bench::record(std::string("at rest, paints of the text in 3 s, ") + tag(shape), paints, "");
    if (restCosts[0] > 0 && restCosts[1] > 0) {
        bench::record("at rest, one line over 38,000 lines", restCosts[0] / restCosts[1], "x", bench::atMost(1.5));
    }
}

// The rows of a diff: of printable ASCII, or of other text.
enum class Letters { ascii, other };

const char* tag(Letters letters) { return letters == Letters::ascii ? "printable ASCII" : "not all ASCII"; }

// A panel of a dashboard as JSON, its title in Latin letters, or in French, Chinese, an emoji
// and Hebrew (which lays the line out under a left-to-right override), after a tab (a mark).
std::string word(Letters letters, int i) {
    char piece[128];
    std::snprintf(piece, sizeof piece,
                  letters == Letters::ascii ? "{\"id\":%05d,\"t\":\"cafe kanji shalom\"},"
                                            : "{\"id\":%05d,\"t\":\"caf\u00e9\t\u6f22\u5b57 \U0001F600 \u05e9\u05dc\u05d5\u05dd\"},",
                  i);
    return piece;
}

std::shared_ptr<const YamlDiffView::Changes> oneLongLine(Letters letters) {
    std::string line;
    for (int i = 0; line.size() < 800'000; ++i) line += word(letters, i);
    return std::make_shared<const YamlDiffView::Changes>(YamlDiffView::Changes{
        {LineDiff::LineChange::Kind::unchanged, "data:"},
        {LineDiff::LineChange::Kind::added, "  dashboard.json: " + line},
        {LineDiff::LineChange::Kind::unchanged, "kind: ConfigMap"}});
}

std::shared_ptr<const YamlDiffView::Changes> manyRows(Letters letters) {
    auto rows = std::make_shared<YamlDiffView::Changes>();
    for (int r = 0; r < 20'000; ++r) {
        std::string line = "  panel-" + std::to_string(r) + ": ";
        for (int i = 0; i < 6; ++i) line += word(letters, r * 6 + i);
        rows->push_back({r % 3 ? LineDiff::LineChange::Kind::unchanged : LineDiff::LineChange::Kind::added, line});
    }
    return rows;
}

// The diff view alone at a detail pane's size, shown.
struct Diffing {
    QWidget window;
    YamlDiffView* view = new YamlDiffView(&window);
    Diffing() {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view);
        window.resize(700, 808);
        window.show();
        Editing::settle();
    }
};

void BM_DiffOpen(benchmark::State& state) {
    const auto letters = Letters(state.range(0));
    const auto changes = oneLongLine(letters);
    Diffing diffing;
    bench::Series costs;
    for (auto _ : state) {
        const double cpu0 = bench::threadCpuSeconds();
        diffing.view->setChanges(std::make_shared<const YamlDiffView::Changes>(*changes));
        diffing.view->viewport()->repaint();
        costs.values.push_back(1000 * (bench::threadCpuSeconds() - cpu0));
        state.PauseTiming();
        diffing.view->setChanges({});
        Editing::settle();
        state.ResumeTiming();
    }
    const std::string name = std::string("diff opened, one 800,000-character line, ") + tag(letters);
    bench::record(name, costs.median(), "ms", letters == Letters::other ? std::optional(bench::atMost(100)) : std::nullopt,
                  costs.best());
}

void BM_DiffResize(benchmark::State& state) {
    const auto letters = Letters(state.range(0));
    Diffing diffing;
    diffing.view->setChanges(manyRows(letters));
    diffing.view->viewport()->repaint();
    bench::Series costs;
    int width = 700, step = -8;
    for (auto _ : state) {
        if (width + step < 604 || width + step > 700) step = -step;
        width += step;
        const double cpu0 = bench::threadCpuSeconds();
        diffing.window.resize(width, 808);
        Editing::settle();
        diffing.view->viewport()->repaint();
        costs.values.push_back(1000 * (bench::threadCpuSeconds() - cpu0));
    }
    const std::string name = std::string("diff resize step, 20,000 rows, ") + tag(letters);
    bench::record(name, costs.median(), "ms", letters == Letters::other ? std::optional(bench::atMost(20)) : std::nullopt,
                  costs.best());
}

} // namespace

BENCHMARK(BM_DiffOpen)->Arg(int(Letters::ascii))->Arg(int(Letters::other))->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffResize)->Arg(int(Letters::ascii))->Arg(int(Letters::other))->Iterations(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyInLine)->Arg(int(Shape::manyLines))->Arg(int(Shape::oneLine))->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaretAtRest)->Arg(int(Shape::manyLines))->Arg(int(Shape::oneLine))->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyDarkLook(app);
    return bench::run(argc, argv);
}
