/*
 * Builds the brand configuration around a preferences store and hands that store back to the
 * caller.
 */
#include "ui-kit/PandelKit.h"

namespace tolvik {

PrefsStore PandelKit::configure(const QString& ns, std::optional<QImage> logo, const QString& fallbackSymbol,
                                AccentTheme defaultTheme) {
    return configure(PrefsStore(ns), std::move(logo), fallbackSymbol, defaultTheme);
}

PrefsStore PandelKit::configure(PrefsStore store, std::optional<QImage> logo, const QString& fallbackSymbol,
                                AccentTheme defaultTheme) {
    // The store is not moved, since it is returned below; the logo has no further use here.
    Brand::configure(BrandConfig{store, QStringLiteral("accentTheme"), std::move(logo), fallbackSymbol, defaultTheme});
    return store;
}

} // namespace tolvik
