// Brand: the kit's accent themes and the process-wide brand configuration.
//
// The accent theme is a stored setting, read through the configured preferences store on
// every access and never cached, so a value written to it (from anywhere) recolours the
// next thing drawn. Until configure() is called the built-in configuration is used: store
// namespace "pandelkit", key "accentTheme", no logo, symbol "circle.hexagongrid.fill",
// default theme violet. The app configures it once at start, through PandelKit::configure.
// Guarded by a lock; meant for the GUI thread, where the store's settings object lives.
//
//   QColor accent = Brand::accent();                 // the stored theme's, or the default's
//   QLinearGradient g = Brand::gradient();           // palette[0..2], top-left to bottom-right
#pragma once

#include "infra/PrefsStore.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tolvik {

class AccentTheme {
public:
    enum Value : std::uint8_t { violet, ocean, sunset, forest, mono };

    constexpr AccentTheme(Value value) : m_value(value) {} // NOLINT: a theme is its value

    // The theme whose raw value is exactly `raw` ("violet", "ocean", "sunset", "forest",
    // "mono"); any other text, in any case or with spaces, gives nothing.
    [[nodiscard]] static std::optional<AccentTheme> fromRawValue(const QString& raw);
    [[nodiscard]] static const std::array<AccentTheme, 5>& allCases();

    [[nodiscard]] constexpr Value value() const { return m_value; }
    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] QString id() const { return rawValue(); }
    [[nodiscard]] QString label() const; // "Violet", …, "Graphite" for mono
    [[nodiscard]] QColor accent() const;
    [[nodiscard]] QList<QColor> palette() const; // five colours, a new list on every call

    friend constexpr bool operator==(AccentTheme a, AccentTheme b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

struct BrandConfig {
    PrefsStore prefs;             // where the theme setting is kept
    QString themeKey;             // its key inside that store
    std::optional<QImage> logo;   // the product logo
    QString fallbackSymbol;       // symbol name drawn when there is no logo
    AccentTheme defaultTheme;     // used when the setting is missing or unrecognised
};

class Brand {
public:
    Brand() = delete; // a namespace of static functions

    // Replaces the whole configuration for the rest of the process.
    static void configure(BrandConfig config);

    // The stored theme, or the default theme when nothing usable is stored.
    [[nodiscard]] static AccentTheme theme();
    // Stores the theme's raw value (nothing in the app calls it).
    static void setTheme(AccentTheme theme);

    [[nodiscard]] static QColor accent();
    [[nodiscard]] static QList<QColor> palette();
    // palette[0], [1], [2] evenly spaced, from the top-left to the bottom-right corner of
    // whatever it fills (object bounding mode); each colour read from the store anew.
    [[nodiscard]] static QLinearGradient gradient();
    [[nodiscard]] static std::optional<QImage> logo();
    [[nodiscard]] static QString fallbackSymbol();
};

} // namespace tolvik
