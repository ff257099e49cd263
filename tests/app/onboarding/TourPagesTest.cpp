// The tour's pages over the app state: the clusters page's empty state, "Reload", context
// rows and their entrance, long names; the AI tools found by detection and their switches;
// the final page's readiness rows; the introduction's chips; a language switch.
#include "app/landing/ClusterStatusBadge.h"
#include "app/landing/RollCall.h"
#include "app/landing/SuitUp.h"
#include "app/onboarding/TourPages.h"
#include "app/onboarding/TourParts.h"
#include "app/common/EnvironmentBadge.h"
#include "tests/app/onboarding/TourFixture.h"
#include "tests/support/ClusterTextCases.h"
#include "tests/support/HostileKubeconfig.h"
#include "tests/support/PaintedInk.h"
#include "tests/support/PaintedText.h"
#include "ui-kit/Components.h"
#include "ui-kit/L10nText.h"
#include "ui-kit/VisibleTextLabel.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using namespace std::chrono_literals;

// Runs the tour's pages against an AppState built from the fixture's env() and reads back the
// texts, badges, rows and switches they show. A test writes its kubeconfig or installs its tools
// before building the state when the page should start with them. It waits for pings or detection
// where their results matter, then creates the page. Pages are given the state by reference and
// are declared after it, so they are destroyed first. Later changes to the state must reach the
// page already on screen, and row entrances move only as the fixture's clock is advanced.
struct TourPagesTest : test::TourFixture {
    // A page shown at the width the tour gives it.
    template <typename Page>
    std::unique_ptr<Page> show(AppState& state, int width = 580) {
        auto page = std::make_unique<Page>(state);
        // QWidget::heightForWidth() answers -1 when a page has no height that depends on its
        // width; such a page gets a height of 800 instead.
        page->resize(width, page->heightForWidth(width) > 0 ? page->heightForWidth(width) : 800);
        // The page has to be shown, because isVisible() on a child is false while its parent is
        // hidden, and the empty-state checks rely on it.
        page->show();
        return page;
    }
    // A ping counts as finished once the status has left checking, whether the cluster answered or
    // not: online and unreachable both pass.
    static bool pinged(const AppState& state, const QString& name) {
        return state.statuses().value(name).state != ClusterStatus::State::checking;
    }
};

// Follows one page through both states: it opens on the empty block, and a reload must swap that
// for the roll call without the page being built again.
TEST_F(TourPagesTest, NoKubeconfigShowsTheSuitUpCommandsUntilReloadFindsContexts) {
    AppState state(env()); // no kubeconfig file yet
    auto page = show<ClustersPage>(state);
    EXPECT_TRUE(page->emptyBlock()->isVisible());
    EXPECT_FALSE(page->rollCall()->isVisible());
    EXPECT_TRUE(page->rowWrappers().isEmpty());
    // The expected text comes from TourClusters::subtitle() with a count of 0, so this pins the
    // count and the path rather than the wording.
    EXPECT_EQ(page->header()->subtitle()->text(), TourClusters::subtitle(0, state.kubeconfigPath()));
    EXPECT_EQ(page->header()->title()->text(), QStringLiteral("Have you met your clusters?"));
    // No error text: the tour shows the load error nowhere.
    ASSERT_TRUE(state.loadError().has_value());
    // The optional is dereferenced for each label, which is why the check above is an ASSERT:
    // without an error the test has to stop there.
    for (QLabel* label : page->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(*state.loadError()));
    QStringList commands;
    for (SuitUpCommandRow* row : page->emptyBlock()->findChildren<SuitUpCommandRow*>()) commands << row->item().command;
    // The list is compared in order, so adding or moving a command needs the same change here.
    EXPECT_EQ(commands, QStringList({"aws eks update-kubeconfig --name <cluster>",
                                     "gcloud container clusters get-credentials <cluster>",
                                     "az aks get-credentials -g <group> -n <cluster>",
                                     "doctl kubernetes cluster kubeconfig save <cluster>", "kind create cluster",
                                     "minikube start"}));
    EXPECT_EQ(page->reloadButton()->text(), QStringLiteral("Reload"));

    // The state was built before this file existed. The click below is what must bring the two
    // contexts to the page.
    writeKubeconfig(kubeconfigWith({"payments-prod", "my-cluster"}));
    // No wait follows the click, so the reload and the change of the page's blocks must be done by
    // the time mouseClick() returns.
    QTest::mouseClick(page->reloadButton(), Qt::LeftButton, {}, page->reloadButton()->rect().center());
    EXPECT_FALSE(page->emptyBlock()->isVisible());
    EXPECT_TRUE(page->rollCall()->isVisible());
    ASSERT_EQ(page->rowWrappers().size(), 2);
    // Here the sentence is written out, unlike the empty-state check above, so a change of wording
    // fails.
    EXPECT_EQ(page->header()->subtitle()->text(),
              QString::fromUtf8("Found in %1 — credentials stay where they are, nothing to set up.").arg(state.kubeconfigPath()));
}

