/*
 * Test base for the parts of the month agenda: it sets up a fake clock, an in-memory repository
 * and a window that carries the theme, services, input mode and message host the parts look for. A
 * test fills in data with settings() and setEvents(), calls open(), puts its widgets into the
 * returned window and then calls show(). Pointer helpers work only after show(), and anything that
 * depends on time moves only through advance(). The window holds plain pointers to the services,
 * so TearDown takes it down before them.
 */
#pragma once

#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/message_host.h"
#include "shared/app/theme.h"
#include "shared/models/workspace.h"
#include "shared/presentation/calendar/components/calendar_interaction.h"
#include "shared/services/language_service.h"
#include "shared/services/month_calendar_decoration_store.h"
#include "shared/services/workspace_repository.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/qt_print.h"
#include "support/signed_in_account.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace month_agenda_testing {

// A window like the application's root (theme for a desktop or a phone host,
// app scope over a guest repository in Tokyo with the real language tables,
// message host, input mode) for the month agenda's parts.
class MonthAgendaFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        // Comes first so that the repository and whatever else is set up below already reads the
        // test's time.
        Clock::setInstance(&clock);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        repository = std::make_unique<WorkspaceRepository>(workspaceStorage, AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(language.initialize());
        // Has a storage of its own, apart from the workspace's, so the two can't see each other's
        // entries.
        store = std::make_unique<MonthCalendarDecorationStore>(std::make_shared<testing_support::MemoryStorage>());
    }

    void TearDown() override
    {
        // The window goes first because its scope points at the repository, the store, the
        // language service and the account. settle() then carries out deletions that were put off,
        // while those services still exist.
        window.reset();
        settle();
        store.reset();
        // The repository goes while the test's clock is still the clock.
        repository.reset();
        settle();
        // Runs what is still queued for a frame and then lifts a hold that a test may have set.
        // The scheduler is shared by the whole process, so leftovers would reach the next test.
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        ui::AppLifecycle::instance().release();
        // The clock is a member and dies with the fixture, so the global pointer must be cleared
        // before that.
        Clock::setInstance(nullptr);
    }

    void settings(Json patch)
    {
        testing_support::await(repository->updateSettings(std::move(patch)));
        settle();
    }

    void setEvents(std::vector<CalendarEvent> events, std::optional<std::vector<MirvoCalendar>> calendars = {})
    {
        testing_support::await(repository->commit([events, calendars](const Workspace &w) {
            // The list replaces the events there were; it does not add to them. The names in the
            // braces have to stay in the order in which the struct declares them.
            return w.copyWith({.calendars = calendars, .events = events});
        }));
        settle();
    }

    // Starts from a complete set of fields and lays the given ones over it. start and end are
    // blank by default, so callers need to give them, as timed() and allDay() do.
    static CalendarEvent event(Json fields)
    {
        Json json{{"id", "e"},       {"calendarId", "mirvo:LOCAL"}, {"title", "Event"},  {"start", ""},
                  {"end", ""},       {"allDay", false},             {"notes", ""},       {"location", ""},
                  {"completed", false}, {"reminders", Json::array()}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            json[it.key()] = it.value();
        // An event without a title of its own is named after its id: one with id "a" gets the
        // title "a", so tests can find it by its text. A title given as "Event" is replaced in the
        // same way.
        if (!json.contains("title") || json["title"] == "Event")
            json["title"] = json["id"];
        return CalendarEvent::fromJson(json);
    }
    static CalendarEvent timed(const char *id, const char *start, const char *end, Json more = Json::object())
    {
        // Written after the extra fields came in, so the arguments win when "more" has the same
        // keys.
        more["id"] = id;
        more["start"] = start;
        more["end"] = end;
        return event(more);
    }
    static CalendarEvent allDay(const char *id, const char *start, const char *end, Json more = Json::object())
    {
        more["id"] = id;
        more["start"] = start;
        more["end"] = end;
        // Set last, so "more" can't turn the event back into a timed one.
        more["allDay"] = true;
        return event(more);
    }

    // A window of that size; desktop: Windows and the pointer, else a phone host with touch.
    QWidget *open(bool desktop, QSize size = {360, 400}, Qt::LayoutDirection direction = Qt::LeftToRight)
    {
        // A second call in the same test destroys the window before it, along with the widgets in
        // it.
        window = std::make_unique<QWidget>();
        window->resize(size);
        window->setLayoutDirection(direction);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = desktop ? TargetPlatform::windows : TargetPlatform::other;
        // A fixed seed colour gives the same scheme on each run, whatever the system's colours
        // are.
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        data.theme.pageBackground = data.theme.scheme.surface;
        new ui::Theme(window.get(), data);
        // Pointers to the fixture's members; the window does not own them.
        AppServices services{repository.get(), &language, &account};
        services.decorations = store.get();
        new AppScope(window.get(), services);
        new CalendarInteraction(window.get(), desktop ? CalendarInputMode::pointer : CalendarInputMode::touch);
        messages = new ui::MessageHost(window.get());
        // Returned before it is shown, so that a test can add its content first.
        return window.get();
    }

    void show()
    {
        // The native window that press(), moveTo() and release() send to exists only from here on.
        // Whether it was exposed in time is ignored on purpose.
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        settle();
    }

    void settle()
    {
        // Handling an event can post new ones, hence several rounds. Objects given to
        // deleteLater() are not freed by plain event processing outside an event loop, so their
        // events are sent explicitly.
        for (int i = 0; i < 3; ++i) {
            testing_support::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void advance(qint64 ms)
    {
        // Moves in steps of about one frame, so animations and timers pass through their stages
        // instead of jumping to the end. The last step is cut to fit: 40 ms is run as 16, 16 and
        // 8.
        for (qint64 done = 0; done < ms; done += 16) {
            clock.advance(std::min<qint64>(16, ms - done));
            settle();
        }
    }

    // From a point in w to one in the window, rounded to whole pixels. w must lie inside the
    // window.
    QPoint at(QWidget *w, QPointF p) const { return w->mapTo(window.get(), p.toPoint()); }
    // Sent to the native window, so Qt itself picks the widget under the point, as with a real
    // mouse. Only release() settles; after a press or move the test has to do that itself when it
    // needs to.
    void press(QPoint p) { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, p); }
    void moveTo(QPoint p) { QTest::mouseMove(window->windowHandle(), p); }
    void release(QPoint p)
    {
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, p);
        settle();
    }

    // Saves a picture of the window when MIRVO_RENDER_DIR names a folder.
    void saveRender(const QString &name)
    {
        settle();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        // Without the variable nothing is saved or checked. The folder is not created here, so a
        // path that doesn't exist fails the test.
        if (!dir.isEmpty())
            EXPECT_TRUE(window->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }

    FakeClock clock{Instant::fromMillis(1767225600000)}; // 2026-01-01 09:00 in Tokyo
    // Also held here, so what was stored is still there after the repository has gone.
    std::shared_ptr<testing_support::MemoryStorage> workspaceStorage = std::make_shared<testing_support::MemoryStorage>();
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    testing_support::SignedInAccount account;
    std::unique_ptr<MonthCalendarDecorationStore> store;
    std::unique_ptr<QWidget> window;
    // Null until open() has run; belongs to the window made there.
    ui::MessageHost *messages = nullptr;
};

} // namespace month_agenda_testing
