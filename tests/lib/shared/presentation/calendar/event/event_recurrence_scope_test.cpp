/*
 * Drives the questions asked before an event is changed or deleted, checking which dialog appears,
 * what it says and which scope comes back. A case starts a question from the bottom route, settles
 * the window, inspects labels and buttons, clicks one, settles again and only then awaits the
 * pending answer. An empty answer means the user backed out. The window, navigator and services
 * belong to the fixture and are shared by the steps of a test, so each dialog has to be closed
 * before the next one is opened.
 */
#include "event_editor_test_support.h"
#include "shared/presentation/calendar/event/event_recurrence_scope.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"

#include <QLabel>

using event_editor_testing::EditorStateFixture;

namespace {

// Events on a calendar shared with user 7 as an editor.
Json sharedDocument()
{
    // The user id "7" pairs with the identity "account:7" used below, and record S1 carries the
    // same id as the event built by the fixture. That ties the event to the TEAM calendar.
    // Midnight UTC is 09:00 in Tokyo, so instant and local time agree.
    return Json::parse(R"({"userId": "7", "records": {
        "TEAM": {"type": "CALENDAR", "id": "TEAM", "server": {"name": "Team", "effectiveRole": "EDITOR", "sortOrder": 0}},
        "S1": {"type": "EVENT", "id": "S1", "server": {"calendarId": "TEAM", "title": "Standup", "allDay": false,
               "start": {"instant": "2026-03-09T00:00:00Z", "localDateTime": "2026-03-09T09:00:00", "timeZone": "Asia/Tokyo"},
               "end": {"instant": "2026-03-09T00:15:00Z", "localDateTime": "2026-03-09T09:15:00", "timeZone": "Asia/Tokyo"},
               "reminders": [], "exceptions": [], "attachments": []}}}})");
}

class EventRecurrenceScopeTest : public EditorStateFixture {
public:
    // The two flags are independent, so a key without a rule can be built too. Only both together
    // make an occurrence of a series.
    CalendarEvent event(bool recurring, bool withKey)
    {
        CalendarEvent e = timedEvent(QStringLiteral("S1"), "2026-03-09T00:00:00.000Z", "2026-03-09T00:15:00.000Z");
        if (recurring)
            e = e.copyWith({.recurrence = shared_json::share(Json::parse(
                                R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})"))});
        // The key joins the event id and the local start: 00:00 UTC on 9 March becomes 09:00 in
        // Tokyo.
        if (withKey)
            e = e.copyWith({.occurrenceKey = QStringLiteral("S1/2026-03-09T09:00:00")});
        return e;
    }
    // The first route stays at the bottom of the stack while a dialog lies above it, so every
    // question can be opened from the same widget.
    QWidget *home() { return nav->routes().first()->content(); }
    // Hidden labels are skipped, so a match proves that the text is on screen. Entries are whole
    // label texts, and a contains() check on the list needs an exact match.
    QStringList labels()
    {
        QStringList out;
        for (QLabel *label : window->findChildren<QLabel *>())
            if (label->isVisible())
                out.append(label->text());
        return out;
    }
};

} // namespace

TEST_F(EventRecurrenceScopeTest, OnlyAnOccurrenceOfASeriesIsAskedForItsScope)
{
    // A single event and a series opened as a whole answer `series` without a dialog.
    for (const CalendarEvent &plain : {event(false, false), event(true, false), event(false, true)}) {
        auto answer = chooseEventRecurrenceScope(home(), plain);
        EXPECT_EQ(testing_support::await(std::move(answer)), EventEditScope::series);
        // One route left means nothing was pushed on top of the page. No settle or click is needed
        // in this loop because the answer comes without user input.
        EXPECT_EQ(nav->routes().size(), 1);
    }

    // The three options in order with the caller's identifiers; each answers its scope.
    const QList<std::pair<QString, EventEditScope>> options = {{QStringLiteral("single"), EventEditScope::single},
                                                               {QStringLiteral("thisAndFuture"), EventEditScope::thisAndFuture},
                                                               {QStringLiteral("series"), EventEditScope::series}};
    // A click ends the question, so each scope needs a freshly opened dialog.
    for (const auto &[suffix, scope] : options) {
        auto answer = chooseEventRecurrenceScope(home(), event(true, true), false, QStringLiteral("day-event-scope"));
        settle();
        QList<QAbstractButton *> buttons = nav->currentRoute()->content()->findChildren<QAbstractButton *>();
        QStringList names;
        for (QAbstractButton *b : buttons)
            names.append(b->objectName());
        // Only the first three buttons are compared, which fixes their order but leaves room for
        // others after them, such as cancel.
        EXPECT_EQ(names.mid(0, 3), (QStringList{QStringLiteral("day-event-scope-single"),
                                                QStringLiteral("day-event-scope-thisAndFuture"),
                                                QStringLiteral("day-event-scope-series")}));
        EXPECT_EQ(button(QStringLiteral("day-event-scope-series"))->text(), text(QStringLiteral("event.recurrence.edit.all")));
        EXPECT_TRUE(labels().contains(text(QStringLiteral("event.recurrence.edit.title"))));
        // No warning line without a warning.
        EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("day-event-scope-warning")), nullptr);
        saveRender(QStringLiteral("event-scope-") + suffix);
        button(QStringLiteral("day-event-scope-") + suffix)->click();
        settle();
        EXPECT_EQ(testing_support::await(std::move(answer)), scope);
    }

    // Cancel and a tap on the barrier answer nothing.
    auto cancelled = chooseEventRecurrenceScope(home(), event(true, true), true);
    settle();
    // The third argument, true here and false in the loop above, switches the title from the edit
    // wording to the delete wording.
    EXPECT_TRUE(labels().contains(text(QStringLiteral("event.recurrence.delete.title"))));
    // No identifier was passed this time, and the cancel button is looked up by its translated
    // text.
    button(text(QStringLiteral("common.cancel")))->click();
    settle();
    EXPECT_EQ(testing_support::await(std::move(cancelled)), std::nullopt);
    auto dismissed = chooseEventRecurrenceScope(home(), event(true, true));
    settle();
    // Popping the route stands in for the tap on the barrier; the question must still finish, with
    // an empty answer.
    nav->maybePop();
    settle();
    EXPECT_EQ(testing_support::await(std::move(dismissed)), std::nullopt);
}