TEST_F(TourPagesTest, ContextRowsShowFlavorEnvironmentStatusAndAuth) {
    // Each context joins one cluster and one user, and the row must show both halves. For example
    // payments-prod joins eks and plugin: the amazonaws.com server goes with the cloud tile, and
    // the command /usr/local/bin/aws is shortened to the label "aws". The user with no credentials
    // at all must read "no auth".
    writeKubeconfig("clusters:\n"
                    "- name: eks\n  cluster: {server: \"https://ABC.gr7.eu-west-1.eks.amazonaws.com\"}\n"
                    "- name: local\n  cluster: {server: \"https://127.0.0.1:6443\"}\n"
                    "users:\n"
                    "- name: plugin\n  user:\n    exec: {apiVersion: client.authentication.k8s.io/v1beta1, command: /usr/local/bin/aws}\n"
                    "- name: token\n  user: {token: t}\n"
                    "- name: anonymous\n  user: {}\n"
                    "contexts:\n"
                    "- name: payments-prod\n  context: {cluster: eks, user: plugin}\n"
                    "- name: my-cluster-down\n  context: {cluster: local, user: token}\n"
                    "- name: slow-one\n  context: {cluster: local, user: anonymous}\n");
    AppState state(env());
    // slow-one is left out of this wait because its row has to read checking until pings->open()
    // further down. Building the page after the other two have reported means their badges can be
    // compared straight away.
    ASSERT_TRUE(test::waitUntil([&] { return pinged(state, "payments-prod") && pinged(state, "my-cluster-down"); }));
    auto page = show<ClustersPage>(state);

    QStringList order;
    // The cast is unchecked, so it relies on the content of each wrapper on this page being a
    // ContextRow.
    for (CascadeModifier* w : page->rowWrappers()) order << static_cast<ContextRow*>(w->content())->row().name;
    // This is the order of the contexts in the file; sorted by name, my-cluster-down would come
    // first.
    EXPECT_EQ(order, QStringList({"payments-prod", "my-cluster-down", "slow-one"}));

    struct Case {
        const char* name;
        const char* symbol;
        std::optional<QString> env; // the compact badge's code
        ClusterStatus::State status;
        const char* authSymbol;
        const char* authLabel;
    } cases[] = {
        {"payments-prod", "cloud.fill", QStringLiteral("PROD"), ClusterStatus::State::online, "terminal.fill", "aws"},
        {"my-cluster-down", "laptopcomputer", std::nullopt, ClusterStatus::State::unreachable, "key.fill", "token"},
        {"slow-one", "laptopcomputer", std::nullopt, ClusterStatus::State::checking, "lock.open.fill", "no auth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRow* row = page->row(QString::fromLatin1(c.name));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->flavorTile()->symbol(), QLatin1String(c.symbol));
        // A nullopt code means that the row must have no badge at all, not an empty one, so
        // presence is compared before the code.
        EXPECT_EQ(row->environmentBadge() != nullptr, c.env.has_value());
        if (c.env) {
            EXPECT_EQ(EnvironmentBadge::code(static_cast<EnvironmentBadge*>(row->environmentBadge())->env()), *c.env);
        }
        EXPECT_EQ(row->statusBadge()->status().state, c.status);
        EXPECT_EQ(TourClusters::authSymbol(row->authBadge()->auth()), QLatin1String(c.authSymbol));
        EXPECT_EQ(row->authBadge()->auth().label(), QLatin1String(c.authLabel));
    }
    // text() gives the full server as the file has it, capitals included; any cut for width shows
    // up in shownText() instead.
    EXPECT_EQ(page->row("payments-prod")->serverText()->text(), QStringLiteral("https://ABC.gr7.eu-west-1.eks.amazonaws.com"));
    // The ping still under way reports: its badge follows.
    pings->open();
    // The page was built while this ping was still pending, so the badge has to pick up a later
    // status and not just the one it started with.
    ASSERT_TRUE(test::waitUntil([&] { return pinged(state, "slow-one"); }));
    EXPECT_EQ(page->row("slow-one")->statusBadge()->status().state, ClusterStatus::State::online);
}

// Rows are matched by name across a reload. A kept name must keep its very widget, which is what
// stops its entrance from playing again.
TEST_F(TourPagesTest, ReloadKeepsTheRowsOfKnownNamesAndNewNamesEnterAnew) {
    writeKubeconfig(kubeconfigWith({"alpha", "beta"}));
    AppState state(env());
    auto page = show<ClustersPage>(state);
    clock().advance(2s); // the entrances have played
    // These pointers are remembered for their addresses: after the reload they are compared with
    // the new list, and no longer dereferenced.
    const QList<CascadeModifier*> before = page->rowWrappers();
    ASSERT_EQ(before.size(), 2);
    EXPECT_TRUE(before[0]->appeared());

    // gamma goes between the known names, so beta moves from index 1 to index 2. Matching rows by
    // position instead of by name would fail here.
    writeKubeconfig(kubeconfigWith({"alpha", "gamma", "beta"}));
    state.reload();
    const QList<CascadeModifier*> after = page->rowWrappers();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[1]);
    EXPECT_FALSE(after[0]->isPlaying()); // a kept row does not enter again
    EXPECT_TRUE(after[1]->isPlaying());  // the new one does, in its place
    EXPECT_EQ(static_cast<ContextRow*>(after[1]->content())->row().name, QStringLiteral("gamma"));
    // Two seconds outlast the entrance, so the new row must have come to rest.
    clock().advance(2s);
    EXPECT_FALSE(after[1]->isPlaying());
}

