#pragma once

// The commits of the kill test, shared by the writer and the checker. The seed
// document holds enough events for the worker path; each commit adds an event
// or, every fifth, changes a setting only. `expectedAfter(k)` is the document
// state after commit k (k = -1: the seed).

#include "shared/services/storage/workspace_repository.h"

#include <QStringList>

namespace repository_kill {

constexpr int kSeedEvents = 1100;

// The stored text of the seed document.
QString seedText();
Task<> apply(WorkspaceRepository &repo, long long commit);

struct State {
    QStringList eventIds;   // in document order
    QString lastViewedDate; // empty when never set
};
State expectedAfter(long long commit);
State stateOf(const Workspace &workspace);

} // namespace repository_kill
