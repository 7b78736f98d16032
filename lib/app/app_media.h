#pragma once

#include "shared/app/scope.h"

#include <QString>

namespace app {

// What the root view changes in the media settings for every page below it.
struct AppMedia {
    double textScale = 1.0;
    bool use24Hour = false;
    // How far from the window's top the content keeps clear (the macOS title bar); 0 elsewhere.
    double topInset = 0;
    bool operator==(const AppMedia &) const = default;

    static constexpr double minTextScale = 0.8;
    static constexpr double maxTextScale = 1.6;

    // The platform's scale (1.0 when it gives none) times the font-size setting's
    // factor (0.9 "small", 1.15 "large", else 1.0), clamped to 0.8..1.6.
    static double textScaleFor(double platformScale, const QString &fontSize);
};

// Publishes the media settings to the views below.
class AppMediaScope : public ui::Scope<AppMediaScope, AppMedia> {
public:
    using Scope::Scope;
    // Registers the caller; the defaults without a scope.
    static AppMedia of(QWidget *from);
};

} // namespace app
