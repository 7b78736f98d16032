#pragma once

#include "shared/utils/observable.h"

#include <QPointer>
#include <optional>

class QAbstractScrollArea;
class QWidget;

// The hour height of the day timeline and its two-finger zoom. While the
// fingers move, the minute at the viewport's centre stays there; the height
// they leave is stored in the preferences (shared with the week timeline) and
// rolled back when that write fails. Every change of the height is notified,
// for the host to lay its content out again.
class DayTimelineZoom : public Observable {
public:
    static constexpr double defaultHourHeight = 40;
    static constexpr double minimumHourHeight = 30;
    static constexpr double maximumHourHeight = 160;

    explicit DayTimelineZoom(QAbstractScrollArea *scrollView) : scroll_(scrollView) {}

    double hourHeight() const { return hourHeight_; }
    // The stored preference: a new one becomes the height (without a notice:
    // the host is building anyway); the one already held changes nothing.
    void takeOverPreference(double preferred);

    void start();
    // Pointers of a gesture that is not (or no more) two-fingered are ignored.
    void update(double scale, int pointers);
    // Stores a changed height through the app scope of `view`.
    void finish(QWidget *view);

private:
    void setHourHeight(double height);

    QPointer<QAbstractScrollArea> scroll_;
    double hourHeight_ = defaultHourHeight;
    double startHeight_ = defaultHourHeight;
    std::optional<double> stored_;
    double anchorMinute_ = 0;
    double focalOffset_ = 0;
};
