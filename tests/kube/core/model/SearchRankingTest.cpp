// Ranking of search results, and lower-casing without a locale.
#include "kube/core/model/SearchRanking.h"
#include "kube/core/model/TextCase.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

// The tag is the position in the input, which tells hits with the same name apart after sorting.
struct Hit {
    std::string name;
    int tag;
};

// Ranks plain strings, each being its own name; the last argument is how sortByRelevance gets the
// name of an item.
std::vector<std::string> rank(const std::vector<std::string>& names, std::string_view query) {
    return SearchRanking::sortByRelevance(names, query, [](const std::string& n) { return n; });
}

} // namespace

// Names that do not match stay in the list, behind those that begin with the query. A match
// further inside does not count: Ingress contains ng and still ranks with api.
TEST(SearchRanking, PrefixMatchesFirstThenAlphabeticalIgnoringCase) {
    EXPECT_EQ(rank({"api", "nginx", "Ingress", "ng-proxy"}, "ng"), (std::vector<std::string>{"ng-proxy", "nginx", "api", "Ingress"}));
    EXPECT_EQ(rank({"db", "api-server", "Api-gateway", "web"}, "API"), (std::vector<std::string>{"Api-gateway", "api-server", "db", "web"}));
    EXPECT_EQ(rank({"b", "C", "a"}, ""), (std::vector<std::string>{"a", "b", "C"}));
    EXPECT_EQ(rank({"abcdefghij-2", "ABCDEFGHIJ-1", "abcdefgh"}, ""), (std::vector<std::string>{"abcdefgh", "ABCDEFGHIJ-1", "abcdefghij-2"}));
    EXPECT_EQ(rank({"Ärger", "zeta", "ärmel"}, "ä"), (std::vector<std::string>{"Ärger", "ärmel", "zeta"}));
    EXPECT_EQ(rank({}, "x"), (std::vector<std::string>{}));
    // Names alike for 30 characters are ordered by what follows. The one with the capital X goes
    // last: in lower case it has 31 times x, and x comes after b.
    const std::string stem(30, 'x');
    EXPECT_EQ(rank({stem + "b", "X" + stem + "a", stem + "a", stem}, ""), (std::vector<std::string>{stem, stem + "a", stem + "b", "X" + stem + "a"}));
}

// Case does not separate equal names, so web, Web and web keep the order 1, 3, 4. The tag 2 of api
// comes last because api lacks the prefix.
TEST(SearchRanking, EqualNamesKeepTheirInputOrder) {
    const std::vector<Hit> hits = {{"web", 1}, {"api", 2}, {"Web", 3}, {"web", 4}};
    const auto ranked = SearchRanking::sortByRelevance(hits, "we", [](const Hit& h) { return h.name; });
    std::vector<int> tags;
    for (const Hit& h : ranked) tags.push_back(h.tag);
    EXPECT_EQ(tags, (std::vector<int>{1, 3, 4, 2}));
}

TEST(TextCase, FullLowerCaseMappingWithoutLocale) {
    EXPECT_EQ(lowercased("Ingress-ABC"), "ingress-abc");
    EXPECT_EQ(lowercased("ÄÖÜ ÀÉ ΣΑΣ ДОМ Ǆ"), "äöü àé σασ дом ǆ");
    EXPECT_EQ(lowercased("\xC4\xB0"), "i\xCC\x87");      // İ
    EXPECT_EQ(lowercased("\xE2\x84\xAA"), "k");          // Kelvin sign
    EXPECT_EQ(lowercased("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");  // Deseret capital long i
    // The literals are split because B would otherwise be read as a further digit of the
    // hexadecimal escape.
    EXPECT_EQ(lowercased("a\xFF" "B\xC3"), "a\xFF" "b\xC3");         // invalid bytes kept
    EXPECT_TRUE(equalIgnoringCase("Deployment", "deployment"));
    EXPECT_TRUE(equalIgnoringCase("\xE2\x84\xAA" "ind", "Kind"));
    EXPECT_FALSE(equalIgnoringCase("Deployment", "Deployments"));
    EXPECT_FALSE(equalIgnoringCase("ab", "ac"));
}
