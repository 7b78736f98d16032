#pragma once

#include "shared/app/navigator.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

#include <QWidget>
#include <optional>

class PageHeader;
class YearOverviewBody;

// The year at a glance, as a page of its own: its twelve months (segment 0)
// or its weeks by the language's week rule (segment 1). Choosing a month or
// a week closes the page with its first day; back closes it with none.
class YearCalendarScreen : public QWidget {
    Q_OBJECT

public:
    static inline const QString routeName = QStringLiteral("/year");
    static constexpr int monthsSegment = 0;
    static constexpr int weeksSegment = 1;

    YearCalendarScreen(CivilDate date, int initialSegmentIndex = monthsSegment, QWidget *parent = nullptr);

    // The page route showing the screen; it answers the chosen date.
    static ui::RouteOf<CivilDate> *route(CivilDate date, int initialSegmentIndex = monthsSegment);
    // Pushes the page on the navigator above `context`; none without one or when closed without a choice.
    static Task<std::optional<CivilDate>> open(QWidget *context, CivilDate date,
                                              int initialSegmentIndex = monthsSegment);

    CivilDate date() const { return date_; }
    int year() const { return year_; }
    int segmentIndex() const { return segment_; }
    void setSegmentIndex(int index);
    // Another year (1..9999; others are ignored).
    void showYear(int year);
    // Closes the page with the date.
    void choose(const CivilDate &date);
    // The first day of each week shown (weeks segment), in order.
    const std::vector<CivilDate> &weekStarts() const;

private:
    void build();

    CivilDate date_;
    int year_;
    int segment_;
    PageHeader *header_ = nullptr;
    YearOverviewBody *body_ = nullptr;
};
