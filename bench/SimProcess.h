// SimProcess: a local API server running as a process of its own, so that its memory and
// CPU stay out of the benchmark's figures. The program writes a kubeconfig (context
// "tolvik-demo", a bearer token) into the folder it is given and then <dir>/ready, as
// tolvik-sim does with --kubeconfig-dir.
//
//   bench::SimProcess sim(TOLVIK_SIM_EXECUTABLE, {"--pods", "10000"});
//   if (sim.ok()) auto context = sim.context();
//
// Stopped (SIGTERM, then killed) when destroyed, or by stop().
#pragma once

#include "kube/auth/KubeconfigParser.h"
#include "tests/support/RunTask.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

namespace bench {

class SimProcess {
public:
    // Waits up to `patience` for the server to be listening and seeded.
    SimProcess(const QString& program, QStringList arguments, std::chrono::milliseconds patience = std::chrono::minutes(3)) {
        m_process.setProgram(program);
        m_process.setArguments(arguments << QStringLiteral("--kubeconfig-dir") << m_dir.path());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start();
        const QString ready = m_dir.filePath(QStringLiteral("ready"));
        m_ok = m_process.waitForStarted() &&
               tolvik::test::waitUntil([&] { return QFile::exists(ready) || m_process.state() == QProcess::NotRunning; },
                                       patience) &&
               QFile::exists(ready);
    }
    ~SimProcess() {
        if (m_process.state() != QProcess::NotRunning) stop();
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    [[nodiscard]] bool ok() const { return m_ok; }
    // Sends SIGTERM and waits for the end: the milliseconds it took (killed after 10 s).
    double stop() {
        QElapsedTimer clock;
        clock.start();
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) m_process.kill();
        m_process.waitForFinished();
        return double(clock.nsecsElapsed()) / 1e6;
    }
    [[nodiscard]] QString kubeconfigPath() const { return m_dir.filePath(QStringLiteral("kubeconfig")); }
    [[nodiscard]] QString folder() const { return m_dir.path(); }
    [[nodiscard]] std::optional<tolvik::ResolvedContext> context() const {
        return tolvik::KubeconfigParser::load(kubeconfigPath()).resolve(QStringLiteral("tolvik-demo"));
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ok = false;
};

} // namespace bench
