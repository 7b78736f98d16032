#include "shared/services/decorations/imported_archive_hand_over.h"

#include "shared/models/app_settings.h"
#include "shared/models/workspace.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::drainEvents;
using testing_support::MemoryStorage;

// A stored workspace whose archive, from an earlier edition, paints one day red.
QString documentWithArchive(const char *date)
{
    Json document = Workspace::empty().toJson();
    Json holidays = Json::array({Json{{"date", date}, {"color", "red"}}});
    document["importedJapanArchive"] = Json{{"data", Json{{"coreData", Json{{"holidays", std::move(holidays)}}}}}};
    return json::dumpString(document);
}

} // namespace

// A stored workspace with its archive, and a decoration store of its own.
struct HandOverFixture {
    std::shared_ptr<MemoryStorage> colors = std::make_shared<MemoryStorage>();
    WorkspaceRepository repository{std::make_shared<MemoryStorage>(documentWithArchive("2024-05-01")),
                                   AppSettings::defaults()};
    MonthCalendarDecorationStore store{colors};
    HandOverFixture()
    {
        await(repository.initialize(QStringLiteral("Asia/Tokyo")));
        await(store.initialize());
    }
};

// The archive goes to the store at the start; a change of the document that
// keeps it stores no colours again.
TEST(ImportedArchiveHandOver, HandsTheArchiveOnAtTheStartOnly)
{
    HandOverFixture f;
    ImportedArchiveHandOver handOver(f.repository, f.store);
    handOver.start();
    drainEvents();
    EXPECT_TRUE(f.store.dates().contains(QStringLiteral("2024-05-01")));
    EXPECT_FALSE(handOver.failure());

    const int writes = f.colors->writes;
    await(f.repository.updateSettings(Json{{"theme", "dark"}}));
    drainEvents();
    EXPECT_EQ(f.colors->writes, writes);
}

// An import that fails is kept and told, never dropped; one that ends after
// the hand-over went tells nothing.
TEST(ImportedArchiveHandOver, KeepsWhatAFailedImportRaised)
{
    HandOverFixture f;
    int told = 0;
    {
        f.colors->writeFailure = QStringLiteral("disk full");
        ImportedArchiveHandOver handOver(f.repository, f.store);
        const Subscription listening = handOver.listen([&told] { ++told; });
        handOver.start();
        drainEvents();
        EXPECT_EQ(told, 1);
        ASSERT_TRUE(handOver.failure());
        EXPECT_THROW(std::rethrow_exception(handOver.failure()), StateError);
        EXPECT_FALSE(f.store.dates().contains(QStringLiteral("2024-05-01")));
    }
    f.colors->failNextWrites = 1;
    f.colors->writeFailure.clear();
    f.colors->holdWrites = true;
    {
        ImportedArchiveHandOver handOver(f.repository, f.store);
        const Subscription listening = handOver.listen([&told] { ++told; });
        handOver.start();
        drainEvents();
        EXPECT_FALSE(handOver.failure()) << "none while the import runs";
    }
    f.colors->releaseWrites();
    drainEvents();
    EXPECT_EQ(told, 1);
}
