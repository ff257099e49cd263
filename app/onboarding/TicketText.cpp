#include "app/onboarding/TicketText.h"

#include "ui-kit/L10nText.h"

#include <algorithm>

namespace tolvik {

QString TicketText::separator() { return QStringLiteral(" \u2014 "); }

QString TicketText::quipKey(int boops) {
    if (boops <= 0) return QStringLiteral("New is always better.");
    return onboardingQuip(qsizetype(boops) - 1);
}

TicketItemText TicketText::split(const QString& translated) {
    const QStringList pieces = translated.split(separator());
    if (pieces.size() < 2) return {std::nullopt, translated};
    QString body = pieces.mid(1).join(separator());
    if (!body.isEmpty()) {
        // The first character, a surrogate pair counted as one.
        const qsizetype first = body.at(0).isHighSurrogate() && body.size() > 1 ? 2 : 1;
        body = body.left(first).toUpper() + body.mid(first);
    }
    return {pieces.front(), body};
}

QString TicketText::number(qsizetype index) { return QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0')); }

double TicketText::entranceDelay(qsizetype index) { return 0.05 + 0.04 * double(std::min<qsizetype>(index, 10)); }

QList<TicketTally> TicketText::tallies(const WhatsNewEntry& entry) {
    return {
        {l10n("ALTERATIONS"), QString::number(entry.items.size())},
        // The framework name is the shop's joke and stays as it is in every language.
        {QStringLiteral("ELECTRON"), QStringLiteral("0")},
        {l10n("PRICE"), l10n("FREE")},
    };
}

} // namespace tolvik
