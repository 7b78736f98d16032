#pragma once

#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/models/shared_json.h"
#include "shared/services/events/event_image_attachments.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/lifetime.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DataSyncService;

// What the services answer while the smart-input gateway is not part of the build.
inline const QString smartInputUnavailableMessage = QStringLiteral("Smart input is unavailable.");

// One recording of the microphone, ready to be recognised.
struct EventVoiceSample {
    QString path;
    qint64 durationMicros = 0;
    qint64 sizeBytes = 0;
};

// Turns speech into text and text into changes of an event's fields. Made for
// the account service; a newer request cancels an older one.
class EventCreationInputService {
public:
    using Factory = std::function<std::unique_ptr<EventCreationInputService>(DataSyncService *)>;

    explicit EventCreationInputService(DataSyncService *account = nullptr);
    virtual ~EventCreationInputService();
    EventCreationInputService(const EventCreationInputService &) = delete;
    EventCreationInputService &operator=(const EventCreationInputService &) = delete;

    // The recognised text. FormatError for a sample outside 1 µs..60 s or
    // 1 byte..2 MiB; StateError "Cancelled" when cancelled or superseded.
    virtual Task<QString> transcribe(EventVoiceSample sample, QString languageTag);
    // A patch of field values (see applyEventCreationFieldPatch); empty for an empty text.
    virtual Task<SharedJson> patchFields(QString text, std::vector<MirvoCalendar> calendars, SharedJson draftContext,
                                         QString locale, QString zone);
    // Invalidates the running request.
    virtual Task<> cancel();
    virtual void dispose();
    bool isDisposed() const { return lifetime_.ended(); }

    // Made through the installed factory (tests install doubles), else the shipped form.
    static std::unique_ptr<EventCreationInputService> create(DataSyncService *account);
    static void setFactory(Factory factory);

    static void checkSample(const EventVoiceSample &sample);

protected:
    DataSyncService *account_;
    Lifetime lifetime_;
};

// The draft's fields as the AI reads them: "title", "location", "memo",
// "calendar_name", "start_time", "end_time" (wall clocks "yyyy-MM-ddTHH:mm:ss",
// or "yyyy-MM-dd" all-day), "all_day", "recurrence_rule", "recurrence_end",
// "notifications" (minutes before the start).
Json eventCreationDraftContext(const CalendarEvent &draft, const std::vector<MirvoCalendar> &calendars,
                               const QString &zone);

// The base event with the patch's fields (the keys of eventCreationDraftContext)
// over its own; absent fields keep the base's values, a calendar name not among
// `calendars` is ignored. FormatError for invalid values.
CalendarEvent applyEventCreationFieldPatch(const std::vector<MirvoCalendar> &calendars, const CalendarEvent &base,
                                           const Json &patch, const QString &zone);

// One event recognised on a photo: field values in the form of a text patch,
// and the calendar the recognition chose (empty: the base's).
struct EventVisionDraft {
    SharedJson fields;
    QString calendarId;

    // The draft as an event on `day` in `zone`: over `base` when given, else
    // over a new event of 09:00 to 10:00 with a new id.
    static CalendarEvent toEvent(const EventVisionDraft &draft, const LocalDateTime &day, const QString &zone,
                                 const std::optional<CalendarEvent> &base = std::nullopt);
};

// Recognises events on a photo.
class EventVisionImportService {
public:
    using Factory = std::function<std::unique_ptr<EventVisionImportService>(DataSyncService *)>;
    static inline const QString nothingRecognizedMessage = QStringLiteral("No editable events were recognized.");

    explicit EventVisionImportService(DataSyncService *account = nullptr);
    virtual ~EventVisionImportService();
    EventVisionImportService(const EventVisionImportService &) = delete;
    EventVisionImportService &operator=(const EventVisionImportService &) = delete;

    // At least one draft; StateError nothingRecognizedMessage otherwise.
    virtual Task<QList<EventVisionDraft>> analyze(PreparedEventImage image, std::vector<MirvoCalendar> calendars,
                                                  QString calendarId, QString locale, LocalDateTime start,
                                                  QString zone);
    virtual void cancel();
    virtual void dispose();
    bool isDisposed() const { return lifetime_.ended(); }

    static std::unique_ptr<EventVisionImportService> create(DataSyncService *account);
    static void setFactory(Factory factory);

protected:
    DataSyncService *account_;
    Lifetime lifetime_;
};

// A suggested start and end on the asked day.
struct EventTimePrediction {
    LocalDateTime start;
    LocalDateTime end;
};

// Suggests when a new event starts, from the user's past timed events.
class SmartEventTimeService {
public:
    using Predictor = std::function<Task<QList<EventTimePrediction>>(std::vector<CalendarEvent> events, QString locale,
                                                                     LocalDateTime day, QString zone, QString title)>;

    // Best first. Through the installed predictor, else the shipped form, which fails.
    static Task<QList<EventTimePrediction>> predict(std::vector<CalendarEvent> events, QString locale,
                                                    LocalDateTime day, QString zone, QString title);
    static void setPredictor(Predictor predictor);
    // Whether a predictor is installed; without one `predict` fails whatever it is given.
    static bool hasPredictor();
};

// The microphone of the voice button.
class EventVoiceRecorder {
public:
    using Factory = std::function<std::unique_ptr<EventVoiceRecorder>()>;

    virtual ~EventVoiceRecorder() = default;
    // Fails when the host cannot record.
    virtual Task<> start();
    // The recording, or none when nothing was recorded.
    virtual Task<std::optional<EventVoiceSample>> stop();
    virtual Task<> discard(QString path);

    static std::unique_ptr<EventVoiceRecorder> create();
    static void setFactory(Factory factory);
};
