#pragma once

#include <QString>

// How much of a series an edit, a move or a deletion applies to.
enum class EventEditScope {
    series,        // the whole series; the default wherever a scope is optional
    single,        // only the chosen occurrence
    thisAndFuture, // the chosen occurrence and every later one
};

// "EventEditScope.series", "EventEditScope.single", "EventEditScope.thisAndFuture".
QString toString(EventEditScope scope);
