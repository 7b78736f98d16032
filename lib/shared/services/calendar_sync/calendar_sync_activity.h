#pragma once

// What the engine tells its one activity listener (the account service, which
// forwards it to the sync indicator): a round started, its uploads were
// confirmed, it finished, or a local change was committed.
struct CalendarSyncActivity {
    enum class Kind { roundStarted, uploadsConfirmed, roundFinished, localChange };

    Kind kind = Kind::localChange;
    // Records with a draft or a pending delete, plus queued commands (all but roundStarted).
    int pendingCount = 0;
    // roundFinished only: the round ended "COMPLETED", or "ACTION_REQUIRED" without a message.
    bool success = false;

    static CalendarSyncActivity roundStarted() { return {Kind::roundStarted, 0, false}; }
    static CalendarSyncActivity uploadsConfirmed(int pending) { return {Kind::uploadsConfirmed, pending, false}; }
    static CalendarSyncActivity roundFinished(bool success, int pending) { return {Kind::roundFinished, pending, success}; }
    static CalendarSyncActivity localChange(int pending) { return {Kind::localChange, pending, false}; }
};
