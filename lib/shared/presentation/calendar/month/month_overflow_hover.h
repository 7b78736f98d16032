#pragma once

#include "shared/app/scope.h"
#include "shared/models/calendar_event.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class DesktopHoverPopover;

// The host of a week row's overflow popover: every event of a crowded day in
// the agenda's compact form, beside the day's column. Attached to the row's
// widget (as scopes are); the row's hover targets and its taps reach it
// through `maybeOf`. A column's popover is available only when the events
// function is given and that column has hidden events. It opens 300 ms after
// the mouse came to rest on a target, or at once on a tap, and closes 200 ms
// after the pointer left both the target and the popover, at once on Escape,
// on a press other than the primary button's or a wheel over a target, and
// after the frame in which its day lost its overflow.
class MonthOverflowHover : public ui::ScopeBase {
    Q_OBJECT

public:
    static constexpr qint64 openDelayMs = 300;
    static constexpr qint64 closeDelayMs = 200;

    using EventsOnDate = std::function<std::vector<CalendarEvent>(const CivilDate &)>;
    struct Config {
        QList<CivilDate> dates;
        // The row's column edges (eight, the first being the week-number column's width).
        QList<double> edges;
        // Per column, the events without a visible row.
        std::vector<int> overflow;
        EventsOnDate eventsOnDate;
    };

    MonthOverflowHover(QWidget *host, Config config, Clock &clock = Clock::instance());
    ~MonthOverflowHover() override;

    const Config &config() const { return config_; }
    // The open day follows the new dates; one that lost its overflow closes
    // after the frame.
    void setConfig(Config config);

    bool isAvailable(int column) const;
    // The column whose popover is open.
    std::optional<int> openColumn() const { return open_; }
    std::optional<int> hoveredColumn() const { return hovered_; }
    // The overlay entry while open: the hover popover.
    DesktopHoverPopover *popover() const;
    bool insidePopover() const { return inside_; }
    // The Escape handler is registered (only while open).
    bool hearsEscape() const { return hearsEscape_; }
    // The open day's column over the row's height, in global coordinates.
    std::optional<QRectF> anchor() const;

    // A mouse with no button pressed came over / left a target of the column.
    void targetEntered(int column);
    void targetLeft(int column);
    // A press on a target: the primary mouse button only cancels a pending
    // open (the row's tap follows); any other press closes.
    void targetPressed(bool primaryMouse);
    // A wheel or similar signal over a target.
    void targetScrolled();
    // The pointer entered or left the popover.
    void popoverHovered(bool inside);
    // Opens the column's popover now, cancelling pending timers.
    void openNow(int column);
    void close();

    static MonthOverflowHover *maybeOf(const QWidget *from);
    // Closes the nearest host's popover; nothing without a host.
    static void dismiss(const QWidget *context);
    // Opens the nearest host's popover for the date at once when it is one of
    // its dates and its popover is available.
    static void showForDate(const QWidget *context, const CivilDate &date);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(int column);
    void hidePopover();
    void removePopover();
    void scheduleClose();
    void hearEscape(bool on);
    void openEvent(const CalendarEvent &event, const CivilDate &date);
    // What the popover of the open day shows, at its size.
    DesktopHoverPopover *makePopover();
    void describePopover(DesktopHoverPopover *popover);

    Config config_;
    ClockTimer openTimer_;
    ClockTimer closeTimer_;
    std::optional<int> hovered_;
    std::optional<int> open_;
    bool inside_ = false;
    bool hearsEscape_ = false;
    QPointer<DesktopHoverPopover> popover_;
};

// A pass-through area over a part of a day (its date band, its "+n" badge):
// presses go on to what lies below it in its parent; a mouse with no button
// pressed entering it asks the nearest host to open the column's popover, and
// leaving asks it to close; a press or a wheel is reported to the host.
class MonthOverflowHoverTarget : public QWidget {
    Q_OBJECT

public:
    MonthOverflowHoverTarget(int column, QWidget *parent = nullptr);

    int column() const { return column_; }
    void setColumn(int column) { column_ = column; }

protected:
    bool event(QEvent *event) override;

private:
    int column_;
};
