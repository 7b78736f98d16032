#pragma once

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/services/layout/month_week_layout.h"
#include "shared/services/recurrence/occurrence_expansion.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EventRangeIndex;
class MirvoEventService;
class TimeZone;

// One month as a grid draws it: the days its block shows with their metadata,
// the occurrences that touch the grid's weeks, one laid-out week per row, and the
// events that could not be expanded. An immutable value made afresh by every
// build; copies share it.
class MonthCalendarProjection {
public:
    using SeriesSource =
        std::function<std::shared_ptr<const OccurrenceExpansion::Prepared>(const CalendarEvent &master)>;

    struct Options {
        // Completion is judged per day for every event (account data).
        bool signedIn = false;
        // None: the `eventCount` setting.
        std::optional<int> maxRows;
        MonthWeatherByDate weatherByDate;
        MonthDateBackgrounds dateBackgroundColors;
        std::optional<double> dateBackgroundOpacity;
        // Series already prepared in the settings' zone (the event service's); a
        // master it has none for, or every master without it, is read for this build.
        SeriesSource preparedSeries;
    };

    // The masters read once for many months in one zone: single events' times
    // parsed, series prepared (or the error that keeps them from it). Building
    // month after month from one source reads no master again. Its masters do not
    // change; it keeps what builds make of them (series' shared records), so builds
    // from one source run on one thread at a time.
    class Source {
    public:
        // `preparedSeries` as in Options.
        Source(std::shared_ptr<const std::vector<CalendarEvent>> masters, const QString &zone,
               const SeriesSource &preparedSeries = {});
        // The masters as `index` read them, in its zone: `index` must be the event
        // service's index of the document `masters` were read from, unfiltered.
        // What it could not read is read here.
        Source(std::shared_ptr<const std::vector<CalendarEvent>> masters,
               std::shared_ptr<const EventRangeIndex> index);
        ~Source();
        Source(const Source &) = delete;
        Source &operator=(const Source &) = delete;

        const QString &zone() const { return zone_; }
        const std::vector<CalendarEvent> &masters() const { return *masters_; }

    private:
        friend class MonthCalendarProjection;
        struct Entry;
        void readAll(const SeriesSource &preparedSeries);
        // Reads `master` into `entry` with nothing read before.
        void read(Entry &entry, const CalendarEvent &master, const TimeZone &zone, const SeriesSource &preparedSeries);
        void noteFailure(Entry &entry, QSet<int> &failureCalendars);
        // Files the single events by the week they start in, for `visits`.
        void indexSingles();
        // The places of the entries a build over [from, to) must look at, in
        // master order: every series and failure, and the single events that may
        // touch the window.
        void visits(Instant from, Instant to, std::vector<quint32> &out) const;
        std::shared_ptr<const std::vector<CalendarEvent>> masters_;
        std::shared_ptr<const EventRangeIndex> index_;
        QString zone_;
        std::vector<Entry> entries_;
        // The series prepared here rather than taken from the index.
        std::vector<std::shared_ptr<const OccurrenceExpansion::Prepared>> prepared_;
        std::vector<QString> calendarIds_;
        bool idsRepeat_ = false;
        // What reading the masters failed on, by id, and the calendars of those masters.
        QMap<QString, QString> failures_;
        std::vector<int> failureCalendars_;
        // The places of the short single events, week after week from
        // `firstWeek_` by their starts (`weekStarts_[w]` is where week w begins);
        // the longest of them.
        std::vector<quint32> shortSingles_;
        std::vector<quint32> weekStarts_;
        Instant firstWeek_;
        qint64 longestShortMicros_ = 0;
        // Every other entry's place, in master order.
        std::vector<quint32> walked_;
    };

    // `events` are master records; `month` any day of the month.
    static MonthCalendarProjection build(const std::vector<MirvoCalendar> &calendars,
                                         const std::vector<CalendarEvent> &events, const QString &locale,
                                         const CivilDate &month, const AppSettings &settings,
                                         const std::optional<ZonedDateTime> &today, const Options &options);
    static MonthCalendarProjection build(const std::vector<MirvoCalendar> &calendars,
                                         const std::vector<CalendarEvent> &events, const QString &locale,
                                         const CivilDate &month, const AppSettings &settings,
                                         const std::optional<ZonedDateTime> &today);
    // The same from a source; one read in another zone than the settings' is
    // read again for this build. Options' preparedSeries is asked only then.
    static MonthCalendarProjection build(const std::vector<MirvoCalendar> &calendars, const Source &source,
                                         const QString &locale, const CivilDate &month, const AppSettings &settings,
                                         const std::optional<ZonedDateTime> &today, const Options &options);

    // The same for several months, each as the build above makes it: the masters
    // are walked and each series expanded once for all of them.
    static std::vector<MonthCalendarProjection>
    buildMonths(const std::vector<MirvoCalendar> &calendars, const Source &source, const QString &locale,
                const std::vector<CivilDate> &months, const AppSettings &settings,
                const std::optional<ZonedDateTime> &today, const Options &options);

    // The current source's calendars and masters, its repository's settings, its
    // prepared series; signed in when the account service has a session.
    static MonthCalendarProjection fromService(const QString &locale, const CivilDate &month,
                                               const MirvoEventService &service,
                                               const std::optional<ZonedDateTime> &today);

    // The occurrences of one day, each completed for that day (done ones left out
    // unless shown), open ones first. Of two with the same key the first counts.
    // Nothing is expanded: the list holds occurrences already.
    static std::vector<CalendarEvent> eventsOnDay(const std::vector<CalendarEvent> &events, const CivilDate &day,
                                                  bool showCompleted, bool signedIn, const QString &zone);

    const AppSettings &settings() const { return d_->settings; }
    bool signedIn() const { return d_->signedIn; }
    // One per grid row, top to bottom.
    const std::vector<MonthWeekLayout> &weeks() const { return d_->weeks; }
    // One per displayed day, in date order.
    const std::vector<MonthDayInfo> &days() const { return d_->days; }
    // Every occurrence of the grid's window, one per event key, sorted.
    const std::vector<CalendarEvent> &events() const { return d_->events; }
    // Event id to the text of the error that kept it from being expanded.
    const QMap<QString, QString> &failures() const { return d_->failures; }

    // The displayed days by "yyyy-MM-dd", made at each call.
    QHash<QString, MonthDayInfo> dayInfo() const;
    std::vector<CalendarEvent> eventsOn(const CivilDate &day) const;

private:
    struct Data {
        explicit Data(AppSettings s) : settings(std::move(s)) {}
        AppSettings settings;
        bool signedIn = false;
        std::vector<MonthWeekLayout> weeks;
        std::vector<MonthDayInfo> days;
        std::vector<CalendarEvent> events;
        QMap<QString, QString> failures;
    };
    explicit MonthCalendarProjection(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
    class Occurrences;
    struct Month;
    // The occurrences of `found` that fall in [windowStart, windowEnd), all of
    // them when the window is none, as records.
    static void takeSeries(const Source::Entry &entry, std::vector<OccurrenceExpansion::Occurrence> &found,
                           const std::optional<std::pair<Instant, Instant>> &window, const TimeZone &zone,
                           Occurrences &out);
    // Walks the masters once for every month of `months`.
    static void gather(const std::vector<MirvoCalendar> &calendars, const Source &source, const AppSettings &settings,
                       std::vector<Month> &months);
    static MonthCalendarProjection finish(Month &month, const QString &locale, const AppSettings &settings,
                                          const std::optional<ZonedDateTime> &today, const Options &options);
    std::shared_ptr<const Data> d_;
};
