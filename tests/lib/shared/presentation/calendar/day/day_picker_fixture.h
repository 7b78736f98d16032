#pragma once

#include "shared/app/accessibility.h"
#include "shared/app/animation.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/haptics.h"
#include "shared/app/message_host.h"
#include "shared/app/theme.h"
#include "shared/models/workspace.h"
#include "shared/presentation/calendar/components/calendar_interaction.h"
#include "shared/presentation/calendar/day/day_date_picker.h"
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

// A window like the application's root (theme, app scope over a guest
// repository with the real language tables, message host, input mode) holding
// one day date picker; the test plays the day screen: a selected day comes
// back as the picker's new date.
class DayPickerFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ui::Haptics::setInstance(&haptics);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        repository = std::make_unique<WorkspaceRepository>(workspaceStorage, AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(language.initialize());
        store = std::make_unique<MonthCalendarDecorationStore>(std::make_shared<testing_support::MemoryStorage>());
    }

    void TearDown() override
    {
        window.reset();
        testing_support::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.reset();
        ui::Animation::setReducedMotion(false);
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        ui::AppLifecycle::instance().release();
        ui::Haptics::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }

    void settings(Json patch)
    {
        testing_support::await(repository->updateSettings(std::move(patch)));
        settle();
    }

    void addEvents(std::vector<CalendarEvent> events)
    {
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
                DayDatePicker::Config next = picker->config();
                next.date = d;
                picker->setConfig(next);
            }
        };
        c.onReturn = [this] { ++returns; };
        c.onDrop = [this](const CalendarEvent &event, CivilDate d) { drops.emplace_back(event.id(), d); };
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
        window = std::make_unique<QWidget>();
        window->resize(width, 300);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = desktop ? TargetPlatform::windows : TargetPlatform::other;
        data.theme.brightness = brightness;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, brightness, SchemeVariant::tonalSpot);
        data.theme.pageBackground = data.theme.scheme.surface;
        data.textScale = textScale;
        new ui::Theme(window.get(), data);
        AppServices services{repository.get(), &language, &account};
        services.decorations = store.get();
        new AppScope(window.get(), services);
        new CalendarInteraction(window.get(), desktop ? CalendarInputMode::pointer : CalendarInputMode::touch);
        messages = new ui::MessageHost(window.get());
        DayDatePicker::Config c = config(date);
        c.desktop = desktop;
        picker = new DayDatePicker(c, window.get());
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        layout();
    }

    void layout()
    {
        settle();
        if (picker) {
            picker->setGeometry(0, 0, window->width(), picker->heightForWidth(window->width()));
            settle();
        }
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            testing_support::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void advance(qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += 16) {
            clock.advance(std::min<qint64>(16, ms - done));
            settle();
        }
    }

    QPoint at(QWidget *w, QPointF p) const { return w->mapTo(window.get(), p.toPoint()); }
    void press(QPoint p) { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, p); }
    void moveTo(QPoint p) { QTest::mouseMove(window->windowHandle(), p); }
    void release(QPoint p)
    {
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, p);
        settle();
    }
    // A drag in steps of `stepMs`, released `restMs` after the last move.
    void drag(QPoint from, QPoint to, int steps, qint64 stepMs, qint64 restMs = 0)
    {
        press(from);
        for (int i = 1; i <= steps; ++i) {
            clock.advance(stepMs);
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
        return std::get<QString>(v);
    }

    void saveRender(const QString &name)
    {
        settle();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE(window->grab(QRect(0, 0, window->width(), picker->height()))
                            .toImage()
                            .save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }

    FakeClock clock{Instant::fromMillis(1767225600000)}; // 2026-01-01 09:00 in Tokyo
    DayPickerHaptics haptics;
    std::shared_ptr<testing_support::MemoryStorage> workspaceStorage = std::make_shared<testing_support::MemoryStorage>();
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    testing_support::SignedInAccount account;
    std::unique_ptr<MonthCalendarDecorationStore> store;
    DayDatePicker::EventValue dragged;
    DayDatePicker::PositionValue position;
    std::unique_ptr<QWidget> window;
    ui::MessageHost *messages = nullptr;
    QPointer<DayDatePicker> picker;

    std::vector<CivilDate> selections;
    std::vector<CivilDate> painted;
    std::vector<std::pair<QString, CivilDate>> drops;
    bool dropAllowed = true;
    int returns = 0;
    int weekTaps = 0;
};

} // namespace day_picker_testing
