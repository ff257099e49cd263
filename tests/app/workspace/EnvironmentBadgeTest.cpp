/*
 * Checks how a context's name maps to an environment, and how the badge shows it as a code, a
 * translated tooltip and a fixed size. The language is shared by the whole process, so the test
 * that changes it sets English again at its end.
 */
#include "app/common/EnvironmentBadge.h"

#include "kube/core/l10n/L10n.h"

#include <QHBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>

namespace tolvik {
namespace {

TEST(EnvironmentBadge, CodeAndTooltipPerClassAndLanguage) {
    EnvironmentBadge prod(*ClusterEnvironment::detect("shop-prod-eu"), true);
    EXPECT_EQ(EnvironmentBadge::code(prod.env()), "PROD");
    EXPECT_EQ(EnvironmentBadge::code(*ClusterEnvironment::detect("dev-tools")), "DEV");
    EXPECT_FALSE(ClusterEnvironment::detect("minikube").has_value());
    EXPECT_EQ(prod.toolTip(), QString::fromStdString(L10n::t("%@ environment", "PROD")));

    L10n::setLanguage("pt", "");
    QEvent change(QEvent::LanguageChange);
    // The badge gets the language change by hand and must rebuild its tooltip from it.
    QCoreApplication::sendEvent(&prod, &change);
    EXPECT_EQ(prod.toolTip(), QString::fromStdString(L10n::t("%@ environment", "PROD")));
    EXPECT_TRUE(prod.toolTip().contains("PROD"));
    // Without this, a missing translation that fell back to English would still pass.
    EXPECT_NE(prod.toolTip(), QStringLiteral("PROD environment"));
    L10n::setLanguage("en", "");
}

TEST(EnvironmentBadge, KeepsItsSizeInACrowdedRow) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* name = new QLabel(QString(200, 'x'));
    name->setMinimumWidth(0);
    // The label gives up its width freely, so the 200-character name shrinks and not the badge.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* badge = new EnvironmentBadge(ClusterEnvironment::staging, true);
    layout->addWidget(name);
    layout->addWidget(badge);
    row.resize(90, 30);
    row.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(badge->size(), badge->sizeHint());
}

} // namespace
} // namespace tolvik
