// The brand mark, the text styles' faces and the fixed system colours.
#include "tests/support/DrawnGlyphs.h"
#include "tests/ui-kit/KitTestSupport.h"
#include "ui-kit/InterfaceFaces.h"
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

// A name drawn in the interface font is the name: no contextual alternate or ligature
// draws a character as another (an x between figures as "×", "->" as an arrow, "!=" as one
// sign), in any style, weight or size; Arabic, which needs its letters joined, still joins.
TEST(KitFonts, EveryStyleDrawsEachCharacterAsItselfAndArabicJoined) {
    std::vector<std::pair<std::string, QFont>> fonts;
    for (TextStyle style : {TextStyle::largeTitle, TextStyle::title, TextStyle::title2, TextStyle::title3, TextStyle::headline,
                            TextStyle::body, TextStyle::callout, TextStyle::subheadline, TextStyle::footnote, TextStyle::caption,
                            TextStyle::caption2}) {
        fonts.emplace_back("style " + std::to_string(int(style)), KitFonts::style(style));
    }
    for (QFont::Weight weight : {QFont::Thin, QFont::ExtraLight, QFont::Light, QFont::Normal, QFont::Medium, QFont::DemiBold,
                                 QFont::Bold, QFont::ExtraBold, QFont::Black}) {
        for (qreal size : {9.0, 11.0, 14.0, 34.0}) {
            QFont font = KitFonts::system(size, weight, size == 14.0 ? FontDesign::rounded : FontDesign::standard);
            fonts.emplace_back("weight " + std::to_string(int(weight)) + " size " + std::to_string(int(size)), font);
            font.setItalic(true);
            fonts.emplace_back("italic weight " + std::to_string(int(weight)) + " size " + std::to_string(int(size)), font);
        }
    }
    const QString arabic = QString::fromUtf8("سلسلة-الطلبات");
    for (const auto& [name, font] : fonts) {
        SCOPED_TRACE(name);
        ASSERT_EQ(QFontInfo(font).family(), interfaceFamily);
        for (const QString& text : {QStringLiteral("orders-api-784f68bddd-9x28f"), QStringLiteral("a->b"), QStringLiteral("x != y")}) {
            EXPECT_EQ(test::charactersDrawnOtherwise(text, font), QList<qsizetype>()) << text.toStdString();
        }
        // Every letter of it but the last of each word joins its neighbour.
        EXPECT_GE(test::charactersDrawnOtherwise(arabic, font).size(), 9);
    }
}

// The kit's copy of a face: the features that draw a character as another hold no lookups,
// whatever else the file holds; a file that is no font, or whose tables reach past its
// end, is no copy.
TEST(InterfaceFaces, TheCopyOfAFaceDropsOnlyTheSubstitutionsThatShowAnotherCharacter) {
    // A face with a GSUB table of four features, each with one lookup.
    auto face = [](const QByteArray& tags) {
        QByteArray font(12 + 16, '\0');
        font[4] = 0, font[5] = 1; // one table
        font.replace(12, 4, "GSUB");
        const int gsub = font.size();
        font[12 + 8 + 3] = char(gsub);
        QByteArray table(10, '\0');
        table[1] = 1;  // version 1.0
        table[7] = 10; // the feature list follows the header
        table += QByteArray(1, '\0') + char(tags.size() / 4);
        const int features = tags.size() / 4;
        for (int i = 0; i < features; ++i) {
            table += tags.mid(4 * i, 4);
            table += QByteArray(1, '\0') + char(2 + 6 * features + 6 * i); // the feature, after the records
        }
        for (int i = 0; i < features; ++i) table += QByteArray("\0\0\0\1\0\7", 6); // one lookup: 7
        return font + table;
    };
    const QByteArray font = face("ccmpcaltkernliga");
    const QByteArray copy = tolvik::detail::withoutCharacterSubstitutions(font);
    ASSERT_EQ(copy.size(), font.size());
    const int list = 28 + 10, records = list + 2, featureTables = records + 4 * 6;
    auto lookups = [&](int feature) { return int(copy[featureTables + 6 * feature + 3]); };
    EXPECT_EQ(lookups(0), 1); // ccmp: combining marks need it
    EXPECT_EQ(lookups(1), 0); // calt
    EXPECT_EQ(lookups(2), 1); // kern
    EXPECT_EQ(lookups(3), 0); // liga
    EXPECT_EQ(copy.left(featureTables), font.left(featureTables));
    EXPECT_TRUE(tolvik::detail::withoutCharacterSubstitutions(font.left(font.size() - 3)).isEmpty());
    EXPECT_TRUE(tolvik::detail::withoutCharacterSubstitutions(QByteArray("not a font")).isEmpty());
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
