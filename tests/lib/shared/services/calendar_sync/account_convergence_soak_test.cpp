/*
 * Runs a seeded random walk over two engines that share one fake clock and one fake calendar
 * service. The walk mixes edits, broken or overlapping rounds, restarts and one replacement of the
 * service's data epoch, and keeps a ledger of the titles each event has carried. When the walk
 * ends, faults are cleared, rounds are repeated until nothing is pending, conflicts are answered,
 * and only then are the documents, the service model and the ledger compared. A second,
 * deterministic test covers work done on an event that the other device has already deleted. Both
 * tests boot their engines through the same helpers, after the calendars exist at the service.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

#include "shared/services/calendar_sync/calendar_conflict_fields.h"

#include <deque>
#include <random>
#include <set>

using namespace account_event_fixtures;
using namespace account_sync_testing;
using fakes::FakeCalendarScript;
using fakes::waitUntil;
using testing_support::await;

// Two devices of one user edit the same account calendars at random while the
// service fails in every way it can; once the faults stop and the conflicts
// are resolved, both devices and the service must hold the same thing, with
// nothing applied twice and nothing a device created lost.
//
// MIRVO_SOAK_SEEDS=n adds n random seeds to the fixed one, MIRVO_SOAK_SEED
// runs one seed alone (a failure prints its seed), MIRVO_SOAK_STEPS sets the
// steps of each run.
namespace convergence_soak {

const QString kPull = QStringLiteral("/sync/pull");
const QString kPush = QStringLiteral("/sync/push");
const QString kTodo = QStringLiteral("/sync/todo");
const std::string kSecondCalendar = "C0000000-0000-4000-8000-000000000002";
const std::string kSeriesId = "E0000000-0000-4000-8000-000000000002";
constexpr unsigned kFixedSeed = 20261217;

// Reads a positive count from the environment. An unset, empty, non-numeric, negative or zero
// value gives the fallback, so zero can't be told apart from "not set".
unsigned envNumber(const char *name, unsigned fallback)
{
    bool ok = false;
    const unsigned value = qEnvironmentVariable(name).toUInt(&ok);
    return ok && value > 0 ? value : fallback;
}

QString q(const std::string &text) { return QString::fromStdString(text); }

// A device is its store plus whatever engine currently runs over it. The store outlives the
// engine, which is how a restart keeps the device's data. The engine is declared last so that it
// is destroyed before the store and the diagnostics.
struct Device {
    int number = 0;
    std::shared_ptr<HoldingStore> store = std::make_shared<HoldingStore>();
    std::shared_ptr<CalendarSyncDiagnostics> diagnostics;
    std::unique_ptr<AccountCalendarSyncEngine> engine;

    // Returns a copy, so a caller can walk it while further edits change the engine's own
    // document. Callers keep it in a local variable, because the records they take references to
    // live inside that copy.
    Json doc() const { return *engine->readSnapshot(); }
};

// Runs one round to its end without throwing; `done` is set when it ended.
Task<> roundOf(AccountCalendarSyncEngine *engine, bool *done, QString *failure)
{
    // Only a sync failure is absorbed, since the faults make it a normal outcome. Another
    // exception leaves the flag unset and travels through the task to whoever awaits it. The
    // pointers must stay valid until the task ends.
    try {
        co_await engine->synchronize();
    } catch (const CalendarSyncFailure &error) {
        *failure = error.message();
    }
    *done = true;
}

// The user's two calendars at the service.
void addCalendars(fakes::FakeCalendarService &service)
{
    service.model.addUser(kUser, kToken);
    service.model.createCalendar(kUser, {{"name", "Home"}, {"color", "#112233"}, {"sortOrder", 0}}, q(kCalendarId));
    service.model.createCalendar(kUser, {{"name", "Work"}, {"color", "#445566"}, {"sortOrder", 1}}, q(kSecondCalendar));
}

// An engine over the device's store, signed in.
void boot(Device &d, fakes::FakeCalendarService &service, FakeClock &clock)
{
    // Diagnostics and engine are rebuilt on each boot, while the store is the device's existing
    // one, so activation starts from whatever an earlier engine left there.
    d.diagnostics = std::make_shared<CalendarSyncDiagnostics>(CalendarSyncDiagnostics::Capture{}, clock);
    d.engine =
        std::make_unique<AccountCalendarSyncEngine>(service.configuration(), d.diagnostics, d.store,
                                                    AccountCalendarSyncEngine::Options{&clock, service.clientTls()});
    await(d.engine->activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), kToken, kUser));
}

// Holds one run: the constructor seeds the service and brings both devices level with it, then
// run() walks, converges and checks. All choices come from one generator, so adding, removing or
// reordering a draw changes what every seed does from that point on.
class Soak {
public:
    explicit Soak(unsigned seed) : seed_(seed), rng_(seed)
    {
        addCalendars(service_);
        Json series = timedEvent();
        series["title"] = "Series";
        series["recurrence"] = rule("DAILY");
        // Both starting events go straight into the service model, so neither counts as created by
        // a device. Their titles are remembered all the same, because check() expects them to
        // survive like the others.
        service_.model.putEvent(series, q(kSeriesId));
        service_.model.putEvent(timedEvent("2026-05-03T11:00:00"), q(kEventId));
        remember(kSeriesId, "Series");
        remember(kEventId, "Standup");
        for (int i = 0; i < 2; ++i) {
            devices_[i].number = i;
            boot(devices_[i], service_, clock_);
        }
        // Both devices pull the starting events before the walk, so its first edits already have
        // something to work on.
        sync(devices_[0]);
        sync(devices_[1]);
    }

    void run(int steps)
    {
        // Counts the results recorded so far in the current test. Comparing the count before and
        // after makes the step log print only for a run that added a failure, even when several
        // seeds share one test.
        const auto failures = [] {
            return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        };
        const int before = failures();
        // Places the epoch change in the middle third, leaving work on both sides of it: 120 steps
        // give a step from 40 to 79. The max keeps the modulo from dividing by zero when there are
        // fewer than three steps.
        const int epochAt = steps / 3 + int(rng_() % std::max(1, steps / 3));
        for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
            if (step == epochAt) {
                epochChange();
                continue;
            }
            Device &device = devices_[rng_() % 2];
            const unsigned pick = rng_() % 100;
            // Out of 100 draws, 55 edit, 30 run a round that may fail, 8 overlap two rounds and 7
            // restart a device. Edits outnumber rounds so that unsent work piles up between them.
            if (pick < 55)
                edit(device);
            else if (pick < 85)
                faultyRound(device);
            else if (pick < 93)
                crossingRounds();
            else
                restart(device);
            // Moves the clock by 0 to 39 seconds after a step, so some waits inside the engines
            // run out between steps and others are still open at the next one.
            settle(std::chrono::seconds(rng_() % 40));
        }
        converge();
        check();
        if (failures() != before)
            report();
    }

private:
    unsigned seed_;
    std::mt19937 rng_;
    // Order matters from here: the service is built from the clock, and the engines are given a
    // pointer to it. Devices come after both, so they are destroyed first.
    FakeClock clock_;
    fakes::FakeCalendarService service_{clock_};
    Device devices_[2];
    std::deque<std::string> steps_;
    int created_ = 0;
    int titles_ = 0;
    // Titles each event a device created has carried, by the id it has now.
    struct Lineage {
        // One lineage stands for one event through retitles and moves. It counts as kept if any of
        // its titles is still live, so whichever title wins a conflict is accepted.
        std::set<std::string> titles;
        bool exempt = false; // deleted or taken back by a "server" choice
        // Created on this device before it learnt of an epoch change: archived
        // unsent unless it was delivered before the change.
        std::optional<int> beforeEpochOn;
        int creator = 0;
    };
    std::vector<Lineage> lineages_;
    // Several ids can point to one lineage, because a move may give the event a new id.
    std::map<std::string, int> lineageOf_;
    // The changes of the last page that was tampered with, kept so that a later page can replay
    // them.
    Json staleChanges_ = Json::array();

    void log(std::string step)
    {
        // Keeps the last 50 steps, enough to show what led up to a failure without printing a long
        // run in full.
        steps_.push_back(std::move(step));
        if (steps_.size() > 50)
            steps_.pop_front();
    }
    void report() const
    {
        std::string out = "soak seed " + std::to_string(seed_) + ", last steps:\n";
        for (const std::string &s : steps_)
            out += "  " + s + "\n";
        ADD_FAILURE() << out;
    }
    std::string name(const Device &d) const { return "device " + std::to_string(d.number); }

    void restart(Device &d)
    {
        // The engine is replaced only while idle. If its round doesn't end in time the restart is
        // skipped and the old engine stays.
        if (!waitUntil([&] { return !d.engine->syncing(); }))
            return;
        log(name(d) + ": restart");
        // The old engine goes before boot() builds the new one; otherwise both would exist over
        // the same store for a moment.
        d.engine.reset();
        boot(d, service_, clock_);
    }
    // Lets timers and answers run, the clock moved on.
    void settle(std::chrono::seconds by)
    {
        clock_.advance(qint64(by.count()) * 1000);
        testing_support::drainEvents();
        // Waiting for both engines to go idle also covers rounds they start themselves when a
        // timer fires, so the next step begins from a quiet state.
        EXPECT_TRUE(waitUntil([&] { return !devices_[0].engine->syncing() && !devices_[1].engine->syncing(); }))
            << "a round never ended";
    }
    // Runs one round to its end and returns the failure's message, or an empty string if none was
    // thrown. The locals handed to the round stay valid because this waits for it.
    QString sync(Device &d)
    {
        bool done = false;
        QString failure;
        await(roundOf(d.engine.get(), &done, &failure));
        return failure;
    }

    // ---- edits

    // Ids from the seed, so a seed replays the same run.
    std::string newId()
    {
        char text[40];
        // Builds an id in UUID version 4 form: the third group starts with 4, and the fourth lies
        // between 8000 and BFFF, because 0x8000 is combined with 14 random bits. The 36 characters
        // and the terminator fit the buffer.
        std::snprintf(text, sizeof text, "%08X-%04X-4%03X-%04X-%08X%04X", unsigned(rng_()), unsigned(rng_() & 0xFFFF),
                      unsigned(rng_() & 0xFFF), unsigned(0x8000 | (rng_() & 0x3FFF)), unsigned(rng_()),
                      unsigned(rng_() & 0xFFFF));
        return text;
    }
    // The shared counter makes every generated title distinct across both devices. check() depends
    // on that when it reads a title seen twice as an event applied twice.
    std::string uniqueTitle(const std::string &stem) { return stem + " " + std::to_string(++titles_); }
    // Adds a title to an event's lineage. The lineage is the one given, else the one the id
    // already has, else a new one. Callers do this only after the engine accepted the edit, so a
    // refused title is never expected later.
    void remember(const std::string &id, const std::string &title, std::optional<int> lineage = std::nullopt,
                  const Device *creator = nullptr)
    {
        int index = lineage.value_or(-1);
        if (index < 0) {
            auto it = lineageOf_.find(id);
            if (it == lineageOf_.end()) {
                lineages_.push_back({});
                index = int(lineages_.size()) - 1;
                lineages_[index].creator = creator ? creator->number : 0;
            } else {
                index = it->second;
            }
        }
        lineageOf_[id] = index;
        lineages_[index].titles.insert(title);
        // A device whose document still names another epoch than the service hasn't learnt of the
        // change yet. What it creates now may end up archived instead of sent, so the lineage
        // notes which device to search.
        if (creator && creator->doc().value("dataEpoch", "") != service_.model.dataEpoch().toStdString())
            lineages_[index].beforeEpochOn = creator->number;
    }
    // Frees the whole lineage from the survival check, including other ids tied to it by a move.
    // An unknown id is ignored.
    void exempt(const std::string &id)
    {
        if (auto it = lineageOf_.find(id); it != lineageOf_.end())
            lineages_[it->second].exempt = true;
    }
    // Visible events of the device's document: id, the input as it stands, revision.
    struct Visible {
        std::string id;
        Json input;
        qint64 revision = 0;
    };
    std::vector<Visible> visibleEvents(const Device &d) const
    {
        std::vector<Visible> out;
        const Json doc = d.doc();
        // Lists what a user could edit now. Deleted and conflicted records are left out, as are
        // those the service no longer reports as active. A draft takes precedence over the
        // server's state, so a new edit builds on the device's unsent one. The revision comes from
        // the same copy and matches that input.
        for (const auto &[id, record] : doc["records"].items()) {
            if (record["type"] != "EVENT" || record.value("deleted", false) || record.contains("conflict"))
                continue;
            if (record.contains("server") && record["server"].value("status", "ACTIVE") != "ACTIVE")
                continue;
            Json input = record.contains("draft") ? record["draft"] : AccountEngineSeam::eventInput(record["server"]);
            if (!input.is_object())
                continue;
            out.push_back({id, std::move(input), record["revision"].get<qint64>()});
        }
        return out;
    }
    // Takes the day out of the local start, so "2026-05-14T09:00:00" gives 14. A start without a
    // local time counts as day 1.
    static int startDay(const Json &input)
    {
        const std::string local = input["start"].value("localDateTime", "2026-05-01T09:00:00");
        return std::stoi(local.substr(8, 2));
    }
    // Names the 09:00 occurrence on a day of May, for instance "20260507T090000" for day 7. The
    // fixed hour works because create() and the split below start their events at 09:00.
    static std::string occurrenceKey(const std::string &id, int day)
    {
        char compact[32];
        std::snprintf(compact, sizeof compact, "202605%02dT090000", day);
        return tokyoKey(compact, id);
    }
    static std::string dateOf(int day)
    {
        char date[16];
        std::snprintf(date, sizeof date, "2026-05-%02d", day);
        return date;
    }

    // Makes one random edit through the engine's public calls, without syncing. Kind 0 creates,
    // kind 9 edits a calendar, and the rest act on a random visible event. Kinds that need a
    // series fall back to creating when the event doesn't repeat.
    void edit(Device &d)
    {
        std::vector<Visible> events = visibleEvents(d);
        const unsigned kind = rng_() % 10;
        if (kind == 0 || events.empty()) {
            create(d);
            return;
        }
        if (kind == 9) {
            editCalendar(d);
            return;
        }
        Visible e = events[rng_() % events.size()];
        const bool repeats = !e.input["recurrence"].is_null();
        // Picks a day one to six days after the start, capped at 25 to stay within May. A ten-day
        // series starting on day 3 gets a day from 4 to 9, inside its run of 3 to 12; a start on
        // day 20 could give 26 and gets 25.
        const int day = std::min(25, startDay(e.input) + 1 + int(rng_() % 6));
        const QString id = q(e.id);
        std::string what;
        // Runs one edit and logs it. A refusal by the engine is an allowed outcome and goes into
        // the log; since the ledger is updated inside the call, after the awaited save, a refused
        // edit leaves it untouched.
        const auto attempt = [&](const std::string &step, const std::function<void()> &call) {
            what = name(d) + ": " + step + " " + e.id.substr(e.id.size() - 4);
            try {
                call();
            } catch (const CalendarSyncFailure &error) {
                what += " refused (" + error.message().toStdString() + ")";
            }
            log(what);
        };
        switch (kind) {
        case 1:
        case 2: {
            const std::string title = uniqueTitle("Retitled");
            Json input = e.input;
            input["title"] = title;
            attempt("retitle", [&] {
                await(d.engine->saveEvent(e.revision, id, input));
                remember(e.id, title);
            });
            break;
        }
        case 3:
            if (!repeats)
                return create(d);
            attempt("cancel occurrence", [&] {
                await(d.engine->saveOccurrence(
                    id, {{"occurrenceKey", occurrenceKey(e.id, day)}, {"type", "CANCEL"}, {"overrides", nullptr}},
                    e.revision));
            });
            break;
        case 4:
            if (!repeats)
                return create(d);
            attempt("change occurrence", [&] {
                // The override's title isn't remembered: it belongs to a single occurrence and
                // never becomes the title of the event itself, which is what check() looks for.
                await(d.engine->saveOccurrence(id,
                                               {{"occurrenceKey", occurrenceKey(e.id, day)},
                                                {"type", "UPDATE"},
                                                {"overrides", {{"title", uniqueTitle("Occurrence")}}}},
                                               e.revision));
            });
            break;
        case 5:
            attempt("delete", [&] {
                await(d.engine->deleteEvent(id, e.revision));
                exempt(e.id);
            });
            break;
        case 6:
            attempt("to-do", [&] {
                // A series is ticked on the chosen day, a single event on its own start day. Two
                // draws in three set the completion, the third clears it.
                await(d.engine->setTodoCompletion(id, q(dateOf(repeats ? day : startDay(e.input))), rng_() % 3 != 0));
            });
            break;
        case 7: {
            Json input = e.input;
            input["calendarId"] = input["calendarId"] == kCalendarId ? kSecondCalendar : kCalendarId;
            attempt("move", [&] {
                // The save answers with the id the event has after the move. Tying that id to the
                // old lineage lets the ledger follow the event instead of expecting a second one.
                const QString moved = await(d.engine->saveEvent(e.revision, id, input));
                if (auto it = lineageOf_.find(e.id); it != lineageOf_.end())
                    remember(moved.toStdString(), input["title"].get<std::string>(), it->second);
            });
            break;
        }
        case 8: {
            if (!repeats)
                return create(d);
            const std::string futureId = newId();
            Json future = e.input;
            future["title"] = uniqueTitle("Future");
            future["start"] = tokyo(dateOf(day) + "T09:00:00");
            future["end"] = tokyo(dateOf(day) + "T10:00:00");
            future["exceptions"] = Json::array();
            // Exceptions from the split day onwards are handed over as discarded. Keys are
            // compared as text, which follows date order because days are zero-padded: day 09
            // sorts before day 10.
            QStringList discard;
            for (const Json &x : e.input["exceptions"])
                if (x.value("occurrenceKey", "") >= occurrenceKey(e.id, day))
                    discard << q(x.value("exceptionId", ""));
            const auto shared = std::make_shared<const Json>(future);
            attempt("split", [&] {
                const QString answer = await(d.engine->saveFutureSeries(
                    id, false, discard, e.revision, q(futureId), shared, shared, q(occurrenceKey(e.id, day)), nullptr));
                // The future part starts a lineage of its own with this device as creator, since
                // it must survive separately from the shortened series.
                remember(answer.toStdString(), future["title"].get<std::string>(), std::nullopt, &d);
            });
            break;
        }
        }
    }
    void create(Device &d)
    {
        const std::string id = newId();
        const std::string title = uniqueTitle("Created");
        // Starting on day 20 at the latest leaves room in May for the later days that edit()
        // picks.
        const int day = 1 + int(rng_() % 20);
        Json input = timedEvent(dateOf(day) + "T09:00:00");
        input["title"] = title;
        input["calendarId"] = rng_() % 2 ? kCalendarId : kSecondCalendar;
        if (rng_() % 3 == 0)
            input["recurrence"] = rule("DAILY", {{"type", "COUNT"}, {"count", 10}});
        try {
            await(d.engine->saveEvent(std::nullopt, q(id), input));
            remember(id, title, std::nullopt, &d);
            log(name(d) + ": create " + id.substr(id.size() - 4) + " \"" + title + "\"");
        } catch (const CalendarSyncFailure &error) {
            log(name(d) + ": create refused (" + error.message().toStdString() + ")");
        }
    }
    void editCalendar(Device &d)
    {
        const Json doc = d.doc();
        const std::string id = rng_() % 2 ? kCalendarId : kSecondCalendar;
        // The device may not hold this calendar, and indexing a constant document with a missing
        // key isn't allowed.
        if (!doc["records"].contains(id))
            return;
        const Json &record = doc["records"][id];
        const Json current = record.contains("draft") ? record["draft"] : record["server"];
        const unsigned kind = rng_() % 3;
        try {
            if (kind == 0) {
                await(d.engine->setVisibility({q(id)}, rng_() % 2 == 0));
                log(name(d) + ": hide or show " + id.substr(id.size() - 4));
                return;
            }
            QString calendarName = q(current.value("name", "Calendar"));
            qint64 color = 0xFF000000LL | qint64(rng_() % 0xFFFFFF);
            if (kind == 1)
                calendarName = q(uniqueTitle("Calendar"));
            else
                color = 0xFF000000LL | qint64(rng_() % 0xFFFFFF);
            await(d.engine->saveCalendar(color, record["revision"].get<qint64>(), q(id), calendarName));
            log(name(d) + (kind == 1 ? ": rename " : ": recolour ") + id.substr(id.size() - 4));
        } catch (const CalendarSyncFailure &error) {
            log(name(d) + ": calendar edit refused (" + error.message().toStdString() + ")");
        }
    }

    // ---- rounds under faults

    void scriptFault(const std::string &who)
    {
        FakeCalendarScript script;
        QString path = rng_() % 2 ? kPush : kPull;
        std::string what;
        switch (rng_() % 7) {
        case 0:
            script = FakeCalendarScript::refusal(503);
            what = "503";
            break;
        case 1:
            script = FakeCalendarScript::bare(502);
            what = "bare 502";
            break;
        case 2:
            script = FakeCalendarScript::refusal(429);
            script.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("3")));
            what = "429 with Retry-After";
            break;
        case 3:
            // The two cuts test opposite things. Before applying, the work never reached the
            // service and must be sent again; after applying, it took effect but the device
            // doesn't know, so sending it again must not apply it twice.
            script.hangUp = FakeCalendarScript::Cut::beforeApplying;
            what = "hang-up before applying";
            break;
        case 4:
            script.hangUp = FakeCalendarScript::Cut::afterApplying;
            what = "hang-up after applying";
            break;
        case 5:
            path = kTodo;
            script.hangUp = FakeCalendarScript::Cut::afterApplying;
            what = "hang-up after applying";
            break;
        default:
            // The page again with changes it has given before, and each of its own twice.
            path = kPull;
            script.editData = [this](Json &data) {
                Json &changes = data["changes"];
                if (!changes.is_array())
                    return;
                // Copied first, because appending to the array while walking it would invalidate
                // the loop. A page [a, b] with x left from before becomes [a, b, a, b, x], and [a,
                // b] is kept for the next time.
                const Json fresh = changes;
                for (const Json &c : fresh)
                    changes.push_back(c);
                for (const Json &c : staleChanges_)
                    changes.push_back(c);
                staleChanges_ = fresh;
            };
            what = "duplicated and stale changes";
        }
        log(who + ": " + path.toStdString() + " " + what);
        service_.script(path, std::move(script));
    }
    void faultyRound(Device &d)
    {
        // One round in four runs without a fault, so work also gets through during the walk.
        if (rng_() % 4 != 0)
            scriptFault(name(d));
        const QString failure = sync(d);
        log(name(d) + ": round " + d.engine->phase().toStdString()
            + (failure.isEmpty() ? "" : " (" + failure.toStdString() + ")"));
        // A fault that this round didn't use must not strike a later one, where the log wouldn't
        // explain it.
        service_.clearScripts();
    }
    // One device's push is answered only after the other's whole round.
    void crossingRounds()
    {
        Device &first = devices_[rng_() % 2];
        // Relies on a device's number being its index in the array.
        Device &second = devices_[1 - first.number];
        FakeCalendarScript held;
        // Held before applying, the push takes effect after the other device's round. Held after
        // applying, the other device can already see its effect while the sender still waits for
        // the answer.
        held.hold = rng_() % 2 ? FakeCalendarScript::Hold::beforeApplying : FakeCalendarScript::Hold::afterApplying;
        service_.script(kPush, held);
        bool done = false;
        QString failure;
        Task<> round = roundOf(first.engine.get(), &done, &failure);
        // The round may finish without pushing anything, so either event ends the wait.
        waitUntil([&] { return done || service_.heldCount() > 0; });
        log(name(first) + ": push held; " + name(second) + " syncs meanwhile");
        // The script is dropped before the second device syncs, so that its own push isn't held as
        // well. The first push stays held until it is released below.
        service_.clearScripts();
        sync(second);
        service_.releaseHeld();
        EXPECT_TRUE(waitUntil([&] { return done; })) << "a held round never ended";
        await(std::move(round));
        log(name(first) + ": held round " + first.engine->phase().toStdString());
    }
    void epochChange()
    {
        log("service: data epoch replaced");
        // What no device has delivered yet is archived, not sent.
        std::set<std::string> served;
        for (const auto &[id, object] : service_.model.objects())
            if (object.type == QLatin1String("EVENT"))
                served.insert(object.data.value("title", ""));
        for (Lineage &l : lineages_) {
            bool delivered = false;
            for (const std::string &t : l.titles)
                delivered = delivered || served.count(t);
            // Marks the creator's archive as an acceptable place for this event. A mark set
            // earlier is kept.
            if (!delivered && !l.beforeEpochOn)
                l.beforeEpochOn = l.creator;
        }
        service_.model.replaceEpoch();
        // Changes recorded under the old epoch must not be replayed into a page of the new one.
        staleChanges_ = Json::array();
    }

    // ---- the end

    bool settled(const Device &d) const
    {
        // A device waiting only for the user to answer a conflict also counts as settled, because
        // more rounds wouldn't help it; converge() answers the conflict. ACTION_REQUIRED without a
        // conflict doesn't count.
        const QString phase = d.engine->phase();
        return d.engine->pendingCount() == 0
            && (phase == QLatin1String("COMPLETED")
                || (phase == QLatin1String("ACTION_REQUIRED") && d.engine->conflictCount() > 0));
    }
    void roundsUntilSettled()
    {
        // Stops after 30 tries so that a device that never settles shows up as failures in check()
        // and not as an endless loop. Five minutes pass between tries to let retry delays run out.
        for (int i = 0; i < 30 && !(settled(devices_[0]) && settled(devices_[1])); ++i) {
            for (Device &d : devices_)
                sync(d);
            settle(std::chrono::minutes(5));
        }
        // Each sees what the other sent last.
        for (int i = 0; i < 2; ++i)
            for (Device &d : devices_)
                sync(d);
    }
    void converge()
    {
        log("faults stop");
        service_.clearScripts();
        roundsUntilSettled();
        // Answering a conflict can lead to a new one on either device, so this repeats up to three
        // times. Whatever is left after that fails the conflict count in check().
        for (int pass = 0; pass < 3; ++pass) {
            bool any = false;
            for (Device &d : devices_) {
                const Json doc = d.doc();
                for (const auto &[id, record] : doc["records"].items()) {
                    if (!record.contains("conflict"))
                        continue;
                    any = true;
                    resolve(d, id, record);
                }
            }
            if (!any)
                break;
            roundsUntilSettled();
        }
    }
    // Answers one conflict at random, by field where the record allows it and otherwise as a
    // whole. The revision comes from the document copy in which the conflict was found. Field
    // choices exempt nothing, since the ledger accepts either side's title.
    void resolve(Device &d, const std::string &id, const Json &record)
    {
        const qint64 revision = record["revision"].get<qint64>();
        try {
            if (CalendarConflictFields::isFieldConflict(record) && rng_() % 2) {
                CalendarConflictChoices choices;
                for (const Json &field : record["conflict"]["fields"]) {
                    const bool local = rng_() % 2;
                    choices.set(q(field.get<std::string>()),
                                local ? CalendarConflictChoice::local : CalendarConflictChoice::server);
                }
                await(d.engine->resolveConflictFields(q(id), choices, revision,
                                                      record["conflict"]["serverVersion"].get<qint64>()));
                log(name(d) + ": resolve " + id.substr(id.size() - 4) + " by fields");
            } else {
                bool keepLocal = rng_() % 2;
                // A removed record cannot be kept: the service no longer takes writes to it.
                if (record.value("removed", false))
                    keepLocal = false;
                await(d.engine->resolveConflict(q(id), revision, keepLocal));
                if (!keepLocal) {
                    // Taking the service's side also drops a pending split's future series.
                    exempt(id);
                    if (const std::string future = record.value("_future", Json::object()).value("futureEventId", "");
                        !future.empty())
                        exempt(future);
                }
                log(name(d) + ": resolve " + id.substr(id.size() - 4) + (keepLocal ? " local" : " server"));
            }
        } catch (const CalendarSyncFailure &error) {
            ADD_FAILURE() << name(d) << " could not resolve " << id << ": " << error.message().toStdString();
        }
    }

    // The device kept the lineage among the histories it set aside.
    bool archived(const Device &d, const Lineage &l) const
    {
        // Searches the archived histories as text for each title in its quoted JSON form. The
        // quotes matter: without them "Created 1" would also be found inside "Created 12".
        const std::string histories = d.doc().value("quarantinedHistories", Json::array()).dump();
        for (const std::string &t : l.titles)
            if (histories.find(Json(t).dump()) != std::string::npos)
                return true;
        return false;
    }

    void check()
    {
        const auto &objects = service_.model.objects();
        for (const Device &d : devices_) {
            const Json doc = d.doc();
            SCOPED_TRACE(name(d));
            EXPECT_EQ(d.engine->phase().toStdString(), "COMPLETED")
                << d.engine->message().value_or(QString()).toStdString();
            EXPECT_EQ(d.engine->conflictCount(), 0);
            // The text after a failed expectation is evaluated only on failure. The value was then
            // not empty, so the key is present and indexing it is valid.
            EXPECT_TRUE(doc.value("pendingCommands", Json::object()).empty()) << doc["pendingCommands"].dump();
            EXPECT_TRUE(doc.value("outbox", Json::object()).empty()) << doc["outbox"].dump();
            EXPECT_TRUE(doc.value("todoIntents", Json::object()).empty()) << doc["todoIntents"].dump();
            for (const auto &[id, record] : doc["records"].items()) {
                EXPECT_FALSE(record.contains("draft")) << id << " keeps a draft: " << record.dump();
                EXPECT_FALSE(record.value("deleted", false)) << id << " is still marked deleted";
                auto object = objects.find(q(id));
                if (object == objects.end()) {
                    ADD_FAILURE() << id << " is unknown to the service";
                    continue;
                }
                const Json snapshot = service_.model.snapshotFor(kUser, object->second);
                const Json &server = record["server"];
                // Compares each field the service would send with the device's copy; a missing one
                // counts as null and differs from a real value. Extra fields on the device aren't
                // compared.
                for (const auto &[key, value] : snapshot.items())
                    EXPECT_EQ(server.value(key, Json()), value) << id << " differs in " << key;
            }
            for (const auto &[id, object] : objects)
                if (object.status == QLatin1String("ACTIVE"))
                    EXPECT_TRUE(doc["records"].contains(id.toStdString())) << id.toStdString() << " is missing";
        }
        // Counts live events by title. Since generated titles are unique, a count of two means a
        // create, move or split took effect twice.
        std::map<std::string, int> liveTitles;
        for (const auto &[id, object] : objects)
            if (object.type == QLatin1String("EVENT") && object.status == QLatin1String("ACTIVE"))
                ++liveTitles[object.data.value("title", "")];
        for (const auto &[title, count] : liveTitles)
            EXPECT_EQ(count, 1) << "the service holds \"" << title << "\" " << count << " times";
        // Each change the service has acknowledged must have been applied exactly once, however
        // often it was sent.
        for (const auto &[mutationId, receipt] : service_.model.receipts())
            EXPECT_EQ(service_.model.applications(mutationId), 1) << mutationId.toStdString();
        for (const Lineage &l : lineages_) {
            if (l.exempt)
                continue;
            bool found = false;
            for (const std::string &t : l.titles)
                found = found || liveTitles.count(t);
            // Only a lineage marked around the epoch change may be missing from the service, and
            // then it must be in that one device's archive.
            if (!found && l.beforeEpochOn)
                found = archived(devices_[*l.beforeEpochOn], l);
            EXPECT_TRUE(found) << "an event created as \"" << *l.titles.begin() << "\" was lost";
        }
    }
};

TEST(AccountConvergenceSoak, TwoDevicesConvergeAfterFaults)
{
    const int steps = int(envNumber("MIRVO_SOAK_STEPS", 120));
    // Zero means no single seed was asked for. Otherwise only that seed runs, without the fixed or
    // the random ones.
    if (const unsigned seed = envNumber("MIRVO_SOAK_SEED", 0)) {
        Soak(seed).run(steps);
        return;
    }
    {
        SCOPED_TRACE("fixed seed");
        Soak(kFixedSeed).run(steps);
    }
    const unsigned seeds = envNumber("MIRVO_SOAK_SEEDS", 0);
    std::random_device random;
    for (unsigned i = 0; i < seeds; ++i) {
        const unsigned seed = random();
        // The trace adds the seed to failures raised during the run, so it can be replayed even if
        // the step log never prints.
        SCOPED_TRACE("seed " + std::to_string(seed));
        Soak(seed).run(steps);
    }
}

// An event deleted on one device while the other, not yet synced, edits,
// deletes or moves it: the second device ends with nothing left to send, and
// asks only where its own work would be lost.
TEST(AccountConvergence, WorkOnAnEventDeletedElsewhere)
{
    using Edit = std::function<void(Device &)>;
    // Revision and input are read when the edit runs, so they are what the late device holds
    // before it hears of the deletion.
    const auto revisionOf = [](const Device &d) { return d.doc()["records"][kEventId]["revision"].get<qint64>(); };
    const auto inputOf = [](const Device &d) {
        return AccountEngineSeam::eventInput(d.doc()["records"][kEventId]["server"]);
    };
    // One kind of late work, and whether the device is expected to raise a conflict over it.
    struct Case {
        const char *name;
        Edit edit;
        bool asks;
    } cases[] = {
        {"deleted here too", [&](Device &d) { await(d.engine->deleteEvent(q(kEventId), revisionOf(d))); }, false},
        {"retitled here",
         [&](Device &d) {
             Json input = inputOf(d);
             input["title"] = "Mine";
             await(d.engine->saveEvent(revisionOf(d), q(kEventId), input));
         },
         true},
        {"moved here to another calendar",
         [&](Device &d) {
             Json input = inputOf(d);
             input["calendarId"] = kSecondCalendar;
             await(d.engine->saveEvent(revisionOf(d), q(kEventId), input));
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        fakes::FakeCalendarService service{clock};
        addCalendars(service);
        service.model.putEvent(timedEvent(), q(kEventId));
        // Declared after the clock and the service, so the engines are gone before what they were
        // built on. Both devices sync first, which gives the late one a copy of the event to work
        // on.
        Device devices[2];
        for (Device &d : devices) {
            boot(d, service, clock);
            await(d.engine->synchronize());
        }
        await(devices[1].engine->deleteEvent(q(kEventId), revisionOf(devices[1])));
        await(devices[1].engine->synchronize());

        Device &late = devices[0];
        c.edit(late);
        await(late.engine->synchronize());
        // Deleting twice agrees with the service and raises nothing. A retitle or a move would
        // lose the user's work, so each raises a single conflict, on whether the event exists at
        // all.
        ASSERT_EQ(late.engine->conflictCount(), c.asks ? 1 : 0);
        if (c.asks) {
            EXPECT_EQ(late.engine->phase(), "ACTION_REQUIRED");
            const Json record = late.doc()["records"][kEventId];
            EXPECT_EQ(record["conflict"]["fields"], Json::array({"exists"}));
            // Takes the service's side, so the late work is given up and the next round should
            // leave nothing to send.
            await(late.engine->resolveConflict(q(kEventId), record["revision"].get<qint64>(), false));
            await(late.engine->synchronize());
        }
        EXPECT_EQ(late.engine->phase(), "COMPLETED");
        EXPECT_EQ(late.engine->pendingCount(), 0);
        const Json settled = late.doc();
        for (const auto &[id, record] : settled["records"].items()) {
            EXPECT_FALSE(record.contains("draft")) << id;
            EXPECT_FALSE(record.value("deleted", false)) << id;
            // Covers every event record on the device, so a move that had left a live copy in the
            // other calendar would fail here.
            if (record["type"] == "EVENT")
                EXPECT_EQ(record["server"]["status"], "DELETED") << id << ": no copy was made";
        }
    }
}

} // namespace convergence_soak
