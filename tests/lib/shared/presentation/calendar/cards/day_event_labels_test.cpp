#include "shared/presentation/calendar/cards/day_event_labels.h"

#include "shared/models/shared_json.h"
#include "shared/utils/json.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace {

CalendarEvent labelEvent(const char *start, const char *end, bool allDay = false, const char *zone = nullptr)
{
    CalendarEvent::Fields f;
    f.id = QStringLiteral("L1");
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Late show");
    f.start = QString::fromLatin1(start);
    f.end = QString::fromLatin1(end);
    f.allDay = allDay;
    if (zone)
        f.timeZone = QString::fromLatin1(zone);
    return CalendarEvent(f);
}

DayEventLabels::Inputs tokyo(bool duo = false, bool week = false)
{
    return {QStringLiteral("Asia/Tokyo"), true, QStringLiteral("en"), QStringLiteral("All day"), duo, week};
}

const QString tilde = QString(QChar(0xFF5E));

} // namespace

TEST(DayEventLabels, ClipTheDaysPartOfATimedEventWithTildesOutsideTheTwoColumnCell)
{
    // 22:00 to 02:00 in Tokyo; 21:00 to midnight; a zero-length 09:00 event.
    const CalendarEvent overnight = labelEvent("2026-03-09T13:00:00.000Z", "2026-03-09T17:00:00.000Z");
    const CalendarEvent toMidnight = labelEvent("2026-03-09T12:00:00.000Z", "2026-03-09T15:00:00.000Z");
    const CalendarEvent instant = labelEvent("2026-03-09T00:00:00.000Z", "2026-03-09T00:00:00.000Z");
    const struct Case {
        const char *name;
        const CalendarEvent &event;
        CivilDate day;
        bool duo;
        QString start, end, range, strip, timeline;
    } cases[] = {
        {"overnight, first day", overnight, {2026, 3, 9}, false, "22:00", tilde, "22:00 - " + tilde, "22:00 - 02:00",
         "22:00 - 23:59"},
        {"overnight, second day", overnight, {2026, 3, 10}, false, tilde, "02:00", tilde + " - 02:00",
         "22:00 - 02:00", "00:00 - 02:00"},
        {"overnight in the cell, first day", overnight, {2026, 3, 9}, true, "22:00", "02:00", "22:00 - 02:00",
         "22:00 - 02:00", "22:00 - 23:59"},
        {"overnight in the cell, second day", overnight, {2026, 3, 10}, true, "22:00", "02:00", "22:00 - 02:00",
         "22:00 - 02:00", "00:00 - 02:00"},
        {"to midnight", toMidnight, {2026, 3, 9}, false, "21:00", "00:00", "21:00 - 00:00", "21:00 - 00:00",
         "21:00 - 23:59"},
        {"zero length", instant, {2026, 3, 9}, false, "09:00", "09:00", "09:00 - 09:00", "09:00", "09:00 - 09:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DayEventLabels l = DayEventLabels::make(c.event, c.day, tokyo(c.duo));
        EXPECT_EQ(l.start, c.start);
        EXPECT_EQ(l.end, c.end);
        EXPECT_EQ(l.range, c.range);
        EXPECT_EQ(l.stripRange, c.strip);
        EXPECT_EQ(l.timelineRange, c.timeline);
        EXPECT_FALSE(l.showsZone);
    }
}

TEST(DayEventLabels, AForeignZoneShowsItsTimeNameAndOffsetInPlaceOfTheLocation)
{
    // Noon UTC on 15 January, shown in London (GMT+0 then).
    const struct Case {
        const char *zone;
        QString label;
    } cases[] = {
        {"Asia/Tokyo", "21:00 Asia/Tokyo (GMT+9)"},
        {"America/Halifax", "08:00 America/Halifax (GMT-4)"},
        {"Asia/Kolkata", "17:30 Asia/Kolkata (GMT+5:30)"},
        {"America/St_Johns", "08:30 America/St_Johns (GMT-3:30)"},
        // The display zone itself, and another zone with its offset: nothing.
        {"Europe/London", ""},
        {"Africa/Abidjan", ""},
        {"", ""},
    };
    DayEventLabels::Inputs london = tokyo();
    london.displayZone = QStringLiteral("Europe/London");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        const CalendarEvent event = labelEvent("2026-01-15T12:00:00.000Z", "2026-01-15T13:00:00.000Z", false, c.zone)
                                        .copyWith({.location = QStringLiteral("Hall 2")});
        const DayEventLabels card = DayEventLabels::make(event, {2026, 1, 15}, london);
        EXPECT_EQ(card.zoneLabel, c.label);
        EXPECT_EQ(card.showsZone, !c.label.isEmpty());
        EXPECT_EQ(card.location, c.label.isEmpty() ? QStringLiteral("Hall 2") : c.label);
        EXPECT_EQ(dayEventMarkers(event, card).size(), c.label.isEmpty() ? 0u : 1u);
        // The two-column cell keeps the place and shows the zone beside it.
        const DayEventLabels cell = DayEventLabels::make(event, {2026, 1, 15}, [&] {
            auto in = london;
            in.duoAgenda = true;
            return in;
        }());
        EXPECT_EQ(cell.location, QStringLiteral("Hall 2"));
        EXPECT_EQ(cell.zoneLabel, c.label);
    }
}

