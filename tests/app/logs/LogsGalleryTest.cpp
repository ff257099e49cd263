// The gallery of the log, event and related tabs: each in its main states, at the width the
// detail pane has in a 1360×860 window and in the minimum 980×640 one, in en, es and pt.
#include "app/logs/LogTextView.h"
#include "app/logs/ObjectEventsView.h"
#include "app/logs/PodLogsView.h"
#include "app/logs/RelatedView.h"
#include "app/logs/WorkloadLogsView.h"
#include "app/state/ClusterSession.h"
#include "app/state/K8sClusterApi.h"
#include "kube/core/l10n/L10n.h"
#include "sim/Logs.h"
#include "tests/app/logs/LogsFixtures.h"
#include "tests/support/Gallery.h"
#include "tests/support/RunTask.h"
#include "tests/support/SimCluster.h"
#include "ui-kit/DarkLook.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using namespace std::chrono_literals;

namespace {

// `window` is used as a label in the file names; the host takes its size from `pane`.
struct PaneSize {
    const char* window;
    QSize pane;  // the detail pane's content in a window of that size
};
const PaneSize kLarge{"1360x860", {560, 760}};
const PaneSize kSmall{"980x640", {420, 560}};
// Shares the window size of kSmall, so it needs a label of its own: with the same one its pictures
// would overwrite the others.
const PaneSize kNarrowest{"980x640-narrowest", {280, 560}};  // the pane given way to the list

// The detail pane's dark surface behind a tab.
class PaneHost final : public QWidget {
public:
    explicit PaneHost(QSize size) {
        resize(size);
        auto* layout = new QVBoxLayout(this);
        // Without margins the tab gets the full width of the pane, as the sizes above intend.
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // The cast relies on the constructor having set a QVBoxLayout. addWidget() makes the host the
    // tab's parent, so tabs are created with `new` and not deleted by the tests.
    void host(QWidget* tab) { static_cast<QVBoxLayout*>(layout())->addWidget(tab); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(26, 24, 38));
        g.setColorAt(1, QColor(16, 16, 24));
        p.fillRect(rect(), g);
    }
};

// Makes `count` lines that cycle through five kinds, so every fifth one is an error. The content
// depends on the index alone, which keeps the pictures the same from run to run.
std::vector<std::string> appLines(int count) {
    static const char* kinds[] = {
        "level=info msg=\"GET /api/v1/orders 200\" duration=12ms",
        "level=info msg=\"GET /healthz 200\" duration=1ms",
        "level=warn msg=\"slow query\" table=orders duration=840ms",
        "level=info msg=\"POST /api/v1/checkout 201\" duration=48ms user=4f1c",
        "level=error msg=\"payment gateway timeout\" attempt=2 upstream=payments.svc.cluster.local:8443 retry_in=500ms",
    };
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("2024-05-01T10:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 50) + "Z " + kinds[i % 5]);
    return out;
}

class LogsGalleryTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, and needs the QApplication to exist already.
    static void SetUpTestSuite() { applyDarkLook(*qApp); }
    LogsGalleryTest() : cluster(quietLogs()) {}
    // The tests leave the language at whatever they drew last; this puts English back for the next
    // one.
    void TearDown() override { L10n::setLanguage("en", ""); }

    static void language(const char* code) {
        L10n::setLanguage(code, "");
    }
    // Settles pending events, then saves a picture such as "logs-pod-following-1360x860-en.png".
    // `lang` merely names the file: the caller has to call language() before building the view. A
    // failed save is reported and the remaining pictures are still taken.
    static void shoot(QWidget& host, const std::string& name, const PaneSize& size, const char* lang) {
        settle();
        EXPECT_TRUE(saveGalleryShot(host, QString::fromStdString("logs-" + name + "-" + size.window + "-" + lang + ".png")));
    }

    SimCluster cluster;
};

} // namespace

