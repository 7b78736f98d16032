#pragma once

#include "shared/utils/json_fwd.h"

#include <QHash>
#include <QSet>
#include <QString>

// What the statistics and the event service read of the account's completion marks.
class StatisticsSourceService {
public:
    StatisticsSourceService() = delete;

    // Event id -> the "yyyy-MM-dd" days on which the event is done, from the server's
    // to-do marks of each event record and then the document's pending "todoIntents".
    // Per event and day the mark with the greatest time wins, a later-listed one
    // winning a tie. Pure; malformed entries are ignored.
    static QHash<QString, QSet<QString>> completionDates(const Json &document);
};
