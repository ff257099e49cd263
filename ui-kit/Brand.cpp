/*
 * Turns the stored theme setting into colours. A fixed table holds each theme's names and colours,
 * and a mutex-guarded, lazily built configuration says which store and key to read. A colour
 * request copies that configuration, reads the raw name from the store, matches it to a theme and
 * looks up the theme's table row. The lock covers only the copying or replacing of the
 * configuration, not the store access that follows.
 */
#include "ui-kit/Brand.h"

#include <mutex>

namespace tolvik {

namespace {

struct Rgb {
    double r, g, b;
};

struct ThemeInfo {
    const char* raw;
    const char* label;
    Rgb accent;
    std::array<Rgb, 5> palette;
};

// Indexed by AccentTheme::Value, so the rows must keep the enum's order: mono is 4 and reads the
// fifth row. The raw names are also what the setting stores; renaming one makes values already
// saved fall back to the default theme.
constexpr std::array<ThemeInfo, 5> kThemes = {{
    {"violet", "Violet", {0.55, 0.42, 1.00},
     {{{0.42, 0.31, 0.95}, {0.20, 0.65, 0.95}, {0.95, 0.35, 0.65}, {0.34, 0.86, 0.78}, {0.99, 0.55, 0.36}}}},
    {"ocean", "Ocean", {0.26, 0.66, 0.98},
     {{{0.20, 0.55, 0.95}, {0.18, 0.78, 0.92}, {0.34, 0.86, 0.78}, {0.45, 0.62, 1.00}, {0.30, 0.90, 0.66}}}},
    {"sunset", "Sunset", {0.98, 0.48, 0.42},
     {{{0.98, 0.45, 0.35}, {0.95, 0.35, 0.62}, {0.99, 0.70, 0.30}, {0.85, 0.30, 0.55}, {0.99, 0.55, 0.36}}}},
    {"forest", "Forest", {0.30, 0.80, 0.55},
     {{{0.30, 0.78, 0.55}, {0.55, 0.82, 0.35}, {0.20, 0.65, 0.60}, {0.34, 0.86, 0.62}, {0.75, 0.85, 0.30}}}},
    {"mono", "Graphite", {0.68, 0.66, 0.80},
     {{{0.55, 0.55, 0.62}, {0.45, 0.48, 0.58}, {0.65, 0.62, 0.78}, {0.38, 0.40, 0.48}, {0.72, 0.70, 0.82}}}},
}};

QColor toColor(const Rgb& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), 1.0f); }

struct BrandState {
    std::mutex lock;
    std::optional<BrandConfig> config;

    // The current configuration, built in on first use.
    BrandConfig current() {
        std::lock_guard guard(lock);
        if (!config) {
            config = BrandConfig{PrefsStore(QStringLiteral("pandelkit")), QStringLiteral("accentTheme"), std::nullopt,
                                 QStringLiteral("circle.hexagongrid.fill"), AccentTheme::violet};
        }
        // Returns a copy, made while the guard is still held, so callers can go on using it after
        // another thread replaces the configuration.
        return *config;
    }
};

BrandState& state() {
    // Built on the first call, which C++ makes thread-safe, so no static initialisation order
    // matters.
    static BrandState s;
    return s;
}

} // namespace

std::optional<AccentTheme> AccentTheme::fromRawValue(const QString& raw) {
    for (AccentTheme t : allCases()) {
        if (t.rawValue() == raw) return t;
    }
    return std::nullopt;
}

const std::array<AccentTheme, 5>& AccentTheme::allCases() {
    static constexpr std::array<AccentTheme, 5> all = {violet, ocean, sunset, forest, mono};
    return all;
}

QString AccentTheme::rawValue() const { return QString::fromLatin1(kThemes[m_value].raw); }
QString AccentTheme::label() const { return QString::fromLatin1(kThemes[m_value].label); }
QColor AccentTheme::accent() const { return toColor(kThemes[m_value].accent); }

QList<QColor> AccentTheme::palette() const {
    QList<QColor> colours;
    colours.reserve(5);
    for (const Rgb& c : kThemes[m_value].palette) colours.append(toColor(c));
    return colours;
}

void Brand::configure(BrandConfig config) {
    BrandState& s = state();
    (void)s.current(); // the built-in configuration exists before it is replaced
    // Taken only after current() has returned: that call locks the same non-recursive mutex and
    // would deadlock under this guard.
    std::lock_guard guard(s.lock);
    s.config = std::move(config);
}

AccentTheme Brand::theme() {
    const BrandConfig config = state().current();
    // A missing setting becomes an empty string, which matches no raw name and so ends at the
    // default theme.
    const QString stored = config.prefs.string(config.themeKey).value_or(QString());
    return AccentTheme::fromRawValue(stored).value_or(config.defaultTheme);
}

void Brand::setTheme(AccentTheme theme) {
    BrandConfig config = state().current();
    config.prefs.set(config.themeKey, std::optional<QString>(theme.rawValue()));
}

QColor Brand::accent() { return theme().accent(); }

QList<QColor> Brand::palette() { return theme().palette(); }

QLinearGradient Brand::gradient() {
    QLinearGradient gradient(0, 0, 1, 1);
    // Makes the 0 to 1 coordinates fractions of the filled shape; without it the gradient would
    // span a single unit.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0.0, palette().at(0));
    gradient.setColorAt(0.5, palette().at(1));
    gradient.setColorAt(1.0, palette().at(2));
    return gradient;
}

std::optional<QImage> Brand::logo() { return state().current().logo; }

QString Brand::fallbackSymbol() { return state().current().fallbackSymbol; }

} // namespace tolvik
