/*
 * Tests the day event cards and the duo agenda cell at three levels: the height and layout
 * arithmetic, the model of named items a card paints from, and the live widget under a swipe or
 * drag. The arithmetic tests need no window and run on fixed font metrics, so their expected
 * numbers can be worked out by hand. The widget tests build cards inside the fixture's home page,
 * let the event loop settle, and then look items up by a key that contains the event's id.
 * Settings, theme and stored events are shared by the whole fixture, so a test puts them in place
 * before it makes the cards that should see them.
 */
#include "lib/shared/presentation/calendar/event/event_page_fixture.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/cards/day_event_swipe_action.h"
#include "shared/presentation/calendar/cards/duo_agenda_event_cell.h"
#include "shared/services/events/mirvo_event_service.h"

#include "shared/app/drag_and_drop.h"
#include "shared/app/overlay.h"
#include "shared/presentation/calendar/cards/day_event_drag_feedback.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

using event_page_testing::EventPageFixture;

namespace {

// Fixed metrics: every character half its font's pixel size wide.
class HalfWidthMeasurer final : public ui::TextMeasurer {
public:
    using ui::TextMeasurer::TextMeasurer;
    // Width depends only on the character count and the pixel size: "09:00" at 13 is 5 * 13 * 0.5
    // = 32.5, and "Late show" at 15 is 9 * 15 * 0.5 = 67.5. The expected widths in the layout test
    // rest on this formula, so changing it means working them out again.
    ui::TextMetrics measure(const QString &text, const QFont &font) const override
    {
        // QFont reports -1 here for a font sized in points, so the metrics are only meaningful for
        // fonts sized in pixels.
        const double size = font.pixelSize();
        return {text.size() * size * 0.5, size * 1.2, size};
    }
};

// Timed events pass UTC instants and all-day events pass plain dates. The zone is Tokyo, nine
// hours ahead of UTC, so a start of 00:00Z on the 9th reads 09:00 on the same day.
CalendarEvent cardEvent(const QString &id, const char *start, const char *end, bool allDay = false)
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Late show");
    f.start = QString::fromLatin1(start);
    f.end = QString::fromLatin1(end);
    f.allDay = allDay;
    f.timeZone = QStringLiteral("Asia/Tokyo");
    return CalendarEvent(f);
}

// Builds the input for a layout call without any widget. The event is altered step by step through
// copyWith, and the labels come last because they are derived from the finished event.
DuoAgendaCellInputs cellInputs(const CalendarEvent &event, int markers = 0, bool zone = false)
{
    DuoAgendaCellInputs in;
    in.measuring = std::make_shared<HalfWidthMeasurer>(1.0);
    in.body = QFont(QStringLiteral("DejaVu Sans"));
    in.event = event;
    // The count is cumulative: 1 gives a reminder, 2 gives the reminder and a daily recurrence,
    // and anything higher adds no more.
    if (markers >= 1)
        in.event = in.event.copyWith({.reminders = QList<qint64>{10}});
    if (markers >= 2)
        in.event = in.event.copyWith({.recurrence = shared_json::share(Json::parse(R"({"frequency":"DAILY"})"))});
    DayEventLabels::Inputs labels{QStringLiteral("Asia/Tokyo"), true, QStringLiteral("en"), QStringLiteral("All day"),
                                  true};
    // Moves the event to a zone other than the Tokyo of the labels' inputs, which is what gives
    // the cell a zone label to place. It has to happen before the labels are made, or they would
    // still describe a Tokyo event.
    if (zone)
        in.event = in.event.copyWith({.timeZone = QStringLiteral("Asia/Kolkata")});
    in.labels = DayEventLabels::make(in.event, {2026, 3, 9}, labels);
    in.allDayText = QStringLiteral("All day");
    return in;
}

