// The updater: the feed's format, and checks over real HTTPS against a local server with
// the standard peer check (authority and host name).
#include "app/state/Updater.h"

#include "sim/pki/CertFactory.h"
#include "tests/support/TlsTestServer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;
using Outcome = Updater::Result::Outcome;

namespace {

// Runs Updater at two levels: its static parsers on plain strings, and whole checks in which an
// Updater fetches a feed from a TlsTestServer. The certificates come from one shared Pki: the
// server presents the leaf, and the updater gets a list of authorities to trust, the right one or
// a wrong one depending on the case. runCheck starts a check, waits for checkFinished and hands
// its arguments back as a plain value, so a test can compare outcome, version, error and request
// count in sequence. OneCheckAtATime drives the signals itself, because it has to act while a
// check is still running.
struct Pki {
    // Has to stay above leaf: members are initialised in the order they are declared, and the
    // initialiser of leaf signs with ca.
    pki::Issued ca = pki::CertFactory::makeCA("updater-test-ca");
    // Names "localhost" only: a request to 127.0.0.1 must fail the host check.
    pki::Issued leaf = pki::CertFactory::issue(ca, {.commonName = "feed", .dnsNames = {"localhost"}});
    // Signs nothing here, so an updater that trusts only this authority finds no valid chain for
    // leaf.
    pki::Issued otherCa = pki::CertFactory::makeCA("someone-else");
    // Turns an authority's PEM text into the list that Updater takes as its trusted anchors. Which
    // authority is passed decides whether leaf verifies: ca does, otherCa does not.
    [[nodiscard]] QList<QSslCertificate> anchors(const pki::Issued& authority) const {
        return QSslCertificate::fromData(QByteArray::fromStdString(authority.certPem), QSsl::Pem);
    }
};

// Built on the first call and then shared, so keys and certificates are made once for the tests
// that need them. It is const because a change by one test would carry over into the next.
const Pki& pkiOnce() {
    static const Pki p;
    return p;
}

// The two arguments of checkFinished. The default value is what runCheck returns when no signal
// came.
struct Checked {
    Updater::Result result;
    bool userInitiated = false;
};

// Starts a check by the user's or the background entry point and blocks until it reports. The spy
// is attached before the check starts, so a result emitted inside the call itself is caught too.
Checked runCheck(Updater& updater, bool user) {
    QSignalSpy spy(&updater, &Updater::checkFinished);
    if (user) updater.checkForUpdates();
    else updater.checkInBackground();
    // Waits only if nothing has arrived yet: wait() looks for a new emission, so after an
    // immediate result it would sit out the full 20 seconds and fail.
    if (spy.isEmpty()) {
        EXPECT_TRUE(spy.wait(20000));
    }
    EXPECT_EQ(spy.count(), 1);
    // The EXPECTs above do not stop the function, so this keeps front() off an empty list after a
    // timeout.
    if (spy.isEmpty()) return {};
    return {spy.front().at(0).value<Updater::Result>(), spy.front().at(1).toBool()};
}

} // namespace

TEST(Updater, VersionsAreDottedWholeNumbers) {
    // A null second entry means the text must be refused; otherwise it is the text that the parsed
    // version prints.
    const std::pair<const char*, const char*> cases[] = {
        {"0.4.0", "0.4.0"}, {"1", "1"}, {"10.2", "10.2"}, {"v1.0", nullptr}, {"1.0-beta", nullptr},
        {"", nullptr}, {"1..2", nullptr}, {" 1.0", nullptr}, {"1.0.", nullptr},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = Updater::parseVersion(QString::fromUtf8(text));
        EXPECT_EQ(parsed.has_value(), expected != nullptr) << text;
        if (parsed && expected) {
            EXPECT_EQ(parsed->toString(), QString::fromUtf8(expected)) << text;
        }
    }
}

// The version must be a JSON string: the number 0.4 is refused although its digits would parse as
// a version. Other keys beside it do no harm.
TEST(Updater, FeedIsAnObjectWithAStringVersion) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"version":"0.4.0"})", "0.4.0"},
        {R"({"version":"0.4.0","notes":"https://example.test"})", "0.4.0"},
        {R"({"version":0.4})", nullptr},
        {R"(["0.4.0"])", nullptr},
        {R"({"name":"0.4.0"})", nullptr},
        {R"({"version":"latest"})", nullptr},
        {"not json", nullptr},
        {"", nullptr},
    };
    for (const auto& [body, expected] : cases) {
        const auto version = Updater::feedVersion(QByteArray(body));
        EXPECT_EQ(version.has_value(), expected != nullptr) << body;
        if (version && expected) {
            EXPECT_EQ(version->toString(), QString::fromUtf8(expected)) << body;
        }
    }
}

