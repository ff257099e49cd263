// The language in effect, lookups, formatting and AppLanguage.
#include "kube/core/l10n/L10n.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tolvik;

namespace {

// Every test starts and ends in English: the language in effect is process-wide.
class L10nTest : public ::testing::Test {
protected:
    // A stored "en" decides by itself, so the empty preferred language plays no part here.
    void SetUp() override { L10n::setLanguage("en", ""); }
    // Runs after a failed assertion too, so a test that stops halfway in Spanish does not pass
    // that language on to the next one.
    void TearDown() override { L10n::setLanguage("en", ""); }
};

// One input pair for resolve(): the stored setting, the system's first preferred language tag, and
// the language that must come out.
struct ResolveCase {
    const char* stored;
    const char* firstPreferred;
    AppLanguage expected;
};

} // namespace

TEST(L10nResolve, StoredChoiceElseFirstPreferredLanguage) {
    // A stored "en", "pt" or "es" wins outright when it matches exactly. Anything else, " es" with
    // its leading space included, leaves the decision to the preferred tag, whose case and region
    // do not matter: "PT_br" gives Portuguese. A tag for neither Portuguese nor Spanish gives
    // English.
    const ResolveCase cases[] = {
        {"pt", "en-US", AppLanguage::pt},   // a pinned language wins over the system's
        {"es", "pt-BR", AppLanguage::es},
        {"en", "es-MX", AppLanguage::en},
        {"system", "pt-BR", AppLanguage::pt},
        {"system", "es-MX", AppLanguage::es},
        {"system", "fr-FR", AppLanguage::en},
        {"system", "", AppLanguage::en},     // no preferred language at all
        {"system", "PT_br", AppLanguage::pt}, // compared lower-cased
        {"system", "ES", AppLanguage::es},
        {"system", "p", AppLanguage::en},
        {"de", "es-ES", AppLanguage::es},    // an unknown stored value follows the system
        {"PT", "en-GB", AppLanguage::en},    // raw values are case-sensitive
        {"", "pt", AppLanguage::pt},
        {" es", "en", AppLanguage::en},
    };
    for (const ResolveCase& c : cases) {
        EXPECT_EQ(L10n::resolve(c.stored, c.firstPreferred), c.expected)
            << "stored '" << c.stored << "', preferred '" << c.firstPreferred << "'";
    }
}

TEST_F(L10nTest, LooksUpInTheLanguageInEffect) {
    EXPECT_EQ(L10n::effective(), AppLanguage::en);
    EXPECT_EQ(L10n::t("Ready"), "Ready");

    // setLanguage returns the language it settled on, and effective() must report that same one
    // afterwards.
    EXPECT_EQ(L10n::setLanguage("system", "es-MX"), AppLanguage::es);
    EXPECT_EQ(L10n::effective(), AppLanguage::es);
    EXPECT_EQ(L10n::t("Ready"), "Listo");
    EXPECT_EQ(L10n::t("offline"), "sin conexión");

    // The preferred tag still says Spanish, but the pinned "pt" overrides it.
    L10n::setLanguage("pt", "es-MX");
    EXPECT_EQ(L10n::t("Ready"), "Pronto");
    // The Portuguese text equals the key here, so this line shows that the Spanish "sin conexión"
    // is gone after the switch.
    EXPECT_EQ(L10n::t("offline"), "offline");
    EXPECT_EQ(L10n::t("LEGENDARY"), "LEGENDÁRIO");
}

TEST_F(L10nTest, SwitchTakesEffectAtTheNextLookup) {
    L10n::setLanguage("es", "");
    // Kept as a view instead of a copied string, so the last check of this test reads the very
    // bytes handed out before the switch.
    const std::string_view spanish = L10n::view("Language");
    EXPECT_EQ(spanish, "Idioma");
    L10n::setLanguage("en", "");
    EXPECT_EQ(L10n::t("Language"), "Language");
    EXPECT_EQ(L10n::view("Ready"), "Ready");
    // An earlier result stays readable after the switch: it points into the built-in table.
    EXPECT_EQ(spanish, "Idioma");
}

