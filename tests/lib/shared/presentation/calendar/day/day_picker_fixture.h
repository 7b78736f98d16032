/*
 * Hosts one day date picker in a test window and records what it reports. The picker's callbacks
 * append to vectors and counters on the fixture, which a test reads after driving the pointer. A
 * test calls open first, since it creates both the window and the picker that the other helpers
 * work on. The config holds raw pointers into the fixture, so teardown destroys the window before
 * the store and the haptics recorder go.
 */
#pragma once

#include "shared/app/accessibility.h"
#include "shared/app/animation.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/haptics.h"
#include "shared/models/workspace.h"
#include "shared/presentation/calendar/day/day_date_picker.h"
#include "shared/utils/json.h"
#include "support/calendar_window.h"
#include "support/qt_print.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <vector>

namespace day_picker_testing {

class DayPickerHaptics final : public ui::Haptics {
public:
    std::vector<Feedback> played;
    void play(Feedback feedback) override { played.push_back(feedback); }
};

// A calendar window holding one day date picker; the test plays the day
// screen: a selected day comes back as the picker's new date.
class DayPickerFixture : public testing_support::CalendarWindowFixture {
public:
    void SetUp() override
    {
        ui::Haptics::setInstance(&haptics);
        CalendarWindowFixture::SetUp();
    }

    void TearDown() override
    {
        // The picker is a child of the window and its config points at the store, so the window
        // goes first and the store after the deferred deletes.
        window.reset();
        testing_support::drainEvents();
        // Qt destroys an object released with deleteLater when its DeferredDelete event is
        // delivered, so those events are sent explicitly here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.reset();
        ui::Animation::setReducedMotion(false);
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        ui::AppLifecycle::instance().release();
        // The recorder is a member of this fixture; the global pointer must not outlive it.
        ui::Haptics::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }

    void addEvents(std::vector<CalendarEvent> events)
    {
        // The new list starts from the workspace's own events, so repeated calls add up.
        testing_support::await(repository->commit([events](const Workspace &w) {
            std::vector<CalendarEvent> all(w.events().begin(), w.events().end());
            all.insert(all.end(), events.begin(), events.end());
            return w.copyWith({.events = all});
        }));
        settle();
    }

    static CalendarEvent allDayEvent(const char *id, const char *start, const char *end,
                                     std::optional<qint64> color = std::nullopt)
    {
        Json json{{"id", id},         {"calendarId", "mirvo:LOCAL"}, {"title", id},     {"start", start},
                  {"end", end},       {"allDay", true},              {"notes", ""},     {"location", ""},
                  {"completed", false}, {"reminders", Json::array()}};
        // Without a colour the key is left out altogether, not stored as null.
        if (color)
            json["color"] = *color;
        return CalendarEvent::fromJson(json);
    }

    DayDatePicker::Config config(CivilDate date)
    {
        DayDatePicker::Config c;
        c.date = date;
        c.onSelect = [this](CivilDate d) {
            selections.push_back(d);
            if (picker) {
                // Starts from the picker's current config, so the desktop flag and anything a test
                // has changed survive; only the date is replaced.
                DayDatePicker::Config next = picker->config();
                next.date = d;
                picker->setConfig(next);
            }
        };
        c.onReturn = [this] { ++returns; };
        c.onDrop = [this](const CalendarEvent &event, CivilDate d) { drops.emplace_back(event.id(), d); };
        // Read at call time, so a test can flip dropAllowed after open.
        c.canDrop = [this](const CalendarEvent &) { return dropAllowed; };
        c.draggedEvent = &dragged;
        c.dragPosition = &position;
        c.decorations = store.get();
        c.onPaintDate = [this](CivilDate d) { painted.push_back(d); };
        c.onOpenWeeks = [this] { ++weekTaps; };
        return c;
    }

    // The picker at the top of a window of that width; desktop: Windows and the pointer.
    void open(CivilDate date, bool desktop, int width = 400, double textScale = 1.0,
              Brightness brightness = Brightness::light)
    {
        buildWindow(QSize(width, 300), {.desktop = desktop, .brightness = brightness, .textScale = textScale});
        DayDatePicker::Config c = config(date);
        c.desktop = desktop;
        picker = new DayDatePicker(c, window.get());
        showWindow();
        layout();
    }

    void layout()
    {
        // The height depends on the width, so it is asked for after pending work has settled; the
        // second settle handles the new geometry.
        settle();
        if (picker) {
            picker->setGeometry(0, 0, window->width(), picker->heightForWidth(window->width()));
            settle();
        }
    }

    // A drag in steps of `stepMs`, released `restMs` after the last move.
    void drag(QPoint from, QPoint to, int steps, qint64 stepMs, qint64 restMs = 0)
    {
        press(from);
        for (int i = 1; i <= steps; ++i) {
            clock.advance(stepMs);
            // Each point is computed from the start, so rounding does not build up: 100 pixels in
            // 3 steps gives 33, 67 and exactly 100.
            moveTo(from + (to - from) * i / steps);
        }
        clock.advance(restMs);
        release(to);
    }
    void tap(QPoint p)
    {
        press(p);
        release(p);
        advance(400);
    }

    QString storedMode() const
    {
        const PreferenceValue v = repository->workspace().settings().japan()[QStringLiteral("todoDatePickerMode")];
        // std::get throws if the setting holds no string, so a missing mode fails the test instead
        // of reading as empty.
        return std::get<QString>(v);
    }

    void saveRender(const QString &name)
    {
        settle();
        // Without MIRVO_RENDER_DIR this only settles; with it, the directory must already exist,
        // or the save and the expectation fail.
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE(window->grab(QRect(0, 0, window->width(), picker->height()))
                            .toImage()
                            .save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }

    DayPickerHaptics haptics;
    DayDatePicker::EventValue dragged;
    DayDatePicker::PositionValue position;
    // Becomes null by itself when the window deletes the picker, which the checks in layout and
    // onSelect rely on.
    QPointer<DayDatePicker> picker;

    std::vector<CivilDate> selections;
    std::vector<CivilDate> painted;
    std::vector<std::pair<QString, CivilDate>> drops;
    bool dropAllowed = true;
    int returns = 0;
    int weekTaps = 0;
};

} // namespace day_picker_testing
