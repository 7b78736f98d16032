#pragma once

#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/services/events/event_image_attachments.h"
#include "shared/utils/async.h"

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

// Which remembered texts the history picker offers.
enum class EventHistoryKind { title, location };

// The remembered titles or locations on a page (480 x 720 where pages float);
// the chosen text, or none.
Task<std::optional<QString>> showEventHistoryPicker(QWidget *context, EventHistoryKind kind);

// Camera or photo library; none when dismissed.
Task<std::optional<EventImageSource>> showEventImageSourceSheet(QWidget *context);

// The camera on a Windows host goes through the host's camera dialog.
bool usesWindowsEventCamera(QWidget *context, EventImageSource source);

// The Windows camera dialog: one photo, or none when cancelled. Through the
// installed dialog (tests install doubles); without one it fails as unavailable.
using WindowsEventPhotoDialog = std::function<Task<std::optional<EventImageSelection>>(QWidget *context)>;
Task<std::optional<EventImageSelection>> pickWindowsEventPhoto(QWidget *context);
void setWindowsEventPhotoDialog(WindowsEventPhotoDialog dialog);

// The text shown for a failure of picking, preparing, uploading or recognising
// an image: a failure whose message is a key of the language tables shows that
// text, any other its own message.
QString eventImageErrorMessage(QWidget *context, std::exception_ptr failure);

// What the review of several recognised events may do, each bound to the
// editor that opened it (and refusing once the account changed).
struct EventVisionReviewOperations {
    std::function<Task<bool>(CalendarEvent saved)> deleteEvent;
    std::function<Task<std::optional<CalendarEvent>>(CalendarEvent draft, PreparedEventImage image)> editDraft;
    std::function<Task<std::optional<CalendarEvent>>(CalendarEvent saved)> openEvent;
    // The id the draft was stored under.
    std::function<Task<QString>(CalendarEvent draft)> saveNew;
    std::function<Task<QString>(CalendarEvent changed)> saveChanged;
    std::function<std::optional<CalendarEvent>(QString id)> readEvent;
};

struct EventVisionReviewRequest {
    std::vector<MirvoCalendar> calendars;
    QList<CalendarEvent> drafts;
    PreparedEventImage image;
    QString zone;
    EventVisionReviewOperations operations;
};

// The review of several events recognised on one photo; the events saved from
// it, or none. Through the installed review (tests install doubles); without
// one it fails as unavailable.
using EventVisionReview = std::function<Task<std::optional<QList<CalendarEvent>>>(QWidget *context,
                                                                                   EventVisionReviewRequest request)>;
Task<std::optional<QList<CalendarEvent>>> showEventVisionReview(QWidget *context, EventVisionReviewRequest request);
void setEventVisionReview(EventVisionReview review);
