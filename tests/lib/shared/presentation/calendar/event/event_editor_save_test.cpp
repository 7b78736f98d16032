/*
 * Exercises the event editor's save, delete and share operations from the opening of an editor to
 * what the event store holds afterwards. A test opens a draft or a stored event, changes it
 * through change_ or its text fields, runs the operation and reads the event back by id. An
 * operation that asks a question is started without waiting, settled, answered by clicking a
 * button found by its key, settled again and only then awaited; awaited earlier, it would still be
 * waiting for that answer. The dates are written in UTC and read in Tokyo, nine hours ahead.
 */
#include "event_editor_test_support.h"
#include "shared/models/workspace.h"
#include "shared/presentation/calendar/event/event_recurrence_scope.h"
#include "shared/presentation/sharing/event_share_preview_screen.h"

using event_editor_testing::EditorStateFixture;

namespace {

class EventEditorSaveTest : public EditorStateFixture {
public:
    // A new timed draft on 2026-03-10, 10:00 to 11:00 in Tokyo.
    EventEditor *openDraft()
    {
        // The configured date and the draft's start name the same Tokyo day: 01:00 UTC on the 10th
        // is 10:00 there.
        EventEditorConfig config;
        config.date = {2026, 3, 10};
        config.initialDraft = timedEvent(QStringLiteral("NEW"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z");
        return open(config);
    }
    // Counts whole units, not UTF-16 values: 500 emoji that take two values each give a string of
    // size 1000 but 500 code points, which is what the location cases need.
    QString repeat(const QString &unit, int count)
    {
        QString out;
        for (int i = 0; i < count; ++i)
            out += unit;
        return out;
    }
    static SharedJson rule(const char *json) { return shared_json::share(Json::parse(json)); }
};

} // namespace

TEST_F(EventEditorSaveTest, TheDraftIsCheckedInOrderAndOnlyAValidOneIsStored)
{
    // One edit of a fresh valid draft and its outcome. The edit is also handed the test so that it
    // can call repeat.
    struct Case {
        const char *name;
        std::function<void(EventEditor &, EventEditorSaveTest &)> edit;
        // Empty: saved.
        QString errorKey;
    };
    const QString emoji = QStringLiteral("😀");
    const QList<Case> cases = {
        {"notes first",
         [](EventEditor &e, EventEditorSaveTest &t) {
             // Notes and location are both over their limits here, so getting the notes text shows
             // that notes are checked before the location.
             e.notesField()->setPlainText(t.repeat(QStringLiteral("n"), 10001));
             e.locationField()->setText(t.repeat(QStringLiteral("l"), 600));
         },
         QStringLiteral("ui.event.editor.notes_exceed_10_000_characters_shorten_them_before_saving")},
        {"notes at the limit",
         [](EventEditor &e, EventEditorSaveTest &t) {
             // Exactly 10000 still saves; together with the case above it pins the limit between
             // 10000 and 10001.
             e.notesField()->setPlainText(t.repeat(QStringLiteral("n"), 10000));
         },
         {}},
        {"500 code points of location",
         [emoji](EventEditor &e, EventEditorSaveTest &t) { e.locationField()->setText(t.repeat(emoji, 500)); },
         {}},
        {"501 code points of location",
         [emoji](EventEditor &e, EventEditorSaveTest &t) { e.locationField()->setText(t.repeat(emoji, 501)); },
         QStringLiteral("ui.event.editor.location_exceeds_500_characters_shorten_it_before_saving")},
        {"all day from 1899-12-31",
         [](EventEditor &e, EventEditorSaveTest &) {
             // The start lies one day before the allowed years while the end is inside them, so
             // the start alone must cause the refusal.
             e.change_([](EventEditor::State &s) {
                 s.allDay = true;
                 s.start = LocalDateTime{{1899, 12, 31}};
                 s.end = LocalDateTime{{1900, 1, 1}};
             });
         },
         QStringLiteral("ui.event.editor.all_day_events_must_be_within_1900_2200")},
        {"all day to 2200-12-31",
         [](EventEditor &e, EventEditorSaveTest &) {
             // An all-day end is the day after the last one covered. Ending on 2201-01-01
             // therefore covers only 2200-12-31, which is still allowed.
             e.change_([](EventEditor::State &s) {
                 s.allDay = true;
                 s.start = LocalDateTime{{2200, 12, 31}};
                 s.end = LocalDateTime{{2201, 1, 1}};
             });
         },
         {}},
        {"all day past 2200",
         [](EventEditor &e, EventEditorSaveTest &) {
             // One day longer than the case above: the event now covers 2201-01-01 as well and is
             // refused.
             e.change_([](EventEditor::State &s) {
                 s.allDay = true;
                 s.start = LocalDateTime{{2200, 12, 31}};
                 s.end = LocalDateTime{{2201, 1, 2}};
             });
         },
         QStringLiteral("ui.event.editor.all_day_events_must_be_within_1900_2200")},
        {"timed end at its start",
         [](EventEditor &e, EventEditorSaveTest &) { e.change_([](EventEditor::State &s) { s.end = s.start; }); },
         {}},
        {"timed end before its start",
         [](EventEditor &e, EventEditorSaveTest &) {
             // The draft starts at 10:00, so 9:59 on the same date is one minute too early. An end
             // equal to the start passes for a timed event, as the case before this one shows.
             e.change_([](EventEditor::State &s) { s.end = LocalDateTime{s.start.date, 9, 59}; });
         },
         QStringLiteral("event.creation.date.error")},
        {"all day ending where it starts",
         [](EventEditor &e, EventEditorSaveTest &) {
             // With an exclusive end, the same date twice covers no day at all, so what is allowed
             // for a timed event is an error for an all-day one.
             e.change_([](EventEditor::State &s) {
                 s.allDay = true;
                 s.start = LocalDateTime{{2026, 3, 10}};
                 s.end = s.start;
             });
         },
         QStringLiteral("event.creation.date.error")},
        {"reminder a year before",
         [](EventEditor &e, EventEditorSaveTest &) {
             // 525600 minutes are 365 days of 1440 minutes, the furthest reminder accepted; 0 is a
             // reminder at the start itself.
             e.change_([](EventEditor::State &s) { s.reminders = {0, 525600}; });
         },
         {}},
        {"reminder a minute more",
         [](EventEditor &e, EventEditorSaveTest &) {
             // The first value past the limit, alone in the list, so no other reminder can be the
             // reason for the refusal.
             e.change_([](EventEditor::State &s) { s.reminders = {525601}; });
         },
         QStringLiteral("ui.event.editor.reminders_must_be_within_one_year_before_the_event")},
        {"calendar not writable",
         [](EventEditor &e, EventEditorSaveTest &) {
             // The draft is otherwise valid, so only the calendar id can stop the save.
             e.change_([](EventEditor::State &s) { s.calendarId = QStringLiteral("mirvo:GONE"); });
         },
         QStringLiteral("ui.event.editor.choose_a_writable_mirvo_calendar")},
    };
    // The location field is hidden: its own limit (the screen's) takes no part, so the save's check is seen.
    settings(Json{{"japan", {{"showLocation", false}}}});
    // The cases share one store and one navigator, so each pass must remove what it leaves behind:
    // the stored event after a save, the open editor after a refusal.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventEditor *editor = openDraft();
        ASSERT_NE(editor, nullptr);
        // A successful save closes the editor and may destroy it. The guarded pointer then turns
        // null instead of dangling, and the checks below accept either a null pointer or a closed
        // state.
        QPointer<EventEditor> watched(editor);
        // Read before the save, because afterwards the editor may no longer exist to be asked for
        // its id.
        const QString id = editor->state().id;
        c.edit(*editor, *this);
        runSave(editor);
        if (c.errorKey.isEmpty()) {
            // If the event is missing, the failure message carries the editor's own error text,
            // provided the editor is still there.
            ASSERT_TRUE(events().getById(id)) << (watched && watched->state().error ? watched->state().error->toStdString() : "");
            EXPECT_TRUE(!watched || watched->state().closed);
            // Deleted so that the next draft starts without this event in the store.
            testing_support::await(events().deleteEvent(*events().getById(id), MirvoEventService::guestIdentity));
        } else {
            // After a refusal the editor must still be open, and the lines below read its state,
            // so a null pointer has to end the test here.
            ASSERT_TRUE(watched);
            EXPECT_EQ(watched->state().error, text(c.errorKey));
            // A refused save must also clear its busy flag, otherwise the user could not correct
            // the draft and try again.
            EXPECT_FALSE(watched->state().saving);
            EXPECT_FALSE(events().getById(id));
            // The refused editor is still the top route; it is taken off before the next case
            // opens its own.
            nav->pop();
        }
        settle();
    }
}

TEST_F(EventEditorSaveTest, AnUntouchedTitleIsSavedAsStored)
{
    // The editor keeps a leading emoji apart from the text, so these titles try the seam between
    // them: one, no or two blanks after the emoji, emoji built from several code points (a flag, a
    // keycap, a joined family), an emoji alone, and plain text with outer blanks.
    const QList<QString> titles = {
        QStringLiteral("🎉 Party"),
        QStringLiteral("🎉Party"),
        QStringLiteral("🎉  Party "),
        QStringLiteral("🇯🇵 Trip"),
        QStringLiteral("1️⃣ First"),
        QStringLiteral("👨‍👩‍👧 Home"),
        QStringLiteral("🎉"),
        QStringLiteral("🎉 "),
        QStringLiteral("  Dentist  "),
    };
    // Saving may change localRevision, so it is taken out before comparing; every other field in
    // the JSON has to match.
    const auto withoutRevision = [](const CalendarEvent &e) {
        Json json = e.toJson();
        json.erase("localRevision");
        return json;
    };
    for (const QString &title : titles) {
        SCOPED_TRACE(title.toStdString());
        // Each pass stores under the same id, so the title from the pass before is replaced.
        storedSave(timedEvent(QStringLiteral("T"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z")
                       .copyWith({.title = title}));
        // Read back from the store instead of using the event as built, so that anything the store
        // itself fills in is already part of the comparison.
        const CalendarEvent before = *events().getById(QStringLiteral("T"));
        EventEditor *editor = openEvent(before);
        ASSERT_NE(editor, nullptr);
        // Checked before saving too, which tells a title changed by the editor from one changed on
        // its way into the store.
        EXPECT_EQ(editor->draft_().title(), title);
        runSave(editor);
        const CalendarEvent after = *events().getById(QStringLiteral("T"));
        EXPECT_EQ(after.title(), title);
        EXPECT_EQ(withoutRevision(after), withoutRevision(before)) << "nothing new to sync";
        settle();
    }

    // Edited, the title is trimmed and keeps the blank it had after its emoji.
    storedSave(events().getById(QStringLiteral("T"))->copyWith({.title = QStringLiteral("🎉 Party")}));
    EventEditor *editor = openEvent(*events().getById(QStringLiteral("T")));
    // Only the emoji is replaced. The single blank that followed the old one is remembered and
    // joins the new emoji to the text.
    editor->change_([](EventEditor::State &s) { s.titleEmoji = QStringLiteral("🎂"); });
    // The blanks typed around the word are trimmed: the emoji, the kept blank and \"Cake\" give
    // the expected title.
    editor->titleField()->setText(QStringLiteral(" Cake  "));
    EXPECT_EQ(editor->draft_().title(), QStringLiteral("🎂 Cake"));
    // With no text left the joining blank goes as well, so the title is the bare emoji.
    editor->titleField()->setText(QString());
    EXPECT_EQ(editor->draft_().title(), QStringLiteral("🎂"));
}

TEST_F(EventEditorSaveTest, ReminderIdsStayWithTheirValues)
{
    CalendarEvent event = timedEvent(QStringLiteral("R"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z");
    // The two lists run in parallel: the id at an index belongs to the reminder value at the same
    // index.
    event = event.copyWith({.reminders = QList<qint64>{5, 30}, .reminderIds = QStringList{QStringLiteral("ID-5"), QStringLiteral("ID-30")}});
    storedSave(event);
    // A save without any edit must not hand out new ids.
    runSave(openEvent(*events().getById(QStringLiteral("R"))));
    CalendarEvent saved = *events().getById(QStringLiteral("R"));
    EXPECT_EQ(saved.reminderIds(), (QStringList{QStringLiteral("ID-5"), QStringLiteral("ID-30")}));

    // Stored in another order, each value keeps its id; a new value gets a new one.
    storedSave(saved.copyWith({.reminders = QList<qint64>{30, 5}, .reminderIds = QStringList{QStringLiteral("ID-30"), QStringLiteral("ID-5")}}));
    EventEditor *editor = openEvent(*events().getById(QStringLiteral("R")));
    // The state holds reminder values without ids, so the save has to find each id by value.
    // Matching by position would give 5 the id ID-30, since the stored order is now 30, 5.
    editor->change_([](EventEditor::State &s) { s.reminders = {5, 30, 60}; });
    runSave(editor);
    saved = *events().getById(QStringLiteral("R"));
    EXPECT_EQ(saved.reminders(), (QList<qint64>{5, 30, 60}));
    ASSERT_EQ(saved.reminderIds().size(), 3);
    EXPECT_EQ(saved.reminderIds().mid(0, 2), (QStringList{QStringLiteral("ID-5"), QStringLiteral("ID-30")}));
    // The new id's form is left open; it only must not be one of the old ones, which both begin
    // with \"ID-\".
    EXPECT_FALSE(saved.reminderIds().at(2).startsWith(QStringLiteral("ID-")));
}

TEST_F(EventEditorSaveTest, AnOccurrenceAsksItsScopeAndASingleEditCannotTouchSeriesFields)
{
    const CalendarEvent series = timedEvent(QStringLiteral("W"), "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z")
                                     .copyWith({.recurrence = rule(R"({"specVersion":1,"frequency":"WEEKLY","interval":1,
                                                "weekStart":"MO","end":{"type":"NEVER"}})")});
    storedSave(series);
    // Taken from the store after saving, so that later comparisons start from the stored form of
    // the series.
    const CalendarEvent stored = *events().getById(QStringLiteral("W"));
    // The range is one Tokyo day, from midnight on the 9th to midnight on the 10th. The weekly
    // series starts on Monday the 2nd, so exactly its second occurrence falls inside.
    const std::vector<CalendarEvent> shown = events().eventsInRange(CalendarDates::fromCivil(CivilDate{2026, 3, 9}, 0, QStringLiteral("Asia/Tokyo")),
                                                                   CalendarDates::fromCivil(CivilDate{2026, 3, 10}, 0, QStringLiteral("Asia/Tokyo")));
    ASSERT_EQ(shown.size(), 1u);
    const CalendarEvent occurrence = shown.front();
    // The occurrence key marks this as one instance of a series; without it there would be no
    // scope to ask about.
    ASSERT_TRUE(occurrence.occurrenceKey());
    // The whole series as text, so that a change to any field, exceptions included, would show in
    // the comparisons below.
    const QString before = stored.toJson().dump().c_str();

    EventEditor *editor = openEvent(occurrence);
    QPointer<EventEditor> watched(editor);
    editor->titleField()->setText(QStringLiteral("Moved"));
    // Kept as a pending operation: it stops at the scope question, and the test needs to look at
    // the editor while it waits.
    auto saving = editor->save_();
    settle();
    EXPECT_TRUE(watched->state().confirming);
    for (const char *suffix : {"single", "thisAndFuture", "series"})
        EXPECT_NE(button(QStringLiteral("event-scope-") + QLatin1String(suffix)), nullptr) << suffix;
    // Cancelling answers the question, so the save ends without storing and the await below can
    // finish.
    button(text(QStringLiteral("common.cancel")))->click();
    settle();
    testing_support::await(std::move(saving));
    EXPECT_FALSE(watched->state().confirming);
    EXPECT_FALSE(watched->state().saving);
    // Cancelling leaves the editor open with its edits, and the second half of the test goes on
    // with this same editor.
    EXPECT_FALSE(watched->state().closed);
    EXPECT_EQ(QString(events().getById(QStringLiteral("W"))->toJson().dump().c_str()), before);

    // All-day for this one occurrence only is refused with the series-fields text.
    watched->change_([](EventEditor::State &s) {
        s.allDay = true;
        s.start = LocalDateTime{{2026, 3, 9}};
        s.end = LocalDateTime{{2026, 3, 10}};
    });
    // The scope question comes up again because the cancelled attempt left no choice behind.
    auto single = watched->save_();
    settle();
    button(QStringLiteral("event-scope-single"))->click();
    settle();
    testing_support::await(std::move(single));
    ASSERT_TRUE(watched);
    // The refusal comes after the scope is chosen, since whether a change to all-day is possible
    // depends on that choice.
    EXPECT_EQ(watched->state().error, text(QStringLiteral("event.recurrence.edit.single.seriesFieldsUnsupported")));
    EXPECT_FALSE(watched->state().saving);
    EXPECT_EQ(QString(events().getById(QStringLiteral("W"))->toJson().dump().c_str()), before);
}

TEST_F(EventEditorSaveTest, ANewRuleThatDropsMovedOccurrencesAsksOnceThenSaves)
{
    const CalendarEvent series = timedEvent(QStringLiteral("W"), "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z")
                                     .copyWith({.recurrence = rule(R"({"specVersion":1,"frequency":"WEEKLY","interval":1,
                                                "weekStart":"MO","end":{"type":"NEVER"}})")});
    storedSave(series);
    // Gives the occurrences from Tokyo midnight of a day over a number of days; the end of the
    // range is midnight after the last day.
    const auto occurrencesFrom = [this](CivilDate from, int days) {
        return events().eventsInRange(CalendarDates::fromCivil(from, 0, QStringLiteral("Asia/Tokyo")),
                                      CalendarDates::fromCivil(from.addDays(days), 0, QStringLiteral("Asia/Tokyo")));
    };
    // Two later occurrences moved by an hour.
    for (const CivilDate day : {CivilDate{2026, 3, 16}, CivilDate{2026, 3, 23}}) {
        // The 16th and 23rd are Mondays like the series start, so a one-day range holds just that
        // week's occurrence.
        const CalendarEvent one = occurrencesFrom(day, 1).front();
        // Moves it from 01:00 to 02:00 UTC, 11:00 in Tokyo. The UTC and Tokyo dates agree at that
        // hour, so the day can be put straight into the text.
        const CalendarEvent moved = one.copyWith({.start = QStringLiteral("%1T02:00:00.000Z").arg(day.toString()),
                                                  .end = QStringLiteral("%1T03:00:00.000Z").arg(day.toString())});
        // The key comes from the occurrence before the move, because it names the place in the
        // series that the exception replaces.
        testing_support::await(events().save(moved, MirvoEventService::guestIdentity, EventEditScope::single, one.occurrenceKey()));
    }
    // The question tested below depends on these two exceptions, so the test stops if they were
    // not stored.
    ASSERT_EQ(events().getById(QStringLiteral("W"))->exceptions().size(), 2u);

    EventEditor *editor = openEvent(occurrencesFrom({2026, 3, 9}, 1).front());
    QPointer<EventEditor> watched(editor);
    // The new rule starting on the 9th yields the 9th, 10th and 11th. The moved occurrences of the
    // 16th and 23rd then have no place in it.
    editor->change_([](EventEditor::State &s) {
        s.recurrence = rule(R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO",
                               "end":{"type":"COUNT","count":3}})");
        // change_ writes the state directly, so the flag that marks the rule as edited is set
        // together with the rule.
        s.recurrenceChanged = true;
    });
    auto saving = editor->save_();
    settle();
    button(QStringLiteral("event-scope-thisAndFuture"))->click();
    settle();
    // The removal question names the two moved occurrences.
    QAbstractButton *confirm = button(QStringLiteral("confirm-action-confirm"));
    ASSERT_NE(confirm, nullptr);
    // Built with the window's own strings and the count 2, so the wording follows the language in
    // use and the number is checked too.
    const QString expected = viewStrings(window.get()).t(
        QStringLiteral("ui.event.editor.occurrence_changes_do_not_match_the_new_recurrence_remove"),
        {{QStringLiteral("value"), 2}});
    // The question is looked for by its full text among the window's labels, so it does not matter
    // which widget shows it.
    bool named = false;
    for (QLabel *label : window->findChildren<QLabel *>())
        named = named || label->text() == expected;
    EXPECT_TRUE(named);
    confirm->click();
    settle();
    testing_support::await(std::move(saving));
    settle();
    // No second scope question: it saved.
    EXPECT_EQ(button(QStringLiteral("event-scope-thisAndFuture")), nullptr);
    EXPECT_TRUE(!watched || watched->state().closed);
    // Twenty days from the 9th reach past the 23rd, so a moved occurrence that had survived would
    // make more than three.
    const std::vector<CalendarEvent> daily = occurrencesFrom({2026, 3, 9}, 20);
    ASSERT_EQ(daily.size(), 3u);
    // The second daily occurrence keeps the series' time of day, 10:00 in Tokyo.
    EXPECT_EQ(daily.at(1).start(), QStringLiteral("2026-03-10T01:00:00.000Z"));
}

TEST_F(EventEditorSaveTest, ADoneOccurrenceIsRecordedOnItsDayInTheUsersZone)
{
    // The user lives in Tokyo; the event's own zone is New York, where it is still the 9th.
    const CalendarEvent series = timedEvent(QStringLiteral("D"), "2026-03-02T23:30:00.000Z", "2026-03-03T00:30:00.000Z",
                                            "America/New_York")
                                     .copyWith({.recurrence = rule(R"({"specVersion":1,"frequency":"DAILY","interval":1,
                                                "weekStart":"MO","end":{"type":"NEVER"}})")});
    // The first occurrence runs from 18:30 to 19:30 on 2 March in New York, which is 08:30 to
    // 09:30 on the 3rd in Tokyo, so the two zones disagree about the day.
    storedSave(series);
    const std::vector<CalendarEvent> shown = events().eventsInRange(
        CalendarDates::fromCivil(CivilDate{2026, 3, 10}, 0, QStringLiteral("Asia/Tokyo")),
        CalendarDates::fromCivil(CivilDate{2026, 3, 11}, 0, QStringLiteral("Asia/Tokyo")));
    ASSERT_FALSE(shown.empty());
    EventEditor *editor = openEvent(shown.front());
    editor->change_([](EventEditor::State &s) { s.completed = true; });
    auto saving = editor->save_();
    settle();
    // The scope is the whole series, yet only the opened occurrence may be recorded as done.
    button(QStringLiteral("event-scope-series"))->click();
    settle();
    testing_support::await(std::move(saving));
    settle();
    const CalendarEvent saved = *events().getById(QStringLiteral("D"));
    // The New York date would be 2026-03-09. Finding the 10th, and in the next check nothing else,
    // shows which zone decides the day.
    EXPECT_TRUE(saved.completedDates().contains(QStringLiteral("2026-03-10"))) << saved.toJson().dump();
    EXPECT_EQ(saved.completedDates().size(), 1);
}

TEST_F(EventEditorSaveTest, DeletingOneOccurrenceLeavesOneCancelAndAPlainEventAsksYesOrNo)
{
    const CalendarEvent series = timedEvent(QStringLiteral("W"), "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z")
                                     .copyWith({.recurrence = rule(R"({"specVersion":1,"frequency":"WEEKLY","interval":1,
                                                "weekStart":"MO","end":{"type":"NEVER"}})")});
    storedSave(series);
    const CalendarEvent occurrence = events().eventsInRange(CalendarDates::fromCivil(CivilDate{2026, 3, 9}, 0, QStringLiteral("Asia/Tokyo")),
                                                            CalendarDates::fromCivil(CivilDate{2026, 3, 10}, 0, QStringLiteral("Asia/Tokyo")))
                                         .front();
    EventEditor *editor = openEvent(occurrence);
    auto deleting = editor->delete_();
    settle();
    // The delete question has its own button keys and texts, separate from those of the save
    // question.
    EXPECT_EQ(button(QStringLiteral("event-delete-scope-series"))->text(), text(QStringLiteral("event.recurrence.delete.all")));
    button(QStringLiteral("event-delete-scope-single"))->click();
    settle();
    testing_support::await(std::move(deleting));
    settle();
    const Json &exceptions = events().getById(QStringLiteral("W"))->exceptions();
    ASSERT_EQ(exceptions.size(), 1u) << exceptions.dump();
    // Searched in the dumped text, so the check does not depend on where the exception keeps its
    // kind.
    EXPECT_NE(exceptions.dump().find("CANCEL"), std::string::npos) << exceptions.dump();

    storedSave(timedEvent(QStringLiteral("P"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z"));
    // This event has no recurrence, so there is no scope to choose and a single confirmation is
    // enough.
    EventEditor *plain = openEvent(*events().getById(QStringLiteral("P")));
    auto asking = plain->delete_();
    settle();
    // Looked up while the question is open; after the answer the button would be missing in either
    // case.
    EXPECT_EQ(button(QStringLiteral("event-delete-scope-series")), nullptr);
    button(QStringLiteral("confirm-action-confirm"))->click();
    settle();
    testing_support::await(std::move(asking));
    settle();
    EXPECT_FALSE(events().getById(QStringLiteral("P")));
}

TEST_F(EventEditorSaveTest, ShareShowsTheDraftWithItsChangesAndNothingForAGoneEvent)
{
    storedSave(timedEvent(QStringLiteral("SH"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z"));
    EventEditor *editor = openEvent(*events().getById(QStringLiteral("SH")));
    // Typed but not saved, so the preview can show this title only if it is built from the draft
    // and not from the store.
    editor->titleField()->setText(QStringLiteral("Not saved yet"));
    // The operation stays pending while the preview is open, so it is awaited only after the
    // preview is popped.
    auto sharing = editor->share_();
    settle();
    ASSERT_EQ(nav->currentRoute()->name(), EventSharePreviewScreen::routeName);
    // The route name alone does not prove the type of its content, so the cast is checked before
    // the preview's data is read.
    auto *preview = qobject_cast<EventSharePreviewScreen *>(nav->currentRoute()->content());
    ASSERT_NE(preview, nullptr);
    // The preview carries the identity it was opened under, here the guest's.
    EXPECT_EQ(preview->expectedIdentity(), MirvoEventService::guestIdentity);
    EXPECT_EQ(preview->data().dates, QStringList{QStringLiteral("2026-03-10")});
    ASSERT_EQ(preview->data().events.size(), 1u);
    EXPECT_EQ(preview->data().events.front().title(), QStringLiteral("Not saved yet"));
    // The calendar's name is stored under the calendar id, so the preview can label the event.
    EXPECT_TRUE(preview->data().calendarNames.contains(QStringLiteral("mirvo:LOCAL")));
    nav->pop();
    settle();
    testing_support::await(std::move(sharing));
    // Closing the preview is no failure and must leave no error text in the editor.
    EXPECT_FALSE(editor->state().error);

    // Deleted through the service while the editor is still open, as another part of the app could
    // do.
    testing_support::await(events().deleteEvent(*events().getById(QStringLiteral("SH")), MirvoEventService::guestIdentity));
    // The editor can no longer change it, so share is refused.
    EXPECT_FALSE(editor->editable_());
    auto refused = editor->share_();
    settle();
    // Finishes without any click: the refusal opens nothing that would have to be answered.
    testing_support::await(std::move(refused));
    EXPECT_NE(nav->currentRoute()->name(), EventSharePreviewScreen::routeName);
}
