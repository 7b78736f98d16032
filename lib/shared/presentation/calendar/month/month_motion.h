#pragma once

#include "shared/app/animation.h"
#include "shared/app/view.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

namespace ui {
class PaintTransformEffect;
}

// What both motions share: motion runs only while the application is in the
// foreground, the platform does not ask for reduced motion and the view's
// tickers run; otherwise the child stands still in its final state.
class MonthMotionView : public ui::View {
    Q_OBJECT

public:
    bool motionAllowed() const;
    QWidget *child() const { return child_; }

protected:
    MonthMotionView(QWidget *child, QWidget *parent);
    // Motion became allowed or not (lifecycle, accessibility, tickers).
    virtual void syncMotion() = 0;
    void rebuild() override;
    ui::PaintTransformEffect *effect() const { return effect_; }
    bool appActive_ = true;

private:
    QWidget *child_;
    ui::PaintTransformEffect *effect_;
    Subscription lifecycle_;
    Subscription accessibility_;
    Subscription tickers_;
};

// The day number of a date cell: a short pop (a grow to 120 % and a settle)
// when the date becomes selected.
class MonthDateSelectionMotion : public MonthMotionView {
    Q_OBJECT

public:
    static constexpr qint64 entranceMs = 300;

    // `selected`: the date is selected and drawn with an animated shape.
    MonthDateSelectionMotion(CivilDate date, bool selected, QWidget *child, QWidget *parent = nullptr);

    // The cell was rebuilt: a new date or selected flag may pop.
    void setConfig(CivilDate date, bool selected);

    // The child's scale at the entrance value v.
    static double popScale(double v);
    double scale() const;
    const ui::Animation &entrance() const { return entrance_; }

protected:
    void syncMotion() override;

private:
    void apply();

    CivilDate date_;
    bool selected_;
    bool needsEntrance_;
    ui::Animation entrance_;
};

// The preview button under the selected date while the agenda is hidden:
// fades and grows in when the date changes, then breathes (a slow swing of
// its size between 98 % and 100 %) while it stays.
class MonthAgendaPreviewMotion : public MonthMotionView {
    Q_OBJECT

public:
    static constexpr qint64 refreshMs = 220;
    static constexpr qint64 breathMs = 2200;
    static constexpr qint64 breathRestMs = 220;

    // `animate`: the caller wants motion.
    MonthAgendaPreviewMotion(CivilDate date, bool animate, QWidget *child, QWidget *parent = nullptr,
                             Clock &clock = Clock::instance());

    void setConfig(CivilDate date, bool animate);

    double opacity() const;
    double scale() const;
    const ui::Animation &refresh() const { return refresh_; }
    const ui::Animation &breath() const { return breath_; }

protected:
    void syncMotion() override;

private:
    bool allowed() const { return animate_ && motionAllowed(); }
    void scheduleBreath();
    void apply();

    CivilDate date_;
    bool animate_;
    ui::Animation refresh_;
    ui::Animation breath_;
    ClockTimer breathTimer_;
};
