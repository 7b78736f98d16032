/*
 * Checks the rules around account sync that need no server: parsing user ids, the behaviour of the
 * process-wide service without a session, and the values derived from a sync document. The
 * document tests pass literal JSON to static functions and compare the results, so they share no
 * state. The guest test uses the singleton, whose state outlives the test.
 */
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/calendar_sync/statistics_source_service.h"

#include "shared/utils/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

TEST(DataSyncSession, ParseUserId)
{
    // Accepted are positive integers, and strings of digits without a leading zero or space. A
    // double is refused even when it is whole, as 3.0 shows.
    struct Case {
        QVariant in;
        const char *out; // nullptr: refused
    } cases[] = {
        {QStringLiteral("42"), "42"},   {qlonglong(42), "42"},         {int(7), "7"},
        {QStringLiteral("042"), nullptr}, {QStringLiteral("0"), nullptr}, {qlonglong(0), nullptr},
        {qlonglong(-3), nullptr},        {QStringLiteral(" 4"), nullptr}, {3.0, nullptr},
        {QVariant(), nullptr},
    };
    for (const Case &c : cases) {
        if (c.out) {
            EXPECT_EQ(DataSyncSession::parseUserId(c.in), c.out);
            continue;
        }
        // A refusal must be a FormatError with this exact message. ADD_FAILURE is reached only if
        // the call returns normally, and it prints the value that was let through.
        try {
            DataSyncSession::parseUserId(c.in);
            ADD_FAILURE() << c.in.toString().toStdString();
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), "Invalid calendar user ID");
        }
    }
}

TEST(DataSyncService, ProcessServiceIsTheGuestPath)
{
    DataSyncService &service = DataSyncService::instance();
    EXPECT_FALSE(service.session());
    EXPECT_FALSE(service.engine().userId());
    EXPECT_FALSE(service.hasEmailSession());
    // The service is shared by the whole process, so the counter is compared with its value here
    // and not with zero.
    const qint64 before = service.signInRequests();
    EXPECT_THROW(testing_support::await(service.requireEmailSession()), EmailSignInRequired);
    EXPECT_TRUE(service.initialized());
    EXPECT_EQ(service.signInRequests(), before + 1);
    // The sign-in is still required and the call still throws, but with false it does not count as
    // a request.
    EXPECT_THROW(testing_support::await(service.requireEmailSession(false)), EmailSignInRequired);
    EXPECT_EQ(service.signInRequests(), before + 1);
    // The guest engine refuses a deletion by failing, so a caller cannot take it for done.
    EXPECT_THROW(testing_support::await(service.engine().deleteEvent(QStringLiteral("E"), 1)), CalendarSyncFailure);

    EXPECT_EQ(DataSyncService::requestLanguage("zh-Hant"), "zh-CN");
    EXPECT_EQ(DataSyncService::requestLanguage("ja"), "ja-JP");
    EXPECT_EQ(DataSyncService::requestLanguage("ja-JP"), "ja-JP");
    // "jam" begins with "ja" but is another language tag, so a plain prefix match would give the
    // wrong answer. Unlisted languages fall back to "en-US".
    EXPECT_EQ(DataSyncService::requestLanguage("jam"), "en-US");
    EXPECT_EQ(DataSyncService::requestLanguage("fr"), "en-US");
}

