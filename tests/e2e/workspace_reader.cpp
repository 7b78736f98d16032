// Prints what the program stored in a preferences file, read the way the
// program reads it: the settings, the guest's event masters, the occurrences of
// a date range as the month and day screens ask for them, the guest trash, and
// the month grid's sizes that those settings give a window of `width`.
//
//   e2e_workspace_reader <preferences.sqlite3> <width> [<first yyyy-MM-dd> <last yyyy-MM-dd>]
//
// The file is copied into memory first, so a migration or trash purge that the
// repository runs while loading never writes to the program's file.

#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/month/month_blocks.h"
#include "shared/presentation/calendar/month/month_week_columns.h"
#include "shared/presentation/calendar/month/month_week_row_model.h"
#include "shared/models/calendar_event.h"
#include "shared/services/event_trash_store.h"
#include "shared/services/mirvo_event_service.h"
#include "shared/services/preferences_storage.h"
#include "shared/services/preferences_store.h"
#include "shared/services/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace {

// An all-day value is cut to its date without a zone conversion, which could move it to the
// neighbouring day: "2024-03-01T00:00:00Z" stays "2024-03-01". A timed value is converted to
// `zone` first and loses its seconds; hour 9 and minute 5 end it in "T09:05".
QString wallClock(const QString &isoText, const QString &zone, bool allDay)
{
    if (allDay)
        return isoText.left(10);
    const ZonedDateTime t = CalendarDates::inZone(isoText, zone);
    return QStringLiteral("%1T%2:%3")
        .arg(CalendarDates::civil(t))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// Serves both the range's occurrences and the trash entries, so the two can be compared member by
// member. A missing occurrence key is written as null rather than left out.
Json occurrenceJson(const CalendarEvent &e, const QString &zone)
{
    Json o = Json::object();
    o["id"] = json::toStd(e.id());
    o["title"] = json::toStd(e.title());
    o["allDay"] = e.allDay();
    o["start"] = json::toStd(wallClock(e.start(), zone, e.allDay()));
    o["end"] = json::toStd(wallClock(e.end(), zone, e.allDay()));
    o["occurrenceKey"] = e.occurrenceKey() ? Json(json::toStd(*e.occurrenceKey())) : Json(nullptr);
    o["recurring"] = e.recurrence() != nullptr;
    return o;
}

// The numbers come from the month view's own code, so a check compares the screen with what the
// program computes. Only the column edges depend on `width`.
Json monthLayout(const AppSettings &settings, double width)
{
    Json o = Json::object();
    o["weekdayHeader"] = MonthWeekdayHeader::height;
    o["sectionHeader"] = MonthSectionHeader::height;
    o["rowHeight"] = month_week_row::naturalHeight(settings);
    o["dateRowHeight"] = month_week_row::dateRowHeight(settings);
    o["eventRowHeight"] = month_week_row::eventRowHeight(settings);
    o["firstWeekday"] = settings.firstWeekday();
    o["columnEdges"] = Json::array();
    // `edges` is a member of a temporary; binding the loop to it directly keeps the whole
    // temporary alive until the loop ends.
    for (double edge : MonthWeekColumns(settings, width).edges)
        o["columnEdges"].push_back(edge);
    return o;
}

// The parameters are taken by value because the coroutine can suspend, and a reference to a
// caller's temporary might be gone when it resumes.
Task<Json> read(QString path, double width, std::optional<CivilDate> first, std::optional<CivilDate> last)
{
    Json out = Json::object();
    auto opening = SqlitePreferencesStore::open(path);
    std::unique_ptr<SqlitePreferencesStore> file = co_await std::move(opening);
    auto memory = std::make_shared<MemoryPreferencesStore>();
    auto listing = file->keys();
    const QStringList keys = co_await std::move(listing);
    for (const QString &key : keys) {
        auto getting = file->get(key);
        const std::optional<QString> value = co_await std::move(getting);
        // A key without a value is not copied, yet it still appears in `keys` below.
        if (value) {
            auto setting = memory->set(key, *value);
            co_await std::move(setting);
        }
    }
    // The file is closed before the repository is built, so everything after this line has only
    // the memory copy to work on.
    file.reset();
    out["keys"] = Json::array();
    for (const QString &key : keys)
        out["keys"].push_back(json::toStd(key));
    out["present"] = memory->values().contains(PreferencesStorage::workspaceKey);
    // Without a stored workspace the result ends here with just `keys` and `present`; the other
    // members are absent, not empty.
    if (!out["present"].get<bool>())
        co_return out;

    // Both defaults are set before the repository loads, so code that reaches for them during
    // loading finds the copy. They are cleared again at the end.
    DevicePreferences::install(memory);
    EventTrashStore::setDefaultStore(memory);
    WorkspaceRepository repository(std::make_shared<PreferencesStorage>(memory), AppSettings::windowsDefaults());
    auto loading = repository.initialize(QStringLiteral("UTC"));
    co_await std::move(loading);
    const AppSettings &settings = repository.workspace().settings();
    // Times are printed in the zone of the loaded settings, not in the UTC passed to initialize().
    const QString zone = settings.timezone();
    out["settings"] = settings.toJson();
    out["monthLayout"] = monthLayout(settings, width);

    out["calendars"] = Json::array();
    for (const MirvoCalendar &c : repository.workspace().calendars())
        out["calendars"].push_back(c.toJson());
    out["events"] = Json::array();
    for (const CalendarEvent &e : repository.events())
        out["events"].push_back(e.toJson());

    MirvoEventService service(repository);
    out["occurrences"] = Json::array();
    if (first && last) {
        const Instant from = CalendarDates::fromCivil(*first, 0, zone);
        // The end is midnight after the last day, so that day is covered whole: 2024-03-01 to
        // 2024-03-31 asks from midnight on March 1 to midnight on April 1. Without dates
        // `occurrences` stays an empty array.
        const Instant to = CalendarDates::fromCivil(last->addDays(1), 0, zone);
        for (const CalendarEvent &e : service.eventsInRange(from, to, true, true))
            out["occurrences"].push_back(occurrenceJson(e, zone));
    }
    out["trash"] = Json::array();
    auto trashing = service.loadTrash();
    const QList<EventTrashItem> trash = co_await std::move(trashing);
    for (const EventTrashItem &item : trash) {
        Json t = occurrenceJson(item.event(), zone);
        t["eventId"] = item.eventId() ? Json(json::toStd(*item.eventId())) : Json(nullptr);
        out["trash"].push_back(std::move(t));
    }
    DevicePreferences::install(nullptr);
    EventTrashStore::setDefaultStore(nullptr);
    co_return out;
}

// Turns an exception from read() into an `error` member and exit code 1, so the caller gets one
// line of JSON in either case. `exitCode` must outlive the coroutine; main() ensures that by
// waiting for it.
Task<> run(QString path, double width, std::optional<CivilDate> first, std::optional<CivilDate> last, int *exitCode)
{
    Json out;
    try {
        auto reading = read(path, width, first, last);
        out = co_await std::move(reading);
        *exitCode = 0;
    } catch (const std::exception &e) {
        // Starts from a fresh object, so a failure prints the error alone.
        out = Json::object();
        out["error"] = e.what();
        *exitCode = 1;
    }
    std::fputs(json::dump(out).constData(), stdout);
    std::fputc('\n', stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool widthOk = false;
    const double width = args.size() > 2 ? args[2].toDouble(&widthOk) : 0;
    // The program's name counts as an argument: 3 means no dates and 5 means both, so a single
    // date is refused. A width that is no number leaves widthOk false.
    if ((args.size() != 3 && args.size() != 5) || !widthOk) {
        std::fprintf(stderr, "usage: %s <preferences.sqlite3> <width> [<first yyyy-MM-dd> <last yyyy-MM-dd>]\n", argv[0]);
        return 2;
    }
    // A folder is refused here as well as a missing path, before the store is opened.
    if (!QFileInfo(args[1]).isFile()) {
        std::fprintf(stderr, "%s: no such file\n", qPrintable(args[1]));
        return 2;
    }
    std::optional<CivilDate> first, last;
    if (args.size() == 5) {
        first = CivilDate::parse(args[3]);
        last = CivilDate::parse(args[4]);
        if (!first || !last) {
            std::fprintf(stderr, "dates are yyyy-MM-dd\n");
            return 2;
        }
    }
    int exitCode = 1;
    // Runs an event loop until the task has finished, so exitCode is set before it is returned.
    QCoro::waitFor(run(args[1], width, first, last, &exitCode));
    return exitCode;
}
