/*
 * Handles an event dropped on a date in two independent parts. One builds the copy and picks the
 * calendar it goes to; the other asks the user what the drop should do. askCalendarDrop formats
 * the date and finds the anchor, then shows a CalendarDropSheet and returns its answer. Nothing
 * here stores an event or moves one, so the caller must shift the event to its new date before
 * copying it and must act on the answer itself.
 */
#include "shared/presentation/calendar/actions/calendar_event_drop.h"

#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/utils/icu_date_format.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <QVBoxLayout>

// Start and end are taken over as they are. Fields not assigned here keep their defaults, which is
// how the copy loses its recurrence and completion; a new event field reaches copies only once it
// is added here.
CalendarEvent droppedEventCopy(const CalendarEvent &moved, const QString &calendarId)
{
    CalendarEvent::Fields f;
    f.id = WorkspaceRepository::newId();
    f.calendarId = calendarId;
    f.title = moved.title();
    f.start = moved.start();
    f.end = moved.end();
    f.allDay = moved.allDay();
    f.notes = moved.notes();
    f.location = moved.location();
    f.color = moved.color();
    f.timeZone = moved.timeZone();
    f.reminders = moved.reminders();
    // Reminder ids run parallel to the reminders, so an event with three reminders gets three new
    // ids.
    for (qsizetype i = 0; i < f.reminders.size(); ++i)
        f.reminderIds << uuid::newV4();
    Json attachments = Json::array();
    for (const Json &source : moved.attachments()) {
        Json copy = source;
        // A source that is itself a copy carries its own back link. It is dropped first, so that a
        // source without a usable id does not pass on the older link.
        copy.erase("inheritedFromAttachmentId");
        copy["attachmentId"] = uuid::newV4().toStdString();
        // The id is read from the source because the copy's was just replaced. Links reach back
        // one step: if B was copied from A and C from B, C names B. A missing, non-string or empty
        // id gives no link.
        const auto id = source.find("attachmentId");
        if (id != source.end() && id->is_string() && !id->get<std::string>().empty())
            copy["inheritedFromAttachmentId"] = *id;
        attachments.push_back(std::move(copy));
    }
    f.attachments = shared_json::share(std::move(attachments));
    return CalendarEvent(f);
}

std::optional<QString> droppedCopyCalendar(const MirvoEventService &events, const CalendarEvent &source)
{
    for (const MirvoCalendar &calendar : events.writableCalendars())
        if (calendar.id() == source.calendarId())
            return calendar.id();
    return events.defaultCalendarId();
}

CalendarDropSheet::CalendarDropSheet(const QString &key, const QString &title, int titleLines, const QString &date,
                                     const std::vector<calendar_menu::Entry> &entries, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(key + QStringLiteral("-action"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    auto *header = new QVBoxLayout;
    header->setContentsMargins(20, 8, 20, 8);
    header->setSpacing(2);
    // The two label classes set their text style through their own type; the shared pointer serves
    // only for the name and the layout.
    QWidget *titleLabel = nullptr;
    if (titleLines > 0) {
        auto *label = new ElidedLabel(title, titleLines, this);
        label->setTextStyle(ui::TextTheme::Style::titleMedium);
        titleLabel = label;
    } else {
        auto *label = new PlainLabel(title, this);
        label->setTextStyle(ui::TextTheme::Style::titleMedium);
        titleLabel = label;
    }
    titleLabel->setObjectName(key + QStringLiteral("-title"));
    auto *dateLabel = new PlainLabel(date, this);
    dateLabel->setObjectName(key + QStringLiteral("-date"));
    dateLabel->setTextStyle(ui::TextTheme::Style::bodyMedium);
    header->addWidget(titleLabel);
    header->addWidget(dateLabel);
    column->addLayout(header);
    column->addWidget(new calendar_menu::SheetList(entries, QString(), this));
}

// This is a coroutine, so the strings and entries come by value: they must live in its frame while
// the sheet is open.
Task<std::optional<int>> askCalendarDrop(QWidget *context, QString key, QString title, int titleLines, CivilDate target,
                                         QString locale, std::vector<calendar_menu::Entry> entries,
                                         std::optional<QPointF> pointer)
{
    const QString date = IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(target), locale, QStringLiteral("yMMMEd"));
    AdaptiveFormSheetOptions sheet;
    sheet.showDragHandle = true;
    // The position is relative to the top-level window, not to the context widget. Without a
    // pointer the anchor stays unset.
    if (pointer) {
        // A zero-size rectangle at the pointer, in screen coordinates.
        const QPointF at = context->window()->mapToGlobal(*pointer);
        sheet.anchor = [at]() -> std::optional<QRectF> { return QRectF(at, QSizeF(0, 0)); };
    }
    Task<std::optional<int>> showing = showAdaptiveFormSheet<int>(
        [key, title, titleLines, date, entries](QWidget *parent) -> QWidget * {
            return new CalendarDropSheet(key, title, titleLines, date, entries, parent);
        },
        context, sheet);
    co_return co_await std::move(showing);
}
