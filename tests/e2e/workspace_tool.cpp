// The end-to-end check's door to the program's preferences file, through the
// program's own repository and event service.
//
//   e2e_workspace read <preferences.sqlite3> <width> [<first yyyy-MM-dd> <last yyyy-MM-dd>]
//     The settings, the guest's event masters, the occurrences of the range as
//     the month and day screens ask for them, its holidays, the guest trash, and
//     the month grid's sizes that the settings give a window `width` wide. The
//     file is copied into memory first, so a migration or trash purge that the
//     repository runs while loading never writes to the program's file.
//   e2e_workspace settings <preferences.sqlite3> <settings JSON patch>
//     A settings change as the settings pages write it (the program must not run).
//   e2e_workspace seed <preferences.sqlite3>
//     The benchmarks' 10,000-event workspace, for timing the start-up.
//   e2e_workspace panes <preferences.sqlite3> <stored panes JSON>
//     Remembers the panes as the workspace would, before the first start.
//   e2e_workspace shell <width> <height> [<tool expansion>]
//     Where the Windows shell puts its regions in a client of that size, with
//     the inspector open and the tool column taking that expansion (none: no
//     tool): the shell's own width function, with the view switcher and the
//     date navigation where the toolbar's row puts them.

#include "bench_workspace_generator.h"
#include "platforms/desktop/desktop_pane_preferences.h"
#include "platforms/desktop/desktop_window_brand.h"
#include "platforms/desktop/workspace_toolbar.h"
#include "platforms/windows/windows_calendar_shell.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/month/month_blocks.h"
#include "shared/presentation/calendar/month/month_week_columns.h"
#include "shared/presentation/calendar/month/month_week_row_model.h"
#include "shared/models/calendar_event.h"
#include "shared/services/events/event_trash_store.h"
#include "shared/services/time/holiday_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace {

// An all-day value is cut to its first ten characters, the date, with no zone conversion, so its
// day cannot shift. A timed value is converted to the zone and printed to the minute with the
// seconds dropped: 9:05 on 2026-03-01 becomes "2026-03-01T09:05".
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

// Serves both the occurrences of a range and the trash entries, so the two lists can be compared
// field by field. An event without an occurrence key still gets the field, as JSON null.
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

// The sizes come from the month view's own code rather than from numbers kept here, so a change in
// the view shows up in the output. Only the column edges depend on the width.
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
    for (double edge : MonthWeekColumns(settings, width).edges)
        o["columnEdges"].push_back(edge);
    return o;
}

// Works in two stages: it copies each stored key from the SQLite file into a memory store, then
// loads the repository from that copy. Fields are added as they become known, so a file without a
// workspace yields a shorter object.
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
        // A key that has no value by the time it is read is left out of the copy, though it still
        // appears in the "keys" list.
        if (value) {
            auto setting = memory->set(key, *value);
            co_await std::move(setting);
        }
    }
    // The file is let go here, before any repository code runs; from this line on just the memory
    // copy is in use.
    file.reset();
    out["keys"] = Json::array();
    for (const QString &key : keys)
        out["keys"].push_back(json::toStd(key));
    // Without a stored workspace the answer holds just "keys" and "present": false. Returning now
    // also keeps the default settings handed to the repository below from being printed as if they
    // had been stored.
    out["present"] = memory->values().contains(PreferencesStorage::workspaceKey);
    if (!out["present"].get<bool>())
        co_return out;

    // Both static stores are pointed at the copy before the repository loads, so code that reaches
    // for them does not miss the copied data. They are cleared again just before the result is
    // returned.
    DevicePreferences::install(memory);
    EventTrashStore::setDefaultStore(memory);
    WorkspaceRepository repository(std::make_shared<PreferencesStorage>(memory), AppSettings::windowsDefaults());
    auto loading = repository.initialize(QStringLiteral("UTC"));
    co_await std::move(loading);
    // This reference points into the repository's workspace and is valid only after initialize has
    // finished. The zone used for all printed times is the one in these settings, not the "UTC"
    // passed to initialize.
    const AppSettings &settings = repository.workspace().settings();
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
    // The range needs both dates. Without them "occurrences" stays an empty array and "holidays"
    // is not written at all.
    if (first && last) {
        const Instant from = CalendarDates::fromCivil(*first, 0, zone);
        // The end is the start of the day after last, so the last day counts in full: for
        // 2026-01-01 to 2026-01-31 the range runs to 2026-02-01 00:00 in the workspace's zone.
        const Instant to = CalendarDates::fromCivil(last->addDays(1), 0, zone);
        for (const CalendarEvent &e : service.eventsInRange(from, to, true, true))
            out["occurrences"].push_back(occurrenceJson(e, zone));
        out["holidays"] = Json::object();
        // The condition means d <= last, written with operator< alone, so both end dates are
        // visited. A day without a holiday gets no key, and a first date after the last gives an
        // empty object.
        for (CivilDate d = *first; !(*last < d); d = d.addDays(1))
            if (const std::optional<QString> name = HolidayService::japanese(d))
                out["holidays"][json::toStd(d.toString())] = json::toStd(*name);
    }
    out["trash"] = Json::array();
    auto trashing = service.loadTrash();
    const QList<EventTrashItem> trash = co_await std::move(trashing);
    for (const EventTrashItem &item : trash) {
        Json t = occurrenceJson(item.event(), zone);
        // "id" comes from the event kept in the trash item, while "eventId" is the item's own
        // optional field and may be null.
        t["eventId"] = item.eventId() ? Json(json::toStd(*item.eventId())) : Json(nullptr);
        out["trash"].push_back(std::move(t));
    }
    DevicePreferences::install(nullptr);
    EventTrashStore::setDefaultStore(nullptr);
    co_return out;
}

