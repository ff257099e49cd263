// Exec and attach over channel sockets: paths and queries, standard-input framing,
// status handling, broken streams, and commands run through a real shell.
#include "kube/client/ChannelExec.h"
#include "tests/kube/client/ChannelTestServer.h"
#include "tests/support/RunTask.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::ChannelTestServer;
using tolvik::test::frame;
using tolvik::test::runTask;
using SocketError = ChannelSocket::SocketError;

namespace {

// Replays a script of server messages, then closes (or drops the connection).
ChannelTestServer::Handler script(std::vector<QByteArray> messages, bool dropInsteadOfClose = false) {
    // The messages are captured by value because the handler runs after this function has
    // returned, once for each connection; every connection gets the whole script.
    return [messages, dropInsteadOfClose](QWebSocket* ws, const auto&) {
        for (const QByteArray& m : messages) ws->sendBinaryMessage(m);
        if (dropInsteadOfClose) {
            ws->flush(); // the messages go out before the connection is cut
            // Cuts the connection without a close frame, so the client sees a broken stream and
            // not an orderly end.
            ws->abort();
        } else {
            ws->close();
        }
    };
}

// Channel 3 carries the command's final status as JSON.
QByteArray status(const char* json) { return frame(3, QByteArray(json)); }

} // namespace

// Each message is one channel byte plus at most 16383 bytes of input, so none exceeds 16384 bytes
// on the wire.
TEST(ChannelExecFraming, StandardInputIsSplitAt16383PayloadBytes) {
    struct Case {
        qsizetype inputSize;
        std::vector<qsizetype> messageSizes;
    };
    // Empty input gives no message at all, not one with a bare channel byte. 40000 bytes split
    // into 16383, 16383 and 7234, and the channel byte makes that 16384, 16384 and 7235.
    const Case cases[] = {{0, {}}, {1, {2}}, {16383, {16384}}, {16384, {16384, 2}}, {40000, {16384, 16384, 7235}}};
    for (const Case& c : cases) {
        QByteArray input(c.inputSize, '\0');
        // The pattern doesn't line up with the chunks: 16383 % 251 is 68, so the second chunk
        // starts with 68 and not 0, and swapped or repeated chunks would show in the joined text.
        for (qsizetype i = 0; i < input.size(); ++i) input[i] = char(i % 251);
        const QList<QByteArray> messages = stdinMessages(input);
        std::vector<qsizetype> sizes;
        QByteArray joined;
        for (const QByteArray& m : messages) {
            sizes.push_back(m.size());
            // Channel 0 is standard input.
            EXPECT_EQ(m.at(0), 0);
            joined += m.mid(1);
        }
        EXPECT_EQ(sizes, c.messageSizes) << c.inputSize;
        EXPECT_EQ(joined, input);
    }
}

TEST(ChannelExecFraming, QueriesFollowTheOperation) {
    const QStringList shell{"/bin/sh", "-c", "ls"};
    struct Case {
        QueryItems query;
        QByteArray encoded;
    };
    // The order of the items is part of the expectation. Each argument becomes a `command` item of
    // its own, so arguments with spaces need no shell quoting, and a missing container leaves its
    // item out instead of sending an empty one. With a terminal stderr is not requested, in exec
    // and attach alike.
    const Case cases[] = {
        {execQuery(std::nullopt, shell, false),
         "stdout=true&stderr=true&stdin=false&tty=false&command=%2Fbin%2Fsh&command=-c&command=ls"},
        {execQuery(QStringLiteral("app"), {"ls"}, true), "stdout=true&stderr=true&stdin=true&tty=false&container=app&command=ls"},
        {execInteractiveQuery(QStringLiteral("app"), {"sh"}),
         "stdin=true&stdout=true&stderr=false&tty=true&container=app&command=sh"},
        {attachQuery(std::nullopt, true), "stdin=true&stdout=true&stderr=false&tty=true"},
        {attachQuery(QStringLiteral("c"), false), "stdin=true&stdout=true&stderr=true&tty=false&container=c"},
        {portForwardQuery(8080), "ports=8080"},
    };
    for (const Case& c : cases) EXPECT_EQ(encodeQuery(c.query), c.encoded);
    EXPECT_EQ(podSubresourcePath("ns", "web-0", "portforward"), "/api/v1/namespaces/ns/pods/web-0/portforward");
    // The arguments are width then height, while the JSON has them the other way round: 120
    // columns and 40 rows. The leading byte is channel 4.
    EXPECT_EQ(resizeMessage(120, 40), QByteArray("\x04{\"Height\":40,\"Width\":120}"));
}

