// The pure pieces under the API client: query encoding, URL joining, line cutting, text
// decoding, error descriptions and the back-off policy.
#include "kube/client/ApiUrl.h"
#include "kube/client/Backoff.h"
#include "kube/client/ClientError.h"
#include "kube/client/LineSplitter.h"
#include "kube/client/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvik;
using namespace std::chrono_literals;

// The output is compared byte for byte, so the order of the items and the upper-case hex digits
// count as well.
TEST(QueryEncoding, StrictEncodingKeepsOnlyTheUnreservedSet) {
    struct Case {
        std::vector<QueryItem> items;
        QByteArray expected;
    };
    // A missing value and an empty one both give "name=". Names are encoded like values, with a
    // space as %20 and not "+". Other characters are escaped per UTF-8 byte: "ä" is C3 A4 and
    // gives %C3%A4, "€" has three bytes and gives %E2%82%AC.
    const std::vector<Case> cases = {
        {{{"labelSelector", QString("app=web,tier!=db")}}, "labelSelector=app%3Dweb%2Ctier%21%3Ddb"},
        {{{"limit", std::nullopt}}, "limit="},
        {{{"fieldSelector", QString("")}}, "fieldSelector="},
        {{{"fieldSelector", QString("spec.nodeName=node-a")}, {"limit", QString("51")}},
         "fieldSelector=spec.nodeName%3Dnode-a&limit=51"},
        {{{"a b", QString("x/y~z_-.")}}, "a%20b=x%2Fy~z_-."},
        {{{"v", QString("ä€?#&+%")}}, "v=%C3%A4%E2%82%AC%3F%23%26%2B%25"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeQuery(c.items), c.expected);
}

// The looser encoding leaves ":" and "/" as they are, where the strict one turns "/" into %2F.
TEST(QueryEncoding, ComponentEncodingEscapesOnlyWhatAQueryCannotCarry) {
    EXPECT_EQ(encodeQueryComponents({{"tailLines", QString("200")}, {"follow", QString("true")}, {"container", QString("")}}),
              "tailLines=200&follow=true&container=");
    // "&", "=" and "#" would end the value or the query, and a bare "+" is commonly read as a
    // space, so these are escaped along with the space itself.
    EXPECT_EQ(encodeQueryComponents({{"container", QString("a&b=c d#e+f:g/h")}}), "container=a%26b%3Dc%20d%23e%2Bf:g/h");
}

TEST(ApiUrl, JoinsPathsKeepsPrefixAndNamesStayWhole) {
    struct Case {
        const char* base;
        QString path;
        // Already encoded when passed in; nullopt means that no "?" is added.
        std::optional<QByteArray> query;
        QByteArray expected;
    };
    // The path is given decoded: in "we?ird#na%me" the "?" and "#" would otherwise start a query
    // and a fragment, so they become %3F and %23, and "%" becomes %25. The query must not be
    // encoded again, or %3D would turn into %253D. A base keeps its path prefix, with or without a
    // final slash, but loses its own query and fragment.
    const std::vector<Case> cases = {
        {"https://h:6443", "/api/v1/pods", std::nullopt, "https://h:6443/api/v1/pods"},
        {"https://h:6443/", "/api/v1/pods", std::nullopt, "https://h:6443/api/v1/pods"},
        {"https://h/k8s/c1", "/api/v1/pods", QByteArray("limit=5"), "https://h/k8s/c1/api/v1/pods?limit=5"},
        {"https://h/k8s/c1/", "/api/v1/namespaces/a/pods", std::nullopt, "https://h/k8s/c1/api/v1/namespaces/a/pods"},
        {"https://h", "/api/v1/namespaces/ns/configmaps/we?ird#na%me", std::nullopt,
         "https://h/api/v1/namespaces/ns/configmaps/we%3Fird%23na%25me"},
        {"https://h", "/api/v1/pods", QByteArray("labelSelector=app%3Dweb%2Ctier%21%3Ddb"),
         "https://h/api/v1/pods?labelSelector=app%3Dweb%2Ctier%21%3Ddb"},
        {"https://h?x=1#frag", "/version", std::nullopt, "https://h/version"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apiUrl(QUrl(c.base), c.path, c.query).toEncoded(), c.expected) << c.base << " " << c.path.toStdString();
    }
}

namespace {

// One splitter takes all the chunks, since a partial line or a CR at the end of a chunk has to be
// remembered until the next one. Each view is copied into a string at once because it does not own
// its bytes.
std::vector<std::string> splitInChunks(const std::vector<QByteArray>& chunks) {
    std::vector<std::string> lines;
    LineSplitter splitter;
    for (const auto& chunk : chunks) {
        splitter.feed(chunk, [&](QByteArrayView line) { lines.emplace_back(line.data(), line.size()); });
    }
    // finish() hands over a last line that no break ended, such as the "c" of "a\r\nb\nc". After
    // "x\n" it has nothing to give, so no empty line follows.
    if (auto last = splitter.finish()) lines.emplace_back(last->toStdString());
    return lines;
}

} // namespace

TEST(LineSplitter, BreaksAtLfCrAndCrLfAcrossChunks) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::vector<QByteArray> chunks;
        Lines expected;
    };
    // In "a\r\r\nb" the first CR ends "a", and the second forms one break with the LF, which gives
    // one empty line. The last row cuts a watch event in the middle of a key and its CR LF between
    // two chunks.
    const std::vector<Case> cases = {
        {{"a\r\nb\nc"}, {"a", "b", "c"}},
        {{"a\r", "\nb"}, {"a", "b"}},                 // CR LF split across two chunks: one break
        {{"a\r", "", "\nb"}, {"a", "b"}},             // an empty chunk in between changes nothing
        {{"a\r", "b\r\n"}, {"a", "b"}},               // a lone CR
        {{"a\n\nb"}, {"a", "", "b"}},                 // two breaks give an empty line
        {{"a\r\r\nb"}, {"a", "", "b"}},
        {{"par", "tial", "\n", "last"}, {"partial", "last"}},
        {{"x\n"}, {"x"}},                              // no empty line after the final break
        {{""}, {}},
        {{"\n"}, {""}},
        {{"{\"type\":\"ADDED\"}\n{\"ty", "pe\":\"MODIFIED\"}\r", "\n"}, {"{\"type\":\"ADDED\"}", "{\"type\":\"MODIFIED\"}"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitInChunks(c.chunks), c.expected);
}

TEST(LineSplitter, EveryChunkingOfABodyGivesTheSameLines) {
    // Mixes the three kinds of break, with a doubled LF and a doubled CR LF that each leave an
    // empty line.
    const QByteArray body = "one\r\ntwo\rthree\n\nfour\r\n\r\nfive";
    const std::vector<std::string> expected = {"one", "two", "three", "", "four", "", "five"};
    // Tries each pair of cuts in the 28 bytes, 435 in all. cut2 starts at cut, so the middle chunk
    // can be empty, and cuts at 0 or at the end make the outer ones empty. Some of them separate a
    // CR from its LF.
    for (int cut = 0; cut <= body.size(); ++cut) {
        for (int cut2 = cut; cut2 <= body.size(); ++cut2) {
            EXPECT_EQ(splitInChunks({body.left(cut), body.mid(cut, cut2 - cut), body.mid(cut2)}), expected)
                << "cuts at " << cut << " and " << cut2;
        }
    }
}

TEST(Utf8Text, StrictGivesEmptyForInvalidLossyReplaces) {
    EXPECT_EQ(strictUtf8("caf\xc3\xa9"), QString::fromUtf8("café"));
    // One invalid byte empties the whole result, the valid "ok " included. An empty string
    // therefore does not tell a caller whether the input was empty or invalid.
    EXPECT_EQ(strictUtf8("ok \xff\xfe bad"), QString());
    EXPECT_EQ(strictUtf8("\xc3"), QString()) << "a sequence cut at the end is invalid";
    EXPECT_EQ(strictUtf8("\xef\xbb\xbfx"), lossyUtf8("\xef\xbb\xbfx")) << "both drop a leading byte-order mark";
    // The literals are split because a hex escape takes in all hex digits that follow, and "b" is
    // one. EF BF BD is U+FFFD, the replacement character.
    EXPECT_EQ(lossyUtf8("a\xff" "b"), QString::fromUtf8("a\xef\xbf\xbd" "b"));
}

TEST(Utf8Text, AByteLimitCutsBeforeACharacterItSplits) {
    struct Case {
        QByteArray bytes;
        QByteArray kept;
    };
    // A lead byte tells how long its character is: E2 announces three bytes, so "a\xe2\x82" is one
    // short and is cut back to "a", while "a\xe2\x82\xac" is complete and stays whole.
    const std::vector<Case> cases = {
        {"", ""},
        {"abc", "abc"},
        {"ab\xc3", "ab"},
        {"ab\xc3\xa9", "ab\xc3\xa9"},
        {"a\xe2", "a"},
        {"a\xe2\x82", "a"},
        {"a\xe2\x82\xac", "a\xe2\x82\xac"},
        {"a\xf0\x9f\x98", "a"},
        {"a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80"},
        {"\xf0", ""},
        // Not a cut character: left for the decoder to refuse.
        {"a\x80\x80\x80\x80", "a\x80\x80\x80\x80"},
        {"a\xc3\xa9\xa9", "a\xc3\xa9\xa9"},
        {"a\xff", "a\xff"},
    };
    for (const Case& c : cases) EXPECT_EQ(wholeUtf8Characters(c.bytes), c.kept) << c.bytes.toHex().toStdString();
}

TEST(Utf8Text, GraphemePrefixCountsUserPerceivedCharacters) {
    // A count beyond the end of the text returns all of it.
    EXPECT_EQ(graphemePrefix("abc", 200), "abc");
    EXPECT_EQ(graphemePrefix("abcdef", 3), "abc");
    // "e" + combining acute, a flag made of two regional indicators, an astral emoji.
    const QString text = QString::fromUtf8("e\xcc\x81\xf0\x9f\x87\xaa\xf0\x9f\x87\xb8\xf0\x9f\x98\x80z");
    // The text has nine UTF-16 units but four characters: "e" with its accent takes two units, the
    // flag four, the emoji two and "z" one. A prefix of one is therefore two units long.
    EXPECT_EQ(graphemePrefix(text, 1), QString::fromUtf8("e\xcc\x81"));
    EXPECT_EQ(graphemePrefix(text, 2), QString::fromUtf8("e\xcc\x81\xf0\x9f\x87\xaa\xf0\x9f\x87\xb8"));
    EXPECT_EQ(graphemePrefix(text, 3), QString::fromUtf8("e\xcc\x81\xf0\x9f\x87\xaa\xf0\x9f\x87\xb8\xf0\x9f\x98\x80"));
    EXPECT_EQ(graphemePrefix(text, 4), text);
    EXPECT_EQ(graphemePrefix(QString(), 200), QString());
}

// The mended fault: Qt's finder reports a boundary inside an emoji that follows a
// Devanagari or Thai letter, and the cut left half a surrogate pair.
TEST(Utf8Text, GraphemePrefixNeverEndsInsideASurrogatePair) {
    const QString ka = QString::fromUtf8("\xe0\xa4\x95");        // Devanagari KA
    const QString koKai = QString::fromUtf8("\xe0\xb8\x81");     // Thai KO KAI
    const QString grin = QString::fromUtf8("\xf0\x9f\x98\x80");  // astral: two UTF-16 units
    struct Case {
        QString text;
        int count;
        QString prefix;
    };
    // Each letter is followed directly by an emoji, and the counts stop before and after it. For
    // KA, emoji, "z", a count of 1 must give KA alone and 2 must add both halves of the surrogate
    // pair.
    const std::vector<Case> cases = {
        {ka + grin + "z", 1, ka},
        {ka + grin + "z", 2, ka + grin},
        {ka + grin + "z", 3, ka + grin + "z"},
        {koKai + grin + grin, 2, koKai + grin},
        {koKai + grin + grin, 3, koKai + grin + grin},
    };
    for (const Case& c : cases) EXPECT_EQ(graphemePrefix(c.text, c.count), c.prefix) << c.text.toStdString() << " " << c.count;

    // The same rule seen through an error text: 150 pairs are 300 characters, and the 200 that a
    // description keeps are exactly 100 pairs.
    QString body;
    for (int i = 0; i < 150; ++i) body += ka + grin;
    QString expected;
    for (int i = 0; i < 100; ++i) expected += ka + grin;
    EXPECT_EQ(ClientError::http(500, body).description(), "apiserver returned 500: " + expected.toStdString());
}

TEST(ClientErrorText, DescriptionsCutTheBodyAfter200Characters) {
    // The URL goes into the message as it was given, so an empty one leaves the text ending after
    // the colon and space.
    EXPECT_EQ(ClientError::badServerURL("").description(), "Invalid server URL: ");
    EXPECT_EQ(ClientError::badServerURL("ht tp://x").description(), "Invalid server URL: ht tp://x");

    // A body of one-unit characters, for which 200 characters are also 200 units and 200 bytes.
    // The emoji body below tells these measures apart.
    const QString longBody = QString(1000, u'x');
    const auto error = ClientError::http(500, longBody);
    EXPECT_EQ(error.description(), "apiserver returned 500: " + std::string(200, 'x'));
    EXPECT_EQ(error.body(), longBody) << "the error keeps the whole body";
    EXPECT_EQ(error.status(), 500);
    EXPECT_STREQ(error.what(), error.description().c_str());

    EXPECT_EQ(ClientError::http(404, "").description(), "apiserver returned 404: ");
    // 250 emoji are 500 UTF-16 units or 1000 bytes. Cutting at 200 units would keep only 100 of
    // them, and at 200 bytes only 50.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80").repeated(250);
    EXPECT_EQ(ClientError::http(409, emoji).description(),
              "apiserver returned 409: " + QString::fromUtf8("\xf0\x9f\x98\x80").repeated(200).toStdString())
        << "characters, not UTF-16 units or bytes";
}

TEST(BackoffPolicy, DoublesUpToTheCeilingAndResets) {
    // The first argument is the first wait, the second the ceiling.
    Backoff watch(250ms, 5s);
    std::vector<std::chrono::milliseconds> waits;
    for (int i = 0; i < 8; ++i) waits.push_back(watch.next());
    // After 4s the doubled wait would be 8s, so it is held at 5s and stays there however often
    // next() is called.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{250ms, 500ms, 1s, 2s, 4s, 5s, 5s, 5s}));
    // reset() makes the following next() return the first wait itself, not its double.
    watch.reset();
    EXPECT_EQ(watch.next(), 250ms);

    // Here too the ceiling is no power-of-two multiple of the first wait: 32s would double to 64s
    // and is cut to 60s.
    Backoff eviction(1s, 60s);
    waits.clear();
    for (int i = 0; i < 9; ++i) waits.push_back(eviction.next());
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
}
