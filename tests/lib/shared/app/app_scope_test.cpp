/*
 * Checks how services published on a root widget reach the views below it, and which of those
 * views rebuild after a change. The fixture opens a repository on in-memory storage and publishes
 * it through a scope on `root`; probe views then look the scope up from inside their own rebuild,
 * so the kind of lookup decides whether they are rebuilt later. Events are drained after a change
 * before build counts are compared. The last test exercises the navigation object on its own,
 * without widgets.
 */
#include "shared/app/app_scope.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/storage_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::drainEvents;

namespace {

// A view that reaches the scope in one of the ways views do and counts its builds.
class Probe : public ui::View {
public:
    enum class Way { of, read, strings, repo, events, dataSync, notifications, decorations };
    // The call in the constructor body makes the first build, so a fresh probe stands at 1 and a
    // single later rebuild brings it to 2.
    Probe(QWidget *parent, Way way) : View(parent), way_(way) { rebuild(); }
    int builds = 0;

protected:
    void rebuild() override
    {
        ++builds;
        // The results are dropped on purpose: what counts is whether a lookup leaves this view
        // registered for later changes.
        switch (way_) {
        case Way::of: AppScope::of(this); break;
        case Way::read: AppScope::read(this); break;
        case Way::strings: MirvoContext::strings(this); break;
        case Way::repo: MirvoContext::repo(this); break;
        case Way::events: MirvoContext::mirvoEvents(this); break;
        case Way::dataSync: MirvoContext::dataSync(this); break;
        case Way::notifications: MirvoContext::notifications(this); break;
        case Way::decorations: AppScope::decorationsOf(this); break;
        }
    }

private:
    Way way_;
};

// Distinct filter objects for identity checks; their content is never read here.
std::shared_ptr<const EventSearchFilters> filtersToken()
{
    auto owner = std::make_shared<int>(0);
    // The aliasing constructor shares ownership of the int but hands out its address under the
    // filters type, so the int is what gets freed. Tokens alive at the same time have different
    // addresses; dereferencing one would be undefined.
    return std::shared_ptr<const EventSearchFilters>(owner, reinterpret_cast<const EventSearchFilters *>(owner.get()));
}

} // namespace

class AppScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<testing_support::MemoryStorage>(), AppSettings::windowsDefaults());
        await(repo->initialize(QStringLiteral("Asia/Tokyo")));
        scope = new AppScope(&root, servicesOver(repo.get()));
    }

    // Only the repository differs between calls, so publishing a second set tests the effect of a
    // repository change alone.
    AppServices servicesOver(WorkspaceRepository *repository)
    {
        return AppServices{repository, &language, &DataSyncService::instance(), &navigation, nullptr, &decorations};
    }

    // The services outlive the widgets that publish them.
    std::unique_ptr<WorkspaceRepository> repo;
    LanguageService language{testing_support::tempDir()};
    CalendarSearchNavigation navigation;
    MonthCalendarDecorationStore decorations;
    // Declared after the services because members are destroyed in reverse order: the widgets go
    // while the objects they point to still exist.
    QWidget root;
    AppScope *scope = nullptr;
};

TEST_F(AppScopeTest, RepositoryChangeRebuildsDependentsOnly)
{
    using W = Probe::Way;
    std::vector<std::pair<W, Probe *>> probes;
    for (W way : {W::of, W::read, W::strings, W::repo, W::events, W::dataSync, W::notifications, W::decorations})
        probes.emplace_back(way, new Probe(new QWidget(&root), way));

    Json patch = Json::object();
    patch["theme"] = "dark";
    await(repo->updateSettings(patch));
    drainEvents();
    // Six lookups give 2, the first build plus one for the theme change. `read` and `decorations`
    // stay at 1, since they fetch without subscribing.
    for (const auto &[way, probe] : probes)
        EXPECT_EQ(probe->builds, way == W::read || way == W::decorations ? 1 : 2) << int(way);

    // New services with the same repository: nobody rebuilds; another repository: the dependents do.
    scope->setServices(servicesOver(repo.get()));
    drainEvents();
    EXPECT_EQ(probes[0].second->builds, 2);
    WorkspaceRepository other(std::make_shared<testing_support::MemoryStorage>(), AppSettings::windowsDefaults());
    scope->setServices(servicesOver(&other));
    drainEvents();
    EXPECT_EQ(probes[0].second->builds, 3);
    EXPECT_EQ(probes[1].second->builds, 1);
    // `other` is a local of this test, so the fixture's repository is published again before it is
    // destroyed; otherwise the scope would keep a dangling pointer.
    scope->setServices(servicesOver(repo.get()));

    EXPECT_EQ(AppScope::decorationsOf(probes[0].second), &decorations);
    QWidget outside;
    // With no scope above the widget, the decorations lookup answers null while `of` and `read`
    // throw.
    EXPECT_EQ(AppScope::decorationsOf(&outside), nullptr);
    EXPECT_THROW(AppScope::of(&outside), StateError);
    EXPECT_THROW(AppScope::read(&outside), StateError);
}

