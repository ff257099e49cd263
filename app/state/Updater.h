// Updater: tells the user whether a newer release of the app exists.
//
// It exists only when the build names an update feed (TOLVIK_UPDATE_FEED, an HTTPS
// address; Updater::buildFeed()). The feed is one JSON object whose string field
// "version" names the newest release as dotted numbers ("0.4.0"); other fields are
// ignored. A check fetches the feed over HTTPS with the standard peer check (the system's
// authorities, or the anchors given in Options; the host must match the certificate) and
// compares its version with the running one. Nothing is downloaded or installed: a
// package manager owns the installed binary.
//
// One check runs at a time; the updater owns its request and aborts it when destroyed.
//
//   auto updater = std::make_unique<Updater>(Updater::Options{.feed = *Updater::buildFeed()});
//   connect(updater.get(), &Updater::checkFinished, view, &View::showUpdateResult);
//   updater->checkInBackground();                        // at start
//   if (updater->canCheckForUpdates()) updater->checkForUpdates();   // "Check for Updates…"
#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <optional>

class QNetworkReply;

namespace tolvik {

class Updater : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl feed;
        QString runningVersion;             // empty: the app's version
        // The authorities that may sign the feed's certificate; none: the system's.
        std::optional<QList<QSslCertificate>> anchors;
        int timeoutMs = 30000;              // no byte for this long ends the check
    };

    struct Result {
        enum class Outcome { updateAvailable, upToDate, failed };
        Outcome outcome = Outcome::failed;
        QString version;  // the feed's version (updateAvailable, upToDate)
        QString error;    // what went wrong (failed), in English
    };

    // The largest feed accepted, in bytes.
    static constexpr qint64 maxFeedBytes = 64 * 1024;

    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;

    // The feed the build names, or none (then the app has no updater).
    [[nodiscard]] static std::optional<QUrl> buildFeed();

    // False while a check runs.
    [[nodiscard]] bool canCheckForUpdates() const;
    // A check the user asked for: every outcome is reported.
    void checkForUpdates();
    // The check at start: reported like the others, marked as not asked for.
    void checkInBackground();

    // The version the feed's bytes name, or none when they are no such feed.
    [[nodiscard]] static std::optional<QVersionNumber> feedVersion(const QByteArray& body);
    // A dotted version of one or more whole numbers ("0.3.0"); none for anything else.
    [[nodiscard]] static std::optional<QVersionNumber> parseVersion(const QString& text);

signals:
    void checkFinished(const tolvik::Updater::Result& result, bool userInitiated);
    void canCheckChanged();

private:
    void start(bool userInitiated);
    void finish(Result result);

    Options m_options;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    bool m_userInitiated = false;
    bool m_tooLarge = false;
};

} // namespace tolvik