TEST(DayEventLabels, AnAllDayEventShowsItsForeignZoneOnlyInWeekAndTwoColumnCards)
{
    const CalendarEvent event = labelEvent("2026-01-15", "2026-01-16", true, "Asia/Tokyo");
    DayEventLabels::Inputs in = tokyo();
    in.displayZone = QStringLiteral("Europe/London");
    const DayEventLabels plain = DayEventLabels::make(event, {2026, 1, 15}, in);
    EXPECT_EQ(plain.start, QStringLiteral("All day"));
    EXPECT_EQ(plain.timelineRange, QStringLiteral("All day"));
    EXPECT_FALSE(plain.showsZone);
    in.weekAgenda = true;
    EXPECT_EQ(DayEventLabels::make(event, {2026, 1, 15}, in).zoneLabel, QStringLiteral("09:00 Asia/Tokyo (GMT+9)"));
    in.weekAgenda = false;
    in.duoAgenda = true;
    EXPECT_TRUE(DayEventLabels::make(event, {2026, 1, 15}, in).showsZone);
}

TEST(DayEventLabels, NotesAreOneLineAndTheColourFallsBackToTheCalendarThenThePrimary)
{
    const CalendarEvent event = labelEvent("2026-03-09T00:00:00.000Z", "2026-03-09T01:00:00.000Z")
                                    .copyWith({.notes = QStringLiteral("word\n\n  second ")});
    EXPECT_EQ(DayEventLabels::make(event, {2026, 3, 9}, tokyo()).notes, QStringLiteral("word second"));

    const std::vector<MirvoCalendar> calendars{MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Home"),
                                                             0xFF00AA00)};
    EXPECT_EQ(dayEventColor(event, calendars, 0xFF123456), 0xFF00AA00u);
    EXPECT_EQ(dayEventColor(event, {}, 0xFF123456), 0xFF123456u);
    EXPECT_EQ(dayEventColor(event.copyWith({.color = 0xFFFF0000}), calendars, 0xFF123456), 0xFFFF0000u);
}

TEST(DayEventLabels, MarkersComeInTheirOrderAndAPlainEventHasNone)
{
    const CalendarEvent plain = labelEvent("2026-01-15T12:00:00.000Z", "2026-01-15T13:00:00.000Z");
    EXPECT_TRUE(dayEventMarkers(plain, DayEventLabels::make(plain, {2026, 1, 15}, tokyo())).empty());
    const CalendarEvent marked
        = labelEvent("2026-01-15T12:00:00.000Z", "2026-01-15T13:00:00.000Z", false, "America/Halifax")
              .copyWith({.reminders = QList<qint64>{10},
                         .recurrence = shared_json::share(Json::parse(R"({"frequency":"DAILY","interval":1})"))});
    EXPECT_EQ(dayEventMarkers(marked, DayEventLabels::make(marked, {2026, 1, 15}, tokyo())),
              (std::vector<Glyph>{Glyph::repeat, Glyph::bell, Glyph::globe}));
}

TEST(DayEventLabels, YellowGetsBlackTextAndBlueWhite)
{
    EXPECT_TRUE(dayEventWantsBlackText(0xFFFFFF00));
    EXPECT_FALSE(dayEventWantsBlackText(0xFF0000FF));
    EXPECT_FALSE(dayEventWantsBlackText(0xFF3F6FD8));
}
