#pragma once

#include "shared/app/scope.h"
#include "shared/utils/observable.h"

class QWidget;

namespace ui {

// What the platform asks of the drawing for accessibility, and whether the
// drawing sits on an elevated surface (a sheet or popover over the page).
struct AccessibilityFeatures {
    // Animations jump to their end; nothing moves, grows or glides.
    bool reduceMotion = false;
    bool boldText = false;
    bool highContrast = false;
    bool elevated = false;

    bool operator==(const AccessibilityFeatures &) const = default;
};

// The platform's setting. This desktop reports none of them yet, so it stands
// in for the platform: all off until the platform layer (or a test) sets it.
// The animations' reduced motion is its `reduceMotion`.
const AccessibilityFeatures &platformAccessibility();
// Notifies the listeners of `platformAccessibilityChanges` when it differs.
void setPlatformAccessibility(const AccessibilityFeatures &features);
// Notifies on every change of the platform's setting.
Observable &platformAccessibilityChanges();

// Publishes the features to the views below; a sheet or popover publishes the
// one above it with `elevated` set. Without a scope a view follows the platform.
class AccessibilityScope : public Scope<AccessibilityScope, AccessibilityFeatures> {
public:
    using Scope::Scope;
    // The nearest scope's value (the caller rebuilds when it changes), else the platform's.
    static AccessibilityFeatures of(QWidget *from);
    // The same without a dependency.
    static AccessibilityFeatures read(const QWidget *from);
};

// Marks a widget as drawn for looks only (a glyph inside a button that names
// it): assistive technology is told it is not there. Takes effect for widgets
// marked before they are first asked about, so views mark them when made.
void setDecorative(QWidget *widget);
bool isDecorative(const QWidget *widget);

} // namespace ui
