/*
 * Runs reminder code against a guest workspace held in memory, with a fake clock and a fake host
 * in place of the desktop. SetUp installs the fakes as shared instances before it opens the
 * workspace, and TearDown removes them before the members they point to are destroyed. Calls to
 * the host are logged, held back if the test asked for that, and then answered from the host's
 * public fields, which tests set beforehand and inspect afterwards. Small builders create events,
 * and helpers wait for saves and settings changes to finish.
 */
#pragma once

#include "shared/models/app_settings.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/event_trash_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <coroutine>
#include <functional>
#include <map>

// Readable failures for texts and instants.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads stay outside
// reminders_testing.
inline void PrintTo(const Instant &instant, std::ostream *os) { *os << iso8601::formatUtc(instant).toStdString(); }

namespace reminders_testing {

// The text must be a valid instant, because the parse result is dereferenced unchecked.
inline Instant at(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

// A reply the test releases by hand, to keep a call (and the chain) waiting.
struct HeldReply {
    // What a call awaits; it points back, since awaiters may be copied.
    struct Wait {
        // Not owned: the HeldReply must outlive the call that waits on it.
        HeldReply *reply;
        // A reply released before the call arrives does not suspend it.
        bool await_ready() const noexcept { return reply->released; }
        // There is room for one waiter; a second call on the same reply would overwrite the first
        // handle.
        void await_suspend(std::coroutine_handle<> h) { reply->waiter = h; }
        void await_resume() const noexcept {}
    };
    std::coroutine_handle<> waiter;
    bool released = false;
    // Runs the rest of the waiting call inside release(), up to its next suspension or its end.
    void release()
    {
        released = true;
        // The handle is emptied before resuming, so a second release() finds nothing and cannot
        // resume a finished coroutine.
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

// The host's reminder and taskbar channels, as the host program answers them.
class FakeHost final : public MethodChannelClient {
public:
    struct Call {
        QString channel, method;
        QVariant arguments;
    };

    // When false, scheduling, cancelling and listing fail with an error, but isRegistered,
    // activateWindow and show still answer.
    bool registered = true;
    // When false, every call outside the taskbar channel is answered as missing.
    bool hasReminderHandler = true;
    bool hasShowHandler = true;
    // What the desktop answers a shown toast: false without a notification service.
    bool showAccepted = true;
    // Only changes the reply; the badge number is recorded either way.
    bool badgeAccepted = true;
    // Toasts leave the schedule once their time has come, as Windows delivers them.
    bool deliversDue = false;
    // id -> the request of the scheduled toast
    std::map<int, QVariantMap> scheduled;
    // Includes toasts the desktop declined, since each is recorded before showAccepted is
    // returned.
    QList<QVariantMap> shown;
    QList<int> badges;
    // In the order the calls began, held ones included.
    QList<Call> calls;
    // Method names whose next call waits until the test releases it.
    std::map<QString, HeldReply *> hold;
    // Read at each use, so the host follows the shared clock as a test moves it; a test may also
    // give the host a time of its own.
    std::function<Instant()> now = [] { return Clock::instance().now(); };

    // The arguments are taken by value because the coroutine may be suspended long after the
    // caller's originals are gone.
    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) override
    {
        calls.append({channel, method, arguments});
        if (auto it = hold.find(method); it != hold.end()) {
            HeldReply *held = it->second;
            // Removed before waiting, so one entry holds one call and a repeat of the method
            // passes. The pointer is copied out first, as erasing invalidates the iterator.
            hold.erase(it);
            co_await HeldReply::Wait{held};
        }
        // Worked out after the wait: a held call sees the host's state at release, not at the time
        // of the call.
        co_return answer(channel, method, arguments);
    }

    int count(const QString &method) const
    {
        return int(std::count_if(calls.begin(), calls.end(), [&](const Call &c) { return c.method == method; }));
    }

private:
    // The order of the checks is part of the behaviour: the taskbar works without a reminder
    // handler, and the methods placed before the registration check work unregistered.
    ChannelReply answer(const QString &channel, const QString &method, const QVariant &arguments)
    {
        if (channel == QLatin1String("com.mirvo.calendar/taskbar")) {
            // The badge must arrive as an int; any other type is refused and not recorded.
            if (method != QLatin1String("setBadge") || arguments.typeId() != QMetaType::Int)
                return ChannelReply::success(false);
            badges.append(arguments.toInt());
            return ChannelReply::success(badgeAccepted);
        }
        if (!hasReminderHandler)
            return ChannelReply::missing();
        if (method == QLatin1String("isRegistered"))
            return ChannelReply::success(registered);
        if (method == QLatin1String("activateWindow"))
            return ChannelReply::success();
        if (method == QLatin1String("show")) {
            if (!hasShowHandler)
                return ChannelReply::missing();
            shown.append(arguments.toMap());
            return ChannelReply::success(showAccepted);
        }
        if (!registered)
            return ChannelReply::error(QStringLiteral("reminders_registration_required"));
        if (method == QLatin1String("pending")) {
            // Due toasts leave only when the list is asked for. One set for exactly now counts as
            // due.
            if (deliversDue)
                std::erase_if(scheduled, [&](const auto &e) { return e.second.value("when").toLongLong() <= now().millis(); });
            QVariantList list;
            for (const auto &[id, request] : scheduled)
                list.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("payload"), request.value("payload")}});
            return ChannelReply::success(list);
        }
        if (method == QLatin1String("cancel")) {
            // Cancelling an unknown id changes nothing and still succeeds.
            scheduled.erase(arguments.toInt());
            return ChannelReply::success();
        }
        if (method == QLatin1String("schedule")) {
            const QVariantMap request = arguments.toMap();
            const QVariant id = request.value("id"), when = request.value("when");
            // A time equal to now is already too late: with the clock at 00:00:00, a toast for
            // 00:00:00 is refused, one a millisecond later is accepted. Refusal is a false result,
            // not an error.
            if (id.typeId() != QMetaType::Int || when.typeId() != QMetaType::LongLong ||
                when.toLongLong() <= now().millis())
                return ChannelReply::success(false);
            // Scheduling an id again replaces the earlier request.
            scheduled[id.toInt()] = request;
            return ChannelReply::success(true);
        }
        return ChannelReply::missing();
    }
};

