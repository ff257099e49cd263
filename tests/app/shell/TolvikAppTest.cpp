// The app's set-up: kit, icon, window, updater presence, and the cleanup at quit.
#include "app/shell/TolvikApp.h"

#include "app/shell/MainWindow.h"
#include "kube/auth/ClientIdentity.h"
#include "kube/auth/TLSDelegate.h"
#include "sim/pki/CertFactory.h"
#include "tests/app/shell/ShellFixture.h"
#include "ui-kit/Brand.h"

#include <QAction>
#include <QApplication>
#include <QStyle>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace tolvik::test;

namespace {

// TolvikApp names the application; the test process keeps its own names.
struct KeepsApplicationNames {
    QString organisation = QCoreApplication::organizationName();
    QString application = QCoreApplication::applicationName();
    ~KeepsApplicationNames() {
        QCoreApplication::setOrganizationName(organisation);
        QCoreApplication::setApplicationName(application);
    }
};

} // namespace

TEST(TolvikApp, ConfiguresTheKitAndBuildsOneWindow) {
    KeepsApplicationNames names;
    ShellCluster cluster;
    auto app = std::make_unique<TolvikApp>(*qApp, TolvikApp::Options{.environment = cluster.env(), .updater = std::nullopt});
    EXPECT_FALSE(TolvikApp::appIcon(64).isNull());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(Brand::fallbackSymbol(), QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(Brand::theme(), AccentTheme::violet);
    EXPECT_TRUE(Brand::logo().has_value());
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    // The kubeconfig is loaded before the window is built.
    EXPECT_EQ(app->state().availableContexts().size(), 2u);
    EXPECT_EQ(app->updater(), nullptr);
    EXPECT_FALSE(app->window().checkForUpdatesAction()->isEnabled());
    app->start();
    EXPECT_TRUE(app->window().isVisible());
    EXPECT_EQ(app->window().size(), QSize(1360, 860));
    app.reset();
}

TEST(TolvikApp, UpdaterOnlyWithAFeed) {
    KeepsApplicationNames names;
    ShellCluster cluster;
    TolvikApp app(*qApp, {.environment = cluster.env(),
                          .updater = Updater::Options{.feed = QUrl(QStringLiteral("https://127.0.0.1:1/feed.json"))}});
    ASSERT_NE(app.updater(), nullptr);
    EXPECT_TRUE(app.window().checkForUpdatesAction()->isEnabled());
}

TEST(TolvikApp, QuitClearsTheIdentityStore) {
    const auto ca = pki::CertFactory::makeCA("identity-ca");
    const auto client = pki::CertFactory::issue(ca, {.commonName = "alice", .serverAuth = false, .clientAuth = true});
    const auto identity = TLSDelegate::makeClientIdentity(QByteArray::fromStdString(client.certPem),
                                                          QByteArray::fromStdString(client.keyPem));
    ASSERT_TRUE(identity.has_value());
    ASSERT_GT(PKCS12Identity::identityCount(), 0u);
    TolvikApp::shutdown();
    EXPECT_EQ(PKCS12Identity::identityCount(), 0u);
}
