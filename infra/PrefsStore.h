// PrefsStore: typed reading and writing of the app's settings under one namespace.
//
// Every setting lives under its full key: the namespace, "." and the setting's key
// ("tolvik" + "." + "accentTheme"). Setting keys are arbitrary text (context names hold
// "/" and ":"), so the full key is encoded before it reaches QSettings, which would
// otherwise read "/" and "\" as group separators: every key round-trips exactly, with no
// nesting and no collisions. The store caches nothing; every call goes to QSettings.
//
// A store is a cheap value: copies share one QSettings object. The default one is the
// application's own settings file, settingsFilePath(): one file for every store of the
// process, whatever the organisation and application names of QCoreApplication are when
// the store is built. Tests inject their own QSettings. Use it from the thread that made it.
//
//   tolvik::PrefsStore prefs(QStringLiteral("tolvik"));
//   prefs.set(QStringLiteral("pinned.") + contextName, true);
//   bool pinned = prefs.boolValue(QStringLiteral("pinned.") + contextName, false);
#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;
class QVariant;

namespace tolvik {

class PrefsStore {
public:
    // The name the application runs under (as organisation and application alike).
    [[nodiscard]] static QString applicationName();
    // The application's settings file: <user config folder>/Tolvik/Tolvik.conf, the user
    // config folder being XDG_CONFIG_HOME or ~/.config (QStandardPaths' generic one).
    [[nodiscard]] static QString settingsFilePath();

    // A store over the application's settings file.
    explicit PrefsStore(QString ns);
    // A store over the given settings object (tests).
    PrefsStore(QString ns, std::shared_ptr<QSettings> settings);

    [[nodiscard]] const QString& ns() const { return m_namespace; }

    // The full key of a setting key: namespace, "." and the key.
    [[nodiscard]] QString key(const QString& key) const;

    // The stored text, or nothing. A stored Boolean or number reads as its text.
    [[nodiscard]] std::optional<QString> string(const QString& key) const;
    [[nodiscard]] QString string(const QString& key, const QString& def) const;

    // The default only when nothing is stored under the key; otherwise the stored value
    // read as that type. A text is a Boolean true only when it is "true"; a text that is
    // no number reads as 0.
    [[nodiscard]] bool boolValue(const QString& key, bool def) const;
    [[nodiscard]] int intValue(const QString& key, int def) const;
    [[nodiscard]] double doubleValue(const QString& key, double def) const;

    // Stores the text; nothing removes the setting.
    void set(const QString& key, const std::optional<QString>& value);
    void set(const QString& key, const QString& value) { set(key, std::optional<QString>(value)); }
    void set(const QString& key, const char* value) = delete; // say QStringLiteral: no silent bool
    void set(const QString& key, bool value);
    void set(const QString& key, int value);
    void set(const QString& key, double value);

    void remove(const QString& key);

    // The key as QSettings sees it: the full key with "%", "/" and "\" percent-encoded.
    [[nodiscard]] static QString encodeKey(const QString& fullKey);

private:
    [[nodiscard]] std::optional<QVariant> stored(const QString& key) const;
    void write(const QString& key, const QVariant& value);

    QString m_namespace;
    std::shared_ptr<QSettings> m_settings;
};

} // namespace tolvik
