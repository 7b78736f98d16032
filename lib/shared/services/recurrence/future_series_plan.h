#pragma once

#include "shared/models/shared_json.h"

#include <QString>
#include <QStringList>

// What splitting a series at an occurrence stores: the series ended before the
// split occurrence and, for an edit after the first occurrence, the following
// series. Maps are event input maps; a null map means none.
struct FutureSeriesPlan {
    // A new id, the following series' id when one is made.
    QString futureEventId;
    // The key of the occurrence at which the series is split.
    QString occurrenceKey;
    // Replaces the stored series: the shortened series (earlier occurrences exist),
    // the edited series itself (edit from the first occurrence), or null (deletion
    // from the first occurrence: the series goes as a whole).
    SharedJson source;
    // The following series (edit after the first occurrence), else null.
    SharedJson future;
    // The following series without "attachments" and "exceptions"; an empty map for a deletion.
    SharedJson futureSeries;
    // Exceptions of later occurrences that the following series cannot carry.
    QStringList discardExceptionIds;
    // Scheduled occurrences before the split one, cancelled ones included.
    qint64 keptCount = 0;
};
