/*
 * Exercises the asynchronous and notification helpers: listeners and their subscriptions,
 * lifetimes, one-time starts, shared loads, clocks, serial turns and completions, with short
 * checks of ids and text lengths. Coroutine tests create their tasks first, then release a
 * Completion or advance a FakeClock, and only then look at the outcome. This order lets several
 * callers overlap on one operation without real waiting. testing_support::await brings a task's
 * result or exception back into the plain test body.
 */
#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"
#include "shared/utils/shared_load.h"
#include "shared/utils/start_once.h"
#include "shared/utils/text.h"
#include "shared/utils/uuid.h"
#include "support/test_support.h"

#include <QCoro/QCoroTimer>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The using-declaration gives the tests public access to notifyListeners, so they can start a
// round themselves.
class Counter : public Observable {
public:
    using Observable::notifyListeners;
};

TEST(Observable, OrderAndRemovalDuringNotification)
{
    Counter c;
    std::vector<int> calls;
    Subscription second;
    std::vector<Subscription> added;
    const Subscription first = c.listen([&] {
        calls.push_back(1);
        // Ends the second subscription before its turn in the running round, so 2 is never
        // recorded. The listener added next waits for the following round: first {1}, then {1, 3},
        // since the 3 added in the second round waits as well.
        second.reset();
        added.push_back(c.listen([&] { calls.push_back(3); }));
    });
    second = c.listen([&] { calls.push_back(2); });
    c.notifyListeners();
    EXPECT_EQ(calls, (std::vector<int>{1}));
    calls.clear();
    c.notifyListeners();
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(Subscription, EndsWithItsOwnerAndOutlivesTheObservable)
{
    struct Owner {
        Subscription subscription;
    };
    int seen = 0;
    auto counter = std::make_unique<Counter>();
    {
        Owner owner{counter->listen([&] { ++seen; })};
        counter->notifyListeners();
        EXPECT_TRUE(owner.subscription.isActive());
    }
    counter->notifyListeners();
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(counter->hasListeners());

    // Moved, it keeps listening; the observable going first leaves it harmless.
    Subscription moved;
    {
        Subscription first = counter->listen([&] { ++seen; });
        moved = std::move(first);
        // The moved-from subscription is inactive, so its destructor at the end of this block must
        // not end the one now in moved.
        EXPECT_FALSE(first.isActive());
    }
    counter->notifyListeners();
    EXPECT_EQ(seen, 2);
    counter.reset();
    EXPECT_FALSE(moved.isActive());
    moved.reset();
}

TEST(Lifetime, WatchesFailOnceTheOwnerEndsOrGoes)
{
    auto owner = std::make_unique<Lifetime>();
    const auto early = owner->watch();
    EXPECT_TRUE(early);
    owner->end();
    // The same watch object changes its answer. It reads the owner's present state, not the state
    // when it was taken.
    EXPECT_FALSE(early);
    EXPECT_FALSE(owner->watch());
    EXPECT_TRUE(owner->ended());

    auto other = std::make_unique<Lifetime>();
    const auto watch = other->watch();
    other.reset(); // the watch stays readable after its owner has gone
    EXPECT_FALSE(watch);
}

TEST(StartOnce, TheFirstCallStartsAndEveryCallerWaitsForIt)
{
    Lifetime owner;
    StartOnce once;
    Completion<> release;
    int starts = 0;
    // The captures live in this closure, not in the coroutine frame, so start must outlive each
    // task made from it.
    auto start = [&]() -> Task<> {
        ++starts;
        auto waiting = release.wait();
        co_await std::move(waiting);
    };
    auto first = once.run(owner, start);
    auto second = once.run(owner, start);
    // Lets pending events run while release is still open, so the start is seen begun but not
    // finished.
    testing_support::drainEvents();
    EXPECT_TRUE(once.started());
    EXPECT_FALSE(once.finished());
    release.complete();
    testing_support::await(std::move(first));
    testing_support::await(std::move(second));
    EXPECT_EQ(starts, 1);
    testing_support::await(once.run(owner, start)); // after the end: at once, no new start
    EXPECT_EQ(starts, 1);

    // A failed start fails every waiter with its error, and is not run again.
    StartOnce failing;
    auto broken = []() -> Task<> {
        co_await delay(0);
        throw StateError(QStringLiteral("no host"));
    };
    auto a = failing.run(owner, broken);
    auto b = failing.run(owner, broken);
    EXPECT_THROW(testing_support::await(std::move(a)), StateError);
    EXPECT_THROW(testing_support::await(std::move(b)), StateError);
    // This call comes after the failure was delivered and still gets the error. SharedLoad below
    // differs: it forgets a failure and loads again.
    EXPECT_THROW(testing_support::await(failing.run(owner, broken)), StateError);

    // An owner that ended before the first call is never started.
    Lifetime ended;
    ended.end();
    StartOnce never;
    // The await must return normally even though nothing was started. The shared counter staying
    // at 1 confirms that the body did not run.
    testing_support::await(never.run(ended, start));
    EXPECT_FALSE(never.started());
    EXPECT_EQ(starts, 1);
}

TEST(SharedLoad, CallersJoinOneLoadAndAFailureIsTriedAgain)
{
    SharedLoad load;
    Completion<> release;
    int runs = 0;
    bool failNext = true;
    auto body = [&]() -> Task<> {
        ++runs;
        auto waiting = release.wait();
        co_await std::move(waiting);
        // Throws on the first run only, as the exchange clears the flag. The retry finds release
        // already complete and passes through.
        if (std::exchange(failNext, false))
            throw StateError(QStringLiteral("unreadable"));
    };
    auto first = load.run(body);
    auto second = load.run(body);
    EXPECT_TRUE(load.isRunning());
    release.complete();
    EXPECT_THROW(testing_support::await(std::move(first)), StateError);
    EXPECT_THROW(testing_support::await(std::move(second)), StateError);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(load.isRunning());
    EXPECT_FALSE(load.isDone());

    // Forgotten after the failure: the next call loads again, and then the result stays.
    testing_support::await(load.run(body));
    testing_support::await(load.run(body));
    // One run failed for both callers and one succeeded; the last call reused that success.
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(load.isDone());

    // A load failing before its first wait forgets itself too.
    SharedLoad sudden;
    int attempts = 0;
    auto refuse = [&]() -> Task<> {
        ++attempts;
        throw FormatError(QStringLiteral("bad"));
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of travelling in the Task.
        co_return;
    };
    EXPECT_THROW(testing_support::await(sudden.run(refuse)), FormatError);
    EXPECT_THROW(testing_support::await(sudden.run(refuse)), FormatError);
    EXPECT_EQ(attempts, 2);

    // A reset starts afresh while a caller of the old load still gets its outcome.
    Completion<> slow;
    auto waitSlow = [&]() -> Task<> {
        ++runs;
        auto waiting = slow.wait();
        co_await std::move(waiting);
    };
    SharedLoad switching;
    auto old = switching.run(waitSlow);
    switching.reset();
    auto fresh = switching.run(waitSlow);
    slow.complete();
    testing_support::await(std::move(old));
    testing_support::await(std::move(fresh));
    // waitSlow shares the counter: two runs from before, one for the old load and one for the
    // fresh.
    EXPECT_EQ(runs, 4);
}

TEST(Broadcast, SendsTheValueToEveryListenerAndNothingAfterClose)
{
    Broadcast<int> numbers;
    std::vector<std::string> seen;
    Subscription second;
    const Subscription first = numbers.listen([&](const int &v) {
        seen.push_back("a" + std::to_string(v));
        if (v == 1)
            numbers.send(2); // nested: the rest of the first round still sees 1
    });
    second = numbers.listen([&](const int &v) { seen.push_back("b" + std::to_string(v)); });
    numbers.send(1);
    // The nested send completes its whole round before the outer one goes on, so the second
    // listener hears 2 before 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a2", "b2", "b1"}));
    seen.clear();
    second.reset();
    numbers.close();
    numbers.send(3);
    EXPECT_TRUE(seen.empty());
}

TEST(FakeClock, FiresDueTimersInOrderAtTheirTime)
{
    FakeClock clock;
    const Instant start = clock.now();
    std::vector<std::pair<int, qint64>> fired;
    // Each callback records the clock's time as it runs, in milliseconds since the start.
    clock.schedule(start.plusMillis(300), [&] { fired.push_back({3, start.microsUntil(clock.now()) / 1000}); });
    const auto cancelled = clock.schedule(start.plusMillis(200), [&] { fired.push_back({2, 0}); });
    clock.schedule(start.plusMillis(100), [&] {
        fired.push_back({1, start.microsUntil(clock.now()) / 1000});
        clock.schedule(clock.now().plusMillis(50), [&] { fired.push_back({4, start.microsUntil(clock.now()) / 1000}); });
    });
    clock.cancel(cancelled);
    // One advance also fires a timer scheduled on the way: the shot at 100 adds one due at 150,
    // within the 250. Callbacks see their own due time, not the end of the advance.
    clock.advance(250);
    EXPECT_EQ(fired, (std::vector<std::pair<int, qint64>>{{1, 100}, {4, 150}}));
    clock.advance(100);
    EXPECT_EQ(fired.back(), (std::pair<int, qint64>{3, 300}));
    EXPECT_EQ(clock.now(), start.plusMillis(350));
}

TEST(ClockTimer, RestartReplacesThePendingShot)
{
    FakeClock clock;
    ClockTimer timer(clock);
    int shots = 0;
    timer.start(150, [&] { ++shots; });
    clock.advance(100);
    // Restarting at 100 moves the due time to 250. Nothing has fired at 200, and adding 10 instead
    // of 1 shows which callback ran.
    timer.start(150, [&] { shots += 10; });
    clock.advance(100);
    EXPECT_EQ(shots, 0);
    EXPECT_TRUE(timer.isActive());
    clock.advance(50);
    EXPECT_EQ(shots, 10);
    EXPECT_FALSE(timer.isActive());
}

Task<> delayed(FakeClock &clock, std::vector<int> &log, int id, qint64 ms)
{
    co_await delay(ms, clock);
    log.push_back(id);
}

TEST(Delay, ResumesOnTheInjectedClock)
{
    FakeClock clock;
    std::vector<int> log;
    // Both tasks run up to their delay as they are created, so the timers are set before the clock
    // moves.
    auto a = delayed(clock, log, 1, 500);
    auto b = delayed(clock, log, 2, 100);
    EXPECT_TRUE(log.empty());
    clock.advance(499);
    EXPECT_EQ(log, (std::vector<int>{2}));
    // Reaches exactly 500: a timer due at the new time fires, and the coroutine resumes inside
    // advance, with no event loop needed.
    clock.advance(1);
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
}

// The name is taken by value because a reference to the caller's temporary would dangle once the
// coroutine suspends.
Task<> holdTurn(SerialChain &chain, std::vector<std::string> &log, std::string name, bool fail)
{
    // The turn is held by this local until the coroutine ends, whether it returns or throws, so a
    // failure still lets the next one in.
    auto turn = co_await chain.acquire();
    log.push_back(name + "+");
    QTimer yield; // give the loop a turn while holding ours
    yield.setSingleShot(true);
    yield.start(0);
    co_await yield;
    log.push_back(name + "-");
    if (fail)
        throw StateError(QStringLiteral("boom"));
}

TEST(SerialChain, TurnsRunOneAtATimeInOrderEvenAfterAnError)
{
    SerialChain chain;
    std::vector<std::string> log;
    auto a = holdTurn(chain, log, "a", true);
    auto b = holdTurn(chain, log, "b", false);
    auto c = holdTurn(chain, log, "c", false);
    EXPECT_THROW(testing_support::await(std::move(a)), StateError);
    testing_support::await(std::move(b));
    testing_support::await(std::move(c));
    EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+", "b-", "c+", "c-"}));
    EXPECT_FALSE(chain.isBusy());
}

TEST(Ids, UuidsAreUpperCaseCanonical)
{
    // The pattern fixes the version digit at 4 and the variant digit at 8, 9, A or B, and refuses
    // lower case.
    const QRegularExpression v4(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    const QString a = uuid::newV4();
    EXPECT_TRUE(v4.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, uuid::newV4());
    // RFC 4122 example: the DNS namespace and "www.example.com".
    EXPECT_EQ(uuid::v5(QUuid(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8")), QStringLiteral("www.example.com")),
              QStringLiteral("2ED6657D-E927-568B-95E1-2665A8AEA6A2"));
}

TEST(Text, CodePointLength)
{
    EXPECT_EQ(text::codePointLength(u""), 0);
    EXPECT_EQ(text::codePointLength(u"abc"), 3);
    EXPECT_EQ(text::codePointLength(QStringLiteral("\U0001F600\U0001F600")), 2);
    // A high surrogate with no partner counts as one code point, so it and the letter make 2.
    const QChar lone[] = {QChar(0xD800), QChar(u'a')};
    EXPECT_EQ(text::codePointLength(QStringView(lone, 2)), 2);
}

} // namespace

TEST(Completion, EveryWaiterGetsTheWholeValue)
{
    Completion<QByteArray> answer;
    // Both waiters are in place before the value arrives; serving the first must not leave the
    // second an emptied value.
    Task<QByteArray> first = answer.wait();
    Task<QByteArray> second = answer.wait();
    answer.complete(QByteArray("picture"));
    EXPECT_EQ(testing_support::await(std::move(first)), QByteArray("picture"));
    EXPECT_EQ(testing_support::await(std::move(second)), QByteArray("picture"));
    // A waiter that comes after the value arrived gets it too.
    EXPECT_EQ(testing_support::await(answer.wait()), QByteArray("picture"));
}