TEST_F(TourPagesTest, LongNamesAndServersStayOnOneLineCutInTheMiddle) {
    const QByteArray name = "gke_my-very-long-project-name-for-payments_europe-west1-b_main-cluster-production-eu";
    writeKubeconfig("clusters:\n- name: c\n  cluster: {server: \"https://very-long-api-server-hostname.eu-west-1.example.internal:6443\"}\n"
                    "users:\n- name: u\n  user: {token: t}\ncontexts:\n- name: " + name + "\n  context: {cluster: c, user: u}\n");
    AppState state(env());
    // The page is narrower than the default 580 so that both the name and the server are too long
    // for their row.
    auto page = show<ClustersPage>(state, 480);
    clock().advance(2s);
    ContextRow* row = page->row(QString::fromLatin1(name));
    ASSERT_TRUE(row);
    for (MiddleElidedText* text : {row->nameText(), row->serverText()}) {
        const QString shown = text->shownText();
        SCOPED_TRACE(text->text().toStdString());
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
        // U+2026 is the ellipsis. section(…, 0, 0) is the part before it and section(…, 1) the
        // part after it. If "gke_my…-eu" is shown, "gke_my" must begin the full text and "-eu"
        // must end it, so the cut removes a middle piece and alters nothing else.
        EXPECT_TRUE(text->text().startsWith(shown.section(QChar(0x2026), 0, 0)));
        EXPECT_TRUE(text->text().endsWith(shown.section(QChar(0x2026), 1)));
        EXPECT_EQ(text->height(), text->sizeHint().height()); // one line
    }
    // A long text must be cut to fit and not push the row wider than the page.
    EXPECT_LE(row->width(), 480);
}

// A kubeconfig's names, servers and exec commands are anyone's text: the page's rows show
// every character that hides or turns text around as an escape in the mark colour, and a
// name written with the escape's own characters in the text's colour.
TEST_F(TourPagesTest, NamesServersAndCommandsShowEveryCharacterMarked) {
    const auto& cases = test::clusterNameCases();
    writeKubeconfig(test::hostileKubeconfig());
    AppState state(env());
    auto page = show<ClustersPage>(state, 640);
    // The checks below read what is painted, so the entrances have to be over before the ink is
    // collected.
    clock().advance(2s);
    for (const test::ClusterTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows are looked up by the raw name from the file, not by the escaped form that is
        // painted.
        ContextRow* row = page->row(c.text);
        ASSERT_TRUE(row);
        // The row is painted once, and the name, the server and the command, all derived from the
        // same case text, are then looked for in the same runs.
        const std::vector<test::InkRun> ink = test::paintedInk(row);
        // An empty result means the text was found as expected; otherwise the returned description
        // appears in the failure.
        EXPECT_EQ(test::inkMismatch(ink, c.text), "") << "name";
        EXPECT_EQ(test::inkMismatch(ink, test::hostileServer(c.text)), "") << "server";
        EXPECT_EQ(test::inkMismatch(ink, test::hostileCommandName(c.text)), "") << "exec command";
        // This goes beyond the three expected texts: a raw hidden character painted anywhere else
        // in the row fails too.
        for (const test::InkRun& run : ink) EXPECT_EQ(test::unmarkedHidden(run.text), "") << run.text.toStdString();
    }
}