// A window over the app scope whose home page holds the cards.
class DayEventCardTest : public EventPageFixture {
public:
    // Looked up afresh on each call, and it needs at least one route, since first() on an empty
    // list is not allowed.
    QWidget *home() const { return nav->routes().first()->content(); }
    // Cards made one after another share the default rectangle and lie on top of each other. That
    // does not matter to tests that read the model or the size hint, but a test that renders has
    // to give each card its own place.
    DayEventCard *card(DayEventCard::Config config, QRect at = QRect(0, 0, 380, 60))
    {
        auto *made = new DayEventCard(std::move(config), home());
        made->setGeometry(at);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        made->show();
        settle();
        return made;
    }
    // Changes the platform in a copy of the theme data and sets the copy as the new value, so the
    // rest of the theme stays as it was. Nothing switches it back within a test, so desktop checks
    // have to come first.
    void touchHost()
    {
        ui::ThemeData data = theme->value();
        data.theme.platform = TargetPlatform::other;
        theme->setValue(data);
        settle();
    }
    // The swipe and drag tests save their events with this before making cards; the other tests
    // hand cards events that were never stored.
    void storedSave(const CalendarEvent &event)
    {
        testing_support::await(MirvoEventService(*repository, account).save(event, MirvoEventService::guestIdentity));
        settle();
    }
};

} // namespace

// Only part of a height grows with the text: 42 * 1.6 would be 67, yet the list card is 61. The
// grouped card stays 5 above the list card at both scales.
TEST(DayEventCardHeights, StaticHeightsFollowTheTextScaleAndTheCellTheFontSize)
{
    EXPECT_EQ(DayEventCard::listHeight(1.0), 42);
    EXPECT_EQ(DayEventCard::listHeight(1.6), 61);
    EXPECT_EQ(DayEventCard::groupedHeight(1.0), 47);
    EXPECT_EQ(DayEventCard::groupedHeight(1.6), 66);
    EXPECT_EQ(DuoAgendaEventCell::heightFor(ui::TextMeasurer(1.0), DuoAgendaEventCell::fontOffset("medium")), 68);
    EXPECT_EQ(DuoAgendaEventCell::heightFor(ui::TextMeasurer(1.0), DuoAgendaEventCell::fontOffset("large")), 77);
    EXPECT_EQ(DuoAgendaEventCell::fontOffset(QStringLiteral("small")), -2);
    // An unknown size name falls back to no offset instead of failing.
    EXPECT_EQ(DuoAgendaEventCell::fontOffset(QStringLiteral("huge")), 0);
}

// The factor is the room for text divided by the height the text needs, with 1 as the upper limit:
// an 80-high block has room to spare and its text is not enlarged.
TEST(DayEventCardHeights, TheTimelineShrinksItsTextOnlyInShortBlocks)
{
    // 12-point title and 11-point time need 27.6 of a 28-high block's 22 inside.
    EXPECT_DOUBLE_EQ(DayEventCard::timelineShrinkFactor(1.0, 12, 80, true), 1.0);
    // Each line needs 1.2 times its size: 12 * 1.2 = 14.4 for the title and 11 * 1.2 = 13.2 for
    // the time, 27.6 together. The result is about 0.72.
    EXPECT_NEAR(DayEventCard::timelineShrinkFactor(1.0, 12, 28, true), 20.0 / 27.6, 1e-9);
    // Without the time line only the title counts: 14.4 in 10.
    EXPECT_NEAR(DayEventCard::timelineShrinkFactor(1.0, 12, 12, false), 10.0 / 14.4, 1e-9);
}

