/*
 * Holds the hour height through a pinch and saves the result to the settings. A pinch runs start,
 * update, finish: start fixes the reference height and the minute at the viewport's middle, update
 * scales from them, and finish writes a changed height, restoring the earlier one if the write
 * fails.
 */
#include "shared/presentation/calendar/day/day_timeline_zoom.h"

#include "shared/app/app_scope.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

void DayTimelineZoom::takeOverPreference(double preferred)
{
    // An unchanged preference must not overwrite a zoomed height that is not stored yet.
    if (stored_ && *stored_ == preferred)
        return;
    stored_ = preferred;
    hourHeight_ = preferred;
}

void DayTimelineZoom::start()
{
    startHeight_ = hourHeight_;
    focalOffset_ = scroll_ ? scroll_->viewport()->height() / 2.0 : 0;
    // Scrolled to 340 with a focal offset of 300 at 48 an hour, the anchor is 640 / 0.8 = minute
    // 800.
    anchorMinute_ = (scroll_->verticalScrollBar()->value() + focalOffset_) / (hourHeight_ / 60);
}

void DayTimelineZoom::update(double scale, int pointers)
{
    if (pointers < 2)
        return;
    // Scales the height from start, not the latest one, so successive updates do not compound.
    const double next = std::clamp(startHeight_ * scale, minimumHourHeight, maximumHourHeight);
    if (std::abs(next - hourHeight_) < 0.5)
        return;
    // Listeners run before maximum() is read, so a resize they make counts in the clamp below.
    setHourHeight(next);
    QScrollBar *bar = scroll_->verticalScrollBar();
    const double target = anchorMinute_ * (next / 60) - focalOffset_;
    bar->setValue(std::clamp(int(std::round(target)), 0, bar->maximum()));
}

void DayTimelineZoom::setHourHeight(double height)
{
    hourHeight_ = height;
    notifyListeners();
}

void DayTimelineZoom::finish(QWidget *view)
{
    if (stored_ && hourHeight_ == *stored_)
        return;
    const double height = hourHeight_;
    // Captured before the write, since stored_ may change while it is pending.
    const double rollback = stored_.value_or(defaultHourHeight);
    WorkspaceRepository *repository = AppScope::maybeRead(view) ? AppScope::read(view).repository : nullptr;
    if (!repository)
        return;
    // The zoom lives as long as its timeline, so the view's guard covers it.
    const ui::ViewGuard self(view);
    auto store = [self, this, repository, height, rollback]() -> Task<> {
        Json patch = Json::object();
        patch["japan"] = Json{{"weekViewHourHeight", height}};
        try {
            auto write = repository->updateSettings(std::move(patch));
            co_await std::move(write);
        } catch (...) {
            if (self)
                setHourHeight(rollback);
            // Rethrown so that runMutation also sees the failure.
            throw;
        }
    };
    runDetached(runMutation(view, store));
}
