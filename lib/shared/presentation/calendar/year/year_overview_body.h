#pragma once

#include "shared/utils/civil_date.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class SegmentedControl;
class QScrollArea;

// The year at a glance: a months / weeks switch over the twelve months
// (segment 0) or the year's weeks by the language's week rule (segment 1),
// each a button, the one holding the selected date filled. The year page and
// the workspace's year view both show it; choosing a month or a week hands
// its first day to `onChoose`.
class YearOverviewBody : public QWidget {
    Q_OBJECT

public:
    static constexpr int monthsSegment = 0;
    static constexpr int weeksSegment = 1;

    explicit YearOverviewBody(QWidget *parent = nullptr);

    // Builds again only when the year, the segment or the selected date changed
    // (or the language, which `changeEvent` follows). Years beyond 1 and 9999 are held there.
    void setView(int year, int segment, CivilDate selected);
    int year() const { return year_; }
    int segment() const { return segment_; }
    CivilDate selected() const { return selected_; }
    // The first day of each week shown (weeks segment), in order.
    const std::vector<CivilDate> &weekStarts() const { return weeks_; }

    SegmentedControl *segments() const { return segments_; }
    QScrollArea *scrollArea() const { return scroll_; }
    // How many times the buttons were made, for the tests and benchmarks.
    int builds() const { return builds_; }

    std::function<void(CivilDate)> onChoose;
    // The switch was tapped (the holder decides and shows the segment).
    std::function<void(int segment)> onSegment;

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();

    int year_ = 1;
    int segment_ = monthsSegment;
    CivilDate selected_{1, 1, 1};
    std::optional<int> firstWeekday_;
    bool built_ = false;
    int builds_ = 0;
    std::vector<CivilDate> weeks_;
    SegmentedControl *segments_;
    QScrollArea *scroll_;
};
