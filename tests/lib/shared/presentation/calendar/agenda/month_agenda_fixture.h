/*
 * Gives the month agenda tests a window, a repository to fill and short ways to write events. A
 * row test stores its events with setEvents, builds the window with open, adds its widget and
 * calls show. TearDown then takes this apart, window before repository, and resets the shared
 * scheduler, lifecycle and clock, which outlive a single test.
 */
#pragma once

#include "shared/app/app_lifecycle.h"
#include "shared/app/frame_scheduler.h"
#include "shared/models/workspace.h"
#include "shared/utils/json.h"
#include "support/calendar_window.h"
#include "support/qt_print.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace month_agenda_testing {

// A calendar window (for a desktop or a phone host) for the month agenda's parts.
class MonthAgendaFixture : public testing_support::CalendarWindowFixture {
public:

    void TearDown() override
    {
        // Widgets go first, while the store and the repository still exist, and settle lets
        // pending work finish in between.
        window.reset();
        settle();
        store.reset();
        // The repository goes while the test's clock is still the clock.
        repository.reset();
        settle();
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        ui::AppLifecycle::instance().release();
        // Last, because the steps above may still ask for the time.
        Clock::setInstance(nullptr);
    }

    void setEvents(std::vector<CalendarEvent> events, std::optional<std::vector<MirvoCalendar>> calendars = {})
    {
        // The given list replaces the stored events as a whole, so an empty one removes them.
        testing_support::await(repository->commit([events, calendars](const Workspace &w) {
            return w.copyWith({.calendars = calendars, .events = events});
        }));
        settle();
    }

    static CalendarEvent event(Json fields)
    {
        Json json{{"id", "e"},       {"calendarId", "mirvo:LOCAL"}, {"title", "Event"},  {"start", ""},
                  {"end", ""},       {"allDay", false},             {"notes", ""},       {"location", ""},
                  {"completed", false}, {"reminders", Json::array()}};
        // Fields given by the caller win over the defaults above.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            json[it.key()] = it.value();
        // A title left at the default becomes the id, so events can be told apart: the one made
        // with id "n" is titled "n".
        if (!json.contains("title") || json["title"] == "Event")
            json["title"] = json["id"];
        return CalendarEvent::fromJson(json);
    }
    static CalendarEvent timed(const char *id, const char *start, const char *end, Json more = Json::object())
    {
        // `more` is the function's own copy, and writing these last lets the arguments win over
        // the same keys in it.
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
        more["allDay"] = true;
        return event(more);
    }

    // A window of that size; desktop: Windows and the pointer, else a phone host with touch.
    QWidget *open(bool desktop, QSize size = {360, 400}, Qt::LayoutDirection direction = Qt::LeftToRight)
    {
        return buildWindow(size, {.desktop = desktop, .direction = direction});
    }

    void show()
    {
        showWindow();
        settle();
    }

    // Saves a picture of the window when MIRVO_RENDER_DIR names a folder.
    void saveRender(const QString &name)
    {
        settle();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE(window->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }

};

} // namespace month_agenda_testing
