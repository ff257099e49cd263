// Accent themes, the brand configuration and the kit's configuration entry.
#include "ui-kit/Brand.h"
#include "ui-kit/PandelKit.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

// QColor keeps each channel as a 16-bit integer, so 0.42 comes back as about 0.420005. Rounding
// turns that into 42.0 / 100.0, the same double as the literal 0.42, which lets the tests compare
// whole arrays with ==.
std::array<double, 3> rgb(const QColor& c) {
    // Rounded to the two decimals the colours are given in.
    auto r2 = [](float v) { return std::round(double(v) * 100.0) / 100.0; };
    return {r2(c.redF()), r2(c.greenF()), r2(c.blueF())};
}

// What the built-in configuration shows, in a process where nothing has configured the
// brand; empty when all is as expected.
std::string builtInMismatches() {
    std::string out;
    // A failed check adds its line and the run goes on, so one run reports all mismatches. They
    // are collected as text because this runs in a child process, which hands its result back
    // through its exit code and stderr.
    const auto expect = [&out](bool holds, const char* what) {
        if (!holds) out += std::string(what) + "\n";
    };
    // A second store under the built-in name: what is set through it has to show up in Brand,
    // although the two share no object here.
    PrefsStore builtIn(QStringLiteral("pandelkit"));
    expect(Brand::theme() == AccentTheme::violet, "the default theme is violet");
    builtIn.set(QStringLiteral("accentTheme"), QStringLiteral("forest"));
    expect(Brand::theme() == AccentTheme::forest, "the stored theme is read from the built-in store");
    builtIn.remove(QStringLiteral("accentTheme"));
    expect(Brand::fallbackSymbol() == QStringLiteral("circle.hexagongrid.fill"), "the built-in symbol");
    expect(!Brand::logo().has_value(), "no logo");
    return out;
}

} // namespace