// Unlike read, this works on the file itself, so whatever the repository writes while loading
// lands there as well. The change goes through updateSettings, and the answer is taken from the
// repository afterwards, which shows the settings as they ended up rather than the patch as it was
// given.
Task<Json> patchSettings(QString path, Json patch)
{
    auto opening = SqlitePreferencesStore::open(path);
    // The store is held by shared_ptr because the device preferences and the repository's storage
    // both use this same open file.
    std::shared_ptr<PreferencesStore> file = co_await std::move(opening);
    DevicePreferences::install(file);
    WorkspaceRepository repository(std::make_shared<PreferencesStorage>(file), AppSettings::windowsDefaults());
    auto loading = repository.initialize(QStringLiteral("UTC"));
    co_await std::move(loading);
    auto updating = repository.updateSettings(patch);
    co_await std::move(updating);
    DevicePreferences::install(nullptr);
    Json out = Json::object();
    out["settings"] = repository.workspace().settings().toJson();
    co_return out;
}

// The remembered panes, written as the workspace writes them.
Task<Json> storePanes(QString path, QString text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto opening = SqlitePreferencesStore::open(path);
    std::unique_ptr<SqlitePreferencesStore> file = co_await std::move(opening);
    // The text is stored exactly as given, under the key for Windows whatever system the tool runs
    // on. The parsed form serves only the printed answer.
    auto writing = file->set(app::DesktopPanePreferences::storageKey(TargetPlatform::windows), text);
    co_await std::move(writing);
    Json out = Json::object();
    out["panes"] = json::parse(text);
    co_return out;
}

// Replaces the workspace value under its key and leaves the other keys of the file alone. The
// folder is created first, so the path may name a profile that does not exist yet.
Task<Json> seed(QString path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto opening = SqlitePreferencesStore::open(path);
    std::unique_ptr<SqlitePreferencesStore> file = co_await std::move(opening);
    // The benchmark workspace around today: the month the program opens on is a busy one.
    const QDate today = QDate::currentDate();
    // Generation starts on the first day of the same month a year back: a run on 2026-03-15 starts
    // from 2025-03-01. The output therefore depends on the day the tool is run.
    const bench_workspace::Generated generated =
        bench_workspace::generate(CivilDate{today.year(), today.month(), 1}.addMonths(-12));
    const QString text = bench_workspace::text(generated.events, AppSettings::windowsDefaults());
    auto writing = file->set(PreferencesStorage::workspaceKey, text);
    co_await std::move(writing);
    Json out = Json::object();
    out["events"] = bench_workspace::kEvents;
    co_return out;
}

