// BenchProbe: what the app tells a benchmark that runs it as a process of its own. Off
// unless the benchmark asks through the environment:
//
//   TOLVIK_REPORT_FIRST_FRAME=1   print the first frame's line, then quit (launch figures)
//   TOLVIK_BENCH_PROBE=1          print the first frame's line and stay; then act on the
//                                 commands read from standard input, one per line
//
// Every line printed starts with "tolvik-"; times are CLOCK_MONOTONIC nanoseconds, the
// clock the benchmark reads too. Each command carries the time the benchmark sent it, so a
// main thread busy elsewhere counts in the answer's time, as it does for a user's input.
//
//   open <context> <sent_ns>   clicks the context's card on the landing screen; prints
//                              "tolvik-rows sent_ns=<n> at_ns=<n> rows=<n>" once a frame
//                              with rows in the object list is out
//   key <text> <sent_ns>       types the text into the list's filter field
//   back <sent_ns>             one backspace in the filter field
//   wheel <steps> <sent_ns>    turns the wheel over the rows (positive: down)
//                              each of the three prints "tolvik-input kind=<k> sent_ns=<n>
//                              at_ns=<n>" once the next frame after it is out
//   plus <sent_ns>             clicks the tab strip's "+" (the landing screen comes back)
//   tab <context> <sent_ns>    clicks the context's tab
//   logs <prefix> <sent_ns>    in the shown tab, selects the first listed object whose name
//                              starts with the prefix and shows its Logs tab; prints
//                              "tolvik-logs sent_ns=<n> at_ns=<n>" once a frame of its
//                              lines is out
//   detail <tab> <sent_ns>     in the shown tab's detail pane, shows the tab of that raw value
//                              ("Overview", "Related", "Logs", "Exec", "Events")
//   lines <sent_ns>            prints "tolvik-lines received=<n>,<n>,..." with the lines each
//                              open pod log has received, shown or not
//   quit                       quits the app
//
// Commands act on the shown tab's views; a hidden tab's views are skipped.
//
//   BenchProbe::installFromEnvironment(&window.rootView());
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

namespace tolvik {

class ObjectRowsView;

class BenchProbe : public QObject {
    Q_OBJECT
public:
    // Installs a probe over `root` (it owns the probe) when the environment asks for one.
    static void installFromEnvironment(QWidget* root);

    BenchProbe(QWidget* root, bool quitAtFirstFrame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readCommands();
    void run(const QByteArray& line);
    void openContext(const QByteArray& name, long long sent);
    void selectTab(const QByteArray& name);
    void openLogs(const QByteArray& prefix, long long sent);
    void showDetailTab(const QByteArray& rawValue);
    void reportLines();
    void input(const char* kind, long long sent, QObject* target, QEvent* event);
    [[nodiscard]] ObjectRowsView* rowsView() const;
    void reportAfterThisFrame(QByteArray line);

    QWidget* m_root;
    bool m_quitAtFirstFrame;
    bool m_firstFrameSeen = false;
    QSocketNotifier* m_stdin = nullptr;  // child
    QByteArray m_pending;                // read, not yet a whole line

    // What the next frame answers.
    long long m_openSent = -1;  // an open waiting for its first rows
    long long m_logsSent = -1;  // a Logs tab waiting for its first lines
    QByteArray m_inputKind;     // an input waiting for its next frame
    long long m_inputSent = -1;
};

} // namespace tolvik
