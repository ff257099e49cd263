// TourLogic: the first-run tour's rules as pure functions of its two counters (the page
// and the high-five count) and of the app state's values, tested by tables without a
// window. The views of OnboardingView only draw what these return.
//
// Texts come back translated into the language in effect at the call (every redraw asks
// again); names, paths, flavor and tool names are data and never translated.
//
//   const QString bubble = TourSteps::bubbleText(step, boops);
//   const auto rows = TourReadiness::rows(state.availableContexts().size(), state.aiProviders());
#pragma once

#include "app/common/ClusterEnvironment.h"
#include "app/landing/TolvikMascot.h"
#include "app/state/AIProvider.h"
#include "app/state/ClusterStatus.h"
#include "kube/auth/ClusterFlavor.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace tolvik {

// The frame: four pages, the mascot's outfit and words, the buttons' labels.
class TourSteps {
public:
    TourSteps() = delete;
    static constexpr int lastStep = 3;

    // The page titles and the mascot's greetings, one per page (English keys).
    [[nodiscard]] static const std::array<const char*, lastStep + 1>& chapters();
    [[nodiscard]] static const std::array<const char*, lastStep + 1>& greetings();

    // A target page brought within 0 … lastStep.
    [[nodiscard]] static int clamp(int step);
    // Casual on the first page, legendary on the last, suited between.
    [[nodiscard]] static TolvikMascot::Outfit outfit(int step);
    // The page's greeting before any high five, then the quips in turn (modulo 8).
    [[nodiscard]] static QString bubbleText(int step, int boops);
    // "step-boops": a new identity replaces the bubble.
    [[nodiscard]] static QString bubbleIdentity(int step, int boops);
    // "Suit up" on the last page, "Let's suit up" on the first, else "Continue".
    [[nodiscard]] static QString primaryLabel(int step);
    // "THE SUIT-UP · n / 4".
    [[nodiscard]] static QString progressText(int step);
    [[nodiscard]] static bool showsSkip(int step) { return step < lastStep; }
    // "Back" keeps its place on the first page but is neither seen nor usable there.
    [[nodiscard]] static bool backUsable(int step) { return step > 0; }
};

// One row of the suit-up checklist against the page on screen.
enum class ChapterRelation { done, current, ahead };
[[nodiscard]] ChapterRelation chapterRelation(int index, int step);

// The introduction and clusters pages.
class TourClusters {
public:
    TourClusters() = delete;

    // The symbol of a provider, shared by the introduction's chips and the context rows.
    [[nodiscard]] static QString flavorSymbol(ClusterFlavor flavor);
    [[nodiscard]] static QString authSymbol(const AuthMethod& auth);
    // The introduction's chips: a fixed list, whatever the kubeconfig holds.
    [[nodiscard]] static const std::array<ClusterFlavor, 5>& introFlavors();

    struct Feature {
        QString symbol;
        QColor color;
        const char* text; // English key
    };
    // The introduction's four bullets, colours read from the current palette.
    [[nodiscard]] static std::array<Feature, 4> features();

    // The header's subtitle: where the contexts were found, or how to add one.
    [[nodiscard]] static QString subtitle(std::size_t contextCount, const QString& kubeconfigPath);
    // Seconds before the row at `position` (from 0) enters: 0.06 + 0.04 × min(position, 10).
    [[nodiscard]] static double entranceDelay(int position);

    // What one context row shows.
    struct Row {
        QString name;
        QString server;
        ClusterFlavor flavor;
        AuthMethod auth;
        std::optional<ClusterEnvironment> environment;
        ClusterStatus status; // checking until a ping reported
    };
    [[nodiscard]] static Row row(const ResolvedContext& context, const QHash<QString, ClusterStatus>& statuses);
};

// The AI backup page.
class TourBackup {
public:
    TourBackup() = delete;

    struct Card {
        bool installed;  // a setting of the kind holds a path
        bool switchOn;   // that setting is enabled, with or without a path
        QString status;  // the path, or the translated "Not installed"
        double opacity;  // 1 installed, 0.7 not
    };
    // The first setting whose id is the kind's decides.
    [[nodiscard]] static Card card(AIProviderKind kind, const QList<AIProviderConfig>& providers);
    [[nodiscard]] static QString symbol(AIProviderKind kind);
    [[nodiscard]] static QColor tint(AIProviderKind kind);

    // Any setting (whatever its id or switch) holds a path.
    [[nodiscard]] static bool anyToolFound(const QList<AIProviderConfig>& providers);
    [[nodiscard]] static QString footnote(const QList<AIProviderConfig>& providers);
    // Display names of the kinds with an enabled setting that holds a path, in kind order.
    [[nodiscard]] static QStringList readyTools(const QList<AIProviderConfig>& providers);
};

// The final page.
class TourReadiness {
public:
    TourReadiness() = delete;
    struct Row {
        bool checked;
        QString text;
        friend bool operator==(const Row&, const Row&) = default;
    };
    // Bow tie, clusters, AI backup, in that order.
    [[nodiscard]] static std::array<Row, 3> rows(std::size_t contextCount, const QList<AIProviderConfig>& providers);
    [[nodiscard]] static QString subtitle(std::size_t contextCount);
};

} // namespace tolvik
