// Exec, attach and port-forward of the local API server over the channel WebSocket: the
// file copy command forms, exit codes, v5 stdin close, tty echo and resize, port-forward
// relay, frame faults and refusals.
#include "tests/sim/ChannelClient.h"
#include "tests/sim/SimClient.h"
#include "tests/sim/SimFixtures.h"
#include "tests/support/RunTask.h"

#include "sim/Logs.h"
#include "sim/ws/ChannelServer.h"
#include "sim/ws/ContainerFs.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace tolvik::sim;
using namespace tolvik::sim::test;
using tolvik::test::waitUntil;

namespace {

const std::string kPod = "/api/v1/namespaces/default/pods/app";

// Encodes the characters that would otherwise split or alter the query, such as &, ; and spaces
// inside a shell command.
std::string encode(const std::string& s) {
    return QByteArray::fromStdString(s).toPercentEncoding().toStdString();
}

// Each argument becomes its own command parameter, in order, so the server gets an argument list
// and not one line to split. With tty set, stdinOn is ignored: stdin is on and stderr is off.
std::string execTarget(const std::vector<std::string>& command, bool stdinOn, bool tty = false) {
    std::string q = kPod + "/exec?";
    if (tty) q += "stdin=true&stdout=true&stderr=false&tty=true&container=main";
    else q += std::string("stdout=true&stderr=true&stdin=") + (stdinOn ? "true" : "false") + "&tty=false&container=main";
    for (const auto& c : command) q += "&command=" + encode(c);
    return q;
}

// The quoting the client's file copy uses.
std::string quoted(const std::string& path) {
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : path) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

// Redirecting into wc makes it print the number without the file name. The -- keeps cat from
// taking a path such as -dash for an option.
std::vector<std::string> download(const std::string& path) {
    return {"/bin/sh", "-c", "wc -c < " + quoted(path) + "; cat -- " + quoted(path)};
}

// head stops by itself after size bytes, so the upload ends without any signal that stdin is
// closed. The final wc reports what was really stored.
std::vector<std::string> upload(const std::string& path, std::size_t size) {
    return {"/bin/sh", "-c", "head -c " + std::to_string(size) + " > " + quoted(path) + "; wc -c < " + quoted(path)};
}

class ChannelTest : public ::testing::Test {
protected:
    // The container is renamed before the pod is created because the URLs and fs() address it as
    // main. The sidecar makes the choice of container matter. Waiting for Running keeps the tests
    // from racing the pod's start.
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.put(node("node-a"));
        Json p = pod("app", "default", "busybox:1.36");
        p["spec"]["containers"][0]["name"] = "main";
        p["spec"]["containers"].push_back({{"name", "sidecar"}, {"image", "nginx:1.25"}});
        server.create(p);
        ASSERT_TRUE(waitUntil([&] { return str(*server.get("v1", "Pod", "default", "app"), {"status", "phase"}) == "Running"; }));
    }
    // The file system that commands in main work on; tests use it to plant files and to look at
    // uploads directly.
    ContainerFs& fs() { return server.channels().filesystem("default", "app", "main"); }
    ApiServer server;
};

TEST_F(ChannelTest, DownloadFormPrintsTheSizeThenTheBytes) {
    // The explicit length keeps the zero byte, where a plain literal would end after "ab". The
    // reply is "5\n" plus those 5 bytes, hence 7 below.
    fs().write("/data/report.bin", std::string("ab\0c\n", 5), false);
    ChannelClient exec(server, execTarget(download("/data/report.bin"), false));
    ASSERT_TRUE(exec.open()) << exec.error.toStdString();
    EXPECT_EQ(exec.protocol(), "v4.channel.k8s.io");
    ASSERT_TRUE(exec.waitForClose());
    EXPECT_EQ(exec.text(1), std::string("5\nab\0c\n", 7));
    EXPECT_EQ(exec.text(2), "");
    // The whole object is compared, so an extra field in a success status fails the test.
    EXPECT_EQ(exec.status(), (Json{{"metadata", Json::object()}, {"status", "Success"}}));
    EXPECT_EQ(exec.closeCode, 1000);
}

