#pragma once

#include <QString>

#include <array>

// How much of a series an edit, a move or a deletion applies to.
enum class EventEditScope {
    series,        // the whole series; the default wherever a scope is optional
    single,        // only the chosen occurrence
    thisAndFuture, // the chosen occurrence and every later one
};

// "EventEditScope.series", "EventEditScope.single", "EventEditScope.thisAndFuture".
QString toString(EventEditScope scope);

// The scopes as every scope choice offers them, in this order: the word of
// their texts ("event.recurrence.edit." + word) and the suffix of their
// identifiers (a prefix such as "day-event-scope", a hyphen, the suffix).
struct EventEditScopeOption {
    EventEditScope scope;
    const char *word;
    const char *suffix;
};
inline constexpr std::array<EventEditScopeOption, 3> eventEditScopeOptions{{
    {EventEditScope::single, "this", "single"},
    {EventEditScope::thisAndFuture, "future", "thisAndFuture"},
    {EventEditScope::series, "all", "series"},
}};