TEST_F(EventRecurrenceScopeTest, DeletingAsksYesOrNoForAPlainEventAndCarriesTheSharedNoticeInBoth)
{
    // A guest's plain event: the plain confirmation, whose yes is `series`.
    auto plain = confirmEventDeletionScope(home(), event(false, false), MirvoEventService::guestIdentity);
    settle();
    // The yes/no dialog has no scope buttons, although its yes is reported as a scope.
    EXPECT_EQ(button(QStringLiteral("event-delete-scope-series")), nullptr);
    EXPECT_TRUE(labels().contains(text(QStringLiteral("event.creation.delete.confirm"))));
    button(QStringLiteral("confirm-action-confirm"))->click();
    settle();
    EXPECT_EQ(testing_support::await(std::move(plain)), EventEditScope::series);
    auto refused = confirmEventDeletionScope(home(), event(false, false), MirvoEventService::guestIdentity);
    settle();
    button(QStringLiteral("confirm-action-cancel"))->click();
    settle();
    EXPECT_EQ(testing_support::await(std::move(refused)), std::nullopt);

    // Signed in, on a shared calendar: both dialogs add the notice after a blank line.
    event_editor_testing::EditorAccount shared(sharedDocument());
    shared.signIn();
    // The services hold a pointer to the local account object, so the fixture's account is put
    // back at the end of the test, before that object is destroyed.
    scope->setServices(AppServices{repository.get(), &language, &shared});
    settle();
    // Question and notice form one label text, so the same string can be compared with the plain
    // dialog's label and with the scope dialog's warning.
    const QString expected = text(QStringLiteral("event.creation.delete.confirm")) + QStringLiteral("\n\n")
                             + text(QStringLiteral("event.delete.shared.warning"));
    auto noticed = confirmEventDeletionScope(home(), event(false, false), QStringLiteral("account:7"));
    settle();
    // On failure the visible labels are printed, joined by a bar, to show what the dialog said
    // instead.
    EXPECT_TRUE(labels().contains(expected)) << labels().join(QLatin1Char('|')).toStdString();
    saveRender(QStringLiteral("event-delete-shared"));
    button(QStringLiteral("confirm-action-cancel"))->click();
    settle();
    // The result is dropped because refusal was checked above; awaiting it still finishes this
    // question before the next starts.
    testing_support::await(std::move(noticed));

    // With both a rule and a key the scope dialog opens instead, and its widget names start with
    // the identifier given here.
    auto occurrence = confirmEventDeletionScope(home(), event(true, true), QStringLiteral("account:7"),
                                                QStringLiteral("month-event-scope"));
    settle();
    QLabel *warning = window->findChild<QLabel *>(QStringLiteral("month-event-scope-warning"));
    // This has to be an assertion that stops the test, since the pointer is dereferenced on the
    // next line.
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->text(), expected);
    EXPECT_EQ(button(QStringLiteral("month-event-scope-thisAndFuture"))->text(),
              text(QStringLiteral("event.recurrence.delete.future")));
    saveRender(QStringLiteral("event-delete-scope-shared"));
    button(QStringLiteral("month-event-scope-thisAndFuture"))->click();
    settle();
    EXPECT_EQ(testing_support::await(std::move(occurrence)), EventEditScope::thisAndFuture);

    // For another identity than the caller's the notice is left out.
    auto stale = confirmEventDeletionScope(home(), event(false, false), MirvoEventService::guestIdentity);
    settle();
    // Account 7 is still signed in, but the question is asked for the guest. Because labels match
    // as a whole, a text with the notice appended would fail here.
    EXPECT_TRUE(labels().contains(text(QStringLiteral("event.creation.delete.confirm"))));
    button(QStringLiteral("confirm-action-cancel"))->click();
    settle();
    testing_support::await(std::move(stale));
    scope->setServices(AppServices{repository.get(), &language, &account});
}
