/*
 * Watches the repository and starts a detached import when the archive's address differs from the
 * last one seen; an archive that has gone is noted but starts nothing. A failure reaches failure_
 * and the listeners only if this object outlived the import.
 */
#include "shared/services/decorations/imported_archive_hand_over.h"

#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

ImportedArchiveHandOver::ImportedArchiveHandOver(WorkspaceRepository &repository, MonthCalendarDecorationStore &store)
    : repository_(repository), store_(store)
{
}

ImportedArchiveHandOver::~ImportedArchiveHandOver() { lifetime_.end(); }

void ImportedArchiveHandOver::start()
{
    listener_ = repository_.listen([this] { handOn(); });
    handOn();
}

void ImportedArchiveHandOver::handOn()
{
    const Json *archive = repository_.workspace().importedJapanArchive();
    if (archive == archive_)
        return;
    archive_ = archive;
    if (!archive)
        return;
    // The import gets its own copy, since the workspace may change while it runs.
    runDetached(import(std::make_shared<const Json>(*archive)));
}

Task<> ImportedArchiveHandOver::import(SharedJson archive)
{
    const Lifetime::Watch alive = lifetime_.watch();
    failure_ = nullptr;
    std::exception_ptr failure;
    try {
        Task<> importing = store_.importJapanArchive(std::move(archive));
        co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before a member is touched again, as the destructor may have run during the wait.
    if (!alive || !failure)
        co_return;
    failure_ = failure;
    notifyListeners();
}