// Wraps each file command so that stdout carries a JSON object whether the work succeeds or
// throws. A std::exception leaves the awaited task here, any partial result is replaced by an
// "error" field, and the exit code becomes 1. The pointer must stay valid until the task ends,
// which main ensures by waiting.
Task<> run(Task<Json> work, int *exitCode)
{
    Json out;
    try {
        out = co_await std::move(work);
        *exitCode = 0;
    } catch (const std::exception &e) {
        out = Json::object();
        out["error"] = e.what();
        *exitCode = 1;
    }
    // The buffer returned by dump is a temporary that lives until the end of this statement, long
    // enough for fputs to read it.
    std::fputs(json::dump(out).constData(), stdout);
    std::fputc('\n', stdout);
}

Json rectJson(const QRectF &r) { return Json::array({r.x(), r.y(), r.width(), r.height()}); }

// The shell's regions at a client size, the brand's slot measured for its
// English name as the workspace measures it.
void printShell(double width, double height, double toolExpansion)
{
    app::WorkspaceWindowSizing sizing;
    sizing.toolExpansion = toolExpansion;
    // The same t feeds each metricsAt call below, so the minimum width, the first row layout and
    // the final one are based on the same toolbar metrics.
    const double t = app::workspace_toolbar::windowWidth(width, sizing);
    // A QWidget can only be built under a QApplication, which main creates for the shell command
    // alone.
    QWidget probe;
    app::WindowsShellWidthInputs in;
    in.width = width;
    in.toolPanelExpansion = toolExpansion;
    in.minimumToolbarWidth = app::workspace_toolbar::minimumWidth(app::workspace_toolbar::metricsAt(t, false));
    in.brandPreferredWidth = app::DesktopWindowBrand::preferredInlineWidth(&probe, QStringLiteral("Mirvo Calendar"));
    const app::WindowsShellWidths w = app::windowsShellWidths(in);
    // The row is laid out twice. This first pass uses the width left by the brand slot, the
    // trailing part and the padding, because the geometry below needs the row's height. The
    // maximum keeps a narrow client from giving a negative width: 300 less 200, 140 and the
    // padding becomes 0.
    const app::workspace_toolbar::RowLayout row = app::workspace_toolbar::layoutRow(
        std::max(0.0, width - w.brandSlot - w.trailing - 2 * app::workspace_toolbar::kPadding),
        app::workspace_toolbar::metricsAt(t, false), 216);
    // The true stands for the open inspector, and the last argument is 1 when a tool takes some
    // expansion and 0 when there is none.
    const app::WindowsShellGeometry g = app::windowsShellGeometry(w, QSizeF(width, height), row.height, true,
                                                                  toolExpansion > 0 ? 1.0 : 0.0);
    Json out = Json::object();
    out["rail"] = w.rail;
    out["inspector"] = w.inspector;
    out["content"] = w.content;
    out["band"] = rectJson(g.band);
    out["sidebar"] = rectJson(g.sidebar);
    out["contentRect"] = rectJson(g.content);
    out["inspectorRect"] = rectJson(g.inspectorPane);
    out["captionArea"] = rectJson(g.captionArea);
    out["toolbar"] = rectJson(g.toolbar);
    out["trailing"] = rectJson(g.trailing);
    out["toolPanel"] = rectJson(g.toolPanel);
    // The view switcher and the date navigation as the toolbar lays out its row.
    const double pad = app::workspace_toolbar::kPadding;
    // The second pass uses the toolbar rectangle the geometry settled on, so the printed positions
    // belong to the final width and not to the first estimate.
    const app::workspace_toolbar::RowLayout placed = app::workspace_toolbar::layoutRow(
        g.toolbar.width() - 2 * pad, app::workspace_toolbar::metricsAt(t, false), 216);
    // The row's rectangles are relative to the row. This offset moves them into client
    // coordinates, with the padding at the left and the row centred vertically: a row 32 high in a
    // toolbar 48 high starts 8 below its top.
    const QPointF origin = g.toolbar.topLeft() + QPointF(pad, (g.toolbar.height() - placed.height) / 2);
    out["switcher"] = rectJson(placed.switcher.translated(origin));
    out["navigation"] = rectJson(placed.navigation.translated(origin));
    std::fputs(json::dump(out).constData(), stdout);
    std::fputc('\n', stdout);
}