TEST_F(AppScopeTest, AnEventChangeRebuildsNoViewThatOnlyShowsTexts)
{
    auto *texts = new Probe(new QWidget(&root), Probe::Way::strings);
    auto *data = new Probe(new QWidget(&root), Probe::Way::repo);
    // front() relies on the initialized workspace holding at least one calendar.
    const QString calendar = repo->workspace().calendars().front().id();
    await(repo->saveEvent(CalendarEvent({.id = QStringLiteral("E1"),
                                         .calendarId = calendar,
                                         .title = QStringLiteral("Dentist"),
                                         .start = QStringLiteral("2025-03-01T09:00:00.000Z"),
                                         .end = QStringLiteral("2025-03-01T10:00:00.000Z")})));
    drainEvents();
    EXPECT_EQ(texts->builds, 1);
    EXPECT_EQ(data->builds, 2);

    // The view and the date the calendar remembers for its next start are drawn by no view: nobody rebuilds.
    Json remembered = Json::object();
    remembered["defaultView"] = "week";
    remembered["lastViewedDate"] = "2025-03-01";
    await(repo->updateSettings(remembered));
    drainEvents();
    EXPECT_EQ(texts->builds, 1);
    EXPECT_EQ(data->builds, 2);

    // A change of the language does rebuild it, with the new texts.
    Json patch = Json::object();
    patch["language"] = "ja";
    await(repo->updateSettings(patch));
    drainEvents();
    EXPECT_EQ(texts->builds, 2);
    EXPECT_EQ(MirvoContext::strings(texts).localeTag(), QStringLiteral("ja"));
}

TEST_F(AppScopeTest, EventServicesAndSearchScope)
{
    auto *area = new QWidget(&root);
    CalendarSearchScope search(area, {});
    auto *view = new Probe(area, Probe::Way::of);
    auto a = MirvoContext::mirvoEvents(view);
    auto b = MirvoContext::mirvoEvents(view);
    // With no search active, each lookup creates its own service object over the one shared
    // repository.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(&a->repository(), repo.get());
    EXPECT_EQ(a->identity(), MirvoEventService::guestIdentity);
    EXPECT_EQ(CalendarSearchScope::filtersOf(view), nullptr);

    // Under an active search the factory's service is handed out.
    int made = 0;
    MirvoContext::setSearchFilteredFactory([&](auto, WorkspaceRepository &r, DataSyncService &s) {
        ++made;
        return std::make_unique<MirvoEventService>(r, s);
    });
    const auto filters = filtersToken();
    // Lambdas cannot be compared, so the address of this variable stands for the identity of the
    // callback.
    const int clearOwner = 0;
    search.update({filters, {&clearOwner, [] {}}});
    drainEvents();
    // The baseline is taken after the update has been drained, so a rebuild caused by starting the
    // search is not counted below.
    const int builds = view->builds;
    MirvoContext::mirvoEvents(view);
    // Exactly one call, from the lookup just above: the probe uses `Way::of`, so its own rebuilds
    // do not ask for an event service.
    EXPECT_EQ(made, 1);
    // The factory is set through a static call and captures `made` by reference; left in place, it
    // could be called after this test's locals are gone.
    MirvoContext::setSearchFilteredFactory({});

    // The same filters object and callback: no rebuild. An equal but distinct object: rebuild.
    search.update({filters, {&clearOwner, [] {}}});
    drainEvents();
    EXPECT_EQ(view->builds, builds);
    search.update({filtersToken(), {&clearOwner, [] {}}});
    drainEvents();
    EXPECT_EQ(view->builds, builds + 1);
    const int otherOwner = 0;
    // The filters are identical here and only the owner of the callback differs, which is enough
    // to notify.
    EXPECT_TRUE(CalendarSearchScope::updateShouldNotify({filters, {&clearOwner, {}}}, {filters, {&otherOwner, {}}}));
}

TEST(CalendarSearchNavigation, ShowsOnlyWhileBound)
{
    CalendarSearchNavigation nav;
    SearchMonthViewRequest request{nullptr, CivilDate{2025, 3, 1}, QStringLiteral("guest")};
    // show() reports whether a handler took the request; with none bound it returns false instead
    // of failing.
    EXPECT_FALSE(nav.show(request));
    std::optional<CivilDate> shown;
    nav.handler = [&](const SearchMonthViewRequest &r) { shown = r.date; };
    EXPECT_TRUE(nav.show(request));
    EXPECT_EQ(shown, CivilDate(2025, 3, 1));
    nav.handler = nullptr;
    EXPECT_FALSE(nav.show(request));
}