TEST_F(ChannelTest, DownloadOfAMissingFileFailsWithTheShellsMessages) {
    ChannelClient exec(server, execTarget(download("/nope.txt"), false));
    ASSERT_TRUE(exec.open());
    ASSERT_TRUE(exec.waitForClose());
    EXPECT_EQ(exec.text(1), "");
    // The semicolon runs cat even though the redirect for wc failed, so there is one message from
    // the shell and one from cat.
    EXPECT_EQ(exec.text(2), "sh: 1: cannot open /nope.txt: No such file\ncat: /nope.txt: No such file or directory\n");
    Json status = exec.status();
    EXPECT_EQ(status["status"], "Failure");
    EXPECT_EQ(status["reason"], "NonZeroExitCode");
    EXPECT_EQ(status["details"]["causes"][0], (Json{{"reason", "ExitCode"}, {"message", "1"}}));
}

TEST_F(ChannelTest, UploadFormWritesExactlyTheAnnouncedBytes) {
    struct Case {
        std::string path;
        std::string data;
    };
    for (const Case& c : {Case{"/tmp/up.txt", "hello world"}, Case{"/tmp/it's here", "quoted"}, Case{"/tmp/empty", ""},
                          Case{"-dash", "starts with a hyphen"}}) {
        ChannelClient exec(server, execTarget(upload(c.path, c.data.size()), true));
        ASSERT_TRUE(exec.open());
        // The bytes arrive after the command started, in two messages.
        std::size_t half = c.data.size() / 2;
        // An empty half is not sent, as it would be a message with only a channel byte. "hello
        // world" goes as 5 and 6 bytes; for the empty file nothing is sent and head -c 0 ends on
        // its own.
        if (half) exec.send(0, c.data.substr(0, half));
        if (c.data.size() > half) exec.send(0, c.data.substr(half));
        ASSERT_TRUE(exec.waitForClose()) << c.path;
        EXPECT_EQ(exec.text(1), std::to_string(c.data.size()) + "\n") << c.path << " " << exec.text(2);
        EXPECT_EQ(exec.status()["status"], "Success");
        // -dash is a relative path, so it is resolved from the root before it is looked up.
        std::string absolute = ContainerFs::resolve("/", c.path);
        ASSERT_NE(fs().read(absolute), nullptr) << absolute;
        EXPECT_EQ(*fs().read(absolute), c.data);
        // Reading the file back through the download form shows that both forms agree on quoting
        // and on the path.
        ChannelClient back(server, execTarget(download(c.path), false));
        ASSERT_TRUE(back.open());
        ASSERT_TRUE(back.waitForClose());
        EXPECT_EQ(back.text(1), std::to_string(c.data.size()) + "\n" + c.data);
    }
}

TEST_F(ChannelTest, UploadIntoAMissingFolderFails) {
    ChannelClient exec(server, execTarget(upload("/missing/dir/f", 3), true));
    ASSERT_TRUE(exec.open());
    exec.send(0, "abc");
    ASSERT_TRUE(exec.waitForClose());
    // wc still runs after head could not create its file, which gives the second line.
    EXPECT_EQ(exec.text(2), "sh: 1: cannot create /missing/dir/f: Directory nonexistent\n"
                            "sh: 1: cannot open /missing/dir/f: No such file\n");
    EXPECT_EQ(exec.status()["reason"], "NonZeroExitCode");
}

TEST_F(ChannelTest, ExitCodesAndUnknownCommands) {
    ChannelClient failing(server, execTarget({"sh", "-c", "echo out; echo err >&2; exit 3"}, false));
    ASSERT_TRUE(failing.open());
    ASSERT_TRUE(failing.waitForClose());
    EXPECT_EQ(failing.text(1), "out\n");
    EXPECT_EQ(failing.text(2), "err\n");
    // The message joins the arguments with spaces and without quoting, so the shell script appears
    // in it as written.
    EXPECT_EQ(failing.status()["message"],
              "command terminated with non-zero exit code: error executing command [sh -c echo out; echo err >&2; "
              "exit 3], exit code 3");
    EXPECT_EQ(failing.status()["details"]["causes"][0]["message"], "3");

    ChannelClient missing(server, execTarget({"frobnicate", "--now"}, false));
    ASSERT_TRUE(missing.open());
    ASSERT_TRUE(missing.waitForClose());
    // A command that cannot be started has no exit code, so the reason differs from the
    // NonZeroExitCode of one that ran and failed.
    EXPECT_EQ(missing.status()["reason"], "InternalError");
    EXPECT_NE(missing.status()["message"].get<std::string>().find("\"frobnicate\": executable file not found in $PATH"),
              std::string::npos);
}

