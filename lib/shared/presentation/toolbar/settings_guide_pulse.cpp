/*
 * Plays a one-shot pulse on a wrapped child, which shrinks and springs back while two ripples
 * spread from it. The coordinator's pulse counter triggers `pulse`, which rewinds and starts the
 * animation; its ticks reach `changed`, which scales the child and moves the ripple layer. That
 * layer is a child of the window, so the ripples can reach past the wrapper's bounds, and it is
 * removed when the pulse ends.
 */
#include "shared/presentation/toolbar/settings_guide_pulse.h"

#include "shared/app/paint_effect.h"
#include "shared/app/theme.h"
#include "shared/presentation/settings/settings_guide_coordinator.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// An elastic landing that overshoots and settles; period 0.4.
double elasticOut(double t)
{
    constexpr double period = 0.4;
    const double s = period / 4;
    // Starts at 0, passes the target to 1.25 at t = 0.2 and ends within 0.001 of 1.
    return std::pow(2.0, -10 * t) * std::sin((t - s) * (2 * std::numbers::pi) / period) + 1;
}

// The standard ease-out.
const ui::CubicBezier kEaseOut{0.0, 0.0, 0.58, 1.0};

} // namespace

// Drawn over the window around the child, letting every press through.
class SettingsGuidePulse::RippleLayer : public QWidget {
public:
    RippleLayer(SettingsGuidePulse *pulse, QWidget *host) : QWidget(host), pulse_(pulse)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    void follow()
    {
        QWidget *child = pulse_->child_;
        const QPoint origin = child->mapTo(parentWidget(), QPoint(0, 0));
        // Placed anew at each tick, so the ripples follow a child that moves during the pulse.
        setGeometry(QRect(origin, child->size()).adjusted(-rippleReach, -rippleReach, rippleReach, rippleReach));
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const double v = pulse_->value();
        QColor primary = ui::roleColor(ui::Theme::read(pulse_).scheme().primary);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QPointF centre = QRectF(rect()).center();
        for (const auto &[start, alpha] : {std::pair{0.0, 0.45}, std::pair{0.2, 0.28}}) {
            const Ripple ripple = rippleAt(v, start, alpha);
            if (ripple.alpha <= 0)
                continue;
            QColor fill = primary;
            fill.setAlphaF(float(ripple.alpha));
            p.setBrush(fill);
            const double radius = 28 * ripple.scale;
            p.drawEllipse(centre, radius, radius);
        }
    }

private:
    SettingsGuidePulse *pulse_;
};

SettingsGuidePulse::SettingsGuidePulse(QWidget *child, QWidget *parent)
    : QWidget(parent), child_(child), animation_(durationMs, ui::Curve::linear)
{
    child_->setParent(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_.setOnChanged([this] { changed(); });
    animation_.setOnFinished([this] {
        pulsing_ = false;
        changed();
    });
    counter_ = SettingsGuideCoordinator::instance().pulseCounter().listen([this] { pulse(); });
}

SettingsGuidePulse::~SettingsGuidePulse()
{
    // The subscription goes first, so no pulse can arrive during destruction. The layer belongs to
    // the window and would outlive this widget, keeping a dangling `pulse_`.
    counter_ = {};
    delete layer_;
}

QWidget *SettingsGuidePulse::rippleLayer() const { return layer_.data(); }

double SettingsGuidePulse::childScaleAt(double v)
{
    // Both branches meet at 0.86 for v = 0.1; at v = 0.18 the spring overshoots to 1.035.
    if (v < 0.1)
        return 1 - 0.14 * v / 0.1;
    return 0.86 + 0.14 * elasticOut(std::clamp((v - 0.1) / 0.4, 0.0, 1.0));
}

SettingsGuidePulse::Ripple SettingsGuidePulse::rippleAt(double v, double start, double alpha)
{
    // A ripple lasts 0.6 of the run and holds its opacity for the first 35% of that. With start
    // 0.2 and alpha 0.28, v = 0.605 gives d = 0.675 and an opacity of 0.14.
    const double d = std::clamp((v - start) / 0.6, 0.0, 1.0);
    const double fade = d < 0.35 ? 1.0 : 1 - (d - 0.35) / 0.65;
    return {alpha * fade, 0.05 + 0.95 * kEaseOut.at(d)};
}

void SettingsGuidePulse::pulse()
{
    // Cleared during the rewind, so a change reported by it counts as still and clears the old
    // pulse's layer.
    pulsing_ = false;
    animation_.setProgress(0);
    pulsing_ = true;
    animation_.forward();
}

void SettingsGuidePulse::changed()
{
    if (!pulsing_) {
        // Still: the child as it is, nothing around it.
        ui::PaintTransformEffect::on(child_)->set(1, 1);
        delete layer_;
        return;
    }
    ui::PaintTransformEffect::on(child_)->set(1, childScaleAt(value()));
    if (!layer_ && window() && window() != this)
        layer_ = new RippleLayer(this, window());
    if (layer_) {
        layer_->follow();
        layer_->show();
    }
}

void SettingsGuidePulse::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize size = child_->size();
    // Keeps the child's own size and only centres it.
    child_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}