TEST(CalendarSyncEngine, DocumentRules)
{
    const Json doc = Json::parse(R"({
      "userId": "7", "defaultCalendarId": "RO", "hidden": ["B"],
      "records": {
        "B":  {"type": "CALENDAR", "id": "B", "server": {"name": "Work", "color": "#00FF00", "sortOrder": 2}},
        "A":  {"type": "CALENDAR", "id": "A", "draft": {"name": "Home", "sortOrder": 1}, "server": {"name": "old"}},
        "RO": {"type": "CALENDAR", "id": "RO", "server": {"name": "Team", "effectiveRole": "VIEWER", "sortOrder": 0}},
        "P":  {"type": "CALENDAR", "id": "P", "server": {"effectiveRole": "EDITOR", "partial": true, "sortOrder": 3}},
        "X":  {"type": "CALENDAR", "id": "X", "removed": true, "server": {}},
        "E1": {"type": "EVENT", "id": "E1", "server": {"calendarId": "RO", "effectiveRole": "EDITOR"}},
        "E2": {"type": "EVENT", "id": "E2", "server": {"calendarId": "RO"}},
        "E3": {"type": "EVENT", "id": "E3", "effectiveRole": "OWNER", "server": {"calendarId": "A"}}
      }})");
    // Calendars come back by sortOrder, not in the order of the records: RO 0, A 1, B 2, P 3. X is
    // left out as removed, and the events are skipped.
    const auto cals = CalendarSyncEngine::calendarsOf(doc);
    ASSERT_EQ(cals.size(), 4);
    EXPECT_EQ(cals[0].id, "RO");
    EXPECT_EQ(cals[1].name, "Home"); // the draft wins
    // Neither the draft nor the server copy of A has a colour, so this is the fallback. B's
    // "#00FF00" below gets full opacity in the top byte.
    EXPECT_EQ(cals[1].color, 0xFFFF8A34);
    EXPECT_EQ(cals[2].color, 0xFF00FF00);
    // B is in the document's "hidden" list: it is still returned, but as not visible.
    EXPECT_FALSE(cals[2].visible);
    EXPECT_TRUE(cals[3].partial);
    EXPECT_FALSE(cals[3].owned());
    EXPECT_FALSE(cals[0].writable());
    // The stored default is read-only: the first owned calendar instead.
    EXPECT_EQ(CalendarSyncEngine::defaultCalendarIdOf(doc), QStringLiteral("A"));
    // Only an owned calendar is a default: one shared with the user as an editor is not, stored or first.
    Json editorDefault = doc;
    // T is now the stored default and, with sortOrder -1, also sorts before every other calendar.
    // A is still chosen; it names no role and counts as owned.
    editorDefault["defaultCalendarId"] = "T";
    editorDefault["records"]["T"] = {{"type", "CALENDAR"}, {"id", "T"},
                                     {"server", {{"effectiveRole", "EDITOR"}, {"sortOrder", -1}}}};
    EXPECT_EQ(CalendarSyncEngine::defaultCalendarIdOf(editorDefault), QStringLiteral("A"));
    // The event's own role counts here, although its calendar RO gives the user only VIEWER.
    EXPECT_EQ(CalendarSyncEngine::effectiveEventRoleOf("E1", doc), "EDITOR");
    // A server copy naming no role, and no draft to name a calendar: no role.
    EXPECT_EQ(CalendarSyncEngine::effectiveEventRoleOf("E2", doc), "NONE");
    // This role stands on the record itself, outside the server copy.
    EXPECT_EQ(CalendarSyncEngine::effectiveEventRoleOf("E3", doc), "OWNER");
    // An id without a record gives a role, not an error.
    EXPECT_EQ(CalendarSyncEngine::effectiveEventRoleOf("E9", doc), "NONE");
}

TEST(StatisticsSourceService, CompletionDates)
{
    const Json doc = Json::parse(R"({
      "records": {
        "E1": {"type": "EVENT", "id": "E1", "server": {"todo": {"marks": [
            {"date": "2026-01-01", "completed": true, "updatedAt": 10},
            {"date": "2026-01-02", "completed": true, "updatedAt": 50},
            {"date": "2026-01-03", "completed": false, "updatedAt": 5},
            {"date": "2026-01-04", "completed": "yes", "updatedAt": 5}]}}},
        "C1": {"type": "CALENDAR", "server": {"todo": {"marks": [{"date": "2026-01-01", "completed": true}]}}}
      },
      "todoIntents": [
        {"eventId": "E1", "date": "2026-01-02", "completed": false, "clientUpdatedAt": 40},
        {"eventId": "E1", "date": "2026-01-03", "completed": true, "clientUpdatedAt": 5},
        {"eventId": "E1", "date": "2026-01-01", "completed": false, "clientUpdatedAt": 10},
        {"eventId": "E2", "date": "2026-01-09", "completed": true}
      ]})");
    // Marks and intents compete for each event and date by time. On the 2nd the intent's 40 is
    // older than the mark's 50, so the date stays completed. On the 1st both have 10 and the
    // intent's false removes it.
    const auto dates = StatisticsSourceService::completionDates(doc);
    // 01: a later-listed mark of the same time wins; 02: the newer server mark wins;
    // 03: the intent wins the tie; 04: not a boolean.
    EXPECT_EQ(dates.value("E1"), (QSet<QString>{"2026-01-02", "2026-01-03"}));
    // An intent counts even when its event has no record and it carries no time.
    EXPECT_EQ(dates.value("E2"), (QSet<QString>{"2026-01-09"}));
    // C1 has a completed mark, but only records of type EVENT are read.
    EXPECT_FALSE(dates.contains("C1"));
    // A root that is not an object gives an empty result and does not throw.
    EXPECT_TRUE(StatisticsSourceService::completionDates(Json::array()).isEmpty());
}
