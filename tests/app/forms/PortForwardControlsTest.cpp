// The forward popover and the forward chips against the local API server: rows from the
// declared ports, a forward that relays, chips that open and stop, and the errors (a port
// in use, an invalid manual entry, a Service without a selector).
#include "tests/app/forms/FormsFixture.h"

#include "app/forms/PortForwardControls.h"
#include "kube/core/l10n/L10n.h"
#include "kube/core/model/Json.h"
#include "sim/ws/ChannelServer.h"
#include "tests/support/FreePort.h"
#include "tests/support/PaintedText.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// Ports are declared in the order given, duplicates included, so a test can check how the popover
// sorts and merges them. The status reports the pod and its container as ready.
sim::Json podWithPorts(const std::string& name, std::vector<int> ports) {
    sim::Json p = sim::test::pod(name);
    sim::Json list = sim::Json::array();
    for (int port : ports) list.push_back({{"containerPort", port}});
    p["spec"]["containers"][0]["ports"] = list;
    p["status"] = {{"phase", "Running"},
                   {"conditions", sim::Json::array({{{"type", "Ready"}, {"status", "True"}}})},
                   {"containerStatuses", sim::Json::array({{{"name", "main"}, {"ready", true}}})}};
    return p;
}

// The selector picks pods labelled app=web-1, which is how a forward on the Service finds the pod
// behind it. With `selector` false the field is absent altogether and there is no pod to resolve.
sim::Json service(const std::string& name, sim::Json ports, bool selector = true) {
    sim::Json s = {{"apiVersion", "v1"},
                   {"kind", "Service"},
                   {"metadata", {{"name", name}, {"namespace", "default"}}},
                   {"spec", {{"ports", std::move(ports)}}}};
    if (selector) s["spec"]["selector"] = {{"app", "web-1"}};
    return s;
}

// An echo server standing in for the pod's port.
struct Echo {
    // Port 0 lets the system choose a free port, which serverPort() then reports. The "echo:"
    // prefix proves that the bytes went to this server and came back, not merely that something
    // accepted the connection.
    Echo() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, [s] { s->write("echo:" + s->readAll()); });
        });
    }
    QTcpServer server;
};

// Sends "ping" through the forward and gathers the reply, which may come in several pieces.
// Returns nothing if the connection fails, and whatever had arrived if the wait runs out, so a
// failed comparison shows how far it got.
QByteArray roundTrip(quint16 port) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) return {};
    client.write("ping");
    QByteArray received;
    waitUntil([&] {
        received += client.readAll();
        return received == "echo:ping";
    });
    return received;
}

// Finds a button by its exact tooltip, so the text has to be in the current language. Returns null
// when none matches, and callers here click the result without checking it.
QAbstractButton* button(QWidget* w, const QString& tooltip) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->toolTip() == tooltip) return b;
    }
    return nullptr;
}

} // namespace

// From {8080, 80, 8080} the rows become 80 and 8080, each port once and ascending, while the
// manual row takes 8080 because it was declared first, not because of its size.
TEST(PortForwardPopover, APodShowsItsDistinctPortsAscendingAndTheFirstDeclaredInTheManualRow) {
    FormsFixture f;
    f.cluster.put(podWithPorts("web-1", {8080, 80, 8080}));
    f.cluster.put(podWithPorts("bare", {}));
    f.open(ResourceKind::pods, 2);
    PortForwardPopover pop(*f.session, f.object("web-1"), f.toasts);
    // The popover lives on the stack, so closing must not delete it.
    pop.setDeleteOnClose(false);
    ASSERT_EQ(pop.rows().size(), 2u);
    EXPECT_EQ(pop.rows()[0]->label(), "80");
    EXPECT_EQ(pop.rows()[0]->localField()->text(), "80");
    EXPECT_EQ(pop.rows()[1]->label(), "8080");
    EXPECT_EQ(pop.remoteField()->text(), "8080");
    EXPECT_EQ(pop.localField()->text(), "8080");
    PortForwardPopover bare(*f.session, f.object("bare"), f.toasts);
    EXPECT_TRUE(bare.rows().empty());
    EXPECT_EQ(bare.remoteField()->text(), "");
    EXPECT_EQ(bare.remoteField()->placeholderText(), "port");
    EXPECT_EQ(bare.localField()->placeholderText(), "local");
}

