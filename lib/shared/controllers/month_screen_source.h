#pragma once

#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DataSyncService;
class EventRangeIndex;
class EventSearchFilters;
class MirvoEventService;
class WorkspaceRepository;

// The event data the month screen reads: the events and calendars of one
// source generation, the search result over them and the export's calendar
// filter. Each list stays the same object until its source or filter changes,
// so the grid's projection keyed on the list's identity stays warm.
class MonthScreenSource {
public:
    // The events of the visible calendars matching a search, over all time.
    using SearchFunction =
        std::function<Task<std::vector<CalendarEvent>>(std::shared_ptr<const EventSearchFilters>, MirvoEventService &)>;
    // The search's keyword text (the status bar shows it).
    using SearchKeyword = std::function<QString(const EventSearchFilters &)>;
    using ServiceFactory = std::function<std::unique_ptr<MirvoEventService>()>;

    // What identifies the event source: two equal keys read the same events.
    struct Key {
        const WorkspaceRepository *repository = nullptr;
        qint64 revision = 0;
        const void *session = nullptr;
        std::optional<QString> userId;
        qint64 activation = 0;
        qint64 dataGeneration = 0;
        QString timeZone;
        bool operator==(const Key &) const = default;
    };

    // What one read is for.
    struct Read {
        ServiceFactory service;
        QString timeZone;
        // The active search's filters; none without a search.
        std::shared_ptr<const EventSearchFilters> search;
        // The calendars an export keeps; none keeps all.
        const QSet<QString> *exportCalendars = nullptr;
    };

    struct Listener {
        // A followed repository, account or engine told of a change.
        std::function<void()> sourceChanged;
        // A search answered; false drops the answer.
        std::function<bool()> searchAnswered;
    };

    explicit MonthScreenSource(Listener listener, SearchFunction search = {});
    ~MonthScreenSource();
    MonthScreenSource(const MonthScreenSource &) = delete;
    MonthScreenSource &operator=(const MonthScreenSource &) = delete;

    // Follows another repository or account; the lists start over. False
    // when both are the ones followed already.
    bool follow(WorkspaceRepository *repository, DataSyncService *account);
    // Ends the following: no change is told from now on.
    void stopFollowing();
    WorkspaceRepository *repository() const { return repository_; }
    DataSyncService *account() const { return account_; }

    // A changed key starts a new generation and drops the lists.
    void updateKey(const QString &timeZone);
    int generation() const { return generation_; }

    std::shared_ptr<const std::vector<CalendarEvent>> events(const Read &read);
    std::shared_ptr<const std::vector<MirvoCalendar>> calendars(const Read &read);
    // The service's range index of `events` when they are the unfiltered
    // events (the index has read every master); none for a filtered list.
    std::shared_ptr<const EventRangeIndex> indexOf(const std::shared_ptr<const std::vector<CalendarEvent>> &events) const;

private:
    void startSearch(std::shared_ptr<const EventSearchFilters> filters, std::unique_ptr<MirvoEventService> service);

    Listener listener_;
    SearchFunction search_;
    WorkspaceRepository *repository_ = nullptr;
    DataSyncService *account_ = nullptr;
    std::optional<Key> key_;
    int generation_ = 0;
    std::shared_ptr<const std::vector<CalendarEvent>> events_;
    // The list of the generation before, which the next one never is.
    std::shared_ptr<const std::vector<CalendarEvent>> retired_;
    std::shared_ptr<const EventRangeIndex> index_;
    std::shared_ptr<const std::vector<MirvoCalendar>> calendars_;
    // The search result and what it was computed for.
    std::shared_ptr<const std::vector<CalendarEvent>> searchResult_;
    std::shared_ptr<const EventSearchFilters> searchFilters_;
    int searchGeneration_ = -1;
    std::shared_ptr<const std::vector<CalendarEvent>> filtered_;
    const void *filteredFrom_ = nullptr;
    QSet<QString> filteredBy_;
    Subscription repositoryListener_;
    Subscription accountListener_;
    Subscription engineListener_;
    Lifetime lifetime_;
};