TEST(DuoAgendaCellLayoutTest, DecidesWhatFitsTheWidth)
{
    const CalendarEvent timed = cardEvent(QStringLiteral("D1"), "2026-03-09T00:00:00.000Z", "2026-03-09T01:00:00.000Z");
    const CalendarEvent pictured = timed.copyWith(
        {.attachments = shared_json::share(Json::parse(R"([{"mimeType":"image/png","objectKey":"a.png"}])"))});
    const CalendarEvent noted = timed.copyWith({.notes = QStringLiteral("bring slides")});
    // The width is that of the whole cell. At 60 the time column gets 60 - 41 = 19; with a marker
    // it is 60 - 41 - 20 = -1, held at 0. A foreign zone takes icon room as well: the zone rows
    // pass no markers but expect 16 for icons, and at 50 the time column drops to 0.
    struct Case {
        const char *name;
        DuoAgendaCellInputs in;
        double width;
        DuoAgendaCellLayout expected;
    } cases[] = {
        // "09:00" at 13 is 32.5 wide: 33 + 2, capped at W - 41 (- 20 with markers), never below 0.
        {"roomy", cellInputs(timed), 300, {0, 35, 0, 40, false, false, false, false}},
        {"narrow", cellInputs(timed), 60, {0, 19, 0, 42, false, false, false, false}},
        {"narrow with a marker", cellInputs(timed, 1), 60, {0, 0, 16, 42, false, false, false, false}},
        {"tiny", cellInputs(timed, 2), 10, {0, 0, 16, 42, true, false, false, false}},
        // Two markers stack once the title would keep less than five title sizes (75).
        {"two markers in a row", cellInputs(timed, 2), 200, {0, 35, 36, 40, false, false, false, false}},
        {"two markers stacked", cellInputs(timed, 2), 150, {0, 35, 16, 41, true, false, false, false}},
        // Two title lines where the title does not fit ("Late show" is 67.5 wide).
        // The zone label and the notes side by side, then the zone alone, then nothing.
        {"zone and notes", cellInputs(noted, 0, true), 200, {0, 35, 16, 42, false, false, true, true}},
        {"zone alone", cellInputs(noted, 0, true), 100, {0, 35, 16, 60, false, false, true, false}},
        {"no detail", cellInputs(noted, 0, true), 50, {0, 0, 16, 42, false, false, false, false}},
        // The image shows whatever the preference says, when the row is wide enough.
        {"thumbnail", cellInputs(pictured), 300, {0, 35, 0, 56, false, true, false, false}},
        {"thumbnail too wide", cellInputs(pictured), 120, {0, 35, 0, 40, false, false, false, false}},
    };
    // The cases are not const because the loop completes each input before the layout call.
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // cellInputs knows nothing of attachments, so the flag is set here from the event. It only
        // says that an image exists; the row at width 120 has the flag set and still expects no
        // thumbnail.
        c.in.hasThumbnail = c.in.event.attachments().size() > 0;
        // The second argument is false for the row that expects a thumbnail too, so the image does
        // not depend on it being true.
        const DuoAgendaCellLayout l = DuoAgendaEventCell::layout(c.in, false, c.width);
        EXPECT_EQ(l.timeWidth, c.expected.timeWidth);
        EXPECT_EQ(l.iconsWidth, c.expected.iconsWidth);
        EXPECT_EQ(l.iconsVertical, c.expected.iconsVertical);
        EXPECT_EQ(l.showThumbnail, c.expected.showThumbnail);
        EXPECT_EQ(l.showDetails, c.expected.showDetails);
        EXPECT_EQ(l.twoDetails, c.expected.twoDetails);
        EXPECT_EQ(l.naturalHeight, c.expected.naturalHeight);
        EXPECT_GE(l.checkboxWidth, 0);
    }
    // To-do mode keeps 26 for the tick.
    DuoAgendaCellInputs todo = cellInputs(timed);
    // Same event and width as the "roomy" case, which leaves the to-do flag as the only
    // difference.
    todo.todo = true;
    EXPECT_EQ(DuoAgendaEventCell::layout(todo, false, 300).checkboxWidth, 26);
}

