/*
 * Builds a small stand-alone application window in which event pages can be pushed, operated and
 * drawn. SetUp installs the clock, then prepares storage, repository and language, and builds the
 * window on top of them; TearDown removes the window first, while the services it uses are alive.
 * Tests call settle after a change, because updates and deletions are queued.
 */
#pragma once

#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/storage/storage_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/qt_print.h"
#include "support/signed_in_account.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace event_page_testing {

// A window like the application's root: theme, app scope (real language
// tables, a guest repository) and a root navigator with a home page, in the
// touch input mode so that pages open as full pages.
class EventPageFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        storage = std::make_shared<testing_support::MemoryStorage>();
        repository = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(language.initialize());
        window = std::make_unique<QWidget>();
        window->resize(420, 760);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        data.theme.pageBackground = data.theme.scheme.surface;
        data.theme.appBarBackground = data.theme.scheme.surface;
        theme = new ui::Theme(window.get(), data);
        scope = new AppScope(window.get(), AppServices{repository.get(), &language, &account});
        new CalendarInteraction(window.get(), CalendarInputMode::touch);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        layout->addWidget(nav);
        // Gives the navigator a first route, which tests reach through routes().first() and push
        // their pages over.
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [](QWidget *parent) {
            auto *home = new QWidget(parent);
            home->setAutoFillBackground(true);
            return home;
        }));
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        settle();
    }

    void TearDown() override
    {
        // The scope holds plain addresses of the repository, language and account, so the window
        // has to go before them. theme, scope and nav must not be used from here on.
        window.reset();
        testing_support::drainEvents();
        // The installed clock is a member of this fixture and must be withdrawn before the fixture
        // is destroyed.
        Clock::setInstance(nullptr);
    }

    void settings(Json changes)
    {
        testing_support::await(repository->updateSettings(std::move(changes)));
        settle();
    }
    void settle()
    {
        // Handling one batch can post another: a deletion run in the first round may queue events
        // for the second. DeferredDelete is sent by hand because Qt otherwise holds it back until
        // control returns to an event loop.
        for (int i = 0; i < 3; ++i) {
            testing_support::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Searches all descendants, hidden ones included; null when none has both the name and the
    // type.
    template <typename T>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    // Saves a picture of the window when MIRVO_RENDER_DIR names a folder.
    void saveRender(const QString &name)
    {
        settle();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE(window->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }

    // Milliseconds since the Unix epoch: midnight UTC on 1 January 2026, which is 09:00 in
    // Asia/Tokyo.
    FakeClock clock{Instant::fromMillis(1767225600000)};
    std::shared_ptr<testing_support::MemoryStorage> storage;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    testing_support::SignedInAccount account;
    // Declared after the services, so member order alone would also destroy it before them.
    std::unique_ptr<QWidget> window;
    ui::Theme *theme = nullptr;
    AppScope *scope = nullptr;
    ui::Navigator *nav = nullptr;
};

} // namespace event_page_testing