TEST_F(L10nTest, UnknownKeyShowsAsTheEnglishText) {
    for (const char* stored : {"en", "es", "pt"}) {
        L10n::setLanguage(stored, "");
        // A key without a row is returned as it is, in each of the three languages, so a forgotten
        // translation shows English text instead of an empty label.
        EXPECT_EQ(L10n::t("Frobnicate the widgets"), "Frobnicate the widgets") << stored;
        // The fallback text still goes through formatting: "web" replaces "%@" and 3 replaces
        // "%d".
        EXPECT_EQ(L10n::t("Frobnicated %@ %d times", "web", 3), "Frobnicated web 3 times") << stored;
        EXPECT_EQ(L10n::t(""), "") << stored;
    }
}

TEST_F(L10nTest, OneArgumentListServesEveryLanguage) {
    const std::string name = "web";
    const int replicas = 3;
    EXPECT_EQ(L10n::t("Scaled %@ to %d", name, replicas), "Scaled web to 3");
    L10n::setLanguage("es", "");
    // The caller passes arguments in the order of the English key and never looks at the language.
    // This works because the translations keep the placeholder order: "%@ escalado a %d" takes
    // "web" first and 3 second.
    EXPECT_EQ(L10n::t("Scaled %@ to %d", name, replicas), "web escalado a 3");
    L10n::setLanguage("pt", "");
    EXPECT_EQ(L10n::t("Scaled %@ to %d", name, replicas), "web escalado para 3");
    EXPECT_EQ(L10n::t("%d showed up, %d stood you up.", 4, 1), "Apareceram: 4. Deram bolo: 1.");
}