TEST_F(LogsGalleryTest, PodLogs) {
    K8sObject pod = objectOf(cluster.put(runningPod("checkout-7d9f8-x2k4q", {"app", "envoy"}, "checkout", true)));
    cluster->logs().setLines("default", "checkout-7d9f8-x2k4q", "app", appLines(120));
    // The final `true` stores these lines for the container's previous instance, apart from the
    // 120 live ones.
    cluster->logs().setLines("default", "checkout-7d9f8-x2k4q", "app", {"level=info msg=\"starting\"", "panic: out of memory"}, true);
    for (const char* lang : {"en", "es", "pt"}) {
        for (const PaneSize& size : {kLarge, kSmall}) {
            // Set before the view is built, so that its texts are made in this language from the
            // start.
            language(lang);
            PaneHost host(size.pane);
            auto* view = new PodLogsView(cluster.client(), pod);
            host.host(view);
            host.show();
            // All 120 lines have to be in before the picture, or it would show a log still filling
            // up.
            ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 120; }));
            view->flush();
            shoot(host, "pod-following", size, lang);
            if (std::string(lang) == "en") {
                // One kind in five contains "error", so 24 of the 120 lines remain.
                view->setFilter(QStringLiteral("error"));
                shoot(host, "pod-filtered", size, lang);
                // The filter has to go before the previous instance is shown: neither of its two
                // lines contains "error", so the picture would be empty.
                view->setFilter(QString());
                view->togglePrevious();
                // A previous instance's log comes to an end, which tells that its lines are
                // complete.
                ASSERT_TRUE(waitUntil([&] { return view->ended(); }));
                view->flush();
                shoot(host, "pod-previous", size, lang);
            }
        }
    }
    language("en");
    sim::Json waiting = runningPod("web-pending");
    // Replaces the whole state, so "running" is gone. The local server serves logs just for
    // started containers, and the request for this one fails.
    waiting["status"]["containerStatuses"][0]["state"] = {{"waiting", {{"reason", "ContainerCreating"}}}};
    PaneHost host(kLarge.pane);
    auto* failed = new PodLogsView(cluster.client(), objectOf(cluster.put(waiting)));
    host.host(failed);
    host.show();
    // Waits for the failure itself, since no line will come.
    ASSERT_TRUE(waitUntil([&] { return failed->error().has_value(); }));
    shoot(host, "pod-error", kLarge, "en");

    // No lines here and none from the server itself, so the view stays in its waiting state. There
    // is nothing to wait for, and the picture is taken once events settle.
    cluster->logs().setLines("default", "quiet-1", "app", {});
    PaneHost waitingHost(kSmall.pane);
    auto* quiet = new PodLogsView(cluster.client(), objectOf(cluster.put(runningPod("quiet-1"))));
    waitingHost.host(quiet);
    waitingHost.show();
    shoot(waitingHost, "pod-waiting", kSmall, "en");
}

// The container restarted while the tab was open: the live log has ended and the pod's newer
// version offers the previous instance; then that instance, asked for.
TEST_F(LogsGalleryTest, PodLogsAfterARestart) {
    const std::string name = "checkout-7d9f8-x2k4q";
    cluster->logs().setFollowInterval(0ms);
    for (const char* lang : {"en", "es", "pt"}) {
        for (const PaneSize& size : {kLarge, kSmall, kNarrowest}) {
            language(lang);
            // Put again in every round without a restart, and its lines written again, because the
            // round before ended with a restarted container.
            const K8sObject pod = objectOf(cluster.put(runningPod(name, {"app", "envoy"}, "checkout")));
            cluster->logs().setLines("default", name, "app", appLines(80));
            PaneHost host(size.pane);
            auto* view = new PodLogsView(cluster.client(), pod);
            host.host(view);
            host.show();
            ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 80; }));
            const auto restarted = cluster->restartContainer("default", name, "app", 137, "OOMKilled");
            // The result is dereferenced in the next line, so a failed restart has to stop the
            // test here.
            ASSERT_TRUE(restarted.has_value());
            // Hands the view the pod's newer version, as returned by the restart; the view was
            // built with the one from before it.
            view->setPod(objectOf(*restarted));
            ASSERT_TRUE(waitUntil([&] { return view->ended(); }));
            view->flush();
            shoot(host, "pod-restarted", size, lang);
            view->togglePrevious();
            // The live log had already ended, so ended() alone could be true before the switch;
            // showsPrevious() ties the wait to the previous instance.
            ASSERT_TRUE(waitUntil([&] { return view->ended() && view->showsPrevious(); }));
            view->flush();
            shoot(host, "pod-restarted-previous", size, lang);
        }
    }
}