TEST(PortForwardPopover, AForwardRelaysIsListedOpensInTheBrowserAndStops) {
    FormsFixture f;
    f.cluster.put(podWithPorts("web-1", {8080}));
    Echo echo;
    // Forwards to port 8080 of web-1 end at the echo server's real port, since the simulated pod
    // has no process listening.
    f.cluster->channels().setPortForwardBackend("default", "web-1", 8080, echo.server.serverPort());
    f.open(ResourceKind::pods, 1);
    const K8sObject pod = f.object("web-1");
    // Built before any forward exists, so the chips have to follow the session's changes to pass
    // the checks further down.
    ForwardChips chips(*f.session, pod);
    EXPECT_TRUE(chips.isHidden());

    quint16 local = 0;
    // Another process can take the port between freePort() and the forward's own listen, so a
    // failed start is tried again, up to 20 times. Each try needs a new popover because starting
    // closes the old one. `local` ends up as the port of the attempt that worked.
    for (int attempt = 0; attempt < 20 && f.session->forwards().isEmpty(); ++attempt) {
        local = freePort();
        auto* pop = new PortForwardPopover(*f.session, pod, f.toasts);
        pop->show();
        pop->rows()[0]->localField()->setText(QString::number(local));
        button(pop->rows()[0], "Start forwarding")->click();
        EXPECT_FALSE(pop->isVisible()) << "a start that passes the checks closes the popover";
        settle();
    }
    ASSERT_EQ(f.session->forwards().size(), 1);
    EXPECT_EQ(f.toast(), QStringLiteral("Forwarding localhost:%1 → web-1:8080").arg(local));
    EXPECT_EQ(roundTrip(local), "echo:ping");

    ASSERT_EQ(chips.shown().size(), 1);
    EXPECT_FALSE(chips.isHidden());
    button(chips.chip(0), "Open in browser")->click();
    ASSERT_EQ(f.desktop.openedUrls.size(), 1);
    EXPECT_EQ(f.desktop.openedUrls[0].toString(), QStringLiteral("http://localhost:%1").arg(local));
    button(chips.chip(0), "Stop forwarding")->click();
    EXPECT_TRUE(f.session->forwards().isEmpty());
    EXPECT_TRUE(chips.isHidden());
    // Removing the forward from the list is not enough: the local listener must be closed as well,
    // or the port would still be taken.
    EXPECT_FALSE(portTaken(local)) << "nothing listens any more";
}