// A guest workspace on a fake clock, with the language tables of the source tree.
class ReminderTest : public ::testing::Test {
protected:
    // The fakes go in first, so whatever the three initialize calls reach finds them and not real
    // services.
    void SetUp() override
    {
        Clock::setInstance(&clock);
        MethodChannelClient::setInstance(&host);
        // The trash store and the repository share one in-memory store, so tests see both through
        // prefs.
        EventTrashStore::setDefaultStore(prefs);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::defaults());
        testing_support::await(repo->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(guestSync.initialize());
        testing_support::await(language.initialize());
    }
    void TearDown() override
    {
        // Queued work must finish while the fakes are still installed.
        testing_support::drainEvents();
        MethodChannelClient::setInstance(nullptr);
        EventTrashStore::setDefaultStore(nullptr);
        Clock::setInstance(nullptr);
    }

    // A timed event in Tokyo starting at `start` (UTC text), one hour long.
    static CalendarEvent timed(const QString &id, const char *start, QList<qint64> reminders = {0},
                               const QString &calendar = QStringLiteral("mirvo:LOCAL"))
    {
        CalendarEvent::Fields f;
        f.id = id;
        f.calendarId = calendar;
        f.title = QStringLiteral("Event ") + id;
        f.start = QString::fromLatin1(start);
        f.end = iso8601::formatUtc(at(start).plusSeconds(3600));
        f.timeZone = QStringLiteral("Asia/Tokyo");
        f.reminders = std::move(reminders);
        return CalendarEvent(f);
    }
    // Start and end are dates without a time, the end being the following day: 2026-03-03 gives
    // 2026-03-04. Without a zone the event has none of its own. The date must be valid, as its
    // parse result is dereferenced unchecked.
    static CalendarEvent allDay(const QString &id, const char *date, QList<qint64> reminders = {0},
                                std::optional<QString> zone = std::nullopt)
    {
        CalendarEvent::Fields f;
        f.id = id;
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QStringLiteral("Day ") + id;
        f.start = QString::fromLatin1(date);
        f.end = CivilDate::parse(f.start)->addDays(1).toString();
        f.allDay = true;
        f.timeZone = std::move(zone);
        f.reminders = std::move(reminders);
        return CalendarEvent(f);
    }
    // Returns a copy that repeats every day without end; the id and times stay the same.
    static CalendarEvent daily(CalendarEvent e)
    {
        return e.copyWith({.recurrence = shared_json::share(Json::parse(
                               R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})"))});
    }

    void save(const CalendarEvent &e) { testing_support::await(repo->saveEvent(e)); }
    void settings(Json patch) { testing_support::await(repo->updateSettings(std::move(patch))); }
    // Builds a new service on each call, over the same repository and sync service.
    MirvoEventService service() { return MirvoEventService(*repo, guestSync); }
    AppStrings english() const { return language.strings(QStringLiteral("en"), QStringLiteral("en")); }

    FakeClock clock{at("2026-03-02T00:00:00Z")}; // Monday 09:00 in Tokyo
    FakeHost host;
    // Shared with the repository's storage and the trash store.
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    LocalDataSyncService guestSync;
    // Created in SetUp, once the fakes are installed. Being declared after the clock, host and
    // store, it is destroyed before them.
    std::unique_ptr<WorkspaceRepository> repo;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
};

} // namespace reminders_testing
