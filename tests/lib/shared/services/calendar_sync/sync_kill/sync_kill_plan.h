#pragma once

// The account engine's kill harness, shared by the child that runs the engine
// and the test that kills it. The child binds an engine to the test's fake
// calendar service (its port and certificate authority given on the command
// line), proves the link with one request, then runs a plan of commits,
// printing each commit's number once it completed. A plan is a name:
// "commits" (bare commits), "stream" (edits of account events, each pushed
// at once), "point" (one edit or move and one push, which the test's fake
// holds at a chosen point) and "pull" (one pull with its compensation,
// printing "pulled" once it ended).

#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/platform/api_configuration.h"

#include <QSslConfiguration>
#include <QStringList>

namespace sync_kill {

inline const QString kUser = QStringLiteral("5005");
inline const QString kToken = QStringLiteral("token-5005");
// Enough events that every commit runs through the worker.
constexpr int kSeedEvents = 1000;

struct Link {
    quint16 port = 0;
    QString authorityPem; // path of the PEM file of the test's authority
};

ApiConfiguration configurationFor(quint16 port);
QSslConfiguration tlsFor(const QString &authorityPem);

// The stored account document the test starts from.
QString seedText(const QString &deviceId);
// Commit number `commit` of the "commits" plan.
Task<> applyCommit(AccountCalendarSyncEngine &engine, long long commit);

struct State {
    QStringList recordIds; // in document order
    QString hidden;        // the last hidden id, empty when none
    bool operator==(const State &) const = default;
};
// The document after commit k of the "commits" plan (k = -1: the seed).
State expectedAfter(long long commit);
State stateOf(const Json &document);

// ---- the push plans, over a document holding the fake's calendars and
// `kSeedEvents` events of the service's (none with local work).

// The calendars the user owns at the fake.
inline const QString kPushCalendar = QStringLiteral("C0000000-0000-4000-8000-00000000CA11");
inline const QString kMoveCalendar = QStringLiteral("C0000000-0000-4000-8000-00000000CA12");
// The event a "point" move starts from (at the fake before the child starts) and where it goes.
inline const QString kMovedEvent = QStringLiteral("E0000000-0000-4000-8000-00000000AA01");
inline const QString kMoveDestination = QStringLiteral("E0000000-0000-4000-8000-00000000AA02");

// The stored document: `server` maps record id to the server copy of an
// object the fake holds; the padding events are the service's too.
QString pushSeedText(const QString &deviceId, const QString &dataEpoch, const Json &server);
// An event of the push calendar in the service's input form.
Json pushEventInput(const QString &title);

// Step k of the "stream" plan: every third step retitles the event the step
// before created, the others create an event of their own.
bool streamRetitles(long long step);
QString streamEventId(long long step);
QString streamTitle(long long step);
Task<> applyStreamStep(AccountCalendarSyncEngine &engine, long long step);

// The "point" plan's edits: 0 creates `streamEventId(0)`, 1 moves
// `kMovedEvent` into the move calendar as `kMoveDestination`.
Task<> applyPointEdit(AccountCalendarSyncEngine &engine, long long edit);

} // namespace sync_kill