TEST_F(TourPagesTest, DetectedToolsCanBeSwitchedOnAndTheRestStayDimmed) {
    // The tool has to be in place before detection runs, and waiting for detection before building
    // the page lets the card start from a settled result.
    installTool("claude");
    AppState state(env());
    waitForDetection(state);
    auto page = show<BackupPage>(state);
    ProviderCard* claude = page->card(AIProviderKind::claude);
    ProviderCard* codex = page->card(AIProviderKind::codex);
    ProviderCard* opencode = page->card(AIProviderKind::opencode);
    EXPECT_EQ(page->header()->title()->text(), QStringLiteral("Call in backup"));
    EXPECT_TRUE(claude->card().installed);
    EXPECT_EQ(claude->card().status, toolPath("claude"));
    EXPECT_DOUBLE_EQ(claude->card().opacity, 1.0);
    EXPECT_TRUE(claude->toggle()->isEnabled());
    // Being detected makes the switch usable but does not turn it on; that is left to the click
    // below.
    EXPECT_FALSE(claude->toggle()->isOn());
    for (ProviderCard* dim : {codex, opencode}) {
        EXPECT_EQ(dim->card().status, QStringLiteral("Not installed"));
        // Opacity follows installed, not the switch: 1.0 for a tool that was found, 0.7 for one
        // that was not.
        EXPECT_DOUBLE_EQ(dim->card().opacity, 0.7);
        EXPECT_FALSE(dim->toggle()->isEnabled());
    }
    EXPECT_EQ(page->footnote()->text(), QStringLiteral("Switch one on now, or anytime from About."));

    // The switch flips the stored setting; the card shows what is stored.
    QTest::mouseClick(claude->toggle(), Qt::LeftButton);
    EXPECT_TRUE(claude->toggle()->isOn());
    // The providers are addressed by position: claude is first in the state's list and codex
    // second, which the [1] below relies on.
    EXPECT_TRUE(state.aiProviders().front().enabled);
    // Reads the preference back through its decoder, so the flip must have been written to the
    // store as well as to memory.
    EXPECT_TRUE(decodeAIProviders(prefs.string(QStringLiteral("aiProviders")).value_or(QString()).toUtf8())->front().enabled);
    // A switch of a tool that is not installed cannot be used.
    QTest::mouseClick(codex->toggle(), Qt::LeftButton);
    EXPECT_FALSE(state.aiProviders()[1].enabled);

    // A later detection that loses the tool dims the card; its switch stays on, unusable.
    state.applyDetection(AIProviderStatus::notFound(), AIProviderKind::claude);
    EXPECT_FALSE(claude->card().installed);
    EXPECT_TRUE(claude->toggle()->isOn());
    EXPECT_FALSE(claude->toggle()->isEnabled());
    // The footnote depends on what is installed, not on what is switched on: claude is still on
    // here, yet with no tool found the text changes.
    EXPECT_EQ(page->footnote()->text(), QString::fromUtf8("No AI CLI found — that's fine. Tolvik works solo just as well."));
}

