// The tour's pure rules: pages, outfit, bubble, labels and checklist; the clusters page's
// symbols, subtitle, entrance delays and rows; the AI tool cards, footnote and ready
// tools; the final page's readiness rows; and that every text the tour shows has its
// Spanish and Portuguese translation.
#include "app/landing/SuitUp.h"
#include "app/landing/LandingParts.h"
#include "app/onboarding/TourLogic.h"
#include "app/state/WhatsNew.h"
#include "kube/core/l10n/L10n.h"
#include "ui-kit/L10nText.h"

#include <gtest/gtest.h>

namespace tolvik {
namespace {

using Outfit = TolvikMascot::Outfit;

TEST(TourSteps, EachPageDecidesOutfitLabelsAndButtons) {
    struct Case {
        int step;
        Outfit outfit;
        const char* primary;
        const char* progress;
        bool skip;
        bool back;
        const char* greeting;
    } cases[] = {
        {0, Outfit::casual, "Let's suit up", "THE SUIT-UP · 1 / 4", true, false,
         "Hi, I'm Tolvik. Give me a second to suit up."},
        {1, Outfit::suited, "Continue", "THE SUIT-UP · 2 / 4", true, true, "Bow tie: on. Now, have you met your clusters?"},
        {2, Outfit::suited, "Continue", "THE SUIT-UP · 3 / 4", true, true, "Every legend needs backup. Even me."},
        {3, Outfit::legendary, "Suit up", "THE SUIT-UP · 4 / 4", false, true, "Suited up. Legendary. Deal with it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(TourSteps::outfit(c.step), c.outfit);
        EXPECT_EQ(TourSteps::primaryLabel(c.step), QString::fromUtf8(c.primary));
        EXPECT_EQ(TourSteps::progressText(c.step), QString::fromUtf8(c.progress));
        EXPECT_EQ(TourSteps::showsSkip(c.step), c.skip);
        EXPECT_EQ(TourSteps::backUsable(c.step), c.back);
        EXPECT_EQ(TourSteps::bubbleText(c.step, 0), QString::fromUtf8(c.greeting));
    }
}

TEST(TourSteps, TargetsAreClampedToTheFourPages) {
    const std::pair<int, int> cases[] = {{-5, 0}, {-1, 0}, {0, 0}, {2, 2}, {3, 3}, {4, 3}, {100, 3}};
    for (const auto& [target, step] : cases) EXPECT_EQ(TourSteps::clamp(target), step) << target;
}

TEST(TourSteps, HighFivesWalkTheQuipsModuloEight) {
    const QStringList& quips = onboardingQuips();
    struct Case {
        int step, boops;
        QString text;
        const char* identity;
    } cases[] = {
        {2, 0, QStringLiteral("Every legend needs backup. Even me."), "2-0"},
        {2, 1, quips[0], "2-1"},
        {0, 1, QString::fromUtf8("It's going to be legen— wait for the pods —dary."), "0-1"},
        {1, 8, quips[7], "1-8"},
        {3, 9, quips[0], "3-9"}, // the ninth high five starts over
        {0, 17, quips[0], "0-17"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TourSteps::bubbleText(c.step, c.boops), c.text) << c.identity;
        EXPECT_EQ(TourSteps::bubbleIdentity(c.step, c.boops), QString::fromLatin1(c.identity));
    }
}

TEST(TourSteps, ChecklistRowsAreDoneCurrentOrAhead) {
    const struct {
        int index, step;
        ChapterRelation relation;
    } cases[] = {
        {0, 0, ChapterRelation::current}, {1, 0, ChapterRelation::ahead}, {3, 0, ChapterRelation::ahead},
        {0, 3, ChapterRelation::done},    {2, 3, ChapterRelation::done},  {3, 3, ChapterRelation::current},
        {1, 2, ChapterRelation::done},    {2, 2, ChapterRelation::current}, {3, 2, ChapterRelation::ahead},
    };
    for (const auto& c : cases) EXPECT_EQ(chapterRelation(c.index, c.step), c.relation) << c.index << " on " << c.step;
}

TEST(TourClusters, AuthSymbols) {
    const std::pair<AuthMethod, const char*> auths[] = {
        {AuthMethod::execPlugin(QStringLiteral("/usr/local/bin/aws")), "terminal.fill"},
        {AuthMethod::clientCertificate(), "checkmark.seal.fill"},
        {AuthMethod::token(), "key.fill"},
        {AuthMethod::none(), "lock.open.fill"},
    };
    for (const auto& [auth, symbol] : auths) EXPECT_EQ(TourClusters::authSymbol(auth), QLatin1String(symbol));
}

TEST(TourClusters, IntroductionChipsAreAFixedList) {
    QStringList labels;
    for (ClusterFlavor f : TourClusters::introFlavors()) labels << f.label();
    EXPECT_EQ(labels, QStringList({"Amazon EKS", "Google GKE", "Azure AKS", "minikube", "kind"}));
}

TEST(TourClusters, EntranceDelaysGrowForTenRowsThenStay) {
    const std::pair<int, double> cases[] = {{0, 0.06}, {1, 0.10}, {2, 0.14}, {9, 0.42}, {10, 0.46}, {11, 0.46}, {19, 0.46}};
    for (const auto& [position, delay] : cases) EXPECT_NEAR(TourClusters::entranceDelay(position), delay, 1e-9) << position;
}

TEST(TourClusters, SubtitleSaysWhereTheContextsCameFrom) {
    EXPECT_EQ(TourClusters::subtitle(0, QStringLiteral("~/.kube/config")),
              QString::fromUtf8("No kubeconfig found yet — Tolvik Kube reads ~/.kube/config (or $KUBECONFIG) the same way "
                                "kubectl does. Add a cluster and it shows up here."));
    EXPECT_EQ(TourClusters::subtitle(2, QStringLiteral("~/work/kube.yaml")),
              QString::fromUtf8("Found in ~/work/kube.yaml — credentials stay where they are, nothing to set up."));
}

TEST(TourClusters, RowReadsFlavorEnvironmentStatusAndAuth) {
    auto context = [](const char* name, const char* server) {
        ResolvedContext c;
        c.name = QString::fromUtf8(name);
        c.namespace_ = QStringLiteral("default");
        c.cluster.server = QString::fromUtf8(server);
        return c;
    };
    ResolvedContext prod = context("payments-prod", "https://ABC.gr7.eu-west-1.eks.amazonaws.com");
    prod.user.exec = ExecConfig{};
    prod.user.exec->command = QStringLiteral("/opt/homebrew/bin/aws");
    ResolvedContext mine = context("my-cluster", "https://10.0.0.5:6443");
    mine.user.token = QStringLiteral("t");
    ResolvedContext bare = context("kind-dev", "https://127.0.0.1:41999");

    QHash<QString, ClusterStatus> statuses;
    statuses.insert(QStringLiteral("my-cluster"), ClusterStatus::unreachable(QStringLiteral("connection refused")));
    statuses.insert(QStringLiteral("someone-else"), ClusterStatus::online(QStringLiteral("v1.30.0"), 3));

    const TourClusters::Row p = TourClusters::row(prod, statuses);
    EXPECT_EQ(p.flavor, ClusterFlavor::eks);
    ASSERT_TRUE(p.environment.has_value());
    EXPECT_EQ(*p.environment, ClusterEnvironment::production);
    EXPECT_EQ(p.auth.kind(), AuthMethod::Kind::execPlugin);
    EXPECT_EQ(p.auth.label(), QStringLiteral("aws"));
    EXPECT_EQ(p.status, ClusterStatus::checking()); // not pinged yet
    EXPECT_EQ(p.server, prod.cluster.server);

    const TourClusters::Row m = TourClusters::row(mine, statuses);
    EXPECT_FALSE(m.environment.has_value());
    EXPECT_EQ(m.auth.kind(), AuthMethod::Kind::token);
    EXPECT_EQ(m.status.state, ClusterStatus::State::unreachable);

    const TourClusters::Row k = TourClusters::row(bare, statuses);
    EXPECT_EQ(k.flavor, ClusterFlavor::kind);
    EXPECT_EQ(k.auth.kind(), AuthMethod::Kind::none);
}

// ---- AI tools ----

AIProviderConfig setting(const char* id, bool enabled, std::optional<QString> path) {
    return AIProviderConfig{QString::fromLatin1(id), enabled, std::move(path), {}};
}

TEST(TourBackup, CardsFollowTheFirstSettingOfTheirKind) {
    const QString claudePath = QStringLiteral("/home/me/.local/bin/claude");
    struct Case {
        const char* name;
        QList<AIProviderConfig> providers;
        AIProviderKind kind;
        bool installed, switchOn;
        QString status;
    } cases[] = {
        {"nothing found", AIProviderConfig::defaults(), AIProviderKind::claude, false, false, "Not installed"},
        {"found, switched off",
         {setting("claude", false, claudePath), setting("codex", false, {}), setting("opencode", false, {})},
         AIProviderKind::claude, true, false, claudePath},
        {"found, switched on", {setting("claude", true, claudePath)}, AIProviderKind::claude, true, true, claudePath},
        {"enabled but its path was cleared: on, yet not usable", {setting("codex", true, {})}, AIProviderKind::codex,
         false, true, "Not installed"},
        {"no setting of the kind", {setting("claude", true, claudePath), setting("codex", true, {})},
         AIProviderKind::opencode, false, false, "Not installed"},
        {"the first of two settings decides",
         {setting("codex", false, {}), setting("codex", true, QStringLiteral("/usr/bin/codex"))}, AIProviderKind::codex,
         false, false, "Not installed"},
        {"ids match exactly", {setting("Claude", true, claudePath)}, AIProviderKind::claude, false, false, "Not installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TourBackup::Card card = TourBackup::card(c.kind, c.providers);
        EXPECT_EQ(card.installed, c.installed);
        EXPECT_EQ(card.switchOn, c.switchOn);
        EXPECT_EQ(card.status, c.status);
        EXPECT_DOUBLE_EQ(card.opacity, c.installed ? 1.0 : 0.7);
    }
}

TEST(TourBackup, FootnoteAndReadyTools) {
    const QString found = QStringLiteral("Switch one on now, or anytime from About.");
    const QString none = QString::fromUtf8("No AI CLI found — that's fine. Tolvik works solo just as well.");
    struct Case {
        const char* name;
        QList<AIProviderConfig> providers;
        QString footnote;
        QStringList ready;
    } cases[] = {
        {"nothing", AIProviderConfig::defaults(), none, {}},
        {"found but off", {setting("claude", false, QStringLiteral("/bin/claude"))}, found, {}},
        {"both on, stored codex first",
         {setting("codex", true, QStringLiteral("/bin/codex")), setting("claude", true, QStringLiteral("/bin/claude"))},
         found,
         {"Claude Code", "Codex"}},
        {"enabled without a path is not ready", {setting("opencode", true, {})}, none, {}},
        {"a path under an unknown id still counts as found", {setting("gemini", true, QStringLiteral("/bin/gemini"))},
         found, {}},
        {"a later enabled setting of a kind makes it ready",
         {setting("codex", false, {}), setting("codex", true, QStringLiteral("/bin/codex"))}, found, {"Codex"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TourBackup::footnote(c.providers), c.footnote);
        EXPECT_EQ(TourBackup::readyTools(c.providers), c.ready);
    }
}

TEST(TourReadiness, RowsForContextsAndTools) {
    const QList<AIProviderConfig> ready = {setting("codex", true, QStringLiteral("/bin/codex")),
                                           setting("claude", true, QStringLiteral("/bin/claude"))};
    using Row = TourReadiness::Row;
    struct Case {
        const char* name;
        std::size_t contexts;
        QList<AIProviderConfig> providers;
        std::array<Row, 3> rows;
        const char* subtitle;
    } cases[] = {
        {"nothing at all", 0, AIProviderConfig::defaults(),
         {Row{true, "Bow tie: on"}, Row{false, QString::fromUtf8("Clusters: none yet — the lineup's open")},
          Row{false, QString::fromUtf8("AI backup: none — Tolvik works solo")}},
         "Point Tolvik Kube at a kubeconfig and your clusters appear on the landing screen."},
        {"one context, no singular form", 1, {setting("claude", false, QStringLiteral("/bin/claude"))},
         {Row{true, "Bow tie: on"}, Row{true, "Clusters: 1 in the lineup"},
          Row{false, QString::fromUtf8("AI backup: none — Tolvik works solo")}},
         "Pick a cluster and watch it live — pods, deployments, services and more."},
        {"two tools ready", 12, ready,
         {Row{true, "Bow tie: on"}, Row{true, "Clusters: 12 in the lineup"}, Row{true, "AI backup: Claude Code, Codex"}},
         "Pick a cluster and watch it live — pods, deployments, services and more."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TourReadiness::rows(c.contexts, c.providers), c.rows);
        EXPECT_EQ(TourReadiness::subtitle(c.contexts), QString::fromUtf8(c.subtitle));
    }
}

TEST(TourTexts, EveryTourTextIsTranslated) {
    std::vector<std::string> keys;
    for (const char* k : TourSteps::chapters()) keys.emplace_back(k);
    for (const char* k : TourSteps::greetings()) keys.emplace_back(k);
    for (const auto& f : TourClusters::features()) keys.emplace_back(f.text);
    for (const char* k : {"Let's suit up", "Continue", "Suit up", "Skip tour", "Back", "THE SUIT-UP · %d / %d",
                          "SUIT-UP CHECKLIST", "Give Tolvik a high five", "THE ONE THAT SUITS YOUR CLUSTER",
                          "Big cluster energy.", "Tiny app footprint.", "Have you met your clusters?",
                          "SUIT UP IN ONE LINE", "Reload", "Call in backup", "Not installed", "Suited up.", "Legendary.",
                          "Bow tie: on", "Clusters: %d in the lineup", "AI backup: %@",
                          "Ctrl+K searches everything once you're in."})
        keys.emplace_back(k);
    for (const char* language : {"es", "pt"}) {
        L10n::setLanguage(language, "");
        for (const std::string& key : keys) EXPECT_NE(L10n::t(key), key) << language << ": " << key;
    }
    L10n::setLanguage("en", "");
}

TEST(SuitUpGrid, ColumnsOfAGivenMinimumWidth) {
    const struct {
        int width, minimum, columns;
    } cases[] = {{580, 260, 2}, {529, 260, 1}, {530, 260, 2}, {820, 260, 3}, {860, 420, 2}, {100, 260, 1}};
    for (const auto& c : cases) EXPECT_EQ(SuitUpGrid::columns(c.width, c.minimum), c.columns) << c.width;
}

} // namespace
} // namespace tolvik
