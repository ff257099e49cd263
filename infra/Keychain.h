// Keychain: string secrets stored by service and account in the desktop's secret store.
//
// One item per service and account; values are UTF-8 text. The default backend is the
// Secret Service (libsecret, the desktop keyring); tests pass an in-memory backend. Never
// a plain file. Calls are synchronous (the secret store answers over D-Bus).
//
//   Keychain keychain(QStringLiteral("tolvik.ai"));
//   bool stored = keychain.set(apiKey, QStringLiteral("claude"));
//   std::optional<QString> key = keychain.get(QStringLiteral("claude"));
//   keychain.remove(QStringLiteral("claude"));
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QUuid;

namespace tolvik {

class Keychain {
public:
    // Where the items live. Implementations report failure by returning false or nothing.
    class Backend {
    public:
        virtual ~Backend() = default;
        // Adds a new item holding `secret`.
        virtual bool add(const QString& service, const QString& account, const QByteArray& secret) = 0;
        virtual std::optional<QByteArray> find(const QString& service, const QString& account) = 0;
        // Removes every item of the service and account; a missing item is no failure.
        virtual void remove(const QString& service, const QString& account) = 0;
    };

    // The desktop's Secret Service.
    [[nodiscard]] static std::shared_ptr<Backend> secretService();

    explicit Keychain(QString service, std::shared_ptr<Backend> backend = secretService());

    [[nodiscard]] const QString& service() const { return m_service; }

    // Replaces the item's value: the old item is deleted first; an empty value leaves no
    // item and gives false; otherwise true exactly when the new item was added.
    bool set(const QString& value, const QString& account);
    bool set(const QString& value, const QUuid& account);
    // The item's value; nothing when there is none, the read fails or it is not UTF-8.
    [[nodiscard]] std::optional<QString> get(const QString& account) const;
    [[nodiscard]] std::optional<QString> get(const QUuid& account) const;
    // Deletes the item; a missing item or a failure is ignored.
    void remove(const QString& account);
    void remove(const QUuid& account);

    // The account text of a UUID: its standard upper-case form without braces.
    [[nodiscard]] static QString accountOf(const QUuid& uuid);

private:
    QString m_service;
    std::shared_ptr<Backend> m_backend;
};

} // namespace tolvik