// Compares the model with real pixels: the rectangles say where the bar, the time and the title
// should be, and the grabbed image has to show colour or ink there and none just outside the
// title.
TEST_F(DayEventCardTest, TheCellPaintsItsTimeBarAndTitleWhereTheModelPutsThem)
{
    const CalendarEvent event = cardEvent(QStringLiteral("P1"), "2026-03-09T00:00:00.000Z", "2026-03-09T01:00:00.000Z")
                                    .copyWith({.color = 0xFF0000FF});
    auto *cell = new DuoAgendaEventCell({event, {2026, 3, 9}, {}, {}, {}, 68, false}, home());
    cell->setGeometry(0, 0, 380, 68);
    cell->show();
    settle();
    const DayCardModel &model = cell->model();
    // The keys differ in form: the bar and the start end with the event's id, while the title has
    // a "|" after it. A wrong key gives a null item, which the assertion below stops before it is
    // dereferenced.
    const DayCardItem *bar = model.item(QStringLiteral("duo-event-color-P1"));
    const DayCardItem *start = model.item(QStringLiteral("day-event-start-P1"));
    const DayCardItem *title = model.item(QStringLiteral("day-event-title-P1|"));
    ASSERT_TRUE(bar && start && title);
    EXPECT_EQ(start->text, QStringLiteral("09:00"));
    EXPECT_EQ(bar->rect.size(), QSizeF(3, 28));
    // Model rectangles are used directly as pixel positions in this image, which holds as long as
    // the device pixel ratio is 1.
    const QImage image = cell->grab().toImage();
    EXPECT_EQ(image.pixelColor(bar->rect.center().toPoint()), QColor(Qt::blue));
    // Between the time column and the bar: the white card.
    EXPECT_EQ(image.pixelColor(QPointF(bar->rect.left() - 2, bar->rect.center().y()).toPoint()), QColor(Qt::white));
    // True as soon as one pixel in the rectangle is darker than mid-grey. The blue bar counts as
    // dark too, as qGray gives 255 * 5 / 32 = 39 for it, so a rectangle passed here must not reach
    // into the bar if it is to prove that text was drawn.
    const auto inked = [&image](QRectF r) {
        for (int y = int(r.top()); y < int(r.bottom()); ++y)
            for (int x = int(r.left()); x < int(r.right()); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(title->rect));
    EXPECT_TRUE(inked(start->rect));
    EXPECT_FALSE(inked(QRectF(title->rect.right() + 2, title->rect.top(), 8, title->rect.height())));
}

// Reads only size hints, which do not follow the 380 by 60 geometry that card() sets: the timeline
// card still asks for 220 by 72.
TEST_F(DayEventCardTest, CardsTakeTheirHeightFromThePresentationAndTheCaller)
{
    const CalendarEvent event = cardEvent(QStringLiteral("H1"), "2026-03-09T00:00:00.000Z", "2026-03-09T01:00:00.000Z");
    DayEventCard::Config timeline{.event = event, .day = {2026, 3, 9}, .presentation = DayEventPresentation::timeline};
    EXPECT_EQ(card(timeline)->sizeHint(), QSize(220, 72));
    // A fixed height beats the minimum even when it is the smaller of the two: 30 wins over 48.
    DayEventCard::Config fixed{.event = event, .day = {2026, 3, 9}, .minListHeight = 48, .fixedHeight = 30};
    EXPECT_EQ(card(fixed)->sizeHint().height(), 30);
    // The minimum is a floor: listHeight(1.0) is 42, so 48 takes over. In the duo case below the
    // cell's own 68 is already above its floor of 40.
    DayEventCard::Config list{.event = event, .day = {2026, 3, 9}, .minListHeight = 48};
    EXPECT_EQ(card(list)->sizeHint().height(), 48);
    DayEventCard::Config duo{.event = event, .day = {2026, 3, 9}, .minListHeight = 40, .duoAgenda = true};
    DayEventCard *duoCard = card(duo);
    EXPECT_EQ(duoCard->sizeHint().height(), 68);
    EXPECT_NE(duoCard->duoCell(), nullptr);
}

TEST_F(DayEventCardTest, ForegroundFollowsTheEventColourAndCompletionMarksBlocksByKind)
{
    // Completion is checked with events used as to-dos, so the setting goes in before the first
    // card is made.
    settings(Json::parse(R"({"useEventsAsTodos": true})"));
    const CivilDate day{2026, 3, 9};
    const CalendarEvent timed = cardEvent(QStringLiteral("T1"), "2026-03-09T00:00:00.000Z", "2026-03-09T01:00:00.000Z");
    const CalendarEvent allDay = cardEvent(QStringLiteral("A1"), "2026-03-09", "2026-03-10", true);
    struct Case {
        const char *name;
        CalendarEvent event;
        QColor ink;
    } cases[] = {
        {"yellow", timed.copyWith({.color = 0xFFFFFF00}), Qt::black},
        {"blue", timed.copyWith({.color = 0xFF0000FF}), Qt::white},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The model is copied, so the pointers that item() returns lead into this local copy and
        // not into the card.
        DayCardModel model = card({.event = c.event, .day = day, .presentation = DayEventPresentation::timeline})->model();
        EXPECT_EQ(model.item(QStringLiteral("day-event-title-T1|"))->color, c.ink);
        EXPECT_EQ(model.item(QStringLiteral("day-event-time-T1"))->color, c.ink);
    }
    const DayCardModel doneTimed
        = card({.event = timed.copyWith({.completed = true}), .day = day, .presentation = DayEventPresentation::timeline})
              ->model();
    // A finished timed block strikes its title through and has no line item; a finished all-day
    // block does the reverse, with a plain title and a thin line across the block.
    EXPECT_TRUE(doneTimed.item(QStringLiteral("day-event-title-T1|"))->font.strikeOut());
    EXPECT_FALSE(doneTimed.has(QStringLiteral("day-event-completed-line-T1")));
    const DayCardModel doneAllDay
        = card({.event = allDay.copyWith({.completed = true}), .day = day, .presentation = DayEventPresentation::timeline})
              ->model();
    EXPECT_FALSE(doneAllDay.item(QStringLiteral("day-event-title-A1|"))->font.strikeOut());
    const DayCardItem *line = doneAllDay.item(QStringLiteral("day-event-completed-line-A1"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->rect.height(), 0.5);
    // Half of the 60-pixel height that card() gives by default; another default rectangle would
    // move this number.
    EXPECT_EQ(line->rect.center().y(), 30);
}

TEST_F(DayEventCardTest, AnEmptyMarkerBoxTakesNoRoomAndMarkersTakeTheirs)
{
    const CalendarEvent plain = cardEvent(QStringLiteral("M1"), "2026-03-09T00:00:00.000Z", "2026-03-09T01:00:00.000Z");
    const DayCardModel bare = card({.event = plain, .day = {2026, 3, 9}})->model();
    EXPECT_FALSE(bare.has(QStringLiteral("day-event-markers-M1")));
    // Kept as a number for the comparison below. Without markers the title ends at 380 - 8 = 372;
    // one reminder brings its right edge to 372 - 14 - 8 = 350.
    const double bareTitle = bare.item(QStringLiteral("day-event-title-M1|"))->rect.right();
    EXPECT_EQ(bareTitle, 380 - 8);
    const DayCardModel marked
        = card({.event = plain.copyWith({.reminders = QList<qint64>{5}}), .day = {2026, 3, 9}})->model();
    ASSERT_TRUE(marked.has(QStringLiteral("day-event-markers-M1")));
    EXPECT_EQ(marked.item(QStringLiteral("day-event-title-M1|"))->rect.right(), bareTitle - 14 - 8);
}

TEST_F(DayEventCardTest, TheSwipePaneIsOnlyForTouchListsAndAllDayBlocksDragOnlyWhenAllowed)
{
    settings(Json::parse(R"({"swipeToDelete": true})"));
    const CalendarEvent event = cardEvent(QStringLiteral("S1"), "2026-03-09T00:00:00.000Z", "2026-03-09T01:00:00.000Z");
    storedSave(event);
    const CalendarEvent allDay = cardEvent(QStringLiteral("S2"), "2026-03-09", "2026-03-10", true);
    storedSave(allDay);
    // The fixture's theme is a Windows one: a desktop host.
    EXPECT_FALSE(card({.event = event, .day = {2026, 3, 9}})->swipeEnabled());
    // From here on every new card sees a touch platform, including those in the drag checks at the
    // end. With the platform changed, the list card for the same event now offers the swipe.
    touchHost();
    DayEventCard *list = card({.event = event, .day = {2026, 3, 9}});
    EXPECT_TRUE(list->swipeEnabled());
    EXPECT_EQ(list->swipeAction()->objectName(), QStringLiteral("day-swipe-S1|"));
    EXPECT_EQ(list->swipeAction()->pane()->objectName(), QStringLiteral("day-swipe-delete-S1|"));
    EXPECT_TRUE(card({.event = event, .day = {2026, 3, 9}, .presentation = DayEventPresentation::grouped})
                    ->swipeEnabled());
    EXPECT_FALSE(card({.event = event, .day = {2026, 3, 9}, .presentation = DayEventPresentation::timeline})
                     ->swipeEnabled());
    EXPECT_FALSE(card({.event = event, .day = {2026, 3, 9}, .presentation = DayEventPresentation::strip})
                     ->swipeEnabled());

    EXPECT_TRUE(card({.event = event, .day = {2026, 3, 9}, .presentation = DayEventPresentation::timeline})
                    ->draggable());
    EXPECT_FALSE(card({.event = allDay, .day = {2026, 3, 9}, .presentation = DayEventPresentation::timeline})
                     ->draggable());
    // The same all-day event was refused just above; the flag alone makes the block draggable.
    EXPECT_TRUE(card({.event = allDay,
                      .day = {2026, 3, 9},
                      .presentation = DayEventPresentation::timeline,
                      .allowAllDayTimelineDrag = true})
                    ->draggable());
}

// Contains no expectations of its own. It lays out a sheet of cards and saves one picture per
// language, in which the drawing can be looked at.
TEST_F(DayEventCardTest, RendersOfEveryPresentation)
{
    const CivilDate day{2026, 3, 9};
    CalendarEvent yellow = cardEvent(QStringLiteral("R1"), "2026-03-09T00:00:00.000Z", "2026-03-09T01:30:00.000Z")
                                     .copyWith({.title = QStringLiteral("Design review"),
                                                .notes = QStringLiteral("Bring the slides"),
                                                .location = QStringLiteral("Room 4"),
                                                .reminders = QList<qint64>{10},
                                                .color = 0xFFFFEB3B});
    CalendarEvent blue = cardEvent(QStringLiteral("R2"), "2026-03-09T03:00:00.000Z", "2026-03-09T04:00:00.000Z")
                                   .copyWith({.title = QStringLiteral("Lunch with Aiko"), .color = 0xFF1E5BD8});
    const CalendarEvent doneDay = cardEvent(QStringLiteral("R3"), "2026-03-09", "2026-03-10", true)
                                      .copyWith({.title = QStringLiteral("Holiday"), .completed = true});
    // Copied from the blue event before the loop, so this card keeps its English title in the
    // Japanese picture as well.
    const CalendarEvent doneTimed = blue.copyWith({.id = QStringLiteral("R4"), .completed = true});
    for (const char *language : {"en", "ja"}) {
        settings(Json::parse(QStringLiteral(R"({"language": "%1", "useEventsAsTodos": true, "use24Hour": %2})")
                                 .arg(QLatin1String(language), QLatin1String(language == std::string("ja") ? "true" : "false"))
                                 .toStdString()));
        // Wrapping one side in std::string compares the text; two plain char pointers would
        // compare addresses. The events are overwritten in place, so English has to be the first
        // language.
        if (language == std::string("ja")) {
            yellow = yellow.copyWith({.title = QStringLiteral("デザインレビュー"), .notes = QStringLiteral("資料を持参"),
                                      .location = QStringLiteral("会議室4")});
            blue = blue.copyWith({.title = QStringLiteral("愛子さんとランチ")});
        }
        int y = 4;
        std::vector<DayEventCard *> made;
        // Captures y by reference, so each card lands on the current row and the code between the
        // calls moves the row down. The second column starts at 210, 12 past the end of a 190-wide
        // card at 8.
        const auto add = [&](DayEventCard::Config config, int w, int h, int x = 8) {
            made.push_back(card(std::move(config), QRect(x, y, w, h)));
        };
        add({.event = yellow, .day = day}, 400, 48);
        y += 52;
        add({.event = blue, .day = day, .presentation = DayEventPresentation::grouped}, 400, 47);
        y += 52;
        add({.event = yellow, .day = day, .duoAgenda = true}, 400, 68);
        y += 72;
        add({.event = yellow, .day = day, .weekCard = true}, 400, 44);
        y += 50;
        add({.event = yellow, .day = day, .presentation = DayEventPresentation::timeline}, 190, 64);
        add({.event = blue, .day = day, .presentation = DayEventPresentation::timeline}, 190, 64, 210);
        y += 70;
        add({.event = doneDay, .day = day, .presentation = DayEventPresentation::timeline}, 190, 28);
        add({.event = doneTimed, .day = day, .presentation = DayEventPresentation::timeline}, 190, 40, 210);
        y += 46;
        add({.event = yellow, .day = day, .presentation = DayEventPresentation::strip}, 190, 90);
        add({.event = blue, .day = day, .presentation = DayEventPresentation::strip}, 190, 90, 210);
        y += 96;
        add({.event = blue, .day = day, .presentation = DayEventPresentation::timeline, .weekTimeline = true}, 90, 60);
        add({.event = doneDay.copyWith({.completed = false}), .day = day}, 300, 44, 110);
        y += 50;
        // A family emoji sequence and combining marks draw as glyphs, not boxes.
        add({.event = blue.copyWith({.title = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 Cafe\u0301 "
                                                             "na\u0308ive \u304B\u3099")}),
             .day = day},
            400, 48);
        saveRender(QStringLiteral("day-event-cards-") + QLatin1String(language));
        // The home page is reused for the next language, so cards left here would still be there
        // when the Japanese ones are drawn.
        for (DayEventCard *c : made)
            delete c;
    }
}

// Plays one whole mouse drag for a day block and one for a week block, checking the payload, the
// floating copy and the faded original during the drag, and the clean-up after the release.
TEST_F(DayEventCardTest, ADraggedCardCarriesItsEventLeavesAFaintCardAndFloatsACopy)
{
    // The drag below is made with mouse events, so the interaction mode is set to pointer before
    // any card exists.
    window->findChild<CalendarInteraction *>()->setMode(CalendarInputMode::pointer);
    const CalendarEvent event = cardEvent(QStringLiteral("G1"), "2026-03-09T00:00:00.000Z", "2026-03-09T01:00:00.000Z");
    storedSave(event);
    // The cards are placed in the overlay's base widget, so the base has to be set before the loop
    // asks for it.
    auto *overlay = new ui::Overlay(home());
    overlay->setGeometry(home()->rect());
    overlay->setBase(new QWidget);
    overlay->show();
    // The day timeline's block floats a plain copy; the week timeline's a lifted one with room around it.
    for (const bool week : {false, true}) {
        SCOPED_TRACE(week);
        // The card keeps a pointer to this notifier and its callbacks refer to the log, so both
        // are declared before the card and the card is deleted at the end of the pass, while they
        // still exist.
        ui::ValueNotifier<QPointF> shift;
        QStringList log;
        auto *made = new DayEventCard(
            {.event = event,
             .day = {2026, 3, 9},
             .onDragStarted = [&log] { log << QStringLiteral("started"); },
             .onDragEnd = [&log] { log << QStringLiteral("ended"); },
             .onDragAnchor = [&log](QPointF at) { log << QStringLiteral("anchor %1,%2").arg(at.x()).arg(at.y()); },
             .presentation = DayEventPresentation::timeline,
             .weekTimeline = week,
             .weekCard = week,
             .dragOffset = week ? &shift : nullptr},
            overlay->base());
        made->setGeometry(20, 20, 160, 60);
        made->show();
        settle();
        ASSERT_TRUE(made->draggable());

        // Mouse events go to the window's handle, so the point is mapped from card to window
        // coordinates. It lies off centre on purpose of the check below: the offset has to come
        // out as the centre (80, 30), not as the pressed point (30, 10).
        const QPoint from = made->mapTo(window.get(), QPoint(30, 10));
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, from);
        QTest::mouseMove(window->windowHandle(), from + QPoint(40, 30));
        ui::DragSession *session = ui::DragSession::current();
        ASSERT_NE(session, nullptr);
        // The typed access gives null when the session carries another kind of payload, so this
        // also proves the type.
        const DayEventDrag *payload = session->data().as<DayEventDrag>();
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->event.id(), QStringLiteral("G1"));
        EXPECT_EQ(payload->originDate, (CivilDate{2026, 3, 9}));
        // A timeline block is held by its centre; the copy is the card's size, and a lifted one's room more.
        const int margin = week ? DayEventDragFeedback::liftMargin(QSizeF(160, 60)) : 0;
        EXPECT_EQ(session->feedbackOffset(), QPointF(80 + margin, 30 + margin));
        auto *copy = qobject_cast<DayEventDragFeedback *>(session->feedback());
        ASSERT_NE(copy, nullptr);
        // The margin lies on both sides, hence twice in the size but once in the offset above.
        EXPECT_EQ(copy->size(), QSize(160 + 2 * margin, 60 + 2 * margin));
        EXPECT_EQ(copy->lifted(), week);
        EXPECT_DOUBLE_EQ(copy->opacity(), week ? 0.8 : 0.82);
        // Its centre is under the pointer.
        EXPECT_EQ(QRect(copy->mapTo(window.get(), copy->cardRect().topLeft()), copy->cardRect().size()).center(),
                  QRect(from + QPoint(40, 30) - QPoint(80, 30), QSize(160, 60)).center());
        // Changed in the middle of the drag: the week card was given the notifier and its copy
        // follows at once, while the day card got none and its copy stays unshifted.
        shift.setValue(QPointF(0, 5));
        EXPECT_EQ(copy->shift(), week ? QPointF(0, 5) : QPointF());
        // The effect sits on the card's inner surface and exists only during the drag; after the
        // release the pointer must be null again.
        auto *faint = qobject_cast<QGraphicsOpacityEffect *>(made->surface()->graphicsEffect());
        ASSERT_NE(faint, nullptr);
        EXPECT_DOUBLE_EQ(faint->opacity(), 0.35);
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, from + QPoint(40, 30));
        settle();
        EXPECT_EQ(ui::DragSession::current(), nullptr);
        EXPECT_EQ(made->surface()->graphicsEffect(), nullptr);
        // Comparing the whole list checks the order and that each callback ran once: the anchor is
        // reported before the start, and the end comes last.
        EXPECT_EQ(log,
                  (QStringList{QStringLiteral("anchor 80,30"), QStringLiteral("started"), QStringLiteral("ended")}));
        delete made;
    }
}

