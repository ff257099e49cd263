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
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

namespace {
std::atomic<bool> g_stop{false};

void onSignal(int) {
    g_stop = true;
}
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

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, &app, [] {
        if (g_stop) QCoreApplication::quit();
    });
    stopper.start(200);
    return QCoreApplication::exec();
}