// A container with the longest name there can be (63 characters), beside a sidecar.
TEST_F(LogsGalleryTest, PodLogsOfALongContainerName) {
    const std::string name = "payments-7d9f8-x2k4q";
    const std::string container = "payments-reconciliation-worker-with-a-rather-long-name-01234567";
    const K8sObject pod = objectOf(cluster.put(runningPod(name, {container, "istio-proxy"}, "payments", true)));
    // The lines are stored under the long name, which belongs to the pod's first container.
    cluster->logs().setLines("default", name, container, appLines(40));
    for (const char* lang : {"en", "es", "pt"}) {
        for (const PaneSize& size : {kLarge, kSmall, kNarrowest}) {
            language(lang);
            PaneHost host(size.pane);
            auto* view = new PodLogsView(cluster.client(), pod);
            host.host(view);
            host.show();
            ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 40; }));
            view->flush();
            shoot(host, "pod-long-container", size, lang);
        }
    }
}

// Lines that wrap at words, tab-separated columns, wide characters and emoji, alone and
// after the pod prefix of merged logs.
TEST_F(LogsGalleryTest, WrappedTabsAndWideCharacters) {
    const QStringList texts = {
        QStringLiteral("level=error msg=\"payment gateway timeout\" attempt=2 upstream=payments.svc.cluster.local:8443 retry_in=500ms"),
        QStringLiteral("NAME\tREADY\tSTATUS\tRESTARTS"),
        QStringLiteral("web-1\t1/1\tRunning\t0"),
        QStringLiteral("checkout-api-7d9f8\t0/1\tCrashLoopBackOff\t12"),
        QString::fromUtf8("注文を受け付けました order=4f1c 顧客=田中 合計=¥12,800 (配送: 翌日)"),
        QString::fromUtf8("deploy ✅ done 🚀 in 12s — café naïve résumé"),
        QStringLiteral("token=eyJhbGciOiJSUzI1NiIsImtpZCI6IjNmYjQ2YzQ5In0.eyJpc3MiOiJrdWJlcm5ldGVzL3NlcnZpY2VhY2NvdW50In0"),
    };
    for (const PaneSize& size : {kLarge, kSmall}) {
        for (const bool merged : {false, true}) {
            PaneHost host(size.pane);
            // The text view is fed by hand, without a cluster or a log buffer, so each line's text
            // and prefix are exactly those given here.
            auto* view = new LogTextView;
            host.host(view);
            host.show();
            QList<LogTextLine> lines;
            for (qsizetype i = 0; i < texts.size(); ++i) {
                // Three pod names in turn: of the seven texts, numbers 0, 3 and 6 share a pod and
                // its tint, which shows the same tint returning further down.
                if (merged) lines.append({QStringLiteral("api-5c8b7-%1").arg(i % 3), texts[i], LogText::podTint(i % 3)});
                else lines.append({std::nullopt, texts[i], std::nullopt});
            }
            view->setLines(lines, false);
            // The two variants need different names, or the merged picture would replace the plain
            // one.
            shoot(host, merged ? "text-wrapped-merged" : "text-wrapped", size, "en");
        }
    }
}

