// AboutLogic: what the About card shows and how its flip moves, computed without a window.
//
// aboutToolRows() derives each AI tool's row (status, path, switch and re-check button)
// from the stored tool settings and the card's set of running re-checks. AboutFlip gives
// the card's turn: the progress of `flipped` over time (a spring, or a short ease-in-out
// cross-fade with reduce motion on), the angles and opacities of the card and its two
// faces at a progress, and where a face's corners land when turned in perspective.
//
//   for (const AboutToolRow& row : aboutToolRows(state.aiProviders(), refreshing)) view->apply(row);
//   AboutFlip::Look look = AboutFlip::look(motion.value(now), ReduceMotion::enabled());
#pragma once

#include "app/state/AIProvider.h"
#include "ui-kit/Motion.h"

#include <QColor>
#include <QPolygonF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <vector>

namespace tolvik {

// One AI tool's row of the About card's AI backup section.
struct AboutToolRow {
    enum class Status { rechecking, installed, notInstalled };
    AIProviderKind kind;
    QString name;   // the tool's display name, never translated
    QString symbol; // the icon's symbol name
    QColor tint;
    Status status = Status::notInstalled;
    QString path;   // the detected executable, while installed (also while re-checking)
    bool switchOn = false;
    bool switchEnabled = false; // only an installed tool can be switched
    bool recheckEnabled = true; // not while its own re-check runs
};

// The row of `kind`: its setting is the first of `configs` with the kind's id; it is
// re-checking while `refreshing` holds the kind's raw value.
[[nodiscard]] AboutToolRow aboutToolRow(AIProviderKind kind, const QList<AIProviderConfig>& configs,
                                        const QSet<QString>& refreshing);
// One row per tool kind, in kind order.
[[nodiscard]] std::vector<AboutToolRow> aboutToolRows(const QList<AIProviderConfig>& configs,
                                                      const QSet<QString>& refreshing);

// The front face's information rows: the label's English key and the value shown as it is.
struct AboutInfoRow {
    const char* labelKey;
    QString value;
};
[[nodiscard]] std::vector<AboutInfoRow> aboutInfoRows(const QString& version, const QString& kubeconfigPath);

class AboutFlip {
public:
    AboutFlip() = delete;

    // The turn: response 0.6 s, damping 0.78. With reduce motion: an ease-in-out of 0.2 s.
    static const Spring& spring();
    static constexpr double fadeSeconds = 0.2;
    // The card turns with perspective 0.4; the back face's own half turn is flat.
    static constexpr double cardPerspective = 0.4;

    // The card at `progress` of `flipped` (0 front up, 1 back up; a spring may overshoot).
    struct Look {
        double cardAngle;    // degrees about the vertical axis
        double backAngle;    // the back face's own turn, on top of the card's
        double frontOpacity;
        double backOpacity;
    };
    [[nodiscard]] static Look look(double progress, bool reduceMotion);

    // The corners (top left, top right, bottom right, bottom left) of a face of `size`,
    // centred on the origin, turned by `degrees` about its vertical centre line and seen
    // from a camera at max(width, height) / perspective in front of it.
    [[nodiscard]] static QPolygonF turned(const QSizeF& size, double degrees, double perspective);

    // The progress of `flipped` over time: the turn's spring, or the fade with reduce motion.
    class Motion : public SpringMotion {
    public:
        explicit Motion(double value = 0) : SpringMotion(spring(), value, fadeSeconds) {}
    };
};

} // namespace tolvik