TEST_F(ChannelTest, V5StdinCloseEndsACatWithItsInput) {
    ChannelClient exec(server, execTarget({"cat"}, true), {"v5.channel.k8s.io"});
    ASSERT_TRUE(exec.open());
    EXPECT_EQ(exec.protocol(), "v5.channel.k8s.io");
    exec.send(0, "line one\n");
    exec.send(0, "line two\n");
    // This wait is meant to time out, so a passing run spends the full 200 ms here.
    EXPECT_FALSE(exec.waitForClose(std::chrono::milliseconds(200)));  // still waiting for input
    // In v5, channel 255 closes the channel named by the next byte, here 0 for stdin. The length
    // is given because the second byte is zero.
    exec.sendRaw(std::string("\xff\x00", 2));
    ASSERT_TRUE(exec.waitForClose());
    EXPECT_EQ(exec.text(1), "line one\nline two\n");
    EXPECT_EQ(exec.status()["status"], "Success");
}

// The server also speaks v5, as the test above shows, so getting v4 here means that the client's
// first choice wins over the newer protocol.
TEST_F(ChannelTest, ClientProtocolOrderDecides) {
    ChannelClient exec(server, execTarget({"true"}, false), {"v4.channel.k8s.io", "v5.channel.k8s.io"});
    ASSERT_TRUE(exec.open());
    EXPECT_EQ(exec.protocol(), "v4.channel.k8s.io");
}

TEST_F(ChannelTest, TtyShellEchoesEditsRunsAndRecordsResizes) {
    ChannelClient tty(server, execTarget({"/bin/sh"}, true, true));
    ASSERT_TRUE(tty.open());
    // The text is compared byte for byte, so the colour sequences of the prompt are part of it.
    std::string prompt = "\x1b[01;32mroot@app\x1b[00m:\x1b[01;34m/\x1b[00m# ";
    ASSERT_TRUE(tty.waitForText(1, prompt));
    tty.send(4, R"({"Width":120,"Height":40})");
    tty.send(0, "ech");
    // 0x7f is the delete key. The shell takes back the x and echoes backspace, space, backspace to
    // wipe it on screen, so the line that runs is "echo hi".
    tty.send(0, "x\x7f");
    tty.send(0, "o hi\r");
    // The echoed input line also ends in "hi\r\n", so the prompt is included: the two together
    // appear only once the command has finished.
    ASSERT_TRUE(tty.waitForText(1, "hi\r\n" + prompt));
    EXPECT_EQ(tty.text(1), prompt + "echx\b \bo hi\r\nhi\r\n" + prompt);
    tty.send(0, "stty size\r");
    // stty prints rows before columns, so width 120 and height 40 come back as 40 120.
    ASSERT_TRUE(tty.waitForText(1, "40 120\r\n"));
    tty.send(0, "exit 4\r");
    ASSERT_TRUE(tty.waitForClose());
    EXPECT_EQ(tty.status()["details"]["causes"][0]["message"], "4");
    ASSERT_EQ(server.channels().resizes().size(), 1u);
    const ResizeRecord& r = server.channels().resizes()[0];
    EXPECT_EQ(r.pod, "app");
    EXPECT_EQ(r.container, "main");
    EXPECT_EQ(r.width, 120);
    EXPECT_EQ(r.height, 40);
    EXPECT_TRUE(tty.text(2).empty());  // a tty has no separate standard error
}

TEST_F(ChannelTest, AttachShowsTheContainersOutput) {
    ChannelClient attach(server, kPod + "/attach?stdin=true&stdout=true&stderr=true&tty=false&container=main");
    ASSERT_TRUE(attach.open());
    // The line is logged after the connection is open, so it has to arrive live; it gains a
    // newline on the way.
    server.logs().append("default", "app", "main", "processing job 42");
    ASSERT_TRUE(attach.waitForText(1, "processing job 42\n"));
}

