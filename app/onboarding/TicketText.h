// TicketText: what the What's New ticket prints, as pure functions of the release and the
// high-five count: the mascot's line, each item's title and body, row numbers, the rows'
// entrance stagger and the tally rows.
//
// Item texts are split after translation, so a language decides for itself whether an
// item gets a title. Everything here is stateless and safe to call from tests without a
// window.
//
//   TicketItemText t = TicketText::split(l10n(item.text));   // {title?, body}
//   QString line = l10n(TicketText::quipKey(boops).toStdString());
#pragma once

#include "app/state/WhatsNew.h"

#include <QList>
#include <QString>

#include <optional>

namespace tolvik {

// One item as printed: an optional title (beside the item's symbol) and the body.
struct TicketItemText {
    std::optional<QString> title;
    QString body;
};

// One tally row: a label, a dotted leader, a value.
struct TicketTally {
    QString label;
    QString value;
};

class TicketText {
public:
    TicketText() = delete;

    // The English key of the speech bubble's line after `boops` high fives: the greeting
    // before the first, then the quips in order, starting over after the eighth.
    [[nodiscard]] static QString quipKey(int boops);

    // Splits a translated item text at " — ": the first piece is the title, the rest (with
    // its later separators) the body, whose first letter is raised. Without a separator
    // there is no title and the whole text is the body.
    [[nodiscard]] static TicketItemText split(const QString& translated);

    // "01", "02", … for the zero-based index.
    [[nodiscard]] static QString number(qsizetype index);

    // Seconds before row `index` enters: 0.05 + 0.04 × min(index, 10).
    [[nodiscard]] static double entranceDelay(qsizetype index);
    // How far below its place a row starts its entrance, in points.
    static constexpr double entranceDistance = 18;

    // The three tally rows for `entry`, labels translated: alterations (the item count),
    // the web-runtime weight, the price.
    [[nodiscard]] static QList<TicketTally> tallies(const WhatsNewEntry& entry);

    // The item separator: space, em dash, space.
    [[nodiscard]] static QString separator();
};

} // namespace tolvik
