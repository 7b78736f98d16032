#pragma once

#include "shared/app/scope.h"
#include "shared/models/calendar_event.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

// The host of a week row's overflow popover: the events of a day that did not
// fit its cell, shown beside the day's column. Attached to the row's widget
// (as scopes are); the row's hover targets and its taps reach it through
// `maybeOf`. A column's popover is available only when the events function is
// given and that column has hidden events. The popover is an overlay entry
// with the day's titles; it opens 300 ms after the pointer came to rest on a
// target and closes 200 ms after it left.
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
    // The popover's column follows the new dates; one no longer available closes.
    void setConfig(Config config);

    bool isAvailable(int column) const;
    // The column whose popover is open.
    std::optional<int> openColumn() const { return open_; }
    QWidget *popover() const { return popover_; }

    // The pointer came to rest over / left a target of the column.
    void targetEntered(int column);
    void targetLeft(int column);
    // Opens the column's popover now, cancelling pending timers.
    void openNow(int column);
    void close();

    static MonthOverflowHover *maybeOf(const QWidget *from);
    // Closes the nearest host's popover; nothing without a host.
    static void dismiss(const QWidget *context);
    // Opens the nearest host's popover for the date at once when it is one of
    // its dates and its popover is available.
    static void showForDate(const QWidget *context, const CivilDate &date);

private:
    void show(int column);
    void popoverHovered(bool inside);

    Config config_;
    ClockTimer openTimer_;
    ClockTimer closeTimer_;
    std::optional<int> pending_;
    std::optional<int> open_;
    QPointer<QWidget> popover_;
};

// A pass-through area over a part of a day (its date band, its "+n" badge):
// presses go on to what lies below it in its parent; a mouse with no button
// pressed entering it asks the nearest host to open the column's popover, and
// leaving asks it to close.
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
