// Counts in words: the singular text for exactly one, the plural for every other count, in
// each language, with the arguments after the count filled in order.
#include "kube/core/l10n/L10n.h"
#include "ui-kit/L10nCount.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {
// Puts the language back to English when a test's scope ends. L10n::setLanguage is static, so a
// language chosen in one test would otherwise carry into the next. It restores English itself, not
// whatever language was set before.
struct LanguageGuard {
    ~LanguageGuard() { L10n::setLanguage("en", ""); }
};
} // namespace

TEST(L10nCountTest, OneTakesTheSingularRowAndEveryOtherCountThePlural) {
    LanguageGuard guard;
    struct Case {
        const char* language;
        std::int64_t count;
        const char* singular;
        const char* plural;
        const char* shown;
    };
    // The two English texts serve as lookup keys as well as the English wording, so a translation
    // may move the number: "Applied %d object" with 1 in Spanish gives "1 objeto aplicado". Zero
    // takes the plural in all three languages, and the choice compares the signed count with one,
    // not its size: -1 gives "-1 lines".
    const std::vector<Case> cases = {
        {"en", 1, "%d line", "%d lines", "1 line"},
        {"en", 2, "%d line", "%d lines", "2 lines"},
        {"en", 0, "%d line", "%d lines", "0 lines"},
        {"es", 1, "%d line", "%d lines", "1 línea"},
        {"es", 2, "%d line", "%d lines", "2 líneas"},
        {"es", 0, "%d line", "%d lines", "0 líneas"},
        {"pt", 1, "%d line", "%d lines", "1 linha"},
        {"pt", 2, "%d line", "%d lines", "2 linhas"},
        {"pt", 0, "%d line", "%d lines", "0 linhas"},
        {"en", 1, "%d pod", "%d pods", "1 pod"},
        {"es", 1, "%d context", "%d contexts", "1 contexto"},
        {"pt", 3, "%d context", "%d contexts", "3 contextos"},
        {"en", 1, "Applied %d object", "Applied %d objects", "Applied 1 object"},
        {"es", 1, "Applied %d object", "Applied %d objects", "1 objeto aplicado"},
        {"pt", 4, "Applied %d object", "Applied %d objects", "4 objetos aplicados"},
        {"es", 1, "Drained — %d pod evicted", "Drained — %d pods evicted", "Drenado — 1 pod desalojado"},
        {"pt", 2, "Drained — %d pod evicted", "Drained — %d pods evicted", "Drenado — 2 pods despejados"},
        {"en", -1, "%d line", "%d lines", "-1 lines"},
    };
    for (const Case& c : cases) {
        // Set for each row, so no row depends on the order of the table.
        L10n::setLanguage(c.language, "");
        EXPECT_EQ(l10nCount(c.count, c.singular, c.plural), QString::fromUtf8(c.shown)) << c.language << " " << c.count;
    }
}

TEST(L10nCountTest, ArgumentsAfterTheCountFillTheLaterPlaceholders) {
    LanguageGuard guard;
    // A name, not a text to translate: it must come out unchanged in each language.
    const QString context = QStringLiteral("kind-dev");
    for (const auto& [language, one, two] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"en", "Apply 1 object to kind-dev?", "Apply 2 objects to kind-dev?"},
             {"es", "¿Aplicar 1 objeto a kind-dev?", "¿Aplicar 2 objetos a kind-dev?"},
             {"pt", "Aplicar 1 objeto em kind-dev?", "Aplicar 2 objetos em kind-dev?"},
         }) {
        L10n::setLanguage(language, "");
        // The count is passed once, first, and fills %d; context then fills %@. With 1 in
        // Portuguese this gives "Aplicar 1 objeto em kind-dev?".
        EXPECT_EQ(l10nCount(1, "Apply %d object to %@?", "Apply %d objects to %@?", context), QString::fromUtf8(one));
        EXPECT_EQ(l10nCount(2, "Apply %d object to %@?", "Apply %d objects to %@?", context), QString::fromUtf8(two));
    }
}
