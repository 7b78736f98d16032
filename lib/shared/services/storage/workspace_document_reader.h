#pragma once

#include "shared/models/shared_json.h"
#include "shared/models/workspace.h"
#include "shared/utils/async.h"

#include <QByteArray>
#include <QString>

// A stored workspace document read as `Workspace::fromJson(json::parse(text))`
// reads it: the same workspace, or the same failure. A document of many events
// has them parsed and decoded on worker threads, a slice of the event list
// each and one event at a time, while the rest of the document is read here:
// a large document takes a fraction of the time, and is never held as one
// tree. Anything the parallel reading cannot take apart is read whole.
struct ReadWorkspaceDocument {
    Workspace workspace;
    // The document's own settings object, as stored (the migrations read it).
    SharedJson settings;
    // The text as UTF-8.
    QByteArray utf8;
};

// Documents of fewer events are read whole, at once.
inline constexpr int kParallelWorkspaceEvents = 256;

Task<ReadWorkspaceDocument> readWorkspaceDocument(QString text, bool defaultShowWeekNumbers);
