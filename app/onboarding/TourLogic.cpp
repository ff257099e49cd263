#include "app/onboarding/TourLogic.h"

#include "app/landing/CardLogic.h"
#include "app/state/WhatsNew.h"
#include "ui-kit/Brand.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/L10nText.h"

#include <algorithm>

namespace tolvik {

// ---- frame ----

const std::array<const char*, TourSteps::lastStep + 1>& TourSteps::chapters() {
    static const std::array<const char*, lastStep + 1> titles{"Meet Tolvik", "Meet your clusters", "Call in backup",
                                                              "Suit up"};
    return titles;
}

const std::array<const char*, TourSteps::lastStep + 1>& TourSteps::greetings() {
    static const std::array<const char*, lastStep + 1> lines{
        "Hi, I'm Tolvik. Give me a second to suit up.",
        "Bow tie: on. Now, have you met your clusters?",
        "Every legend needs backup. Even me.",
        "Suited up. Legendary. Deal with it.",
    };
    return lines;
}

int TourSteps::clamp(int step) { return std::clamp(step, 0, lastStep); }

TolvikMascot::Outfit TourSteps::outfit(int step) {
    if (step == 0) return TolvikMascot::Outfit::casual;
    if (step == lastStep) return TolvikMascot::Outfit::legendary;
    return TolvikMascot::Outfit::suited;
}

QString TourSteps::bubbleText(int step, int boops) {
    if (boops == 0) return l10n(greetings().at(std::size_t(clamp(step))));
    // onboardingQuip takes its index modulo 8: the ninth high five shows the first quip.
    return l10n(onboardingQuip(boops - 1).toStdString());
}

QString TourSteps::bubbleIdentity(int step, int boops) {
    return QStringLiteral("%1-%2").arg(step).arg(boops);
}

QString TourSteps::primaryLabel(int step) {
    if (step == lastStep) return l10n("Suit up");
    if (step == 0) return l10n("Let's suit up");
    return l10n("Continue");
}

QString TourSteps::progressText(int step) { return l10n("THE SUIT-UP · %d / %d", step + 1, lastStep + 1); }

ChapterRelation chapterRelation(int index, int step) {
    if (index < step) return ChapterRelation::done;
    if (index == step) return ChapterRelation::current;
    return ChapterRelation::ahead;
}

// ---- introduction and clusters ----

QString TourClusters::flavorSymbol(ClusterFlavor flavor) { return CardLogic::providerSymbol(flavor); }

QString TourClusters::authSymbol(const AuthMethod& auth) {
    switch (auth.kind()) {
    case AuthMethod::Kind::execPlugin: return QStringLiteral("terminal.fill");
    case AuthMethod::Kind::clientCertificate: return QStringLiteral("checkmark.seal.fill");
    case AuthMethod::Kind::token: return QStringLiteral("key.fill");
    case AuthMethod::Kind::none: return QStringLiteral("lock.open.fill");
    }
    return QStringLiteral("lock.open.fill");
}

const std::array<ClusterFlavor, 5>& TourClusters::introFlavors() {
    static const std::array<ClusterFlavor, 5> flavors{ClusterFlavor::eks, ClusterFlavor::gke, ClusterFlavor::aks,
                                                      ClusterFlavor::minikube, ClusterFlavor::kind};
    return flavors;
}

std::array<TourClusters::Feature, 4> TourClusters::features() {
    const QList<QColor> palette = Brand::palette();
    return {{
        {QStringLiteral("rectangle.stack.fill"), palette.value(1),
         "Multi-cluster from day one — open clusters as tabs, each live and independent."},
        {QStringLiteral("key.fill"), palette.value(4),
         "Zero-config auth — reads your kubeconfig and authenticates exactly like kubectl."},
        {QStringLiteral("bolt.fill"), QColor::fromRgbF(0.98f, 0.78f, 0.25f),
         "Live, not polled — a watch stream keeps every list current the moment things change."},
        {QStringLiteral("leaf.fill"), systemColor(SystemColor::green),
         "Light on its feet — tens of MB of RAM, where web-wrapped desktop apps need hundreds."},
    }};
}

QString TourClusters::subtitle(std::size_t contextCount, const QString& kubeconfigPath) {
    if (contextCount == 0) {
        return l10n("No kubeconfig found yet — Tolvik Kube reads ~/.kube/config (or $KUBECONFIG) the same way kubectl "
                    "does. Add a cluster and it shows up here.");
    }
    return l10n("Found in %@ — credentials stay where they are, nothing to set up.", kubeconfigPath);
}

double TourClusters::entranceDelay(int position) { return 0.06 + 0.04 * std::clamp(position, 0, 10); }

TourClusters::Row TourClusters::row(const ResolvedContext& context, const QHash<QString, ClusterStatus>& statuses) {
    return Row{context.name,
               context.cluster.server,
               ClusterFlavor::detect(context),
               AuthMethod::detect(context.user),
               ClusterEnvironment::detect(context.name),
               statuses.value(context.name, ClusterStatus::checking())};
}

// ---- AI backup ----

namespace {
const AIProviderConfig* settingOf(AIProviderKind kind, const QList<AIProviderConfig>& providers) {
    const QString id = rawValue(kind);
    for (const AIProviderConfig& config : providers) {
        if (config.id == id) return &config;
    }
    return nullptr;
}
} // namespace

TourBackup::Card TourBackup::card(AIProviderKind kind, const QList<AIProviderConfig>& providers) {
    const AIProviderConfig* setting = settingOf(kind, providers);
    const bool installed = setting && setting->resolvedPath.has_value();
    return Card{installed, setting && setting->enabled, installed ? *setting->resolvedPath : l10n("Not installed"),
                installed ? 1.0 : 0.7};
}

QString TourBackup::symbol(AIProviderKind kind) {
    switch (kind) {
    case AIProviderKind::claude: return QStringLiteral("sparkles");
    case AIProviderKind::codex: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case AIProviderKind::opencode: return QStringLiteral("terminal.fill");
    }
    return {};
}

QColor TourBackup::tint(AIProviderKind kind) {
    switch (kind) {
    case AIProviderKind::claude: return QColor::fromRgbF(0.82f, 0.47f, 0.31f);
    case AIProviderKind::codex: return systemColor(SystemColor::green);
    case AIProviderKind::opencode: return Brand::accent();
    }
    return Brand::accent();
}

bool TourBackup::anyToolFound(const QList<AIProviderConfig>& providers) {
    return std::any_of(providers.begin(), providers.end(),
                       [](const AIProviderConfig& c) { return c.resolvedPath.has_value(); });
}

QString TourBackup::footnote(const QList<AIProviderConfig>& providers) {
    return anyToolFound(providers) ? l10n("Switch one on now, or anytime from About.")
                                   : l10n("No AI CLI found — that's fine. Tolvik works solo just as well.");
}

QStringList TourBackup::readyTools(const QList<AIProviderConfig>& providers) {
    QStringList names;
    for (AIProviderKind kind : allAIProviderKinds()) {
        const QString id = rawValue(kind);
        // Any enabled setting with a path counts, not only the kind's first one.
        const bool ready = std::any_of(providers.begin(), providers.end(), [&](const AIProviderConfig& c) {
            return c.id == id && c.enabled && c.resolvedPath.has_value();
        });
        if (ready) names << displayName(kind);
    }
    return names;
}

// ---- final ----

std::array<TourReadiness::Row, 3> TourReadiness::rows(std::size_t contextCount,
                                                      const QList<AIProviderConfig>& providers) {
    const QStringList ready = TourBackup::readyTools(providers);
    return {{
        {true, l10n("Bow tie: on")},
        contextCount > 0 ? Row{true, l10n("Clusters: %d in the lineup", int(contextCount))}
                         : Row{false, l10n("Clusters: none yet — the lineup's open")},
        ready.isEmpty() ? Row{false, l10n("AI backup: none — Tolvik works solo")}
                        : Row{true, l10n("AI backup: %@", ready.join(QStringLiteral(", ")))},
    }};
}

QString TourReadiness::subtitle(std::size_t contextCount) {
    return contextCount > 0 ? l10n("Pick a cluster and watch it live — pods, deployments, services and more.")
                            : l10n("Point Tolvik Kube at a kubeconfig and your clusters appear on the landing screen.");
}

} // namespace tolvik
