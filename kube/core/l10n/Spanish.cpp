// The Spanish table: (English key, translation) in the order of the English key list.
// Kubernetes terms (pod, namespace, cluster, node, …) stay in English, as Spanish-speaking
// operators say them; every translation keeps its key's "%@" and "%d" in the same order.
#include "kube/core/l10n/L10nTables.h"

namespace tolvik::detail {

namespace {

constexpr L10nRow spanishRows[] = {
    {"Language",
     "Idioma"},
    {"HPAs",
     "HPAs"},
    {"Ready",
     "Listo"},
    {"%d key",
     "%d clave"},
    {"%d keys",
     "%d claves"},
    {"Sort by %@",
     "Ordenar por %@"},
    {"offline",
     "sin conexión"},
    {"Scaled %@ to %d",
     "%@ escalado a %d"},
    {"[session ended — hit ⟳ to reconnect]",
     "[sesión finalizada — presiona ⟳ para reconectar]"},
    {"%@ ago",
     "hace %@"},
    {"%d showed up, %d stood you up.",
     "Llegaron: %d. Te dejaron plantado: %d."},
    {"Fastest: %@ · %d ms",
     "Más rápido: %@ · %d ms"},
    {"LEGENDARY",
     "LEGENDARIO"},
    {"wait for it",
     "espera"},
};

} // namespace

std::span<const L10nRow> l10nSpanishRows() noexcept {
    return spanishRows;
}

} // namespace tolvik::detail
