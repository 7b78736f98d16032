#pragma once

// The account engine's kill harness, shared by the child that runs the engine
// and the test that kills it. The child binds an engine to the test's fake
// calendar service (its port and certificate authority given on the command
// line), proves the link with one request, then runs a plan of commits,
// printing each commit's number once it completed. A plan is a name; later
// plans (pushes, pulls) join `run` beside "commits".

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

} // namespace sync_kill
