// The port forwarder's local connection seen from its peer over loopback TCP: a reset is
// seen without reading or writing, what the peer sent before it stays readable, and a peer
// that only ended its sending has not hung up.
#include "kube/client/LocalConnection.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using tolvik::TolvikError;
using tolvik::detail::LocalConnection;
using tolvik::test::runTask;

namespace {

// A connected loopback pair: `peer` is the client's end, `accepted` the end a
// LocalConnection takes over.
struct LoopbackPair {
    int peer = -1;
    int accepted = -1;

    LoopbackPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no loopback listener");
        peer = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(peer, reinterpret_cast<sockaddr*>(&address), size) != 0) throw std::runtime_error("no connection");
        accepted = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~LoopbackPair() {
        if (peer >= 0) ::close(peer);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    void send(const char* text) const { ASSERT_EQ(::send(peer, text, std::strlen(text), 0), ssize_t(std::strlen(text))); }
    // Closes the peer's end with a reset.
    void reset() {
        const linger now{1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::close(std::exchange(peer, -1));
    }
};

QByteArray readOnce(LocalConnection& connection) {
    QByteArray buffer(64, '\0');
    buffer.resize(runTask(connection.read(buffer.data(), buffer.size())));
    return buffer;
}

} // namespace

TEST(LocalConnection, AResetIsSeenWithoutReadingAndWhatCameBeforeStaysReadable) {
    for (const bool watchingFirst : {true, false}) {
        SCOPED_TRACE(watchingFirst ? "watching when the reset comes" : "watching after the reset");
        LoopbackPair pair;
        LocalConnection connection(pair.accepted);
        pair.send("sent before");
        std::optional<QCoro::Task<void>> hungUp;
        if (watchingFirst) hungUp.emplace(connection.hungUp());
        pair.reset();
        if (!watchingFirst) hungUp.emplace(connection.hungUp());
        EXPECT_NO_THROW(runTask(std::move(*hungUp)));

        EXPECT_EQ(readOnce(connection), "sent before");
        EXPECT_THROW(readOnce(connection), TolvikError) << "then the reset";
    }
}

TEST(LocalConnection, APeerThatOnlyEndedItsSendingHasNotHungUp) {
    LoopbackPair pair;
    LocalConnection connection(pair.accepted);
    QCoro::Task<void> hungUp = connection.hungUp();
    pair.send("last");
    ASSERT_EQ(::shutdown(pair.peer, SHUT_WR), 0);
    EXPECT_EQ(readOnce(connection), "last");
    EXPECT_EQ(readOnce(connection), "") << "the end of its sending";
    ASSERT_TRUE(tolvik::test::settle());
    EXPECT_FALSE(hungUp.isReady());

    // It still reads what comes to it; then it goes.
    runTask(connection.write("answer"));
    char got[16] = {};
    EXPECT_EQ(::recv(pair.peer, got, sizeof got, 0), 6);
    EXPECT_STREQ(got, "answer");
    pair.reset();
    EXPECT_NO_THROW(runTask(std::move(hungUp)));
}

TEST(LocalConnection, ClosingEndsAWaitForAHangUp) {
    LoopbackPair pair;
    LocalConnection connection(pair.accepted);
    QCoro::Task<void> hungUp = connection.hungUp();
    connection.cancel();
    EXPECT_THROW(runTask(std::move(hungUp)), TolvikError);
    EXPECT_THROW(runTask(connection.hungUp()), TolvikError) << "and any later one";
}
