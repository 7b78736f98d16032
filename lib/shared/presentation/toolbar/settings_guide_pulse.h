#pragma once

#include "shared/app/animation.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QWidget>
#include <memory>

// Draws attention to the settings button when the settings guide asks
// (`SettingsGuideCoordinator::pulseSettingsButton`): over 900 ms the glyph
// dips to 0.86 and springs back (elastic out, period 0.4) while two ripples
// of the primary colour grow out of it and fade. A pulse during a pulse
// starts it again; one that comes while the pulse is gone is not replayed.
class SettingsGuidePulse : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 durationMs = 900;
    // How far beyond the child the ripples may reach.
    static constexpr int rippleReach = 100;

    // Takes `child` into itself, centred.
    explicit SettingsGuidePulse(QWidget *child, QWidget *parent = nullptr);
    ~SettingsGuidePulse() override;

    QWidget *child() const { return child_; }
    bool isAnimating() const { return pulsing_; }
    // The controller's value in 0..1.
    double value() const { return animation_.progress(); }
    // The child's scale at a value, and a ripple's opacity and scale.
    static double childScaleAt(double v);
    struct Ripple {
        double alpha;
        double scale;
    };
    static Ripple rippleAt(double v, double start, double alpha);
    // The layer the ripples are drawn on while the pulse runs (none otherwise).
    QWidget *rippleLayer() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class RippleLayer;
    void pulse();
    void changed();

    QWidget *child_;
    ui::Animation animation_;
    QPointer<RippleLayer> layer_;
    // From a pulse's start to its end (the animation's own flag drops between its ticks).
    bool pulsing_ = false;
    Subscription counter_;
};
