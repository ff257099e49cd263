// tolvik-sim: runs the local Kubernetes API server as a process (the demo cluster, and a
// target for kubectl and benchmarks).
//
//   tolvik-sim --kubeconfig-dir /tmp/demo            # demo cluster, kubeconfig written there
//   tolvik-sim --pods 10000 --kubeconfig-dir /tmp/b  # plus 10,000 running pods
//   tolvik-sim --log-interval 50 --kubeconfig-dir /tmp/c  # followed logs gain 20 lines a second
//
// Once listening and seeded it prints the URL and writes <dir>/ready; SIGINT or SIGTERM
// stop it.
#include "sim/ApiServer.h"
#include "sim/Controllers.h"
#include "sim/DemoKubeconfig.h"
#include "sim/Seed.h"
#include "sim/ws/ChannelServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <semaphore.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

namespace {
// SIGINT and SIGTERM post this semaphore (the one wake-up a signal handler may make); the
// stopper thread asks the event loop to quit, and ends the process itself when the loop is
// still busy after a short grace.
sem_t g_stopRequested;

void onSignal(int) {
    sem_post(&g_stopRequested);
}

class Stopper {
public:
    Stopper() : m_thread([this] { watch(); }) {}
    ~Stopper() {
        {
            std::lock_guard guard(m_lock);
            m_loopEnded = true;
        }
        m_ended.notify_all();
        sem_post(&g_stopRequested);
        m_thread.join();
    }
    Stopper(const Stopper&) = delete;
    Stopper& operator=(const Stopper&) = delete;

private:
    void watch() {
        while (sem_wait(&g_stopRequested) != 0) {
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        std::unique_lock guard(m_lock);
        if (!m_ended.wait_for(guard, std::chrono::milliseconds(500), [this] { return m_loopEnded; })) {
            // A long piece of work holds the loop: nothing on disk needs a tidy end.
            std::fflush(stdout);
            std::_Exit(0);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_loopEnded = false;
    std::thread m_thread;
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvik-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Tolvik local Kubernetes API server."));
    parser.addHelpOption();
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                            QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption plain(QStringLiteral("plain"), QStringLiteral("Serve plain HTTP instead of HTTPS."));
    QCommandLineOption prefix(QStringLiteral("prefix"), QStringLiteral("Path prefix of every API path."),
                              QStringLiteral("path"));
    QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("demo (default) or empty."), QStringLiteral("seed"),
                            QStringLiteral("demo"));
    QCommandLineOption pods(QStringLiteral("pods"), QStringLiteral("Add this many running pods (namespace load)."),
                            QStringLiteral("count"), QStringLiteral("0"));
    QCommandLineOption folder(QStringLiteral("kubeconfig-dir"),
                              QStringLiteral("Write a kubeconfig (three contexts) and its exec plugin here."),
                              QStringLiteral("dir"));
    QCommandLineOption ns(QStringLiteral("namespace"), QStringLiteral("Namespace of the token context."),
                          QStringLiteral("name"), QStringLiteral("production"));
    QCommandLineOption logInterval(QStringLiteral("log-interval"),
                                   QStringLiteral("Milliseconds between the lines a followed log gains (0: none)."),
                                   QStringLiteral("ms"), QStringLiteral("1000"));
    parser.addOptions({port, plain, prefix, seed, pods, folder, ns, logInterval});
    parser.process(app);

    tolvik::sim::ServerOptions options;
    options.port = static_cast<quint16>(parser.value(port).toUInt());
    options.tls = !parser.isSet(plain);
    options.pathPrefix = parser.value(prefix).toStdString();
    options.recordRequests = false;
    options.tokens.clear();
    options.podTerminationDelay = std::chrono::milliseconds(3000);
    options.jobRunTime = std::chrono::milliseconds(5000);
    options.historyLimit = 200000;
    options.bookmarkInterval = std::chrono::milliseconds(60000);
    options.logInterval = std::chrono::milliseconds(parser.value(logInterval).toLongLong());

    tolvik::sim::ApiServer server(options);
    server.channels().setBuiltInWebServer(true);
    // Commands start a moment after the upgrade, as in a container runtime (kubectl needs it).
    server.channels().setExecStartDelay(std::chrono::milliseconds(100));
    if (!server.start()) {
        std::cerr << "tolvik-sim: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    if (parser.value(seed) == QLatin1String("demo")) tolvik::sim::seedDemo(server);
    tolvik::sim::seedLoad(server, parser.value(pods).toULongLong());
    // Pods made from now on take a moment to start, as on a cluster.
    if (server.controllers()) server.controllers()->setPodStartDelay(std::chrono::milliseconds(1500));

    std::string url = server.urlText();
    if (parser.isSet(folder)) {
        std::string dir = parser.value(folder).toStdString();
        auto files = tolvik::sim::writeDemoKubeconfig(server, dir, parser.value(ns).toStdString());
        std::cout << "kubeconfig: " << files.kubeconfig << "\n";
        QFile ready(QString::fromStdString(dir + "/ready"));
        if (ready.open(QIODevice::WriteOnly | QIODevice::Truncate)) ready.write(QByteArray::fromStdString(url + "\n"));
    }
    std::cout << "tolvik-sim listening on " << url << std::endl;

    sem_init(&g_stopRequested, 0, 0);
    int status = 0;
    {
        Stopper stopper;
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        status = QCoreApplication::exec();
    }
    // Freeing a large store object by object takes seconds; the system takes the memory back
    // at once.
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(status);
}