// Returns 2 so that callers can write "return usage(...)". A wrong command line thus differs from
// work that failed, which ends with 1. The format has five placeholders and needs the program name
// five times.
int usage(const char *program)
{
    std::fprintf(stderr,
                 "usage: %s read <preferences.sqlite3> <width> [<first yyyy-MM-dd> <last yyyy-MM-dd>]\n"
                 "       %s settings <preferences.sqlite3> <settings JSON patch>\n"
                 "       %s seed <preferences.sqlite3>\n"
                 "       %s panes <preferences.sqlite3> <stored panes JSON>\n"
                 "       %s shell <width> <height> [<tool expansion>]\n",
                 program, program, program, program, program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // The shell measures the brand's text: that needs fonts.
    const bool shell = argc > 1 && std::strcmp(argv[1], "shell") == 0;
    // The choice is made from the raw argv because the argument list is available only once an
    // application object exists. The other commands get a plain QCoreApplication and need no
    // display.
    const std::unique_ptr<QCoreApplication> app = shell ? std::make_unique<QApplication>(argc, argv)
                                                        : std::make_unique<QCoreApplication>(argc, argv);
    const QStringList args = app->arguments();
    // At least three entries must exist before args[1] and args[2] are read. For shell the third
    // is a width, and path goes unused.
    if (args.size() < 3)
        return usage(argv[0]);
    const QString command = args[1];
    const QString path = args[2];
    int exitCode = 1;
    if (command == QLatin1String("shell") && (args.size() == 4 || args.size() == 5)) {
        bool widthOk = false, heightOk = false, toolOk = true;
        const double width = args[2].toDouble(&widthOk);
        const double height = args[3].toDouble(&heightOk);
        // toolOk starts as true, so a left-out expansion passes the check below as 0, meaning no
        // tool.
        const double toolExpansion = args.size() == 5 ? args[4].toDouble(&toolOk) : 0;
        if (!widthOk || !heightOk || !toolOk)
            return usage(argv[0]);
        printShell(width, height, toolExpansion);
        return 0;
    }
    if (command == QLatin1String("panes") && args.size() == 4) {
        // waitFor spins an event loop until the task is done, so run can safely write to this
        // function's local exitCode.
        QCoro::waitFor(run(storePanes(path, args[3]), &exitCode));
        return exitCode;
    }
    if (command == QLatin1String("seed") && args.size() == 3) {
        QCoro::waitFor(run(seed(path), &exitCode));
        return exitCode;
    }
    // The check stands after shell, panes and seed because those do not need an existing file. It
    // keeps settings and read from creating an empty database at a mistyped path.
    if (!QFileInfo(path).isFile()) {
        std::fprintf(stderr, "%s: no such file\n", qPrintable(path));
        return 2;
    }
    if (command == QLatin1String("settings") && args.size() == 4) {
        Json patch;
        // The patch is parsed before any task starts, so malformed JSON ends with the usage text
        // and leaves the file unopened.
        try {
            patch = json::parse(args[3]);
        } catch (const std::exception &) {
            return usage(argv[0]);
        }
        QCoro::waitFor(run(patchSettings(path, patch), &exitCode));
        return exitCode;
    }
    // Four or six entries are accepted. Five would mean a first date without a last one.
    if (command != QLatin1String("read") || (args.size() != 4 && args.size() != 6))
        return usage(argv[0]);
    bool widthOk = false;
    const double width = args[3].toDouble(&widthOk);
    if (!widthOk)
        return usage(argv[0]);
    std::optional<CivilDate> first, last;
    // Both dates must parse. One bad date ends the command rather than quietly dropping the range.
    if (args.size() == 6) {
        first = CivilDate::parse(args[4]);
        last = CivilDate::parse(args[5]);
        if (!first || !last)
            return usage(argv[0]);
    }
    QCoro::waitFor(run(read(path, width, first, last), &exitCode));
    return exitCode;
}
