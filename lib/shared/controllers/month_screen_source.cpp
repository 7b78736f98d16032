/*
 * Supplies event and calendar lists whose object identity changes only when their content may have
 * changed. Each read first compares a key of everything that identifies the source; a different
 * key starts a new generation and drops the loaded lists. Events then pass from the loaded list
 * through an optional search result to an optional calendar filter, each stage cached against its
 * input. Searches run detached and deliver their result only if it still matches the current
 * filters and generation.
 */
#include "shared/controllers/month_screen_source.h"

#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"

#include <utility>

MonthScreenSource::MonthScreenSource(Listener listener, SearchFunction search)
    : listener_(std::move(listener)), search_(std::move(search))
{
}

MonthScreenSource::~MonthScreenSource() { stopFollowing(); }

void MonthScreenSource::stopFollowing()
{
    repositoryListener_.reset();
    accountListener_.reset();
    engineListener_.reset();
}

bool MonthScreenSource::follow(WorkspaceRepository *repository, DataSyncService *account)
{
    if (repository == repository_ && account == account_)
        return false;
    repository_ = repository;
    account_ = account;
    // Changes are only reported here; the lists are renewed by the next read, when updateKey()
    // sees a different key.
    repositoryListener_ = repository->listen([this] { listener_.sourceChanged(); });
    accountListener_ = account->listen([this] {
        // Another engine may come with the account's change.
        engineListener_ = account_->engine().listen([this] { listener_.sourceChanged(); });
        listener_.sourceChanged();
    });
    engineListener_ = account->engine().listen([this] { listener_.sourceChanged(); });
    // Without a key the next updateKey() with a source always opens a new generation, which also
    // outdates a search still running.
    key_.reset();
    // The old list is kept until the next load, so that events() can tell whether the service
    // handed out the same object again.
    retired_ = std::exchange(events_, nullptr);
    calendars_.reset();
    return true;
}

void MonthScreenSource::updateKey(const QString &timeZone)
{
    if (!repository_ || !account_)
        return;
    const CalendarSyncEngine &engine = account_->engine();
    Key key{repository_,     repository_->revision(),  account_->session().get(),
            engine.userId(), engine.activationCount(), engine.dataGeneration(),
            timeZone};
    if (key_ && *key_ == key)
        return;
    key_ = std::move(key);
    retired_ = std::exchange(events_, nullptr);
    calendars_.reset();
    ++generation_;
}

std::shared_ptr<const std::vector<CalendarEvent>> MonthScreenSource::events(const Read &read)
{
    updateKey(read.timeZone);
    if (!events_) {
        const auto service = read.service();
        events_ = service->sharedMasters();
        // Every generation has a list of its own, even one whose records stayed (another zone).
        if (events_ == retired_)
            events_ = std::make_shared<const std::vector<CalendarEvent>>(*events_);
        retired_.reset();
        // Taken from the same service as the list, so that indexOf() can pair the two.
        index_ = service->rangeIndex();
    }
    std::shared_ptr<const std::vector<CalendarEvent>> base = events_;
    // Under a search: one result per filters object and source generation.
    if (read.search && search_) {
        // Filters are compared by pointer, so an equal but newly made object searches again.
        if (read.search != searchFilters_ || searchGeneration_ != generation_) {
            searchFilters_ = read.search;
            searchGeneration_ = generation_;
            // An empty list stands in until the answer comes. It is set before the search starts,
            // since a search answering at once would otherwise have its result overwritten.
            searchResult_ = std::make_shared<const std::vector<CalendarEvent>>();
            startSearch(read.search, read.service());
        }
        base = searchResult_;
    } else {
        // Forgetting the filters also makes a late answer fail the check in startSearch().
        searchFilters_.reset();
        searchResult_.reset();
    }
    if (!read.exportCalendars || read.exportCalendars->isEmpty())
        return base;
    // The calendar set is compared by content with a copy, since the caller's pointer would not
    // reveal a set changed in place.
    if (filteredFrom_ != base.get() || filteredBy_ != *read.exportCalendars) {
        std::vector<CalendarEvent> kept;
        for (const CalendarEvent &e : *base) {
            if (read.exportCalendars->contains(e.calendarId()))
                kept.push_back(e);
        }
        filtered_ = std::make_shared<const std::vector<CalendarEvent>>(std::move(kept));
        filteredFrom_ = base.get();
        filteredBy_ = *read.exportCalendars;
    }
    return filtered_;
}

void MonthScreenSource::startSearch(std::shared_ptr<const EventSearchFilters> filters,
                                    std::unique_ptr<MirvoEventService> service)
{
    // Everything is passed as a parameter, because the coroutine can outlive both this call and
    // the lambda. It owns the service, which the search uses by reference.
    auto run = [](MonthScreenSource *self, Lifetime::Watch alive, std::shared_ptr<const EventSearchFilters> filters,
                  std::unique_ptr<MirvoEventService> service, int generation) -> Task<> {
        std::vector<CalendarEvent> found;
        try {
            Task<std::vector<CalendarEvent>> searching = self->search_(filters, *service);
            found = co_await std::move(searching);
        } catch (const std::exception &) {
            // A failed search leaves the empty list in place and does not call searchAnswered.
            co_return;
        }
        // The watch must be tested first: once the source is destroyed, self may not be read.
        if (!alive || self->searchFilters_ != filters || self->searchGeneration_ != generation)
            co_return;
        // The listener is asked before the result is stored, so a read made inside it still gets
        // the earlier list.
        if (self->listener_.searchAnswered && !self->listener_.searchAnswered())
            co_return;
        self->searchResult_ = std::make_shared<const std::vector<CalendarEvent>>(std::move(found));
    };
    runDetached(run(this, lifetime_.watch(), std::move(filters), std::move(service), generation_));
}

std::shared_ptr<const std::vector<MirvoCalendar>> MonthScreenSource::calendars(const Read &read)
{
    updateKey(read.timeZone);
    if (!calendars_) {
        std::vector<MirvoCalendar> all = read.service()->calendars();
        if (read.exportCalendars && !read.exportCalendars->isEmpty()) {
            const QSet<QString> &kept = *read.exportCalendars;
            std::erase_if(all, [&kept](const MirvoCalendar &c) { return !kept.contains(c.id()); });
        }
        calendars_ = std::make_shared<const std::vector<MirvoCalendar>>(std::move(all));
    }
    return calendars_;
}

std::shared_ptr<const EventRangeIndex>
MonthScreenSource::indexOf(const std::shared_ptr<const std::vector<CalendarEvent>> &events) const
{
    // Compared by identity: a search result or a calendar-filtered list is another object and gets
    // no index, since the index covers the whole loaded list.
    return events == events_ ? index_ : nullptr;
}