// Chips that do not fit one line go on to the next; a chip alone on a line too narrow for
// it keeps its local port whole and ends in "…", the whole text in its tooltip, and the
// chips never ask for less than that.
TEST(ForwardChips, ChipsWrapAndACutChipKeepsItsLocalPortWhole) {
    FormsFixture f;
    f.cluster.put(podWithPorts("web-1", {8080, 9090}));
    f.open(ResourceKind::pods, 1);
    const K8sObject pod = f.object("web-1");
    std::vector<quint16> locals;
    for (const int remote : {8080, 9090}) {
        // The callback hands back the port it started on, so locals[0] belongs to remote 8080 and
        // locals[1] to 9090, in the order the chips are then checked.
        locals.push_back(onFreePort([&](quint16 port) {
            f.session->startForward(pod, remote, port);
            return port;
        }));
    }
    ForwardChips chips(*f.session, pod);
    chips.show();
    ASSERT_EQ(chips.shown().size(), 2);
    const QString whole[] = {QStringLiteral("localhost:%1 → :8080").arg(locals[0]),
                             QStringLiteral("localhost:%1 → :9090").arg(locals[1])};
    // The height of a single chip is the yardstick: a height for a given width above this means
    // more than one line.
    const int chipHeight = chips.chip(0)->sizeHint().height();
    struct Case {
        const char* name;
        int width;
        int lines;
        bool cut;
    };
    // The wider of the two chips, so that either fits whole on its own line but both do not fit
    // side by side.
    const int oneChip = std::max(chips.chip(0)->sizeHint().width(), chips.chip(1)->sizeHint().width());
    const Case cases[] = {
        {"both on one line", chips.sizeHint().width(), 1, false},
        {"one whole chip a line", oneChip, 2, false},
        {"the narrowest the chips ask for", chips.minimumSizeHint().width(), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The widget gets the height it asks for at this width, so the containment check below
        // would catch a height that is too small for the wrapped lines.
        chips.resize(c.width, chips.heightForWidth(c.width));
        QCoreApplication::processEvents();
        EXPECT_EQ(chips.heightForWidth(c.width) > chipHeight, c.lines > 1);
        for (int i = 0; i < 2; ++i) {
            QWidget* chip = chips.chip(i);
            EXPECT_TRUE(chips.rect().contains(chip->geometry())) << i;
            const QString painted = paintedTexts(chip).join(QString());
            // What is painted is compared with what chipText() reports, so the exact texts below
            // hold for both.
            EXPECT_EQ(painted, chips.chipText(i));
            if (c.cut) {
                // A local port of 40001 would paint as "localhost:40001…": the cut falls after the
                // port, and the arrow and remote port are left to the tooltip.
                EXPECT_EQ(painted, QStringLiteral("localhost:%1…").arg(locals[std::size_t(i)])) << i;
                EXPECT_EQ(chip->toolTip(), whole[i]) << i;
            } else {
                EXPECT_EQ(painted, whole[i]) << i;
                // A chip that is shown whole has no tooltip, as it would only repeat the text. The
                // widths are tried in turn on the same chips, so each layout must set or clear
                // this anew.
                EXPECT_EQ(chip->toolTip(), QString()) << i;
            }
        }
        // The second chip sits lower than the first exactly when the case expects more than one
        // line.
        EXPECT_EQ(chips.chip(1)->y() > chips.chip(0)->y(), c.lines > 1);
    }
}

TEST(PortForwardPopover, ALocalPortInUseIsAnErrorNeverForwarding) {
    FormsFixture f;
    f.cluster.put(podWithPorts("web-1", {8080}));
    f.open(ResourceKind::pods, 1);
    // The holder keeps listening until the test ends, so the port is certain to be taken when the
    // forward tries it.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    PortForwardPopover pop(*f.session, f.object("web-1"), f.toasts);
    pop.setDeleteOnClose(false);
    pop.localField()->setText(QString::number(holder.serverPort()));
    // The remote field already holds 8080 from the pod's declaration, so only the local side can
    // make this fail.
    pop.startManualForward();
    ASSERT_TRUE(f.toasts.current());
    EXPECT_EQ(f.toastKind(), ToastCenter::Kind::error);
    EXPECT_FALSE(f.toast().startsWith("Forwarding")) << f.toast().toStdString();
    EXPECT_TRUE(f.session->forwards().isEmpty());
}

TEST(PortForwardPopover, InvalidEntriesAreRefusedWithoutStarting) {
    FormsFixture f;
    f.cluster.put(podWithPorts("web-1", {8080}));
    f.open(ResourceKind::pods, 1);
    PortForwardPopover pop(*f.session, f.object("web-1"), f.toasts);
    pop.setDeleteOnClose(false);
    pop.show();
    // Valid ports run from 1 to 65535, so 0 and 65536 lie just outside either end. " 80" is
    // refused as well: spaces are not trimmed.
    for (const auto& [remote, local] : std::vector<std::pair<QString, QString>>{
             {"", "8080"}, {" 80", "8080"}, {"80", "0"}, {"80", "65536"}, {"-1", "80"}, {"x", "80"}}) {
        // Cleared for each pair, so a message left by the previous one cannot satisfy the check.
        f.toasts.clear();
        pop.remoteField()->setText(remote);
        pop.localField()->setText(local);
        pop.startManualForward();
        EXPECT_EQ(f.toast(), "Invalid port") << remote.toStdString() << " → " << local.toStdString();
        EXPECT_TRUE(pop.isVisible());
    }
    // A row ignores a bad local port silently.
    f.toasts.clear();
    // 70000 is above 65535. Unlike the manual row, the port row gives no message and simply does
    // not start.
    pop.rows()[0]->localField()->setText("70000");
    pop.rows()[0]->startIfValid();
    EXPECT_FALSE(f.toasts.current());
    EXPECT_TRUE(pop.isVisible());
    EXPECT_TRUE(f.session->forwards().isEmpty());
}

TEST(PortForwardPopover, AServiceForwardsThroughItsPodAndIsListedOnTheService) {
    FormsFixture f;
    f.cluster.put(podWithPorts("web-1", {8080}));
    // The first port maps 80 on the Service to 8080 on the pod, so the two numbers can be told
    // apart in the checks below. The second has no name, and its label is therefore the number
    // alone.
    f.cluster.put(service("api", sim::Json::array({{{"name", "http"}, {"port", 80}, {"targetPort", 8080}},
                                                   {{"port", 443}}})));
    f.cluster.put(service("external", sim::Json::array(), /*selector=*/false));
    Echo echo;
    f.cluster->channels().setPortForwardBackend("default", "web-1", 8080, echo.server.serverPort());
    f.open(ResourceKind::services, 2);
    const K8sObject api = f.object("api");
    ForwardChips chips(*f.session, api);

    PortForwardPopover empty(*f.session, f.object("external"), f.toasts);
    ASSERT_TRUE(empty.isServiceForm());
    EXPECT_TRUE(empty.rows().empty());
    EXPECT_EQ(empty.emptyLabel()->text(), "No ports declared on this service.");

    quint16 local = 0;
    // The same retry for a port lost to another process as in the pod test. Here the outcome
    // arrives later, so each attempt clears the old toast and waits for its own.
    for (int attempt = 0; attempt < 20 && f.session->forwards().isEmpty(); ++attempt) {
        f.toasts.clear();
        auto* pop = new PortForwardPopover(*f.session, api, f.toasts);
        ASSERT_EQ(pop->rows().size(), 2u);
        EXPECT_EQ(pop->rows()[0]->label(), "http · 80");
        EXPECT_EQ(pop->rows()[1]->label(), "443");
        EXPECT_FALSE(pop->remoteField()) << "no manual row for a Service";
        local = freePort();
        pop->rows()[0]->localField()->setText(QString::number(local));
        pop->rows()[0]->startIfValid();
        ASSERT_TRUE(f.waitForToast());
    }
    EXPECT_EQ(f.toast(), QStringLiteral("Forwarding localhost:%1 → api:80").arg(local)) << "the Service's port";
    ASSERT_EQ(chips.shown().size(), 1);
    // The toast names port 80, which the user picked on the Service, while the forward itself
    // carries 8080, the targetPort it was resolved to.
    EXPECT_EQ(chips.shown()[0].remotePort, 8080) << "the chip shows the resolved pod port";
    // The session lists Services here, so f.object("web-1") would throw. A pod built from just a
    // name and namespace is enough to ask which forwards are listed on it.
    ForwardChips onPod(*f.session, *K8sObject::fromJson(parseJson(R"({"metadata":{"name":"web-1","namespace":"default"}})")));
    EXPECT_TRUE(onPod.shown().isEmpty()) << "listed on the Service, not on the pod behind it";
    EXPECT_EQ(roundTrip(local), "echo:ping");

    // A Service without a selector reports the session's error.
    f.toasts.clear();
    PortForwardPopover external(*f.session, f.object("external"), f.toasts);
    // This Service declares no ports and so has no row to click; the forward is started directly
    // with a port that has neither name nor target.
    external.startServiceForward(ServicePort{std::nullopt, 80, std::nullopt}, freePort());
    ASSERT_TRUE(f.waitForToast());
    EXPECT_EQ(f.toast(), "This service has no pod selector (headless/external) — forward one of its pods directly.");
}

TEST(PortForwardPopover, TextsFollowTheLanguage) {
    FormsFixture f;
    f.cluster.put(podWithPorts("web-1", {8080}));
    f.open(ResourceKind::pods, 1);
    PortForwardPopover pop(*f.session, f.object("web-1"), f.toasts);
    L10n::setLanguage("es", "");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&pop, &change);
    // The rows are sent the event explicitly as well, since the tooltip being checked belongs to a
    // button inside a row.
    for (ForwardRow* row : pop.rows()) QCoreApplication::sendEvent(row, &change);
    EXPECT_NE(pop.rows()[0]->findChildren<QAbstractButton*>()[0]->toolTip(), "Start forwarding");
    // Puts the process-wide language back for the tests that follow, and checks that the texts
    // change in this direction too.
    L10n::setLanguage("en", "");
    QCoreApplication::sendEvent(&pop, &change);
    for (ForwardRow* row : pop.rows()) QCoreApplication::sendEvent(row, &change);
    EXPECT_EQ(pop.rows()[0]->findChildren<QAbstractButton*>()[0]->toolTip(), "Start forwarding");
}
