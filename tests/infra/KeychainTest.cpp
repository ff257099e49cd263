// The keychain store over an in-memory backend, and the Secret Service backend when no
// secret store can be reached.
#include "infra/Keychain.h"
#include "tests/support/ScopedEnv.h"

#include <QElapsedTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>

using tolvik::Keychain;

namespace {

// Items as the secret store keeps them: several may share a service and account.
class MemoryBackend final : public Keychain::Backend {
public:
    // A multimap, so that setting a value twice without removing the old item leaves two entries,
    // which the tests can count. A plain map would hide that.
    std::multimap<std::pair<QString, QString>, QByteArray> items;
    bool failAdds = false;

    // Adds without looking for an existing item; keeping one item per account is up to Keychain.
    bool add(const QString& service, const QString& account, const QByteArray& secret) override {
        if (failAdds) return false;
        items.emplace(std::make_pair(service, account), secret);
        return true;
    }
    std::optional<QByteArray> find(const QString& service, const QString& account) override {
        auto it = items.find({service, account});
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    // Erasing by key drops every item with this service and account, not just the first.
    void remove(const QString& service, const QString& account) override { items.erase({service, account}); }
};

} // namespace

TEST(Keychain, OneItemPerServiceAndAccount) {
    auto backend = std::make_shared<MemoryBackend>();
    Keychain keychain(QStringLiteral("tolvik.ai"), backend);
    // Both keychains share one backend, so only the service name keeps their "claude" items apart.
    Keychain other(QStringLiteral("other"), backend);

    EXPECT_TRUE(keychain.set(QStringLiteral("first"), QStringLiteral("claude")));
    EXPECT_TRUE(keychain.set(QStringLiteral("second ✓"), QStringLiteral("claude")));
    EXPECT_TRUE(other.set(QStringLiteral("elsewhere"), QStringLiteral("claude")));
    // Reading the value back would not reveal a leftover "first" item, so the items are counted.
    EXPECT_EQ(backend->items.count({QStringLiteral("tolvik.ai"), QStringLiteral("claude")}), 1u);
    EXPECT_EQ(keychain.get(QStringLiteral("claude")), QStringLiteral("second ✓"));
    EXPECT_EQ(other.get(QStringLiteral("claude")), QStringLiteral("elsewhere"));

    // An empty value deletes and reports false.
    EXPECT_FALSE(keychain.set(QString(), QStringLiteral("claude")));
    EXPECT_EQ(keychain.get(QStringLiteral("claude")), std::nullopt);
    EXPECT_EQ(backend->items.count({QStringLiteral("tolvik.ai"), QStringLiteral("claude")}), 0u);

    keychain.remove(QStringLiteral("nobody")); // missing: ignored
    other.remove(QStringLiteral("claude"));
    EXPECT_TRUE(backend->items.empty());
}

TEST(Keychain, UuidAccountsAreTheirUpperCaseText) {
    auto backend = std::make_shared<MemoryBackend>();
    Keychain keychain(QStringLiteral("svc"), backend);
    const QUuid id = QUuid::fromString(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"));
    EXPECT_EQ(Keychain::accountOf(id), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    // Written by id and read by text, then the other way round, so both ways of naming the account
    // must lead to the same item. The text has to be upper case and without the braces that QUuid
    // prints by default.
    EXPECT_TRUE(keychain.set(QStringLiteral("v"), id));
    EXPECT_EQ(keychain.get(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")), QStringLiteral("v"));
    EXPECT_TRUE(keychain.set(QStringLiteral("w"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")));
    EXPECT_EQ(keychain.get(id), QStringLiteral("w"));
    keychain.remove(id);
    EXPECT_TRUE(backend->items.empty());
}

TEST(Keychain, FailuresAreReportedAsValues) {
    auto backend = std::make_shared<MemoryBackend>();
    Keychain keychain(QStringLiteral("svc"), backend);
    // In UTF-8 the byte E9 opens a longer sequence, and here nothing follows it, so the secret is
    // not valid text. The read must give no value rather than a string with a replacement
    // character.
    backend->items.emplace(std::make_pair(QStringLiteral("svc"), QStringLiteral("latin1")), QByteArray("caf\xe9"));
    EXPECT_EQ(keychain.get(QStringLiteral("latin1")), std::nullopt);
    EXPECT_EQ(keychain.get(QStringLiteral("missing")), std::nullopt);
    backend->failAdds = true;
    EXPECT_FALSE(keychain.set(QStringLiteral("v"), QStringLiteral("a")));
}

TEST(Keychain, SecretServiceUnreachable) {
    // The socket path does not exist, so connecting to the bus fails. DISPLAY is unset too,
    // because D-Bus can also look for a session bus through the X display.
    tolvik::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/tolvik-test-bus"));
    tolvik::test::ScopedEnv display("DISPLAY", std::nullopt);
    // No backend is passed, so this keychain uses its default one instead of the in-memory store.
    Keychain keychain(QStringLiteral("tolvik.test"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(keychain.set(QStringLiteral("v"), QStringLiteral("a")));
    EXPECT_EQ(keychain.get(QStringLiteral("a")), std::nullopt);
    keychain.remove(QStringLiteral("a"));
    // The limit covers all three calls together: each has to give up soon instead of sitting out a
    // long D-Bus timeout.
    EXPECT_LT(timer.elapsed(), 10000);
}
