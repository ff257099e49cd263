// CardLogic: what a cluster card says, as pure functions of its values.
//
// The card's hover quip and its tone, the provider and authentication symbols, the
// flavors' one-line jokes and the last-opened line. Quips and labels come back already
// translated (through the language in effect); the relative date is our own formatter's.
//
//   auto [text, tone] = CardLogic::quip(context, status);
//   auto line = CardLogic::lastOpenedLine(lastOpened, now);
//   auto redrawIn = CardLogic::lineLasts(lastOpened, now, 1h);   // when the line changes
#pragma once

#include "app/state/ClusterStatus.h"
#include "kube/auth/ClusterFlavor.h"
#include "kube/auth/Kubeconfig.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace tolvik {

class CardLogic {
public:
    CardLogic() = delete; // static functions only

    // The colours of the quip bubble.
    enum class QuipTone { plain, blackTie, stoodUp };
    struct Quip {
        QString text;
        QuipTone tone;
        friend bool operator==(const Quip&, const Quip&) = default;
    };
    // Production first (whatever the ping), then a slow answer (800 ms or more), then a
    // failed ping, else the flavor's joke.
    [[nodiscard]] static Quip quip(const ResolvedContext& context, const ClusterStatus& status);
    static constexpr std::int64_t slowLatencyMS = 800;

    // The English joke of a flavor (a translation key).
    [[nodiscard]] static const char* flavorQuip(ClusterFlavor flavor);
    [[nodiscard]] static QString providerSymbol(ClusterFlavor flavor);
    [[nodiscard]] static QString authSymbol(AuthMethod::Kind kind);

    struct LastOpened {
        QString text;
        QString symbol;
        QString toolTip; // empty: none
        friend bool operator==(const LastOpened&, const LastOpened&) = default;
    };
    // "Haven't met yet" without a date; else the relative phrase, with the moon and
    // "Long time no see" past 30 days (2,592,000 s), the clock otherwise.
    [[nodiscard]] static LastOpened lastOpenedLine(const std::optional<QDateTime>& lastOpened, const QDateTime& now);
    static constexpr std::int64_t longTimeSeconds = 2'592'000;
    // How long from `now` the line stays as it is: the wait until its phrase or its symbol
    // changes, at most `longest`. None without a date (the line never changes).
    [[nodiscard]] static std::optional<std::chrono::milliseconds> lineLasts(const std::optional<QDateTime>& lastOpened,
                                                                            const QDateTime& now,
                                                                            std::chrono::milliseconds longest);
};

} // namespace tolvik
