// Loading a large kubeconfig: 200 clusters with CA data, 200 contexts and 200 users of
// which 50 use exec plugins (none runs at load time), read from a file, parsed and
// resolved, as the app does at start and on every reload. Goal: under 50 ms of CPU.
#include "bench/Figures.h"
#include "bench/ThreadCpu.h"
#include "kube/auth/KubeconfigParser.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using tolvik::KubeconfigParser;

namespace {

// A certificate-sized Base64 value (about 1.5 KB, as real CA data is).
QByteArray caData() {
    // Encoding happens twice: 1100 bytes become 1468 Base64 characters, 1523 with the PEM lines
    // around them, and 2032 after the second pass.
    QByteArray der(1100, '\0');
    // 131 is odd, so the low byte runs through all 256 values before it repeats: 17, 148, 23 and
    // so on. The data is the same on every run.
    for (int i = 0; i < der.size(); ++i) der[i] = static_cast<char>((i * 131 + 17) & 0xFF);
    QByteArray pem = "-----BEGIN CERTIFICATE-----\n" + der.toBase64() + "\n-----END CERTIFICATE-----\n";
    return pem.toBase64();
}

// Builds the YAML as text, so the spaces inside the literals are its structure: a changed indent
// moves a key to another parent.
QByteArray bigKubeconfig() {
    // Built once and repeated in each cluster entry, which makes up most of the file's size.
    const QByteArray ca = caData();
    QByteArray y = "apiVersion: v1\nkind: Config\npreferences: {}\ncurrent-context: ctx-0\nclusters:\n";
    for (int i = 0; i < 200; ++i) {
        y += "- name: arn:aws:eks:eu-west-1:123456789012:cluster/c" + QByteArray::number(i) + "\n";
        y += "  cluster:\n    server: https://" + QByteArray::number(i) + "ABCDEF.gr7.eu-west-1.eks.amazonaws.com\n";
        y += "    certificate-authority-data: " + ca + "\n";
    }
    y += "contexts:\n";
    // Context i points to cluster i and user i by name, so these strings must match the ones
    // written in the other two loops. The namespaces repeat after team-6.
    for (int i = 0; i < 200; ++i) {
        y += "- name: ctx-" + QByteArray::number(i) + "\n  context:\n";
        y += "    cluster: arn:aws:eks:eu-west-1:123456789012:cluster/c" + QByteArray::number(i) + "\n";
        y += "    user: user-" + QByteArray::number(i) + "\n    namespace: team-" + QByteArray::number(i % 7) + "\n";
    }
    y += "users:\n";
    for (int i = 0; i < 200; ++i) {
        y += "- name: user-" + QByteArray::number(i) + "\n  user:\n";
        // Users 0 to 49 get an exec entry, 50 to 199 a fixed token.
        if (i < 50) {
            y += "    exec:\n      apiVersion: client.authentication.k8s.io/v1beta1\n      command: aws\n"
                 "      args:\n      - --region\n      - eu-west-1\n      - eks\n      - get-token\n"
                 "      - --cluster-name\n      - c" + QByteArray::number(i) + "\n"
                 "      env:\n      - name: AWS_PROFILE\n        value: profile-" + QByteArray::number(i) + "\n"
                 "      interactiveMode: IfAvailable\n      provideClusterInfo: false\n";
        } else {
            y += "    token: eyJhbGciOiJSUzI1NiIsImtpZCI6IjEyMyJ9.payload-" + QByteArray::number(i) + ".signature\n";
        }
    }
    return y;
}

void loadKubeconfig(benchmark::State& state) {
    // Removes the directory when it goes out of scope, so it has to outlive the loop that reads
    // the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bigKubeconfig());
    // Flushes the buffered text to disk before the parser opens the same path.
    file.close();
    // Taken after the file is written, so generating the text is not counted.
    const double cpuStart = bench::threadCpuSeconds();
    for (auto _ : state) {
        const auto config = KubeconfigParser::load(path);
        const auto contexts = config.resolvedContexts();
        if (contexts.size() != 200) state.SkipWithError("wrong number of contexts");
        benchmark::DoNotOptimize(contexts.data());
    }
    // The size is still available after closing, as QFile looks it up by name.
    state.SetBytesProcessed(state.iterations() * file.size());
    bench::record("load and resolve a 500 KB kubeconfig (200 contexts): CPU",
                  (bench::threadCpuSeconds() - cpuStart) * 1000 / double(state.iterations()), "ms", bench::atMost(50));
}

} // namespace

BENCHMARK(loadKubeconfig)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::run(argc, argv); }
