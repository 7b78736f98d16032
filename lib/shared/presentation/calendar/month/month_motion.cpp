/*
 * Scales and fades a wrapped child through a paint effect: a pop for a newly selected day, a fade
 * and a slow breath for the agenda preview. Lifecycle changes call syncMotion() directly, while
 * accessibility and ticker changes ask for a rebuild that ends there. It starts motion where
 * motion is allowed and otherwise puts the animations at their end. Progress changes run apply(),
 * which computes the look afresh from the animations, so no scale or opacity is stored.
 */
#include "shared/presentation/calendar/month/month_motion.h"

#include "shared/app/accessibility.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/paint_effect.h"
#include "shared/app/ticker_mode.h"

#include <QVBoxLayout>
#include <cmath>
#include <numbers>

namespace {

// Gives only the first value of appActive_. The lifecycle listener below accepts resumed alone, so
// a later change to detached stops motion.
bool activeState(ui::AppLifecycleState state)
{
    // Before the first window the state is not known yet: that counts as active.
    return state == ui::AppLifecycleState::resumed || state == ui::AppLifecycleState::detached;
}

} // namespace

MonthMotionView::MonthMotionView(QWidget *child, QWidget *parent)
    : ui::View(parent), appActive_(activeState(ui::AppLifecycle::instance().state())), child_(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
    effect_ = ui::PaintTransformEffect::on(child_);
    lifecycle_ = ui::AppLifecycle::instance().listen([this] {
        appActive_ = ui::AppLifecycle::instance().state() == ui::AppLifecycleState::resumed;
        syncMotion();
    });
    accessibility_ = ui::platformAccessibilityChanges().listen([this] { markNeedsRebuild(); });
    tickers_ = ui::tickerModeChanges().listen([this] { markNeedsRebuild(); });
    markNeedsRebuild();
}

bool MonthMotionView::motionAllowed() const
{
    return appActive_ && !ui::AccessibilityScope::read(this).reduceMotion && ui::tickersEnabled(this);
}

void MonthMotionView::rebuild()
{
    // Registers the dependency on the accessibility features above.
    (void)ui::AccessibilityScope::of(this);
    syncMotion();
}

MonthDateSelectionMotion::MonthDateSelectionMotion(CivilDate date, bool selected, QWidget *child, QWidget *parent)
    : MonthMotionView(child, parent), date_(date), selected_(selected), needsEntrance_(selected),
      entrance_(entranceMs, ui::Curve::linear)
{
    setObjectName(QStringLiteral("month-date-selection-motion"));
    effect()->setObjectName(QStringLiteral("month-date-selection-scale"));
    entrance_.setProgress(1);
    entrance_.setOnChanged([this] { apply(); });
    apply();
}

// Two pieces that meet at 1.2: a straight rise from 0.3, then a sine curve back to the resting
// size. So v = 0.25 gives 0.75, v = 0.5 gives 1.2, v = 0.75 about 1.06 and v = 1 gives 1.
double MonthDateSelectionMotion::popScale(double v)
{
    if (v < 0.5)
        return 0.3 + 1.8 * v;
    return 1.2 - 0.2 * std::sin(std::numbers::pi * (v - 0.5));
}

double MonthDateSelectionMotion::scale() const { return popScale(entrance_.progress()); }

void MonthDateSelectionMotion::setConfig(CivilDate date, bool selected)
{
    // A cell rebuilt with the same values must not replay the pop.
    if (date == date_ && selected == selected_)
        return;
    date_ = date;
    selected_ = selected;
    needsEntrance_ = selected;
    syncMotion();
}

void MonthDateSelectionMotion::syncMotion()
{
    if (selected_ && motionAllowed()) {
        if (needsEntrance_) {
            needsEntrance_ = false;
            entrance_.setProgress(0);
            entrance_.forward();
        }
        return;
    }
    // The request is dropped, not kept: motion allowed again later must not pop a date selected
    // long before.
    needsEntrance_ = false;
    entrance_.setProgress(1);
}

void MonthDateSelectionMotion::apply() { effect()->set(1.0, scale()); }

MonthAgendaPreviewMotion::MonthAgendaPreviewMotion(CivilDate date, bool animate, QWidget *child, QWidget *parent,
                                                   Clock &clock)
    : MonthMotionView(child, parent), date_(date), animate_(animate),
      refresh_(refreshMs, ui::Curve::linear, clock), breath_(breathMs, ui::Curve::linear, clock),
      breathTimer_(clock)
{
    setObjectName(QStringLiteral("month-agenda-preview-layout"));
    effect()->setObjectName(QStringLiteral("month-agenda-preview-scale"));
    refresh_.setProgress(1);
    breath_.setProgress(0);
    refresh_.setOnChanged([this] { apply(); });
    breath_.setOnChanged([this] { apply(); });
    // Each end of a run rests a moment before the next one.
    refresh_.setOnFinished([this] { scheduleBreath(); });
    breath_.setOnFinished([this] { scheduleBreath(); });
    apply();
}

double MonthAgendaPreviewMotion::opacity() const { return ui::curveAt(ui::Curve::easeInOut, refresh_.progress()); }

// With the refresh done, breath 0 gives 0.98 and breath 1 gives 1. During a refresh breath is at
// 1, so the size goes from 0.97 to 1.
double MonthAgendaPreviewMotion::scale() const
{
    const double breath = ui::curveAt(ui::Curve::easeInOut, breath_.progress());
    const double refresh = ui::curveAt(ui::Curve::easeInOut, refresh_.progress());
    return (0.98 + 0.02 * breath) * (0.97 + 0.03 * refresh);
}

void MonthAgendaPreviewMotion::setConfig(CivilDate date, bool animate)
{
    const bool dateChanged = date != date_;
    date_ = date;
    animate_ = animate;
    if (dateChanged && allowed()) {
        breathTimer_.stop();
        refresh_.setProgress(0);
        // Breath starts at 1 so that the refresh ends at full size and the next breath shrinks
        // from there without a jump.
        breath_.setProgress(1);
        refresh_.forward();
        return;
    }
    syncMotion();
}

void MonthAgendaPreviewMotion::syncMotion()
{
    if (allowed()) {
        if (!breath_.isRunning() && !refresh_.isRunning())
            scheduleBreath();
        return;
    }
    breathTimer_.stop();
    refresh_.setProgress(1);
    breath_.setProgress(1);
}

void MonthAgendaPreviewMotion::scheduleBreath()
{
    // Both finish callbacks and syncMotion() come here; a timer already active is left alone, so
    // repeated calls do not lengthen the rest.
    if (!allowed() || breathTimer_.isActive() || refresh_.isRunning())
        return;
    breathTimer_.start(breathRestMs, [this] {
        if (!ui::isMounted(this) || !allowed())
            return;
        // A finished run leaves progress at 0 or 1, and this picks the way back. One way takes 220
        // ms of rest and 2200 ms of run, a full swing 4840 ms.
        if (breath_.progress() != 1.0)
            breath_.forward();
        else
            breath_.reverse();
    });
}

void MonthAgendaPreviewMotion::apply() { effect()->set(opacity(), scale()); }
