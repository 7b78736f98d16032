/*
 * Derives both the writes and the expected result from a commit number alone, so nothing but that
 * number has to be known to tell what the store should hold. apply and expectedAfter choose the
 * kind of commit with the same isSettingsCommit test and build the same ids and dates, so a change
 * to one must be matched in the other. stateOf reduces a workspace to the same State form for
 * comparison.
 */
#include "repository_kill_plan.h"

#include "shared/utils/civil_date.h"
#include "shared/utils/json.h"

namespace repository_kill {

namespace {

CalendarEvent event(const QString &id)
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Event ") + id;
    f.notes = QStringLiteral("Some notes that make the document larger than a bare record would be.");
    f.start = QStringLiteral("2025-06-01T09:00:00.000Z");
    f.end = QStringLiteral("2025-06-01T10:00:00.000Z");
    f.reminders = {10, 60};
    return CalendarEvent(std::move(f));
}

// Commits 4, 9 and 14 change the setting; -1 does not match, since -1 % 5 is -1.
bool isSettingsCommit(long long commit) { return commit % 5 == 4; }

// One day per commit keeps the dates distinct: commit 4 gives 5 January 2020.
QString dateOf(long long commit) { return CivilDate{2020, 1, 1}.addDays(commit).toString(); }

} // namespace

QString seedText()
{
    Json doc = Workspace::empty().toJson();
    doc["settings"] = AppSettings::windowsDefaults().toJson();
    for (int i = 0; i < kSeedEvents; ++i)
        doc["events"].push_back(event(QStringLiteral("S%1").arg(i)).toJson());
    return json::dumpString(doc);
}

Task<> apply(WorkspaceRepository &repo, long long commit)
{
    if (isSettingsCommit(commit)) {
        Json patch = Json::object();
        patch["lastViewedDate"] = dateOf(commit).toStdString();
        return repo.updateSettings(std::move(patch));
    }
    return repo.saveEvent(event(QStringLiteral("E%1").arg(commit)));
}

State expectedAfter(long long commit)
{
    State s;
    for (int i = 0; i < kSeedEvents; ++i)
        s.eventIds << QStringLiteral("S%1").arg(i);
    // For -1 the loop is skipped, leaving the seed ids and an empty date.
    for (long long i = 0; i <= commit; ++i) {
        if (isSettingsCommit(i))
            s.lastViewedDate = dateOf(i);
        else
            s.eventIds << QStringLiteral("E%1").arg(i);
    }
    return s;
}

State stateOf(const Workspace &workspace)
{
    State s;
    for (const CalendarEvent &e : workspace.events())
        s.eventIds << e.id();
    s.lastViewedDate = workspace.settings().lastViewedDate();
    return s;
}

} // namespace repository_kill