TEST_F(ChannelTest, PortForwardRelaysToTheBackend) {
    QTcpServer echo;
    // Port 0 lets the system pick a free port, which is then registered as the target behind the
    // pod's port 8080.
    ASSERT_TRUE(echo.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&echo, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = echo.nextPendingConnection();
        // The prefix proves that the answer came from the backend and is not the client's own
        // bytes sent back.
        QObject::connect(s, &QTcpSocket::readyRead, [s] { s->write("echo:" + s->readAll()); });
    });
    server.channels().setPortForwardBackend("default", "app", 8080, echo.serverPort());
    ChannelClient forward(server, kPod + "/portforward?ports=8080");
    ASSERT_TRUE(forward.open());
    // Both port headers must have arrived before messages is indexed. The first port uses channel
    // 0 for data and channel 1 for errors, and each starts with the port number: 8080 is 0x1F90,
    // sent as 90 1f.
    ASSERT_TRUE(forward.waitFor([&] { return forward.messages.size() >= 2; }));
    EXPECT_EQ(forward.messages[0].channel, 0);
    EXPECT_EQ(forward.messages[0].payload, std::string("\x90\x1f", 2));  // 8080, little-endian
    EXPECT_EQ(forward.messages[1].channel, 1);
    EXPECT_EQ(forward.messages[1].payload, std::string("\x90\x1f", 2));
    forward.send(0, "ping");
    ASSERT_TRUE(forward.waitForText(0, "echo:ping"));
    // The error channel still holds nothing but its header, so the relay reported no fault.
    EXPECT_EQ(forward.text(1), std::string("\x90\x1f", 2));
}

// Bytes that differ from one position to the next, so a lost, doubled or moved piece shows.
std::string pattern(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    // i * 131 alone would repeat every 256 bytes and hide a piece moved by that distance; the i /
    // 251 term breaks the cycle. The seed shifts the start: message 1 begins with byte 7, message
    // 2 with 14.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xff);
    return out;
}

TEST_F(ChannelTest, PortForwardRelaysMessagesOfEverySizeWholeAndInOrder) {
    QTcpServer backend;
    ASSERT_TRUE(backend.listen(QHostAddress::LocalHost, 0));
    std::string received;
    QTcpSocket* peer = nullptr;
    QObject::connect(&backend, &QTcpServer::newConnection, [&] {
        peer = backend.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] { received += peer->readAll().toStdString(); });
    });
    server.channels().setPortForwardBackend("default", "app", 8080, backend.serverPort());
    ChannelClient forward(server, kPod + "/portforward?ports=8080");
    ASSERT_TRUE(forward.open());
    // peer is set only when the backend accepts the connection, and the second half of the test
    // writes through it.
    ASSERT_TRUE(forward.waitFor([&] { return peer != nullptr; }));
    // Whole message sizes (the channel byte included) around the frame length forms, and
    // messages the client splits into several frames.
    std::string sent;
    unsigned seed = 0;
    // A WebSocket frame holds a length up to 125 in its base header, up to 65535 in 2 more bytes,
    // and anything above in 8. The payload is size - 1, as the channel byte fills the rest: 126
    // means 125 bytes of pattern.
    for (std::size_t size : {2u, 125u, 126u, 127u, 65535u, 65536u, 65537u, 700'001u, 3'000'017u}) {
        const std::string payload = pattern(size - 1, ++seed);
        forward.send(0, payload);
        sent += payload;
    }
    // TCP keeps no message boundaries, so the joined bytes are compared, not single messages.
    ASSERT_TRUE(forward.waitFor([&] { return received.size() >= sent.size(); }));
    // EXPECT_TRUE around the comparison keeps a failure from printing megabytes of data.
    EXPECT_TRUE(received == sent);

    // The other way: what the backend writes arrives whole, after the port header.
    const std::string answer = pattern(1'500'007, ++seed);
    peer->write(answer.data(), static_cast<qint64>(answer.size()));
    // The 2 accounts for the port header, which text(0) returns in front of the data.
    ASSERT_TRUE(forward.waitFor([&] { return forward.text(0).size() >= 2 + answer.size(); }));
    EXPECT_TRUE(forward.text(0) == std::string("\x90\x1f", 2) + answer);
}

