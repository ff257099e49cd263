// The Portuguese (Brazilian) table: (English key, translation) in the order of the English
// key list. Kubernetes terms (pod, namespace, cluster, node, …) stay in English, as
// Brazilian operators say them; every translation keeps its key's "%@" and "%d" in order.
#include "kube/core/l10n/L10nTables.h"

namespace tolvik::detail {

namespace {

constexpr L10nRow portugueseRows[] = {
    {"Language",
     "Idioma"},
    {"HPAs",
     "HPAs"},
    {"Ready",
     "Pronto"},
    {"%d key",
     "%d chave"},
    {"%d keys",
     "%d chaves"},
    {"Sort by %@",
     "Ordenar por %@"},
    {"offline",
     "offline"},
    {"Scaled %@ to %d",
     "%@ escalado para %d"},
    {"[session ended — hit ⟳ to reconnect]",
     "[sessão encerrada — clique em ⟳ para reconectar]"},
    {"%@ ago",
     "%@ atrás"},
    {"%d showed up, %d stood you up.",
     "Apareceram: %d. Deram bolo: %d."},
    {"Fastest: %@ · %d ms",
     "Mais rápido: %@ · %d ms"},
    {"LEGENDARY",
     "LEGENDÁRIO"},
    {"wait for it",
     "espera só"},
};

} // namespace

std::span<const L10nRow> l10nPortugueseRows() noexcept {
    return portugueseRows;
}

} // namespace tolvik::detail
