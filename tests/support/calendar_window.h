#pragma once

#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/message_host.h"
#include "shared/app/theme.h"
#include "shared/models/workspace.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/signed_in_account.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <optional>

namespace testing_support {

// The theme of the calendar's test windows: the app's seed colour on the
// desktop (Windows) or on a phone host.
inline ui::ThemeData calendarTheme(bool desktop, Brightness brightness = Brightness::light, double textScale = 1.0)
{
    ui::ThemeData data = ui::Theme::fallback();
    data.theme.platform = desktop ? TargetPlatform::windows : TargetPlatform::other;
    data.theme.brightness = brightness;
    data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, brightness, SchemeVariant::tonalSpot);
    data.theme.pageBackground = data.theme.scheme.surface;
    data.textScale = textScale;
    return data;
}

struct CalendarWindowLook {
    bool desktop = false; // Windows and the pointer, else a phone host with touch
    Brightness brightness = Brightness::light;
    double textScale = 1.0;
    std::optional<Qt::LayoutDirection> direction; // left to the application when unset
};

// A window like the application's root (theme, app scope over a guest
// repository in Tokyo with the real language tables and a decoration store,
// input mode, message host), driven with the window's own mouse events on a
// fake clock. Fixtures tear down in their own order.
class CalendarWindowFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        repository = std::make_unique<WorkspaceRepository>(workspaceStorage, AppSettings::windowsDefaults());
        await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        await(language.initialize());
        store = std::make_unique<MonthCalendarDecorationStore>(std::make_shared<MemoryStorage>());
    }

    // The window's recognisers and timers run on this fixture's clock, which
    // goes with the test: the next test must start on the system clock.
    void TearDown() override
    {
        window.reset();
        Clock::setInstance(nullptr);
    }

    void settings(Json patch)
    {
        await(repository->updateSettings(std::move(patch)));
        settle();
    }

    // A new window of that size with the root's scopes; not shown yet.
    QWidget *buildWindow(QSize size, const CalendarWindowLook &look)
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        if (look.direction)
            window->setLayoutDirection(*look.direction);
        new ui::Theme(window.get(), calendarTheme(look.desktop, look.brightness, look.textScale));
        AppServices services{repository.get(), &language, &account};
        services.decorations = store.get();
        new AppScope(window.get(), services);
        new CalendarInteraction(window.get(), look.desktop ? CalendarInputMode::pointer : CalendarInputMode::touch);
        messages = new ui::MessageHost(window.get());
        return window.get();
    }

    void showWindow()
    {
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Lets the clock run in frame-sized steps, settling after each.
    void advance(qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += 16) {
            clock.advance(std::min<qint64>(16, ms - done));
            settle();
        }
    }

    // Stores the events beside the workspace's own.
    void addEvents(std::vector<CalendarEvent> stored)
    {
        await(repository->commit([stored](const Workspace &w) {
            std::vector<CalendarEvent> all(w.events().begin(), w.events().end());
            all.insert(all.end(), stored.begin(), stored.end());
            return w.copyWith({.events = all});
        }));
        settle();
    }

    // The window drawn to renders/<name>.png under the build folder.
    QImage shot(const QString &name)
    {
        settle();
        const QImage image = window->grab().toImage();
        const QString folder = QStringLiteral(MIRVO_BINARY_DIR "/renders");
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
        return image;
    }

    QPoint at(QWidget *w, QPointF p) const { return w->mapTo(window.get(), p.toPoint()); }
    void press(QPoint p) { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, p); }
    void moveTo(QPoint p) { QTest::mouseMove(window->windowHandle(), p); }
    void release(QPoint p)
    {
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, p);
        settle();
    }

    FakeClock clock{Instant::fromMillis(1767225600000)}; // 2026-01-01 09:00 in Tokyo
    std::shared_ptr<MemoryStorage> workspaceStorage = std::make_shared<MemoryStorage>();
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{sourcePath(QStringLiteral("resources/assets/i18n"))};
    SignedInAccount account;
    std::unique_ptr<MonthCalendarDecorationStore> store;
    std::unique_ptr<QWidget> window;
    ui::MessageHost *messages = nullptr;
};

} // namespace testing_support
