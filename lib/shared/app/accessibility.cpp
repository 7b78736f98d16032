#include "shared/app/accessibility.h"

namespace ui {

namespace {

class PlatformAccessibility : public Observable {
public:
    AccessibilityFeatures features;
    void changed() { notifyListeners(); }
};

PlatformAccessibility &platform()
{
    static PlatformAccessibility value;
    return value;
}

} // namespace

const AccessibilityFeatures &platformAccessibility() { return platform().features; }

void setPlatformAccessibility(const AccessibilityFeatures &features)
{
    if (platform().features == features)
        return;
    platform().features = features;
    platform().changed();
}

Observable &platformAccessibilityChanges() { return platform(); }

AccessibilityFeatures AccessibilityScope::of(QWidget *from)
{
    const AccessibilityFeatures *features = maybeOf(from);
    return features ? *features : platformAccessibility();
}

AccessibilityFeatures AccessibilityScope::read(const QWidget *from)
{
    const AccessibilityFeatures *features = maybeRead(from);
    return features ? *features : platformAccessibility();
}

} // namespace ui