TEST(ChannelExecFraming, SocketUrlsKeepTheBasePathAndPickTheScheme) {
    struct Case {
        const char* base;
        const char* expected;
    };
    // The second value holds a space and a "=", which have to arrive as %20 and %3D; a bare "="
    // would blur the border between key and value.
    const QueryItems query{{"command", "/bin/sh"}, {"command", "a b=c"}};
    // Plain http becomes ws, and anything else becomes wss, even a scheme like ftp, so an
    // unexpected scheme doesn't end up unencrypted. A slash at the end of the base path isn't
    // doubled.
    const Case cases[] = {
        {"http://h:8080", "ws://h:8080/api/v1/x?command=%2Fbin%2Fsh&command=a%20b%3Dc"},
        {"https://h/k8s/c1", "wss://h/k8s/c1/api/v1/x?command=%2Fbin%2Fsh&command=a%20b%3Dc"},
        {"https://h/k8s/c1/", "wss://h/k8s/c1/api/v1/x?command=%2Fbin%2Fsh&command=a%20b%3Dc"},
        {"HTTP://h", "ws://h/api/v1/x?command=%2Fbin%2Fsh&command=a%20b%3Dc"}, // QUrl lower-cases schemes
        {"ftp://h", "wss://h/api/v1/x?command=%2Fbin%2Fsh&command=a%20b%3Dc"},
    };
    for (const Case& c : cases) {
        const auto url = channelSocketUrl(QUrl(QString::fromUtf8(c.base)), "/api/v1/x", query);
        ASSERT_TRUE(url) << c.base;
        // The default formatting would decode %20 to a space and hide an encoding mistake.
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected)) << c.base;
    }
    // Without a host there is nothing to connect to, so no URL comes back.
    EXPECT_FALSE(channelSocketUrl(QUrl("/no/host"), "/api", {}));
    EXPECT_FALSE(channelSocketUrl(QUrl(), "/api", {}));
}

TEST(ChannelExecStatus, MessagesFoldIntoTheResult) {
    struct Case {
        const char* name;
        std::vector<QByteArray> messages;
        QByteArray out, err;
        // No value means that no failure was reported, which says nothing about whether the
        // command finished; `complete` tells that.
        std::optional<QString> failure;
        bool complete;
    };
    // Any message on channel 3 marks the result complete, even one that isn't JSON or isn't an
    // object, but only a "Failure" status sets a failure. Its text falls back to "command failed"
    // when the message is missing or not a string. Output that comes after the status is still
    // added. Channels 0, 4 and 9 and empty messages change nothing.
    const std::vector<Case> cases = {
        {"output and success", {frame(1, "a"), frame(2, "e"), frame(1, "b"), status(R"({"status":"Success"})")}, "ab", "e", {}, true},
        {"failure without message", {status(R"({"status":"Failure"})")}, "", "", QStringLiteral("command failed"), true},
        {"failure with message", {status(R"({"status":"Failure","message":"exit 3"})")}, "", "", QStringLiteral("exit 3"), true},
        {"message not a string", {status(R"({"status":"Failure","message":7})")}, "", "", QStringLiteral("command failed"), true},
        {"last failure wins", {status(R"({"status":"Failure","message":"1"})"), status(R"({"status":"Failure","message":"2"})")},
         "", "", QStringLiteral("2"), true},
        {"not json still completes", {status("not json")}, "", "", {}, true},
        {"json array", {status("[1]")}, "", "", {}, true},
        {"output after status", {status(R"({"status":"Success"})"), frame(1, "late")}, "late", "", {}, true},
        {"other channels and empty messages", {frame(0, "in"), QByteArray(), frame(4, "{}"), frame(9, "x"), frame(1, "")}, "", "", {}, false},
    };
    for (const Case& c : cases) {
        ExecCollector collector;
        for (const QByteArray& m : c.messages) collector.add(m);
        const ExecResult r = collector.result();
        EXPECT_EQ(r.standardOutput(), c.out) << c.name;
        EXPECT_EQ(r.standardError(), c.err) << c.name;
        EXPECT_EQ(r.failure(), c.failure) << c.name;
        EXPECT_EQ(r.complete(), c.complete) << c.name;
    }
}

