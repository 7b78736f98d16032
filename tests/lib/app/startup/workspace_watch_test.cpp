/*
 * Checks that a repository takes in what a second one writes to the same preferences store, first
 * by the watch's timer and then by the application becoming active. The two repositories play two
 * windows: one store, separate workspaces. A fake clock drives the timer, so no real time has to
 * pass.
 */
#include "app/app_dependencies.h"

#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using testing_support::await;

namespace {

CalendarEvent watchedEvent(const QString &id)
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = id;
    f.start = QStringLiteral("2025-03-04T01:00:00.000Z");
    f.end = QStringLiteral("2025-03-04T02:00:00.000Z");
    return CalendarEvent(std::move(f));
}

} // namespace

// What another window stores shows here within two seconds, and at once when
// the application becomes active.
TEST(WorkspaceWatch, ShowsTheOtherWindowsWritesWithinTwoSecondsAndOnActivation)
{
    FakeClock clock;
    auto store = std::make_shared<MemoryPreferencesStore>();
    const auto open = [&] {
        // Each call wraps the shared store in its own storage and repository, so a write by one is
        // not in the other's memory.
        auto repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(store),
                                                          AppSettings::windowsDefaults());
        await(repo->initialize(QStringLiteral("Europe/Berlin")));
        return repo;
    };
    auto here = open();
    auto other = open();
    app::WorkspaceWatch watch(*here, clock);

    await(other->saveEvent(watchedEvent("E1")));
    // One millisecond short of the interval nothing may show; the advance(1) below completes it.
    clock.advance(app::WorkspaceWatch::intervalMs - 1);
    testing_support::drainEvents();
    EXPECT_TRUE(here->events().empty());
    clock.advance(1);
    testing_support::drainEvents();
    ASSERT_EQ(here->events().size(), 1u);

    // The clock stands still from here on, so only the state change can bring E2 in.
    await(other->saveEvent(watchedEvent("E2")));
    // As the platform reports a change of the application's state.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    testing_support::drainEvents();
    EXPECT_EQ(here->events().size(), 1u);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    testing_support::drainEvents();
    EXPECT_EQ(here->events().size(), 2u) << "on activation, before the next tick";
}
