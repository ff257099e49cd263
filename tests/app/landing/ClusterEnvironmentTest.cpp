/*
 * Checks how a cluster's name leads to an environment and how a cluster's flavour leads to a
 * colour. A name is matched token by token against a table of words whose row order settles
 * conflicts, while a raw value has to match exactly. A separate check on the table keeps each word
 * in one row, so that a single token cannot mean two environments. The colour test changes the
 * theme shared by the whole process and puts it back at the end.
 */
#include "app/common/ClusterEnvironment.h"

#include "ui-kit/Brand.h"

#include <gtest/gtest.h>

namespace tolvik {
namespace {

TEST(ClusterEnvironmentDetect, WholeTokensOfTheNameEarliestRowWins) {
    using E = ClusterEnvironment;
    // Here the cedilla and the tilde are separate characters after C and A. The name has to be
    // brought to the same form and case as the table's word before the two can match.
    const QString decomposed = QStringLiteral("HOMOLOGAC\u0327A\u0303O-eu");  // capitals, combining marks
    struct Case { QString name; std::optional<E> expected; };
    // The cases fix the separators: hyphen, dot, slash, underscore and space split a name, but "@"
    // and ":" do not, so "user@prod" stays one unknown token. "prod1" is no match either, as a
    // token counts whole. In "qa-prod" the qa comes first, yet production wins by its earlier row.
    const Case cases[] = {
        {"production-eu-1", E::production}, {"PROD", E::production}, {"eu.prd.db", E::production},
        {"live", E::production}, {"team/prods", E::production}, {"my-prodcluster", std::nullopt},
        {"prod1", std::nullopt}, {"qa-prod", E::production}, {"test-live", E::production},
        {"staging-test", E::staging}, {"uat-dev", E::uat}, {"dev-sandbox", E::development},
        {"devel_lab", E::development}, {QStringLiteral("homologa\u00e7\u00e3o"), E::homolog},
        {"Homologacao", E::homolog}, {decomposed, E::homolog}, {"hmg", E::homolog}, {"tst", E::qa},
        {"testing", E::qa}, {"qa", E::qa}, {"stage", E::staging}, {"stag", E::staging},
        {"develop", E::development}, {"demo", E::sandbox}, {"sand", E::sandbox}, {"lab", E::sandbox},
        {"user@prod", std::nullopt}, {"cluster:prod", std::nullopt}, {"a/b/prod", E::production},
        {"", std::nullopt}, {"-_./ ", std::nullopt}, {"kind-kind", std::nullopt}, {"prod--eu", E::production},
    };
    for (const Case& c : cases) EXPECT_EQ(ClusterEnvironment::detect(c.name), c.expected) << c.name.toStdString();
}

TEST(ClusterEnvironmentRaw, ExactRawValuesOnly) {
    EXPECT_EQ(ClusterEnvironment::fromRawValue("staging"), ClusterEnvironment::staging);
    EXPECT_EQ(ClusterEnvironment::fromRawValue("Staging"), std::nullopt);
    EXPECT_EQ(ClusterEnvironment::fromRawValue("stg"), std::nullopt);
    // Each environment's own raw value must lead back to it, so a newly added one is covered
    // without a change here.
    for (ClusterEnvironment env : ClusterEnvironment::allCases())
        EXPECT_EQ(ClusterEnvironment::fromRawValue(env.rawValue()), env);
}

TEST(ClusterEnvironmentTable, NoTokenStandsInTwoRowsAndTheComposedWordIsThirteenBytes) {
    QSet<QString> seen;
    // std::exchange() hands back the set as it was before w went in, so contains() asks whether
    // the word was seen earlier. A word repeated within one row fails as well.
    for (const auto& [env, words] : environmentTokens())
        for (const QString& w : words) EXPECT_FALSE(std::exchange(seen, seen + QSet{w}).contains(w)) << w.toStdString();
    // The index is the row's place in the table, so moving rows around means changing it here too.
    EXPECT_TRUE(environmentTokens()[2].second.contains(QString::fromUtf8("homologa\xC3\xA7\xC3\xA3o")));
    // Eight bytes for "homologa", two each for the composed ç and ã, and one for the o make 13.
    // With separate combining marks it would be 15.
    EXPECT_EQ(QString::fromUtf8("homologa\xC3\xA7\xC3\xA3o").toUtf8().size(), 13);
}

TEST(FlavorColor, GenericFollowsTheAccentThemeOthersAreFixed) {
    const AccentTheme before = Brand::theme();
    // Taken before the loop, so each theme is compared with the colour from the start and not with
    // one read under the same theme.
    const QColor gke = flavorColor(ClusterFlavor::gke);
    for (AccentTheme theme : AccentTheme::allCases()) {
        Brand::setTheme(theme);
        EXPECT_EQ(flavorColor(ClusterFlavor::generic), Brand::accent());
        EXPECT_EQ(flavorColor(ClusterFlavor::gke), gke);
    }
    // Restored because the theme is shared with the other tests in the process.
    Brand::setTheme(before);
}

} // namespace
} // namespace tolvik