TEST_F(L10nTest, IntegersPrintAsPlainDigitsInEveryLanguage) {
    const std::pair<const char*, const char*> languages[] = {
        {"en", "1500 keys"}, {"es", "1500 claves"}, {"pt", "1500 chaves"}};
    for (const auto& [stored, expected] : languages) {
        L10n::setLanguage(stored, "");
        // No thousands separator is put in, whatever the language: 1500 stays "1500", not "1.500".
        EXPECT_EQ(L10n::t("%d keys", 1500), expected);
    }
    struct Case {
        L10n::Arg arg;
        const char* expected;
    };
    // The extremes catch a wrong integer type inside the argument. The smallest int64 has no
    // positive counterpart to negate, the largest uint64 would turn into -1 if held as signed, and
    // an unsigned char of 200 must print as a number and not as a character.
    const Case cases[] = {
        {0, "0"},
        {-42, "-42"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {static_cast<std::size_t>(1234567), "1234567"},
        {static_cast<short>(-7), "-7"},
        {static_cast<unsigned char>(200), "200"},
    };
    for (const Case& c : cases) {
        // The span covers the single argument in place, so no container is needed for a list of
        // one.
        EXPECT_EQ(detail::fillFormat("[%d]", std::span<const L10n::Arg>(&c.arg, 1)), std::string("[") + c.expected + "]");
    }
}

TEST(L10nFormat, PlaceholdersTakeTheArgumentsInOrderWhateverTheirCount) {
    struct Case {
        const char* format;
        std::vector<L10n::Arg> args;
        const char* expected;
    };
    // A named string outlives the whole table, so the case holds whether an argument copies its
    // text or points at it.
    const std::string owned = "db-0";
    // The format is scanned once from left to right and only "%@" and "%d" consume an argument. In
    // "%%d" the first "%" is plain text and the following "%d" takes the 5, giving "%5", unlike
    // printf. Inserted text is not scanned again, and a null C string prints as nothing.
    const Case cases[] = {
        {"Evicting %@ — %d/%d", {"web-1", 2, 5}, "Evicting web-1 — 2/5"},
        {"%@%@%d%d", {"a", "b", 1, 2}, "ab12"},
        {"Deleted %@", {owned}, "Deleted db-0"},
        {"Deleted %@", {std::string_view("web")}, "Deleted web"},
        // Too few arguments: the placeholders without one stay as written.
        {"Evicting %@ — %d/%d", {"web-1"}, "Evicting web-1 — %d/%d"},
        {"Evicting %@ — %d/%d", {}, "Evicting %@ — %d/%d"},
        // Too many: the rest are ignored.
        {"Deleted %@", {"web", 3, "extra"}, "Deleted web"},
        {"No placeholder", {"web"}, "No placeholder"},
        // The letter does not convert: each argument prints as it is.
        {"%d pods", {"many"}, "many pods"},
        {"Revision %@", {7}, "Revision 7"},
        // An argument is never read as a format.
        {"Deleted %@ and %@", {"100%d %@ %s", "x"}, "Deleted 100%d %@ %s and x"},
        // Nothing else in a format has a meaning.
        {"50% of %@", {"pods"}, "50% of pods"},
        {"100%", {"x"}, "100%"},
        {"%%d", {5}, "%5"},
        {"%s %x %@", {"ok"}, "%s %x ok"},
        {"", {"x"}, ""},
        {"%", {}, "%"},
        {"Forwarding localhost:%d → %@:%d", {8080, "svc/web", 80}, "Forwarding localhost:8080 → svc/web:80"},
        {"%@", {static_cast<const char*>(nullptr)}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::fillFormat(c.format, c.args), c.expected) << c.format;
    }
}

TEST(AppLanguage, CasesRawValuesAndLabels) {
    const auto all = AppLanguage::allCases();
    // The count is asserted because the loop below uses it to index the two four-element arrays.
    ASSERT_EQ(all.size(), 4u);
    const char* raws[] = {"system", "en", "pt", "es"};
    const char* labels[] = {"System", "English", "Português", "Español"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), raws[i]);
        EXPECT_EQ(all[i].id(), raws[i]);
        EXPECT_EQ(all[i].label(), labels[i]);
        // Reading a raw value back must give the same case, so a stored setting survives a save
        // and a load.
        EXPECT_EQ(AppLanguage::fromRawValue(raws[i]), all[i]);
    }
    EXPECT_EQ(AppLanguage::fromRawValue("pt"), AppLanguage::pt);
    EXPECT_EQ(AppLanguage::fromRawValue("pt")->label(), "Português");
    // Raw values match exactly: other capitals, a region suffix or an empty text give no language
    // instead of a nearest guess.
    EXPECT_EQ(AppLanguage::fromRawValue("PT"), std::nullopt);
    EXPECT_EQ(AppLanguage::fromRawValue("pt-BR"), std::nullopt);
    EXPECT_EQ(AppLanguage::fromRawValue(""), std::nullopt);

    std::set<std::size_t> hashes;
    for (AppLanguage language : all) hashes.insert(std::hash<AppLanguage>{}(language));
    // std::hash may collide in general. The four cases are required to differ here, and the next
    // check ties the hash to that of the raw text.
    EXPECT_EQ(hashes.size(), 4u);
    EXPECT_EQ(std::hash<AppLanguage>{}(AppLanguage::es), std::hash<std::string_view>{}("es"));
}

TEST_F(L10nTest, ConcurrentLookupsWhileTheLanguageChanges) {
    // Many threads make the first lookups of both tables at once while the language
    // flips: every answer is one of the three texts, and no table is built twice badly.
    std::atomic<bool> stop = false;
    // Readers only count bad answers, and the main thread asserts once they are done. The counter
    // is atomic because eight threads may raise it together.
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The view is used while another thread may be changing the language, so the text
                // it points at has to stay valid across a switch.
                const std::string_view text = L10n::view("Ready");
                if (text != "Ready" && text != "Listo" && text != "Pronto") ++wrong;
                // This lookup may land in another language than the one above, but its own text
                // must come whole from a single language.
                const std::string scaled = L10n::t("Scaled %@ to %d", "web", 3);
                if (scaled != "Scaled web to 3" && scaled != "web escalado a 3" && scaled != "web escalado para 3") ++wrong;
            }
        });
    }
    const char* order[] = {"es", "pt", "en"};
    // The last round is 2999, and 2999 % 3 is 2, so the flipping ends on "en".
    for (int round = 0; round < 3000; ++round) L10n::setLanguage(order[round % 3], "");
    // Must be set before the joins, since the readers loop until they see it and join would
    // otherwise wait forever.
    stop = true;
    // Joining comes before the final read of the counter, and before the locals that the readers
    // captured by reference go away.
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}
