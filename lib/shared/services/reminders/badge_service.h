#pragma once

#include "shared/models/workspace.h"
#include "shared/utils/instant.h"
#include "shared/utils/json_fwd.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <vector>

// Event id -> the "yyyy-MM-dd" days on which that event or occurrence is done.
using CompletionTable = QHash<QString, QSet<QString>>;

// From `at` on, the badge shows `count`.
struct BadgeUpdate {
    Instant at;
    qint64 count = 0;

    // {"at": milliseconds since the epoch, "count": count}
    Json toJson() const;
    bool operator==(const BadgeUpdate &) const = default;
};

// The number on the taskbar button. The preference "appIconBadge" (0..3)
// chooses it: 0 none, 1 the day of the month, 2 today's events (in to-do mode
// only those not done today), 3 today's events not ended yet. Pure.
class BadgeService {
public:
    BadgeService() = delete;

    static constexpr int maxEndUpdates = 10;

    // The preference, clamped to 0..3.
    static int mode(const Workspace &workspace);

    static qint64 count(const Workspace &workspace, Instant at, const CompletionTable &completion);

    // When the number next changes: the seven coming midnights of the settings'
    // zone and, in mode 3, two seconds after each of the first ten ends of
    // today's timed events that are still ahead. Earliest first.
    static std::vector<BadgeUpdate> schedule(const Workspace &workspace, Instant now, const CompletionTable &completion);
};
