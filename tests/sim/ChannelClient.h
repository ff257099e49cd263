// ChannelClient: a QWebSocket speaking the channel protocol to the local API server, for
// its own tests. Collects every message with its channel byte, and the close.
//
//   ChannelClient exec(server, "/api/v1/namespaces/default/pods/p/exec?command=ls&stdout=true");
//   ASSERT_TRUE(exec.open());
//   ASSERT_TRUE(exec.waitForClose());
//   EXPECT_EQ(exec.text(1), "...");
#pragma once

#include "sim/ApiServer.h"

#include <QStringList>
#include <QWebSocket>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvik::sim::test {

class ChannelClient {
public:
    struct Message {
        int channel = -1;  // -1 for an empty message
        std::string payload;
        bool text = false;
    };

    ChannelClient(ApiServer& server, const std::string& target, QStringList protocols = {"v4.channel.k8s.io"},
                  std::optional<std::string> token = std::string("test-token"));
    ~ChannelClient();

    bool open(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    [[nodiscard]] QString protocol() const { return m_socket->subprotocol(); }
    void send(int channel, const std::string& payload);
    void sendRaw(const std::string& bytes);
    void close() { m_socket->close(); }

    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForText(int channel, const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Everything received on a channel, in order.
    [[nodiscard]] std::string text(int channel) const;
    // The last status message (channel 3) as JSON.
    [[nodiscard]] Json status() const;

    std::vector<Message> messages;
    bool connected = false;  // the handshake succeeded (the socket may have closed since)
    bool failed = false;
    bool closed = false;
    int closeCode = -1;
    QString error;

private:
    ApiServer& m_server;
    std::unique_ptr<QWebSocket> m_socket;
    std::string m_target;
    QStringList m_protocols;
    std::optional<std::string> m_token;
};

} // namespace tolvik::sim::test
