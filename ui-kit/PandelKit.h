// PandelKit: the one-call set-up of the shared interface kit.
//
// configure() creates the application's preferences store for a namespace and makes the
// brand configuration from it (theme key "accentTheme"), replacing the kit's built-in one.
// Called once at start, before any view is built.
//
//   PandelKit::configure(QStringLiteral("tolvik"), QImage(":/AppIcon.png"),
//                        QStringLiteral("shippingbox.fill"), AccentTheme::violet);
#pragma once

#include "infra/PrefsStore.h"
#include "ui-kit/Brand.h"

#include <QImage>
#include <QString>

#include <optional>

namespace tolvik {

class PandelKit {
public:
    PandelKit() = delete; // a namespace of static functions

    static constexpr const char* version = "0.1.0";

    // Returns the store it created over the application's settings; the result may be dropped.
    static PrefsStore configure(const QString& ns, std::optional<QImage> logo, const QString& fallbackSymbol,
                                AccentTheme defaultTheme);
    // The same over a given settings object (tests).
    static PrefsStore configure(PrefsStore store, std::optional<QImage> logo, const QString& fallbackSymbol,
                                AccentTheme defaultTheme);
};

} // namespace tolvik