// The configuration is process-wide and any other test may have set it already, so the
// built-in one is looked at in a process of its own, with settings of its own.
TEST(Brand, BuiltInConfigurationBeforeConfigure) {
    // The threadsafe style starts the test program afresh for the child instead of only forking,
    // so a brand configured by an earlier test is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The order inside the block matters. The config folder is set before the first settings are
    // opened. The temporary folder is removed and stderr flushed by hand, because _Exit runs no
    // destructors and need not flush streams.
    EXPECT_EXIT(
        {
            // A config folder of its own: the tests run before it in this program may have
            // left settings in the one it shares with them.
            QTemporaryDir settings;
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
            const std::string mismatches = builtInMismatches();
            settings.remove();
            std::fputs(mismatches.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(mismatches.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AccentTheme, ThemesAndTheirColours) {
    struct Case {
        AccentTheme theme;
        const char* raw;
        const char* label;
        std::array<double, 3> accent;
        std::array<double, 3> first;
        std::array<double, 3> last;
    };
    // In the order of allCases(), since the loop compares by index. The label is not always the
    // capitalised raw value: mono is shown as Graphite.
    const std::vector<Case> cases = {
        {AccentTheme::violet, "violet", "Violet", {0.55, 0.42, 1.00}, {0.42, 0.31, 0.95}, {0.99, 0.55, 0.36}},
        {AccentTheme::ocean, "ocean", "Ocean", {0.26, 0.66, 0.98}, {0.20, 0.55, 0.95}, {0.30, 0.90, 0.66}},
        {AccentTheme::sunset, "sunset", "Sunset", {0.98, 0.48, 0.42}, {0.98, 0.45, 0.35}, {0.99, 0.55, 0.36}},
        {AccentTheme::forest, "forest", "Forest", {0.30, 0.80, 0.55}, {0.30, 0.78, 0.55}, {0.75, 0.85, 0.30}},
        {AccentTheme::mono, "mono", "Graphite", {0.68, 0.66, 0.80}, {0.55, 0.55, 0.62}, {0.72, 0.70, 0.82}},
    };
    // Fatal on a mismatch, because the loop indexes allCases() with positions taken from this
    // table.
    ASSERT_EQ(AccentTheme::allCases().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(AccentTheme::allCases()[i], c.theme);
        EXPECT_EQ(c.theme.rawValue(), QString::fromLatin1(c.raw));
        EXPECT_EQ(c.theme.id(), QString::fromLatin1(c.raw));
        EXPECT_EQ(c.theme.label(), QString::fromLatin1(c.label));
        EXPECT_EQ(rgb(c.theme.accent()), c.accent);
        const QList<QColor> palette = c.theme.palette();
        // Fatal too: first() and last() need a list that is not empty.
        ASSERT_EQ(palette.size(), 5);
        EXPECT_EQ(rgb(palette.first()), c.first);
        EXPECT_EQ(rgb(palette.last()), c.last);
        EXPECT_EQ(palette.first().alphaF(), 1.0f);
        EXPECT_EQ(AccentTheme::fromRawValue(QString::fromLatin1(c.raw)), c.theme);
    }
    // The two palettes share this colour; it is compared exactly, without the rounding of rgb().
    EXPECT_EQ(AccentTheme(AccentTheme::ocean).palette().at(2), AccentTheme(AccentTheme::violet).palette().at(3));
}

TEST(Brand, ConfiguredThemeIsReadOnEveryAccess) {
    QTemporaryDir dir;
    // Shared between the store and the test, so a value written here directly is what Brand reads
    // next, with no new configure call.
    auto settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    QImage logo(4, 4, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    const PrefsStore store = PandelKit::configure(PrefsStore(QStringLiteral("tolvik"), settings), logo,
                                                  QStringLiteral("shippingbox.fill"), AccentTheme::violet);
    EXPECT_EQ(store.key(QStringLiteral("accentTheme")), QStringLiteral("tolvik.accentTheme"));
    EXPECT_EQ(Brand::fallbackSymbol(), QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(Brand::logo(), logo);

    struct Case {
        // No value means the key is absent; an empty QString is a key stored with empty text.
        std::optional<QString> stored;
        AccentTheme theme;
    };
    // Only an exact raw value selects a theme. Different case, surrounding spaces or a label such
    // as Graphite give the configured default, violet.
    const std::vector<Case> cases = {
        {std::nullopt, AccentTheme::violet},
        {QStringLiteral("forest"), AccentTheme::forest},
        {QStringLiteral("mono"), AccentTheme::mono},
        {QStringLiteral("Forest"), AccentTheme::violet},
        {QStringLiteral(" forest "), AccentTheme::violet},
        {QStringLiteral("Graphite"), AccentTheme::violet},
        {QString(), AccentTheme::violet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<none>")).toStdString());
        // Clears the previous case's value, so that a case without one really finds no key.
        settings->remove(QStringLiteral("tolvik.accentTheme"));
        if (c.stored) settings->setValue(QStringLiteral("tolvik.accentTheme"), *c.stored);
        EXPECT_EQ(Brand::theme(), c.theme);
        EXPECT_EQ(Brand::accent(), c.theme.accent());
        EXPECT_EQ(Brand::palette(), c.theme.palette());
    }

    Brand::setTheme(AccentTheme::sunset);
    EXPECT_EQ(settings->value(QStringLiteral("tolvik.accentTheme")).toString(), QStringLiteral("sunset"));
    EXPECT_EQ(rgb(Brand::accent()), (std::array<double, 3>{0.98, 0.48, 0.42}));

    const QLinearGradient gradient = Brand::gradient();
    const QList<QColor> palette = AccentTheme(AccentTheme::sunset).palette();
    // In this mode the coordinates are fractions of the painted shape, so (0, 0) to (1, 1) runs
    // from its top left to its bottom right at any size.
    EXPECT_EQ(gradient.coordinateMode(), QGradient::ObjectBoundingMode);
    EXPECT_EQ(gradient.start(), QPointF(0, 0));
    EXPECT_EQ(gradient.finalStop(), QPointF(1, 1));
    const QGradientStops stops = gradient.stops();
    // Only the first three of the five palette colours are used, at 0, 0.5 and 1.
    ASSERT_EQ(stops.size(), 3);
    EXPECT_EQ(stops[0], QGradientStop(0.0, palette[0]));
    EXPECT_EQ(stops[1], QGradientStop(0.5, palette[1]));
    EXPECT_EQ(stops[2], QGradientStop(1.0, palette[2]));

    // Another default theme is used when nothing usable is stored.
    PandelKit::configure(PrefsStore(QStringLiteral("other"), settings), std::nullopt, QStringLiteral("s"),
                         AccentTheme::ocean);
    // The same settings still hold sunset under tolvik.accentTheme, but the new store's prefix is
    // other, so that entry is not seen and the new default applies.
    EXPECT_EQ(Brand::theme(), AccentTheme::ocean);
    // Configuring without a logo drops the one set earlier in this test.
    EXPECT_FALSE(Brand::logo().has_value());
}
