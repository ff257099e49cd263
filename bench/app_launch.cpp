// bench_app_launch: the app's launch as a whole process, from starting it to the first
// painted frame of the root view with the kubeconfig loaded (its pings may still run),
// beside the floor: a bare Qt window of the same size that opens and quits. Also the
// app's resident memory at that frame.
//
// Both run as child processes of this one, several times each (medians, and the best
// run); each prints "tolvik-first-frame monotonic_ns=<n> rss_kb=<n>" once its frame is
// out and quits (the app does so when TOLVIK_REPORT_FIRST_FRAME is set). The app gets a
// private settings folder (tour done, release notes seen) and a kubeconfig of 20 contexts
// whose server refuses at once. Run it under a display (`xvfb-run -a`); without one the
// children draw offscreen.
#include "bench/AppProcess.h"
#include "bench/Figures.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int runs = 9;

void writeKubeconfig(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray text = "clusters:\n- name: c\n  cluster: {server: \"https://127.0.0.1:1\"}\n"
                      "users:\n- name: u\n  user: {token: t}\ncontexts:\n";
    for (int i = 0; i < 20; ++i) text += "- name: ctx-" + QByteArray::number(i) + "\n  context: {cluster: c, user: u}\n";
    text += "current-context: ctx-0\n";
    f.write(text);
}

} // namespace

int main(int argc, char** argv) {
    if (bench::isBareWindowRun(argc, argv)) return bench::bareWindow(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    writeKubeconfig(dir.filePath(QStringLiteral("kubeconfig")));
    const QString config = dir.filePath(QStringLiteral("config"));
    bench::writeSettledSettings(config, QStringLiteral(TOLVIK_VERSION));
    QProcessEnvironment env = bench::appEnvironment(dir.filePath(QStringLiteral("kubeconfig")), config);
    env.insert(QStringLiteral("TOLVIK_REPORT_FIRST_FRAME"), QStringLiteral("1"));

    bench::Series bareMs, bareMb, appMs, appMb;
    for (int i = 0; i < runs; ++i) {
        // Alternating, so a burst of load on the machine touches both alike.
        const bench::Launch b = bench::launchToFirstFrame(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")}, env);
        const bench::Launch a = bench::launchToFirstFrame(QStringLiteral(TOLVIK_APP_EXECUTABLE), {}, env);
        if (b.ms < 0 || a.ms < 0) {
            std::fprintf(stderr, "a launch did not report its first frame\n");
            return 1;
        }
        bareMs.values.push_back(b.ms);
        bareMb.values.push_back(b.rssMb);
        appMs.values.push_back(a.ms);
        appMb.values.push_back(a.rssMb);
    }
    bench::record("app: launch to first frame of the root view", appMs.median(), "ms", bench::atMost(400), appMs.best());
    bench::record("floor: bare Qt window, launch to first frame", bareMs.median(), "ms", std::nullopt, bareMs.best());
    bench::record("app over the floor", appMs.median() - bareMs.median(), "ms", std::nullopt, appMs.best() - bareMs.best());
    bench::record("app: resident memory at the first frame", appMb.median(), "MB", bench::atMost(60), appMb.best());
    bench::record("floor: bare window's resident memory", bareMb.median(), "MB", std::nullopt, bareMb.best());
    bench::printFigures();
    return 0;
}