TEST(Updater, ChecksTheFeedOverHttpsAndComparesVersions) {
    const Pki& p = pkiOnce();
    struct Case {
        const char* name;
        QByteArray body;
        const char* running;
        Outcome outcome;
        const char* version;
    };
    // 0.10.0 against 0.9.1 needs numbers compared part by part, since as text "0.10.0" sorts
    // first. An older feed counts as up to date, yet the result still carries the feed's 0.2.9.
    // The oversized body is valid JSON after its spaces and offers a newer 9.0, so only the size
    // limit can make it fail.
    const Case cases[] = {
        {"newer release", R"({"version":"0.4.0"})", "0.3.0", Outcome::updateAvailable, "0.4.0"},
        {"newer by a number of two digits", R"({"version":"0.10.0"})", "0.9.1", Outcome::updateAvailable, "0.10.0"},
        {"same release", R"({"version":"0.3.0"})", "0.3.0", Outcome::upToDate, "0.3.0"},
        {"older feed", R"({"version":"0.2.9"})", "0.3.0", Outcome::upToDate, "0.2.9"},
        {"no version in the feed", R"({"latest":"0.4.0"})", "0.3.0", Outcome::failed, ""},
        {"feed larger than the limit", QByteArray(Updater::maxFeedBytes + 10, ' ') + R"({"version":"9.0"})", "0.3.0",
         Outcome::failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer server({.chainPem = p.leaf.certPem, .keyPem = p.leaf.keyPem, .body = c.body});
        Updater updater({.feed = server.url(QStringLiteral("localhost")),
                         .runningVersion = QString::fromUtf8(c.running),
                         .anchors = p.anchors(p.ca)});
        const Checked checked = runCheck(updater, true);
        EXPECT_EQ(checked.result.outcome, c.outcome) << checked.result.error.toStdString();
        EXPECT_EQ(checked.result.version, QString::fromUtf8(c.version));
        EXPECT_EQ(checked.result.error.isEmpty(), c.outcome != Outcome::failed);
        EXPECT_TRUE(checked.userInitiated);
        // A finished check, failed ones included, must leave the updater ready for another.
        EXPECT_TRUE(updater.canCheckForUpdates());
    }
}

TEST(Updater, ServerThatFailsThePeerCheckIsNeverAsked) {
    const Pki& p = pkiOnce();
    struct Case {
        const char* name;
        std::optional<QList<QSslCertificate>> anchors;
        const char* host;
    };
    // The feed offers 9.0 to a running 0.3.0, so a case that got past the peer check would report
    // an update instead of a failure.
    const Case cases[] = {
        {"system authorities do not know the test authority", std::nullopt, "localhost"},
        {"another authority", p.anchors(p.otherCa), "localhost"},
        {"host not named by the certificate", p.anchors(p.ca), "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer server({.chainPem = p.leaf.certPem, .keyPem = p.leaf.keyPem, .body = R"({"version":"9.0"})"});
        Updater updater({.feed = server.url(QString::fromUtf8(c.host)), .runningVersion = "0.3.0", .anchors = c.anchors});
        const Checked checked = runCheck(updater, false);
        EXPECT_EQ(checked.result.outcome, Outcome::failed);
        EXPECT_FALSE(checked.userInitiated);
        // Zero requests shows that the connection ended at the handshake, before any HTTP was
        // sent.
        EXPECT_EQ(server.requestCount(), 0);
    }
}

TEST(Updater, PlainHttpFeedIsRefusedWithoutARequest) {
    Updater updater({.feed = QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")), .runningVersion = "0.3.0"});
    const Checked checked = runCheck(updater, true);
    EXPECT_EQ(checked.result.outcome, Outcome::failed);
    // The exact text tells a refusal by scheme from a failed connection, which would also end as
    // failed.
    EXPECT_EQ(checked.result.error, QStringLiteral("The update feed must be an HTTPS address."));
}

TEST(Updater, OneCheckAtATime) {
    const Pki& p = pkiOnce();
    TlsTestServer server({.chainPem = p.leaf.certPem, .keyPem = p.leaf.keyPem, .body = R"({"version":"0.4.0"})"});
    Updater updater({.feed = server.url(QStringLiteral("localhost")), .runningVersion = "0.3.0", .anchors = p.anchors(p.ca)});
    QSignalSpy finished(&updater, &Updater::checkFinished);
    QSignalSpy can(&updater, &Updater::canCheckChanged);
    updater.checkInBackground();
    // Holds as soon as the call returns, before the event loop has run.
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates(); // ignored: a check runs
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.count(), 1);
    // Still false: the ignored user call must not turn the running background check into a user's
    // one.
    EXPECT_FALSE(finished.front().at(1).toBool());
    EXPECT_TRUE(updater.canCheckForUpdates());
    // One change to false at the start and one back to true at the end; the ignored call adds
    // none.
    EXPECT_EQ(can.count(), 2);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(Updater, ExistsOnlyWhenTheBuildNamesAFeed) {
    // This build is configured without TOLVIK_UPDATE_FEED.
    EXPECT_FALSE(Updater::buildFeed().has_value());
}