// The upgrade succeeds even with nothing behind the port; the failure is reported on the error
// channel after its header. 9090 is 0x2382, sent as 82 23.
TEST_F(ChannelTest, PortForwardWithoutBackendSendsErrorText) {
    ChannelClient forward(server, kPod + "/portforward?ports=9090");
    ASSERT_TRUE(forward.open());
    ASSERT_TRUE(forward.waitForText(1, "connection refused"));
    EXPECT_EQ(forward.messages[1].payload, std::string("\x82\x23", 2));  // the header first
    EXPECT_NE(forward.text(1).find("error forwarding port 9090 to pod "), std::string::npos);
}

TEST_F(ChannelTest, ChannelFaultsChangeTheFraming) {
    const Route exec{"", kPod + "/exec"};
    // The empty message, the output and the status make at least three messages. The output must
    // read the same although it comes in text frames.
    server.faults().scriptChannel(exec, {.emptyMessageFirst = true, .textMessages = true});
    ChannelClient text(server, execTarget({"echo", "hi"}, false));
    ASSERT_TRUE(text.open());
    ASSERT_TRUE(text.waitForClose());
    ASSERT_GE(text.messages.size(), 3u);
    EXPECT_EQ(text.messages[0].channel, -1);  // the empty message
    EXPECT_TRUE(text.messages[1].text);
    EXPECT_EQ(text.text(1), "hi\n");

    // Output normally comes before the status. Here channel 3 arrives first, and exactly two
    // messages show that the late output is not lost.
    server.faults().scriptChannel(exec, {.statusBeforeOutput = true});
    ChannelClient early(server, execTarget({"echo", "late"}, false));
    ASSERT_TRUE(early.open());
    ASSERT_TRUE(early.waitForClose());
    ASSERT_EQ(early.messages.size(), 2u);
    EXPECT_EQ(early.messages[0].channel, 3);
    EXPECT_EQ(early.messages[1].channel, 1);

    // QWebSocket reports a binary or text message only when it is complete, so a message cut off
    // by the close leaves nothing in messages.
    server.faults().scriptChannel(exec, {.closeMidMessage = true});
    ChannelClient cut(server, execTarget({"echo", "never whole"}, false));
    ASSERT_TRUE(cut.open());
    ASSERT_TRUE(cut.waitForClose());
    EXPECT_TRUE(cut.messages.empty());

    // A 4-byte header carries the same little-endian port with zeros after it: 90 1f 00 00.
    server.faults().scriptChannel({"", kPod + "/portforward"}, {.portHeaderLength = 4});
    ChannelClient forward(server, kPod + "/portforward?ports=8080");
    ASSERT_TRUE(forward.open());
    ASSERT_TRUE(forward.waitFor([&] { return forward.messages.size() >= 2; }));
    EXPECT_EQ(forward.messages[0].payload, std::string("\x90\x1f\0\0", 4));

    // No connected signal comes, so open returns false through failed or closed.
    server.faults().scriptChannel(exec, {.refuseUpgrade = true});
    ChannelClient refused(server, execTarget({"true"}, false));
    EXPECT_FALSE(refused.open());
}

TEST_F(ChannelTest, RefusalsBeforeTheUpgrade) {
    SimClient client(server);
    // An ordinary GET without upgrade headers.
    auto plain = client.get(execTarget({"ls"}, false));
    EXPECT_EQ(plain.status, 400);
    EXPECT_EQ(plain.json()["message"], "Upgrade request required");
    // This is also a plain GET, yet it gets the container error and not the upgrade one: pod and
    // container are checked before the upgrade.
    auto wrongContainer = client.get(kPod + "/exec?command=ls&stdout=true&container=nope");
    EXPECT_EQ(wrongContainer.status, 400);
    EXPECT_EQ(wrongContainer.json()["message"], "container nope is not valid for pod app");
    auto missingPod = client.get("/api/v1/namespaces/default/pods/ghost/exec?command=ls&stdout=true");
    EXPECT_EQ(missingPod.status, 404);
    ChannelClient unauthorized(server, execTarget({"ls"}, false), {"v4.channel.k8s.io"}, std::string("bad-token"));
    EXPECT_FALSE(unauthorized.open());
    // The last logged request has no user, because the token was not accepted. This must be read
    // before the next client adds its own request.
    EXPECT_EQ(server.requests().back().user, "");
    // The token is good here; the connection fails because the only subprotocol offered is one the
    // server does not accept.
    ChannelClient unsupported(server, execTarget({"ls"}, false), {"base64.channel.k8s.io"});
    EXPECT_FALSE(unsupported.open());
}

} // namespace