TEST(ChannelExecStatus, ExecOnceTextAppendsTheFailure) {
    // Output, error output and failure are joined in this order. The line break before the failure
    // comes only when text precedes it, as the next line shows.
    EXPECT_EQ(execOnceText(ExecResult("out\n", "err", QStringLiteral("boom"), true)), "out\nerr\nboom");
    EXPECT_EQ(execOnceText(ExecResult("", "", QStringLiteral("boom"), true)), "boom");
    // The byte ff can't occur in UTF-8, so it turns into the replacement character instead of
    // spoiling the whole text.
    EXPECT_EQ(execOnceText(ExecResult("ok \xff", "", std::nullopt, true)), QStringLiteral("ok \uFFFD"));
    // Text collected so far doesn't help here: without a status the output may be cut off
    // anywhere, so an error replaces it.
    try {
        (void)execOnceText(ExecResult("partial", "", std::nullopt, false));
        ADD_FAILURE() << "no error";
    } catch (const SocketError& e) {
        EXPECT_EQ(e.description(), "Connection lost mid-command.");
        EXPECT_EQ(e.kind(), SocketError::Kind::Closed);
    }
}

TEST(ChannelExec, RunsACommandThroughARealShell) {
    ChannelTestServer server;
    QTemporaryDir dir;
    server.setHandler(ChannelTestServer::shellExec(dir.path()));
    // The script writes to both streams and exits with 3, so one run covers channel separation and
    // the failure text.
    const ExecResult r = runTask(execRaw(server.opener(), "web-0", "shop", QStringLiteral("app"),
                                         {"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, std::nullopt));
    EXPECT_EQ(r.standardOutput(), "out");
    EXPECT_EQ(r.standardError(), "err");
    EXPECT_EQ(r.failure(), QStringLiteral("command terminated with non-zero exit code: 3"));
    EXPECT_TRUE(r.complete());
    // "out" and "err" had no line breaks, so they run together; only the failure starts a new
    // line.
    EXPECT_EQ(execOnceText(r), "outerr\ncommand terminated with non-zero exit code: 3");
    EXPECT_EQ(runTask(execOnce(server.opener(), "web-0", "shop", std::nullopt, {"/bin/sh", "-c", "echo hi"})), "hi\n");

    // Two commands have run by now; the first request is the one with the container and the long
    // script.
    const auto& request = server.requests().front();
    EXPECT_EQ(request.url.path(), "/api/v1/namespaces/shop/pods/web-0/exec");
    EXPECT_EQ(request.url.query(QUrl::FullyEncoded),
              "stdout=true&stderr=true&stdin=false&tty=false&container=app&command=%2Fbin%2Fsh&command=-c&"
              "command=printf%20out%3B%20printf%20err%20%3E%262%3B%20exit%203");
}

TEST(ChannelExec, StandardInputReachesTheCommandInChunks) {
    ChannelTestServer server;
    QTemporaryDir dir;
    server.setHandler(ChannelTestServer::shellExec(dir.path()));
    // At 16383 bytes a message this takes seven: six full ones make 98298 bytes, and 1702 are
    // left.
    QByteArray input(100'000, 'x');
    for (qsizetype i = 0; i < input.size(); ++i) input[i] = char('a' + i % 26);
    // `head` stops after a fixed count, so the command ends without having to see its input
    // closed.
    const ExecResult r = runTask(
        execRaw(server.opener(), "p", "ns", std::nullopt, {"/bin/sh", "-c", "head -c 100000 | md5sum"}, input));
    const QByteArray expected = QCryptographicHash::hash(input, QCryptographicHash::Md5).toHex();
    // md5sum prints a file name after the digest; the first 32 characters are the digest in hex.
    EXPECT_EQ(r.standardOutput().left(32), expected);
    EXPECT_TRUE(r.complete());
}

TEST(ChannelExec, EmptyStandardInputAsksForStdinButSendsNothing) {
    ChannelTestServer server;
    std::vector<QByteArray> received;
    // Captured by reference, so the second half of the test can change it without installing a new
    // handler.
    qsizetype expectedInput = 0; // the server ends the command once this much input came
    int closed = 0;
    server.setHandler([&received, &expectedInput, &closed](QWebSocket* ws, const auto&) {
        // Counts for one connection. It is shared with the message lambda because that one runs
        // after the handler has returned.
        auto input = std::make_shared<qsizetype>(0);
        const auto finish = [ws] {
            ws->sendBinaryMessage(frame(3, R"({"status":"Success"})"));
            ws->close();
        };
        QObject::connect(ws, &QWebSocket::binaryMessageReceived, [&received, &expectedInput, input, finish](const QByteArray& m) {
            received.push_back(m);
            *input += m.size() - 1;
            // The count leaves out each message's channel byte, so it compares with the size of
            // the input itself.
            if (*input == expectedInput) finish();
        });
        QObject::connect(ws, &QWebSocket::disconnected, [&closed] { ++closed; });
        // With no input expected no message would ever trigger the end, so the command is ended at
        // once.
        if (expectedInput == 0) finish();
    });
    // An empty byte array differs from no value: it asks for stdin=true, though there is nothing
    // to send.
    const ExecResult r = runTask(execRaw(server.opener(), "p", "ns", std::nullopt, {"true"}, QByteArray()));
    EXPECT_TRUE(r.complete());
    // Whatever the client sent came before its answer to the close, on the same connection.
    ASSERT_TRUE(tolvik::test::waitUntil([&] { return closed == 1; }));
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(QUrlQuery(server.requests().back().url).queryItemValue("stdin"), "true");

    // 16,384 bytes: two messages of 16,384 and 2 bytes on the wire.
    expectedInput = 16384;
    (void)runTask(execRaw(server.opener(), "p", "ns", std::nullopt, {"cat"}, QByteArray(16384, 'q')));
    ASSERT_TRUE(tolvik::test::waitUntil([&] { return closed == 2; }));
    // The list is shared by both runs; it was empty after the first, so these two messages belong
    // to the second.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].size(), 16384);
    // The length is given because the literal starts with a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(received[1], QByteArray("\0q", 2));
}

TEST(ChannelExec, EmptyAndTextMessagesDoNotEndTheOutput) {
    ChannelTestServer server;
    server.setHandler([](QWebSocket* ws, const auto&) {
        ws->sendBinaryMessage(frame(1, "a"));
        ws->sendBinaryMessage(QByteArray());
        // A text message counts like a binary one, its first character being the channel. The
        // literal is in two parts because "\x01b" would be read as the single character 0x1b.
        ws->sendTextMessage(QStringLiteral("\x01") + QStringLiteral("b"));
        ws->sendBinaryMessage(QByteArray());
        ws->sendBinaryMessage(frame(3, R"({"status":"Success"})"));
        ws->sendBinaryMessage(frame(1, "c")); // after the status: still collected
        ws->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("done"));
    });
    const ExecResult r = runTask(execRaw(server.opener(), "p", "ns", std::nullopt, {"x"}, std::nullopt));
    EXPECT_EQ(r.standardOutput(), "abc");
    EXPECT_TRUE(r.complete());
    EXPECT_FALSE(r.failure());
}

TEST(ChannelExec, BrokenStreamIsAnErrorOnlyBeforeAnyOutput) {
    ChannelTestServer server;
    // No message and a dropped connection: there is nothing to return, so the read error itself
    // comes out.
    server.setHandler(script({}, true));
    try {
        (void)runTask(execRaw(server.opener(), "p", "ns", std::nullopt, {"x"}, std::nullopt));
        ADD_FAILURE() << "no error";
    } catch (const SocketError& e) {
        // rfind with position 0 only tests the start of the text; what follows the prefix depends
        // on the system.
        EXPECT_EQ(e.description().rfind("recv: ", 0), 0u) << e.description();
    }

    server.setHandler(script({frame(1, "part")}, true));
    // Once output has come the drop is no longer thrown. The caller gets what there is, and
    // complete() is false.
    const ExecResult partial = runTask(execRaw(server.opener(), "p", "ns", std::nullopt, {"x"}, std::nullopt));
    EXPECT_EQ(partial.standardOutput(), "part");
    EXPECT_FALSE(partial.complete());

    server.setHandler(script({frame(3, R"({"status":"Success"})")}, true));
    // The status has already settled the outcome, so the drop after it doesn't matter.
    const ExecResult done = runTask(execRaw(server.opener(), "p", "ns", std::nullopt, {"x"}, std::nullopt));
    EXPECT_TRUE(done.complete());
    EXPECT_EQ(execOnceText(done), "");

    // The server closes cleanly without a status: the command's end is unknown.
    server.setHandler(script({frame(1, "half")}));
    const ExecResult noStatus = runTask(execRaw(server.opener(), "p", "ns", std::nullopt, {"x"}, std::nullopt));
    EXPECT_THROW((void)execOnceText(noStatus), SocketError);
}

TEST(ChannelExec, ACommandThatEndsBeforeReadingItsInputKeepsItsStatus) {
    ChannelTestServer server;
    server.setHandler(script({frame(2, "sh: cannot create"), status(R"({"status":"Failure","message":"exit 2"})")}));
    // 1 MiB makes 65 messages, enough for the close to arrive while sending goes on. The failed
    // send must not hide the status that was received.
    const QByteArray input(1 << 20, 'd'); // still being sent when the server has closed
    const ExecResult r = runTask(execRaw(server.opener(), "p", "ns", std::nullopt, {"x"}, input));
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.standardError(), "sh: cannot create");
    EXPECT_EQ(r.failure(), QStringLiteral("exit 2"));

    // Without a status the failed send is the error.
    server.setHandler(script({}, true));
    try {
        (void)runTask(execRaw(server.opener(), "p", "ns", std::nullopt, {"x"}, QByteArray(4 << 20, 'd')));
        ADD_FAILURE() << "no error";
    } catch (const SocketError& e) {
        const std::string text = e.description();
        // Either side of the exchange may notice the drop first, so both prefixes are right.
        EXPECT_TRUE(text.rfind("send: ", 0) == 0 || text.rfind("recv: ", 0) == 0) << text;
    }
}

TEST(ChannelOpener, TakesAFreshCredentialForEverySocket) {
    ChannelTestServer server;
    int lookups = 0;
    ChannelEndpoint endpoint;
    endpoint.baseUrl = server.baseUrl();
    endpoint.trust = server.settings("/").trust;
    // Each lookup returns another token, so the header the server sees tells which lookup a socket
    // used.
    endpoint.bearerToken = [&lookups]() -> QCoro::Task<std::optional<QString>> {
        ++lookups;
        co_return QStringLiteral("token-%1").arg(lookups);
    };
    // One opener serves both sockets, so the token has to be fetched when a socket is opened and
    // not when the opener is made.
    const ChannelOpener open = makeChannelOpener(endpoint);
    auto first = runTask(open(podSubresourcePath("ns", "p", "attach"), attachQuery(std::nullopt, true)));
    auto second = runTask(open(podSubresourcePath("ns", "p", "portforward"), portForwardQuery(5432)));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].authorization, "Bearer token-1");
    EXPECT_EQ(server.requests()[1].authorization, "Bearer token-2");
    EXPECT_EQ(server.requests()[0].url.query(), "stdin=true&stdout=true&stderr=false&tty=true");
    EXPECT_EQ(server.requests()[1].url.path(), "/api/v1/namespaces/ns/pods/p/portforward");

    endpoint.bearerToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    // A new opener is made from the changed endpoint. Without a token the header is left out
    // altogether, not sent empty.
    auto third = runTask(makeChannelOpener(endpoint)("/x", {}));
    EXPECT_FALSE(server.requests().back().hasAuthorization);
}

