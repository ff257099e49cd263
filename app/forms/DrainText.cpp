/*
 * Turns drain reports into the sheet's translated lines, holding no state of its own.
 */
#include "app/forms/DrainText.h"

#include "ui-kit/L10nCount.h"
#include "ui-kit/L10nText.h"

namespace tolvik::DrainText {

QString progressLine(const K8sClient::DrainProgress& p) {
    if (p.current) return l10n("Evicting %@ — %d/%d", *p.current, p.evicted, p.total);
    // Skipped pods are told only while no eviction is current: 2 of 5 with 1 skipped gives "2/5
    // evicted · 1 skipped".
    if (p.skipped < 1) return l10n("%d/%d evicted", p.evicted, p.total);
    return l10n("%d/%d evicted · %d skipped", p.evicted, p.total, p.skipped);
}

QString resultLine(const std::optional<K8sClient::DrainProgress>& last) {
    const std::int64_t evicted = last ? last->evicted : 0;
    return l10nCount(evicted, "Drained — %d pod evicted", "Drained — %d pods evicted");
}

} // namespace tolvik::DrainText
