/*
 * Stores text secrets through a backend addressed by service and account. Keychain turns text into
 * UTF-8 and back, makes a set out of a removal and an add, and maps UUIDs to account names; the
 * libsecret backend passes the two names as lookup attributes. Its calls block the calling thread
 * until the secret store has answered.
 */
#include "infra/Keychain.h"

#include "infra/StrictUtf8.h"

#include <QUuid>

// glib names a struct member "signals", which Qt defines as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace tolvik {

namespace {

// Items are generic passwords identified by service and account.
const SecretSchema* schema() {
    // Static, so the returned pointer stays valid after the call. The attribute names must equal
    // those passed in the calls below, and the entry with a null name ends the list. The schema
    // name takes part in matching, so items stored under another name would not be found.
    static const SecretSchema s = {
        "org.tolvik.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

class SecretServiceBackend final : public Keychain::Backend {
public:
    bool add(const QString& service, const QString& account, const QByteArray& secret) override {
        // Named locals keep the UTF-8 bytes alive while libsecret reads them through raw pointers.
        const QByteArray s = service.toUtf8(), a = account.toUtf8();
        // A display name only, such as "tolvik.ai (claude)"; lookups go by the attributes.
        const QByteArray label = s + " (" + a + ")";
        // Copies the bytes with an explicit length, so zero bytes inside the secret survive. The
        // reference obtained here is released after the store call, whatever its outcome.
        SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
        GError* error = nullptr;
        const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                              value, nullptr, &error, "service", s.constData(),
                                                              "account", a.constData(), nullptr);
        secret_value_unref(value);
        if (error) g_error_free(error);
        return ok;
    }

    std::optional<QByteArray> find(const QString& service, const QString& account) override {
        const QByteArray s = service.toUtf8(), a = account.toUtf8();
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.constData(),
                                                                "account", a.constData(), nullptr);
        if (error) g_error_free(error);
        // A missing item and a failed lookup both end here, since either leaves `value` null.
        if (!value) return std::nullopt;
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        // `data` belongs to `value`, so the bytes are copied before the unref.
        QByteArray bytes(data, static_cast<qsizetype>(length));
        secret_value_unref(value);
        return bytes;
    }

    void remove(const QString& service, const QString& account) override {
        const QByteArray s = service.toUtf8(), a = account.toUtf8();
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
        if (error) g_error_free(error);
    }
};

} // namespace

// The backend holds no state of its own, so separate instances reach the same items.
std::shared_ptr<Keychain::Backend> Keychain::secretService() { return std::make_shared<SecretServiceBackend>(); }

Keychain::Keychain(QString service, std::shared_ptr<Backend> backend)
    : m_service(std::move(service)), m_backend(std::move(backend)) {}

// QUuid prints lower-case digits. The set, get and remove overloads for UUIDs all go through this
// form, because a different spelling would address a different item.
QString Keychain::accountOf(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

bool Keychain::set(const QString& value, const QString& account) {
    // Removal precedes the empty check, so setting an empty value works as a delete. It also
    // precedes add(), whose contract is to add a new item, not to replace one.
    remove(account);
    if (value.isEmpty()) return false;
    return m_backend->add(m_service, account, value.toUtf8());
}

bool Keychain::set(const QString& value, const QUuid& account) { return set(value, accountOf(account)); }

std::optional<QString> Keychain::get(const QString& account) const {
    const auto bytes = m_backend->find(m_service, account);
    if (!bytes) return std::nullopt;
    return decodeStrictUtf8(*bytes);
}

std::optional<QString> Keychain::get(const QUuid& account) const { return get(accountOf(account)); }

void Keychain::remove(const QString& account) { m_backend->remove(m_service, account); }

void Keychain::remove(const QUuid& account) { remove(accountOf(account)); }

} // namespace tolvik