TEST(ChannelOpener, CredentialAndUrlFailuresComeFirst) {
    // A type of its own shows that the provider's error reaches the caller as it is, not wrapped
    // in a socket error.
    struct CredentialError : TolvikError {
        CredentialError() : TolvikError("Credential plugin 'gcloud' returned no token.") {}
    };
    ChannelTestServer server;
    ChannelEndpoint endpoint;
    endpoint.baseUrl = server.baseUrl();
    endpoint.bearerToken = []() -> QCoro::Task<std::optional<QString>> {
        throw CredentialError();
        // Not reached, but a co_return makes the lambda a coroutine, so the exception travels
        // through the task as it would from a real provider.
        co_return std::nullopt;
    };
    EXPECT_THROW(runTask(makeChannelOpener(endpoint)("/x", {})), CredentialError);

    // The provider still throws, so getting the URL error below means that the URL is checked
    // before a credential is asked for.
    endpoint.baseUrl = QUrl(QStringLiteral("/relative/only"));
    try {
        runTask(makeChannelOpener(endpoint)("/x", {}));
        ADD_FAILURE() << "no error";
    } catch (const SocketError& e) {
        EXPECT_EQ(e.description(), "Invalid WebSocket URL.");
        EXPECT_EQ(e.kind(), SocketError::Kind::BadURL);
    }
    // Neither attempt got as far as the server.
    EXPECT_TRUE(server.requests().empty());
}
