/*
 * Holds the accessibility settings that views draw by, and hides decorative widgets from assistive
 * technology. The scope's lookups return the nearest published features, or else the one
 * process-wide value, whose setter notifies observers. Decoration works apart from this: a dynamic
 * property marks the widget, and a factory registered with Qt gives marked widgets an interface
 * that reveals nothing.
 */
#include "shared/app/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace ui {

namespace {

constexpr const char *kDecorative = "ui.decorative";

// What assistive technology sees of a decorative widget: nothing it could read or use.
class DecorativeAccessible final : public QAccessibleWidget {
public:
    explicit DecorativeAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    // Empty for every kind of text, so a name or description set on the widget does not show
    // either.
    QString text(QAccessible::Text) const override { return QString(); }
    // Reporting no children hides the widgets inside a decorative one too, without marking each.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

QAccessibleInterface *decorativeFactory(const QString &, QObject *object)
{
    // Returning null leaves the object to Qt's other factories, so unmarked widgets keep their
    // usual interface. The widget check also makes the cast below valid.
    if (!object || !object->isWidgetType() || !object->property(kDecorative).toBool())
        return nullptr;
    return new DecorativeAccessible(static_cast<QWidget *>(object));
}

class PlatformAccessibility : public Observable {
public:
    AccessibilityFeatures features;
    void changed() { notifyListeners(); }
};

PlatformAccessibility &platform()
{
    // Created on first use and shared by every caller, so the value and its listeners belong to
    // the same object.
    static PlatformAccessibility value;
    return value;
}

} // namespace

const AccessibilityFeatures &platformAccessibility() { return platform().features; }

void setPlatformAccessibility(const AccessibilityFeatures &features)
{
    if (platform().features == features)
        return;
    // Stored before notifying, so a listener that reads the features gets the new ones.
    platform().features = features;
    platform().changed();
}

Observable &platformAccessibilityChanges() { return platform(); }

void setDecorative(QWidget *widget)
{
    // The static's initialiser runs once, so the factory is registered a single time however many
    // widgets are marked.
    static const bool installed = [] {
        QAccessible::installFactory(decorativeFactory);
        return true;
    }();
    (void)installed;
    if (widget)
        widget->setProperty(kDecorative, true);
}

bool isDecorative(const QWidget *widget) { return widget && widget->property(kDecorative).toBool(); }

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
