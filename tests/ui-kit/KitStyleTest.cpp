// The brand mark, the text styles' faces and the fixed system colours.
#include "tests/ui-kit/KitTestSupport.h"
#include "ui-kit/KitStyle.h"
#include "ui-kit/LogoMark.h"
#include "ui-kit/PandelKit.h"

#include <QFontInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvik;

TEST(KitFonts, InterfaceTextIsInterAndCodeIsJetBrainsMonoWithoutLigatures) {
    const QFont body = KitFonts::style(TextStyle::body);
    EXPECT_EQ(QFontInfo(body).family(), QStringLiteral("Inter"));
    EXPECT_EQ(body.pixelSize(), 13);
    EXPECT_EQ(KitFonts::style(TextStyle::headline).weight(), QFont::Bold);
    const QFont mono = KitFonts::system(12, QFont::Normal, FontDesign::monospaced);
    EXPECT_EQ(QFontInfo(mono).family(), QStringLiteral("JetBrains Mono"));
    EXPECT_TRUE(mono.styleStrategy() & QFont::PreferNoShaping);
    EXPECT_TRUE(QFontInfo(mono).fixedPitch());
}

TEST(SystemColors, AreOneFixedPalette) {
    EXPECT_EQ(systemColor(SystemColor::green), systemColor(SystemColor::green));
    EXPECT_NE(systemColor(SystemColor::green), systemColor(SystemColor::red));
    EXPECT_GT(systemColor(SystemColor::red).redF(), 0.9);
}

TEST(LogoMark, DrawsTheLogoOrElseTheFallbackSymbolInTheBrandGradient) {
    // A configuration of this test's own: the mark reads the logo from it.
    static QTemporaryDir dir;
    auto settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("logo.ini")), QSettings::IniFormat);
    const PrefsStore store(QStringLiteral("kit"), settings);
    QImage logo(8, 8, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    struct Case {
        std::optional<QImage> logo;
        QColor centre;
    };
    const QColor middle = AccentTheme(AccentTheme::forest).palette().at(1);
    for (const Case& c : {Case{std::nullopt, middle}, Case{logo, QColor(Qt::red)}}) {
        PandelKit::configure(store, c.logo, QStringLiteral("circle.hexagongrid.fill"), AccentTheme::forest);
        LogoMark mark(64);
        EXPECT_EQ(mark.size(), QSize(64, 64));
        const QColor centre = mark.grab().toImage().pixelColor(32, 32);
        EXPECT_TRUE(test::sameColour(centre, c.centre, 0.2)) << centre.name().toStdString();
    }
}