TEST_F(LogsGalleryTest, WorkloadLogs) {
    for (const char* name : {"api-5c8b7-4kq2d", "api-5c8b7-9xw7m", "api-5c8b7-tz6pl"}) {
        cluster.put(runningPod(name, {"app"}, "api"));
        // Every pod gets the same 40 lines with the same stamps, so the pods differ in the picture
        // by prefix and tint alone.
        auto lines = appLines(40);
        cluster->logs().setLines("default", name, "app", lines);
    }
    // Selects app=api, the label the three pods above were given.
    const K8sObject deployment = objectOf(cluster.put(deploymentOf("api", "api")));
    for (const char* lang : {"en", "es", "pt"}) {
        for (const PaneSize& size : {kLarge, kSmall}) {
            language(lang);
            PaneHost host(size.pane);
            auto* view = new WorkloadLogsView(cluster.client(), deployment, ResourceKinds::ref(ResourceKind::deployments));
            host.host(view);
            host.show();
            // Three pods with 40 lines each make 120, so the picture waits for all of them.
            ASSERT_TRUE(waitUntil([&] { return view->buffer().lines().size() == 120; }));
            view->flush();
            shoot(host, "workload-tinted", size, lang);
        }
    }
    language("es");
    PaneHost host(kLarge.pane);
    // No pod carries the label "ghost", so no line can arrive, and the wait below goes by the end
    // of loading instead.
    auto* none = new WorkloadLogsView(cluster.client(), objectOf(cluster.put(deploymentOf("ghost", "ghost"))),
                                      ResourceKinds::ref(ResourceKind::deployments));
    host.host(none);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return !none->loading(); }));
    shoot(host, "workload-no-pods", kLarge, "es");
}

TEST_F(LogsGalleryTest, Events) {
    // Taken once and cut to whole seconds, the precision of the timestamps. The views below get
    // the same moment as their clock, so an event stamped 3h ago stays exactly 3h old however long
    // the test runs.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Writes the moment `ago` before `now` as an ISO text in UTC, the form creationTimestamp has.
    const auto stamp = [&](std::chrono::seconds ago) {
        return QDateTime::fromSecsSinceEpoch((now - ago).time_since_epoch().count(), Qt::UTC).toString(Qt::ISODate).toStdString();
    };
    const K8sObject pod = objectOf(cluster.put(runningPod("checkout-7d9f8-x2k4q")));
    const std::string p = "checkout-7d9f8-x2k4q";
    // The five events are put in an order that is not that of their ages (3h, 2h, 90s, 300s, 4h),
    // so the order in the picture does not come from the calls here.
    cluster.put(eventFor("e1", "Pod", p, "Normal", "Scheduled", "Successfully assigned default/" + p + " to node-a", 1, stamp(3h)));
    cluster.put(eventFor("e2", "Pod", p, "Normal", "Pulled", "Container image \"nginx:1.25\" already present on machine", 3, stamp(2h)));
    cluster.put(eventFor("e3", "Pod", p, "Warning", "BackOff", "Back-off restarting failed container app in pod " + p, 42, stamp(90s)));
    cluster.put(eventFor("e4", "Pod", p, "Warning", "Unhealthy",
                         "Readiness probe failed: Get \"http://10.244.0.12:8080/ready\": dial tcp 10.244.0.12:8080: connect: connection refused",
                         7, stamp(300s)));
    // The longest message of the five, to show how a row deals with text over several lines in the
    // narrow panes.
    cluster.put(eventFor("e5", "Pod", p, "Warning", "FailedScheduling",
                         "0/3 nodes are available: 1 node(s) had untolerated taint {node-role.kubernetes.io/control-plane: }, "
                         "2 Insufficient memory. preemption: 0/3 nodes are available: 1 Preemption is not helpful for "
                         "scheduling, 2 No preemption victims found for incoming pod.",
                         1, stamp(4h)));
    for (const char* lang : {"en", "es", "pt"}) {
        for (const PaneSize& size : {kLarge, kSmall, kNarrowest}) {
            if (std::string(lang) != "en" && &size == &kSmall) continue;
            language(lang);
            PaneHost host(size.pane);
            // The clock returns the `now` the stamps were counted from, captured by value, in
            // place of the system time.
            auto* view = new ObjectEventsView(cluster.client(), pod, nullptr, [now] { return now; });
            host.host(view);
            host.show();
            ASSERT_TRUE(waitUntil([&] { return !view->loading(); }));
            shoot(host, "events-warnings", size, lang);
        }
    }
    language("pt");
    PaneHost empty(kSmall.pane);
    // No event names the pod "quiet", so loading ends with an empty list.
    auto* none = new ObjectEventsView(cluster.client(), objectOf(cluster.put(runningPod("quiet"))));
    empty.host(none);
    empty.show();
    ASSERT_TRUE(waitUntil([&] { return !none->loading(); }));
    shoot(empty, "events-empty", kSmall, "pt");
    language("en");
    PaneHost loading(kLarge.pane);
    loading.host(new ObjectEventsView(cluster.client(), pod));  // not shown yet: the placeholder
    shoot(loading, "events-loading", kLarge, "en");
}