TEST_F(TourPagesTest, ALongToolPathIsCutInTheMiddle) {
    AppState state(env());
    // The real detection has to finish first, or its late result could replace the path applied by
    // hand below.
    waitForDetection(state);
    const QString path = QStringLiteral("/home/someone/.local/share/toolchains/version-manager/installs/node/22.3.0/bin/codex");
    state.applyDetection(AIProviderStatus::found(path), AIProviderKind::codex);
    auto page = show<BackupPage>(state, 440);
    // shownStatus() is the text after the cut, while card().status holds the uncut path, as the
    // test above compares it.
    const QString shown = page->card(AIProviderKind::codex)->shownStatus();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("codex")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

TEST_F(TourPagesTest, FinalPageSumsUpContextsAndReadyTools) {
    installTool("codex");
    installTool("claude");
    writeKubeconfig(kubeconfigWith({"dev"}));
    AppState state(env());
    waitForDetection(state);
    auto page = show<FinalPage>(state);
    // Reads the page's rows afresh at each call, so a call after a change sees the new state. The
    // mark stands for row().checked: a checked row labelled "Bow tie: on" becomes "✓ Bow tie: on".
    auto texts = [&] {
        QStringList out;
        for (ReadinessRowView* r : page->rows()) out << (r->row().checked ? "✓ " : "○ ") + r->label()->text();
        return out;
    };
    EXPECT_EQ(page->subtitle()->text(),
              QString::fromUtf8("Pick a cluster and watch it live — pods, deployments, services and more."));
    // Both tools are already detected at this point, yet the AI row reads none: it sums up the
    // tools switched on, not those merely found.
    EXPECT_EQ(texts(), QStringList({QString::fromUtf8("✓ Bow tie: on"), QString::fromUtf8("✓ Clusters: 1 in the lineup"),
                                    QString::fromUtf8("○ AI backup: none — Tolvik works solo")}));
    // Codex is switched on first, but the row must name Claude Code first, so the names follow the
    // provider list and not the order of switching.
    state.toggleProvider(AIProviderKind::codex);
    state.toggleProvider(AIProviderKind::claude);
    EXPECT_EQ(texts()[2], QString::fromUtf8("✓ AI backup: Claude Code, Codex"));
    EXPECT_EQ(page->searchHint()->text(), QStringLiteral("Ctrl+K searches everything once you're in."));
    EXPECT_NE(page->searchHint()->symbol(), QStringLiteral("command")) << "no Command-key glyph beside Ctrl+K";

    // The page follows the state: a reload that finds no context empties the lineup.
    writeKubeconfig("");
    state.reload();
    // The lineup drops from one context to none on a page that is already showing, and both the
    // mark and the wording must change.
    EXPECT_EQ(texts()[1], QString::fromUtf8("○ Clusters: none yet — the lineup's open"));
    EXPECT_EQ(page->subtitle()->text(),
              QStringLiteral("Point Tolvik Kube at a kubeconfig and your clusters appear on the landing screen."));
}

// Here the file is missing altogether, while the test above ends with an empty one; both must give
// the same subtitle and the same lineup row.
TEST_F(TourPagesTest, FinalPageWithoutContexts) {
    AppState state(env());
    auto page = show<FinalPage>(state);
    EXPECT_EQ(page->subtitle()->text(),
              QStringLiteral("Point Tolvik Kube at a kubeconfig and your clusters appear on the landing screen."));
    // Rows are read by position: the bow tie is 0 and the clusters are 1.
    EXPECT_FALSE(page->rows()[1]->row().checked);
    EXPECT_EQ(page->rows()[1]->label()->text(), QString::fromUtf8("Clusters: none yet — the lineup's open"));
    EXPECT_TRUE(page->rows()[0]->row().checked);
}

TEST_F(TourPagesTest, PagesFollowALanguageSwitch) {
    writeKubeconfig(kubeconfigWith({"dev"}));
    AppState state(env());
    waitForDetection(state);
    // The introduction takes no state, so it cannot be made by show(), which passes one to the
    // constructor.
    auto intro = std::make_unique<IntroductionPage>();
    intro->show();
    auto clusters = show<ClustersPage>(state);
    auto backup = show<BackupPage>(state);
    auto final = show<FinalPage>(state);
    // The pages stand alone here, without a tour window around them, so each is given the switch
    // by itself.
    for (QWidget* page : std::initializer_list<QWidget*>{intro.get(), clusters.get(), backup.get(), final.get()})
        switchLanguage(*page, "es");
    auto chips = intro->findChildren<FlavorChip*>();
    QStringList labels;
    for (FlavorChip* chip : chips) labels << chip->flavor().label();
    // These labels are product names and must read the same in Spanish.
    EXPECT_EQ(labels, QStringList({"Amazon EKS", "Google GKE", "Azure AKS", "minikube", "kind"}));
    const QString spanish = l10n("Have you met your clusters?");
    // Guards the comparison below: if the translation were missing and l10n() gave back the
    // English text, a page that had ignored the switch would still match.
    EXPECT_NE(spanish, QStringLiteral("Have you met your clusters?"));
    EXPECT_EQ(clusters->header()->title()->text(), spanish);
    EXPECT_EQ(clusters->header()->subtitle()->text(), TourClusters::subtitle(1, state.kubeconfigPath()));
    EXPECT_EQ(backup->footnote()->text(), TourBackup::footnote(state.aiProviders()));
    // No tool was installed in this test, so the claude card carries the "Not installed" text,
    // which has to be translated.
    EXPECT_EQ(backup->card(AIProviderKind::claude)->card().status, l10n("Not installed"));
    EXPECT_NE(l10n("Not installed"), QStringLiteral("Not installed"));
    EXPECT_EQ(final->rows()[0]->label()->text(), l10n("Bow tie: on"));
    EXPECT_EQ(final->searchHint()->text(), l10n("Ctrl+K searches everything once you're in."));
    EXPECT_EQ(clusters->row("dev")->nameText()->text(), QStringLiteral("dev")); // data stays as it is
}

} // namespace
} // namespace tolvik
