#pragma once

#include "shared/app/view.h"
#include "shared/models/target_platform.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/lifetime.h"

#include <QPointF>
#include <functional>
#include <optional>

class CalendarDateGestureRegion;
class CalendarEditorAnchor;

namespace ui {
class GestureDetector;
class DoubleTapRecognizer;
class LongPressRecognizer;
class PointerListener;
class TapRecognizer;
struct PointerEvent;
} // namespace ui

// Tells a second tap on a date from a first one: one per region, or shared by
// the regions of a view, so that it survives rebuilds and two regions of one
// date make one double tap. On desktop hosts it also times the double click
// that adds an event, whose first click must select the date at once.
class CalendarDateTapController {
public:
    explicit CalendarDateTapController(Clock &clock = Clock::instance());
    ~CalendarDateTapController();
    CalendarDateTapController(const CalendarDateTapController &) = delete;
    CalendarDateTapController &operator=(const CalendarDateTapController &) = delete;

    // True when this tap completes a double tap on the same date: it comes more
    // than about 100 ms and less than about 500 ms after the first.
    bool tap(CivilDate date);
    // Forgets both the double tap and the double click and stops their timers.
    void reset();

    bool isArmed() const { return armed_; }
    // A double click waits for its second press.
    bool hasPendingClick() const { return owner_ != nullptr || hasWindow_; }

private:
    friend class CalendarDateGestureRegion;
    using Owner = const CalendarDateGestureRegion *;

    void beginMacTap(Owner region, CivilDate date, QPointF position);
    void completeMacTap(CivilDate date, std::function<void()> add, std::function<void()> tap, Owner region,
                        QPointF position);
    void cancelMacTap(Owner region);
    void cancelUnfinishedMacTap(Owner region);
    // The region goes away.
    void releaseMacTap(Owner region);
    void resetMacTap();

    Clock *clock_;
    // Double tap.
    std::optional<CivilDate> lastTapped_;
    ClockTimer arm_;
    ClockTimer expiry_;
    bool armed_ = false;
    // Double click. A stopped timer stays recorded until the click is forgotten.
    Owner owner_ = nullptr;
    std::optional<CivilDate> date_;
    std::optional<QPointF> firstPosition_;
    ClockTimer settle_;
    ClockTimer window_;
    bool hasSettle_ = false;
    bool hasWindow_ = false;
    bool settled_ = false;
    bool secondPress_ = false;
    Lifetime lifetime_;
};

// Wraps whatever stands for a date (a month cell, a week row, a day header, a
// date strip item, a timeline background) and turns presses on it into the
// date's actions: tap, double tap, press-and-hold (the date menu, or on
// desktop hosts an added event), secondary click (the menu at the pointer) and
// the desktop double click that adds an event. It is the date's editor anchor
// (priority 100) and marks itself tappable for the host's hit test.
class CalendarDateGestureRegion : public ui::View {
    Q_OBJECT

public:
    struct Config {
        CivilDate date;
        // The views pass 500 ms; the month agenda's header and blank area
        // 350 ms, the month grid 350 ms while months page horizontally.
        qint64 longPressDurationMs = 500;
        // Shared double-tap detector; none: the region's own.
        CalendarDateTapController *tapController = nullptr;
        std::function<void()> onTap;
        // Off the desktop add mode.
        std::function<void()> onDoubleTap;
        // A date-menu press ended normally, and after a secondary-click menu.
        std::function<void()> onDateMenuEnd;
        std::function<void()> onDateMenuCancel;
        // Opens the date menu at a global position.
        std::function<void(CivilDate, QPointF)> onDateMenu;
        // Follows the pointer while the date-menu press is held.
        std::function<void(QPointF)> onDateMenuMove;
        // Replaces what a secondary click does.
        std::function<void(QPointF)> onSecondaryTap;
        // Adds an event on this date.
        std::function<void()> onTimedAdd;
        // The region's date is the view's selected date.
        bool selected = false;
    };

    CalendarDateGestureRegion(QWidget *child, Config config, QWidget *parent = nullptr);
    // An open date menu hears its cancel.
    ~CalendarDateGestureRegion() override;

    QWidget *child() const { return child_; }
    const Config &config() const { return config_; }
    // A new configuration: a pending double click or a held press that no
    // longer fits it is cancelled, then the recognisers follow it.
    void setConfig(Config config);

    CalendarEditorAnchor *anchor() const { return anchor_; }
    CalendarDateTapController &ownController() { return own_; }
    // Which recognisers it runs now (tests).
    bool hasTapRecognizer() const { return tap_ != nullptr; }
    bool hasDoubleTapRecognizer() const { return doubleTap_ != nullptr; }
    bool hasLongPressRecognizer() const { return longPress_ != nullptr; }

protected:
    void rebuild() override;

private:
    bool macAdd() const { return config_.onTimedAdd && desktopHost_; }
    CalendarDateTapController *desktopTapController() { return config_.tapController ? config_.tapController : &own_; }
    bool hasSecondary() const { return config_.onSecondaryTap || (pointer_ && config_.onDateMenu); }

    void pointerDown(const ui::PointerEvent &event);
    void pointerUp(const ui::PointerEvent &event);
    void pointerCancel(const ui::PointerEvent &event);
    void secondary(QPointF position);
    void tapAction();
    void start(QPointF position);
    void end();
    void cancel();
    void reset();
    QPointF desktopTapPosition(QPointF position) const;

    QWidget *child_;
    Config config_;
    CalendarDateTapController own_;

    // What the last rebuild read.
    bool pointer_ = false;
    bool desktopHost_ = false;
    TargetPlatform platform_ = TargetPlatform::other;
    std::optional<qint64> builtDurationMs_;

    ui::GestureDetector *detector_ = nullptr;
    ui::PointerListener *listener_ = nullptr;
    CalendarEditorAnchor *anchor_ = nullptr;
    ui::TapRecognizer *tap_ = nullptr;
    ui::DoubleTapRecognizer *doubleTap_ = nullptr;
    ui::LongPressRecognizer *longPress_ = nullptr;

    // The press.
    std::optional<int> activePointer_;
    std::optional<int> desktopPointer_;
    CalendarDateTapController *desktopController_ = nullptr;
    std::optional<CivilDate> capturedDate_;
    std::function<void()> capturedAdd_;
    bool longPressing_ = false;
    std::function<void()> endCallback_;
    std::function<void()> cancelCallback_;
    QPointF lastDesktopTapPosition_;
};
