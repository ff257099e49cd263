/*
 * Chooses the words and symbols of a cluster card from its context, ping status and last-opened
 * date, keeping no state between calls. A quip comes from a chain of cases where the first match
 * wins, and the joke and symbol tables end in a fallback. The last-opened line and the wait until
 * it changes count elapsed time by the same truncated seconds and the same 30-day limit; if one of
 * them changed alone, cards would redraw at the wrong moment.
 */
#include "app/landing/CardLogic.h"

#include "app/common/ClusterEnvironment.h"
#include "app/landing/RelativeDate.h"
#include "ui-kit/L10nText.h"

#include <algorithm>

namespace tolvik {

CardLogic::Quip CardLogic::quip(const ResolvedContext& context, const ClusterStatus& status) {
    if (ClusterEnvironment::detect(context.name) == ClusterEnvironment::production) {
        return {l10n("Production. Black tie only — steady hands."), QuipTone::blackTie};
    }
    // The limit itself counts as slow: 800 ms gets this quip, 799 ms falls through to the flavor's
    // joke, as does a status that is neither online nor unreachable.
    if (status.state == ClusterStatus::State::online && status.latencyMS >= slowLatencyMS) {
        return {l10n("Fashionably late — %d ms. Classic.", status.latencyMS), QuipTone::plain};
    }
    if (status.state == ClusterStatus::State::unreachable) {
        return {l10n("Stood you up: %@", status.message), QuipTone::stoodUp};
    }
    return {l10n(flavorQuip(ClusterFlavor::detect(context))), QuipTone::plain};
}

// The literals live as long as the program, so the returned pointer needs no owner.
const char* CardLogic::flavorQuip(ClusterFlavor flavor) {
    switch (flavor.value()) {
    case ClusterFlavor::eks: return "Runs on AWS. Bills like it, too.";
    case ClusterFlavor::gke: return "Kubernetes, back in its hometown.";
    case ClusterFlavor::aks: return "Azure, suited and booted.";
    case ClusterFlavor::doks: return "A droplet in a three-piece suit.";
    case ClusterFlavor::minikube: return "A home game. No pressure.";
    case ClusterFlavor::kind: return "Kubernetes in Docker. It's containers all the way down.";
    case ClusterFlavor::dockerDesktop: return "Lives on your laptop. Shares a fan with Slack.";
    case ClusterFlavor::k3s: return "Lightweight champion. We get each other.";
    case ClusterFlavor::rancher: return "Herds clusters for a living.";
    case ClusterFlavor::local: return "Home-field advantage. Zero latency excuses.";
    case ClusterFlavor::generic: break;
    }
    return "Mysterious. Tolvik loves a mystery.";
}

QString CardLogic::providerSymbol(ClusterFlavor flavor) {
    switch (flavor.value()) {
    case ClusterFlavor::eks:
    case ClusterFlavor::gke:
    case ClusterFlavor::aks: return QStringLiteral("cloud.fill");
    case ClusterFlavor::doks: return QStringLiteral("drop.fill");
    case ClusterFlavor::minikube:
    case ClusterFlavor::local: return QStringLiteral("laptopcomputer");
    case ClusterFlavor::kind:
    case ClusterFlavor::dockerDesktop: return QStringLiteral("shippingbox.fill");
    case ClusterFlavor::k3s: return QStringLiteral("leaf.fill");
    case ClusterFlavor::rancher: return QStringLiteral("circle.hexagongrid.fill");
    case ClusterFlavor::generic: break;
    }
    return QStringLiteral("cube.transparent.fill");
}

QString CardLogic::authSymbol(AuthMethod::Kind kind) {
    switch (kind) {
    case AuthMethod::Kind::execPlugin: return QStringLiteral("terminal.fill");
    case AuthMethod::Kind::clientCertificate: return QStringLiteral("checkmark.seal.fill");
    case AuthMethod::Kind::token: return QStringLiteral("key.fill");
    case AuthMethod::Kind::none: break;
    }
    return QStringLiteral("lock.open.fill");
}

namespace {
// The whole seconds of an elapsed time, truncated toward zero as QDateTime::secsTo counts.
std::int64_t elapsedSeconds(std::int64_t elapsedMS) { return elapsedMS / 1000; }
} // namespace

CardLogic::LastOpened CardLogic::lastOpenedLine(const std::optional<QDateTime>& lastOpened, const QDateTime& now) {
    if (!lastOpened || !lastOpened->isValid()) return {l10n("Haven't met yet"), QStringLiteral("sparkles"), {}};
    const std::int64_t elapsed = elapsedSeconds(lastOpened->msecsTo(now));
    const QString text = RelativeDate::format(elapsed, L10n::effective());
    // Strictly more: at exactly 2,592,000 s the clock still shows, one second later the moon. That
    // is why lineLasts() aims at longTimeSeconds + 1.
    if (elapsed > longTimeSeconds) return {text, QStringLiteral("moon.zzz.fill"), l10n("Long time no see")};
    return {text, QStringLiteral("clock"), {}};
}

// Finds the next whole second that matters, then measures to it in milliseconds. Opened 59,400 ms
// ago, elapsed is 59; if the phrase changes at 60, the wait is 60,000 - 59,400 = 600 ms.
std::optional<std::chrono::milliseconds> CardLogic::lineLasts(const std::optional<QDateTime>& lastOpened,
                                                              const QDateTime& now, std::chrono::milliseconds longest) {
    if (!lastOpened || !lastOpened->isValid()) return std::nullopt;
    const std::int64_t elapsedMS = lastOpened->msecsTo(now);
    const std::int64_t elapsed = elapsedSeconds(elapsedMS);
    std::int64_t next = RelativeDate::nextChange(elapsed);
    if (elapsed <= longTimeSeconds) next = std::min(next, longTimeSeconds + 1); // the moon comes out
    // A change beyond `longest` returns before `next` is multiplied by 1000, which a huge value
    // would overflow. The extra second covers the fraction that truncation dropped from elapsed.
    if (next <= elapsed || next - elapsed > longest.count() / 1000 + 1) return longest;
    // The first millisecond whose whole seconds (truncated toward zero) reach `next`.
    const std::int64_t wait = (next > 0 ? next * 1000 : (next - 1) * 1000 + 1) - elapsedMS;
    // For a date ahead of `now` the count is negative, and -999 ms already truncates to 0: from
    // -1,500 ms with `next` at 0 the wait is -999 + 1,500 = 501 ms.
    return std::min(std::chrono::milliseconds(wait), longest);
}

} // namespace tolvik