TEST_F(LogsGalleryTest, Related) {
    // Declared before the hosts, so it is destroyed after the views that are built with it.
    ClusterSession session(cluster.context(), AuthResolver(), K8sClusterApi::factory());
    // The third name is far longer than the others, to show a row whose name may not fit.
    for (const char* name : {"api-5c8b7-4kq2d", "api-5c8b7-9xw7m", "api-5c8b7-tz6pl-with-a-rather-long-generated-name"})
        cluster.put(runningPod(name, {"app"}, "api"));
    sim::Json crashing = runningPod("api-5c8b7-crash", {"app"}, "api", true);
    // Just the current state changes; the restart count of 1 and the terminated last state from
    // runningPod() stay, as in a pod that keeps crashing.
    crashing["status"]["containerStatuses"][0]["state"] = {{"waiting", {{"reason", "CrashLoopBackOff"}}}};
    cluster.put(crashing);
    // The service selects app=api, the label of the four pods, which relates it to the
    // deployment's pods.
    cluster.put({{"apiVersion", "v1"},
                 {"kind", "Service"},
                 {"metadata", {{"name", "api"}, {"namespace", "default"}}},
                 {"spec", {{"selector", {{"app", "api"}}}, {"ports", sim::Json::array({{{"port", 80}}})}}}});
    const K8sObject deployment = objectOf(cluster.put(deploymentOf("api", "api")));
    for (const char* lang : {"en", "es"}) {
        for (const PaneSize& size : {kLarge, kSmall}) {
            if (std::string(lang) != "en" && &size == &kSmall) continue;
            language(lang);
            PaneHost host(size.pane);
            auto* view = new RelatedView(session, cluster.client(), deployment, ResourceKinds::ref(ResourceKind::deployments));
            host.host(view);
            host.show();
            // `related` gets its value when the lookup has finished, even if nothing was found;
            // the picture of the empty tab below relies on that.
            ASSERT_TRUE(waitUntil([&] { return view->related().has_value(); }));
            shoot(host, "related-sections", size, lang);
        }
    }
    language("pt");
    PaneHost empty(kSmall.pane);
    // Nothing else put here selects or carries app=solo, so the pod has no relations to list.
    auto* lonely = new RelatedView(session, cluster.client(), objectOf(cluster.put(runningPod("solo", {"app"}, "solo"))),
                                   ResourceKinds::ref(ResourceKind::pods));
    empty.host(lonely);
    empty.show();
    ASSERT_TRUE(waitUntil([&] { return lonely->related().has_value(); }));
    shoot(empty, "related-empty", kSmall, "pt");
    language("en");
    PaneHost loading(kLarge.pane);
    // The host is not shown before the picture, as for the events: the tab is drawn before it has
    // loaded anything.
    loading.host(new RelatedView(session, cluster.client(), deployment, ResourceKinds::ref(ResourceKind::deployments)));
    shoot(loading, "related-loading", kLarge, "en");
    // Stops the session while it and the last views still exist; the locals are destroyed after
    // this.
    session.stop();
}