// A title left empty, or only blanks, reads as untitled in every presentation.
TEST_F(DayEventCardTest, ABlankTitleReadsUntitledInEveryPresentation)
{
    // Taken from the string table through the home page, so the test holds for whatever language
    // the fixture uses.
    const QString untitled = MirvoContext::strings(home()).t(QStringLiteral("event.untitled"));
    const CivilDate day{2026, 3, 9};
    // A null string and one of three spaces: the second would get past a plain check for
    // emptiness.
    for (const QString &blank : {QString(), QStringLiteral("   ")}) {
        const CalendarEvent event = cardEvent(QStringLiteral("U1"), "2026-03-09T00:00:00.000Z",
                                              "2026-03-09T01:00:00.000Z")
                                        .copyWith({.title = blank});
        for (const DayEventPresentation presentation :
             {DayEventPresentation::list, DayEventPresentation::grouped, DayEventPresentation::timeline,
              DayEventPresentation::strip}) {
            SCOPED_TRACE(int(presentation));
            DayEventCard *made = card({.event = event, .day = day, .presentation = presentation});
            // The key is built from the id and not from the title, so a blank title leaves it
            // unchanged.
            const DayCardItem *title = made->model().item(QStringLiteral("day-event-title-U1|"));
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->text, untitled);
            // The accessible name has to carry the replacement too, or a screen reader would
            // announce nothing for the card.
            EXPECT_EQ(made->accessibleName(), untitled);
        }
        // The duo cell is not one of the presentation values, so it is built directly and checked
        // once for each blank title.
        auto *cell = new DuoAgendaEventCell({event, day, {}, {}, {}, 68, false}, home());
        cell->setGeometry(0, 0, 380, 68);
        cell->show();
        settle();
        EXPECT_EQ(cell->model().item(QStringLiteral("day-event-title-U1|"))->text, untitled);
    }
}
