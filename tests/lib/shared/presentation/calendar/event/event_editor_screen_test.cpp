/*
 * Tests the editor as a visible screen: row order and sizes, fields shown by settings, reminders,
 * location suggestions, repeat counts, keyboard handling, input limits and animation. Most tests
 * store an event, open it and find widgets by object name in the fixture's window. After an input
 * they settle, so that the rebuild and any queued work are done before a widget is read. Time
 * comes from the fixture's clock, which moves only when a test advances it, so delays and
 * animations can be checked at exact moments.
 */
#include "event_editor_test_support.h"
#include "shared/app/animation.h"
#include "shared/presentation/calendar/event/event_editor_screen.h"
#include "shared/presentation/calendar/event/event_editor_toolbar.h"
#include "shared/presentation/common/kit/growing_text_field.h"
#include "shared/utils/graphemes.h"
#include "shared/utils/json.h"
#include "shared/utils/text.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using event_editor_testing::EditorStateFixture;

namespace {

// Adds ways to open a stored event, to find widgets that are really shown, and to send input
// method events the way a keyboard for composed scripts would.
class EditorScreenTest : public EditorStateFixture {
public:
    EventEditor *openTimed(const char *start = "2026-03-10T01:00:00.000Z", const char *end = "2026-03-10T02:00:00.000Z",
                           CalendarEvent::Changes changes = {})
    {
        // The id is fixed, so a second call in the same test replaces the stored event. The
        // changes are applied last and win over the given start and end.
        storedSave(timedEvent(QStringLiteral("S"), start, end).copyWith(changes));
        return openEvent(*events().getById(QStringLiteral("S")));
    }
    template <typename T = QWidget>
    T *shown(const QString &key) const
    {
        // Returns null for a missing widget and for a hidden one. Visibility is judged up to the
        // window through all parents, so a row in a hidden block counts as hidden, while one
        // merely scrolled out of view counts as shown.
        T *found = window->findChild<T *>(key);
        return found && found->isVisibleTo(window.get()) ? found : nullptr;
    }
    // A composition typed into a field, not yet committed.
    static void compose(QWidget *field, const QString &preedit)
    {
        // Carries preedit text and no commit string: the field displays it, but its text does not
        // contain it yet.
        QInputMethodEvent event(preedit, {});
        QCoreApplication::sendEvent(field, &event);
    }
    static void commit(QWidget *field, const QString &text)
    {
        // The preedit is empty and only the commit string is set, which ends a running composition
        // and inserts the text at the caret, subject to the field's input rules.
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(field, &event);
    }
    int topIn(const QString &key, QWidget *within) const
    {
        // Measured in the coordinates of the given widget, which must be an ancestor of the one
        // looked up. A missing widget gives -1, which cannot pass the order check.
        QWidget *w = window->findChild<QWidget *>(key);
        return w ? w->mapTo(within, QPoint(0, 0)).y() : -1;
    }
};

} // namespace

TEST_F(EditorScreenTest, ThePageShowsBackAndCameraAndTheRowsInTheirOrder)
{
    // Set before opening, so the first layout is already built without the optional fields.
    settings(Json{{"japan", {{"showLocation", false}, {"showCustomColor", false}, {"showImage", false}}}});
    EventEditorConfig config;
    config.date = {2026, 3, 10};
    open(config);
    ASSERT_TRUE(shown(QStringLiteral("event-back")));
    EXPECT_EQ(find<QWidget>(QStringLiteral("event-editor-corner"))->width(), 96);
    EXPECT_EQ(find<QLabel>(QStringLiteral("event-editor-title"))->text(), text(QStringLiteral("event.new")));
    QWidget *form = find<QWidget>(QStringLiteral("event-editor-form"));
    const QStringList order{QStringLiteral("event-title-row"),          QStringLiteral("event-calendar-row"),
                            QStringLiteral("event-time-section"),       QStringLiteral("event-reminders-row"),
                            QStringLiteral("event-recurrence-section"), QStringLiteral("event-memo-preview")};
    // Starts below zero so that a first row at the very top, y = 0, still counts as coming after
    // it.
    int last = -1;
    for (const QString &key : order) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(shown(key));
        // Strictly greater, so two rows at the same height would fail as well as two in the wrong
        // order.
        EXPECT_GT(topIn(key, form), last);
        last = topIn(key, form);
    }
    // Rows the settings leave out, and notes that only show with a reason.
    for (const QString &hidden : {QStringLiteral("event-location-block"), QStringLiteral("event-color"),
                                  QStringLiteral("event-image-row"), QStringLiteral("event-readonly-note"),
                                  QStringLiteral("event-error"), QStringLiteral("event-legacy-images-note"),
                                  QStringLiteral("event-timezone-summary"), QStringLiteral("event-analysis-overlay")})
        EXPECT_FALSE(shown(hidden)) << qPrintable(hidden);
    // 44 is the height the tests also expect of the reminder choices and the count buttons, enough
    // to be hit with a finger.
    EXPECT_EQ(find<QWidget>(QStringLiteral("event-calendar-row"))->height(), 44);
    EXPECT_EQ(find<QWidget>(QStringLiteral("event-recurrence-row"))->height(), 44);
    EXPECT_GE(find<QWidget>(QStringLiteral("event-memo-preview"))->height(), 150);

    // The optional fields come in with the settings.
    settings(Json{{"japan", {{"showLocation", true}, {"showCustomColor", true}, {"showImage", true}}}});
    // The editor opened above is still the one on screen: changed settings have to reach it
    // without reopening.
    for (const QString &key : {QStringLiteral("event-location-block"), QStringLiteral("event-color"),
                               QStringLiteral("event-image-row")})
        EXPECT_TRUE(shown(key)) << qPrintable(key);
    // Calendar and colour divide their row evenly once both are shown.
    EXPECT_EQ(find<QWidget>(QStringLiteral("event-calendar"))->width(), find<QWidget>(QStringLiteral("event-color"))->width());
}

TEST_F(EditorScreenTest, RemindersReadFurthestFirstAndNoneShowsItsText)
{
    // An empty list is passed explicitly, so the event is stored with no reminders at all.
    EventEditor *none = openTimed("2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z", {.reminders = QList<qint64>{}});
    ASSERT_TRUE(shown<QLabel>(QStringLiteral("event-reminders-none")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("event-reminders-none"))->text(), text(QStringLiteral("event.creation.none")));
    EXPECT_TRUE(shown(QStringLiteral("event-add-reminder")));
    // The next editor uses the same object names, so this one has to be gone or the lookups could
    // find its widgets.
    none->controller().closeEditor();
    settle();

    // Stored nearest first, the reverse of the expected display, so the order on screen cannot
    // come from the stored one.
    openTimed("2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z", {.reminders = QList<qint64>{0, 60, 1440}});
    EXPECT_FALSE(shown(QStringLiteral("event-reminders-none")));
    QWidget *flow = find<QWidget>(QStringLiteral("event-reminders-flow"));
    QStringList read;
    std::vector<std::pair<QPoint, QString>> placed;
    for (const char *minutes : {"1440", "60", "0"}) {
        auto *choice = find<QWidget>(QStringLiteral("event-reminder-%1-row").arg(QString::fromLatin1(minutes)));
        ASSERT_TRUE(choice) << minutes;
        // Positions are taken relative to the flow, so they can be compared even if each choice
        // sits inside a wrapper of its own.
        placed.push_back({choice->mapTo(flow, QPoint(0, 0)), QString::fromLatin1(minutes)});
        EXPECT_GE(choice->height(), 44);
    }
    // Sorts into reading order, top to bottom and then left to right, so the check holds whether
    // the choices fit on one line or wrap.
    std::sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    for (const auto &[at, minutes] : placed)
        read.append(minutes);
    EXPECT_EQ(read, (QStringList{QStringLiteral("1440"), QStringLiteral("60"), QStringLiteral("0")}));
    // Zero minutes before is worded as a text of its own and not as a duration.
    EXPECT_EQ(find<QLabel>(QStringLiteral("event-reminder-0-label"))->text(), text(QStringLiteral("ui.calendar.conflicts.at_start")));
}

TEST_F(EditorScreenTest, SuggestionsNeedTwoCharactersInTheFocusedLocationAndBlanksDoNotCount)
{
    settings(Json{{"japan", {{"showLocation", true}}}});
    // An earlier event supplies the place to be suggested; it is stored before the editor opens.
    storedSave(timedEvent(QStringLiteral("P"), "2026-02-01T01:00:00.000Z", "2026-02-01T02:00:00.000Z")
                   .copyWith({.location = QStringLiteral("Abbey Road")}));
    EventEditorConfig config;
    config.date = {2026, 3, 10};
    EventEditor *editor = open(config);
    GrowingTextField *location = editor->locationField();
    // Suggestions depend on focus, so without this the two positive cases below would fail.
    location->setFocus();
    settle();
    struct Case {
        QString text;
        bool suggests;
    };
    // The length counts after trimming: \"  a  \" has five characters but one that matters, while
    // \" ab \" has two.
    for (const Case &c : {Case{QStringLiteral("a"), false}, Case{QStringLiteral("  a  "), false},
                          Case{QStringLiteral("ab"), true}, Case{QStringLiteral(" ab "), true}}) {
        SCOPED_TRACE(c.text.toStdString());
        location->setText(c.text);
        settle();
        // Asks whether the list exists at all, as it is created only when there is something to
        // suggest for.
        EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("event-location-suggestions")) != nullptr, c.suggests);
    }
    // 300 ms after the last change the user's own places that match show; a tap fills the field.
    clock.advance(310);
    settle();
    // The field still holds \" ab \" from the last case. It finds \"Abbey Road\", so neither the
    // outer blanks nor the case of the letters stand in the way.
    auto *line = shown<QAbstractButton>(QStringLiteral("event-location-suggestion-0"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("Abbey Road"));
    line->click();
    settle();
    EXPECT_EQ(location->text(), QStringLiteral("Abbey Road"));
    // Taking a suggestion ends the input: focus leaves the field, and the filled-in text does not
    // open the list again.
    EXPECT_FALSE(location->hasFocus());
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("event-location-suggestions")), nullptr);
    // Unfocused, nothing is suggested.
    location->setText(QStringLiteral("Abbey"));
    settle();
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("event-location-suggestions")), nullptr);
}

TEST_F(EditorScreenTest, CountButtonsStopAtOneAndNineHundredNinetyNine)
{
    struct Case {
        int count;
        bool minus, plus;
    };
    // The two ends and their neighbours: 1 has no lower step, 999 no higher one, and 2 and 998
    // allow both.
    for (const Case c : {Case{1, false, true}, Case{2, true, true}, Case{998, true, true}, Case{999, true, false}}) {
        SCOPED_TRACE(c.count);
        EventEditor *editor = openTimed("2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z",
                                        {.recurrence = shared_json::share(Json{{"specVersion", 1},
                                                                               {"frequency", "DAILY"},
                                                                               {"interval", 1},
                                                                               {"weekStart", "MO"},
                                                                               {"end", {{"type", "COUNT"}, {"count", c.count}}}})});
        auto *minus = find<QAbstractButton>(QStringLiteral("event-repeat-count-minus"));
        auto *plus = find<QAbstractButton>(QStringLiteral("event-repeat-count-plus"));
        ASSERT_TRUE(minus && plus);
        EXPECT_EQ(minus->isEnabled(), c.minus);
        EXPECT_EQ(plus->isEnabled(), c.plus);
        EXPECT_EQ(minus->size(), QSize(44, 44));
        // Clicked only where it is enabled. From 998 the result is 999, the highest count.
        if (c.plus) {
            plus->click();
            settle();
            // Read from the recurrence JSON in the state, which is what a save would use, and not
            // from the number on screen.
            EXPECT_EQ((*editor->state().recurrence)["end"]["count"], c.count + 1);
        }
        // Closed before the next pass, which stores the same id again and looks for buttons with
        // the same names.
        editor->controller().closeEditor();
        settle();
    }
}

TEST_F(EditorScreenTest, TheZoneSummaryShowsOnlyWhereTheOffsetsDiffer)
{
    struct Case {
        const char *zone;
        bool allDay;
        bool summary;
    };
    // The settings zone is Tokyo; Seoul has its offset all year.
    for (const Case c : {Case{"Asia/Tokyo", false, false}, Case{"Asia/Seoul", false, false},
                         Case{"Europe/London", false, true}, Case{"Europe/London", true, false}}) {
        SCOPED_TRACE(c.zone);
        CalendarEvent event = timedEvent(QStringLiteral("Z"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z", c.zone);
        // All-day events hold plain dates, and the end is the day after the last, so this is the
        // 10th alone.
        if (c.allDay)
            event = event.copyWith({.start = QStringLiteral("2026-03-10"), .end = QStringLiteral("2026-03-11"), .allDay = true});
        storedSave(event);
        EventEditor *editor = openEvent(*events().getById(QStringLiteral("Z")));
        EXPECT_EQ(shown(QStringLiteral("event-timezone-summary")) != nullptr, c.summary);
        // The editor's own answer must agree with what is on screen, so the row and the rule
        // cannot drift apart.
        EXPECT_EQ(editor->zonesDiffer(), c.summary);
        editor->controller().closeEditor();
        settle();
    }
}

TEST_F(EditorScreenTest, EscapeLeavesUnlessAFieldComposesOrASheetLiesAbove)
{
    EventEditor *editor = openTimed();
    // Counts the editor's own route, so one less at the end means that the editor has left and
    // nothing else has.
    const int routes = int(nav->routes().size());

    // A composition in the title keeps the editor.
    editor->titleField()->setFocus();
    compose(editor->titleField(), QStringLiteral("にほ"));
    ASSERT_TRUE(editor->titleField()->isComposing());
    // During a composition Escape belongs to the input method, so it must neither close the editor
    // nor raise a question.
    QTest::keyClick(editor->titleField(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(int(nav->routes().size()), routes);
    // Ends the composition and leaves a changed title behind, which the last part of the test
    // relies on.
    commit(editor->titleField(), QStringLiteral("日本"));
    EXPECT_FALSE(editor->titleField()->isComposing());

    // A sheet opened from the editor takes Escape itself.
    runDetached(editor->pickReminder());
    settle();
    ASSERT_EQ(int(nav->routes().size()), routes + 1);
    // Sent straight to the editor instead of through the focused widget, to show that the editor
    // itself ignores the key while another route lies above it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &escape);
    settle();
    EXPECT_EQ(int(nav->routes().size()), routes + 1);
    // Only the sheet is removed; the editor must be the top route again for the next key press to
    // leave.
    nav->currentRoute()->pop();
    settle();

    // Otherwise Escape leaves: the typed title makes it ask first.
    QTest::keyClick(editor->titleField(), Qt::Key_Escape);
    settle();
    // Had the title been unchanged there would be nothing to lose and so no question to find here.
    ASSERT_TRUE(button(QStringLiteral("confirm-action-confirm")));
    button(QStringLiteral("confirm-action-confirm"))->click();
    settle();
    EXPECT_EQ(int(nav->routes().size()), routes - 1);
}

TEST_F(EditorScreenTest, WhileSavingTheListIgnoresTapsAndSaveAndCancelAreOff)
{
    EventEditor *editor = openTimed();
    editor->titleField()->setText(QStringLiteral("Changed"));
    settle();
    // Storage keeps the write pending, which holds the save in its busy state. Without this, the
    // settle below could finish the save before anything is checked.
    storage->holdWrites = true;
    auto saving = editor->controller().save();
    settle();
    ASSERT_TRUE(editor->state().saving);
    EXPECT_TRUE(shown(QStringLiteral("event-saving-progress")));
    // With this attribute Qt delivers no mouse events to the form or its children, so one setting
    // covers every row without disabling them one by one.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("event-editor-form"))->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("save-event"))->isEnabled());
    // An empty callback is how the toolbar is told that cancel is off.
    EXPECT_FALSE(editor->findChild<EventEditorToolbar *>()->fields().onCancel);
    // A back gesture becomes a leave, which does nothing while saving.
    const int routes = int(nav->routes().size());
    // maybePop lets the route decide, unlike pop. Here that decision must neither remove the route
    // nor ask to discard.
    nav->maybePop();
    settle();
    EXPECT_EQ(int(nav->routes().size()), routes);
    EXPECT_EQ(button(QStringLiteral("confirm-action-confirm")), nullptr);
    // The write has to be released before the await, or the save would never end.
    storage->releaseWrites();
    settle();
    testing_support::await(std::move(saving));
    settle();
    // The attempt to go back has not disturbed the running save: the new title is stored.
    EXPECT_EQ(events().getById(QStringLiteral("S"))->title(), QStringLiteral("Changed"));
}

TEST_F(EditorScreenTest, TitleInputStopsAtTwoHundredCharactersAndTheSaveChecksCodePoints)
{
    EventEditor *editor = openTimed();
    GrowingTextField *title = editor->titleField();
    title->setFocus();
    // Emptied first, so that the limit is measured on the inserted text alone.
    title->setText(QString());
    // Typed: 250 letters keep 200.
    commit(title, QString(250, QLatin1Char('a')));
    EXPECT_EQ(title->text().size(), 200);
    // One more at the caret is refused, the text stays.
    commit(title, QStringLiteral("b"));
    EXPECT_EQ(title->text(), QString(200, QLatin1Char('a')));

    // 200 user-perceived characters of two code points each pass the input but not the save.
    const QString accented = QStringLiteral("e\u0301");
    title->setText(QString());
    QString many;
    for (int i = 0; i < 201; ++i)
        many += accented;
    // 201 pairs are inserted and 200 remain, so the input counts what the reader sees. That is 400
    // code points, twice what the save accepts.
    commit(title, many);
    EXPECT_EQ(graphemeLengths(title->text()).size(), 200);
    EXPECT_EQ(text::codePointLength(title->text()), 400);
    settle();
    testing_support::await(editor->controller().save());
    settle();
    auto *error = shown<QLabel>(QStringLiteral("event-title-error"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), text(QStringLiteral("ui.event.editor.title_limit_200_characters")));
    // \"Event S\" is the title the event was stored with, so the refused save has written nothing.
    EXPECT_EQ(events().getById(QStringLiteral("S"))->title(), QStringLiteral("Event S"));

    // A shown location has its own limit of 500 code points, told under it.
    settings(Json{{"japan", {{"showLocation", true}}}});
    // The title is made valid first, otherwise its own error would still stop the save.
    title->setText(QStringLiteral("Fine"));
    // Each emoji is one code point, so this is one past the limit even though the string has 1002
    // UTF-16 values.
    editor->locationField()->setText(QStringLiteral("\U0001F600").repeated(501));
    settle();
    testing_support::await(editor->controller().save());
    settle();
    auto *locationError = shown<QLabel>(QStringLiteral("event-location-error"));
    ASSERT_TRUE(locationError);
    EXPECT_EQ(locationError->text(), text(QStringLiteral("ui.event.editor.location_limit_500_characters")));
    // Correcting the title has removed its earlier error, so only the location's is left.
    EXPECT_FALSE(shown(QStringLiteral("event-title-error")));
    EXPECT_EQ(events().getById(QStringLiteral("S"))->title(), QStringLiteral("Event S"));
}

// The title is one line: an insertion cut at the limit says so under the field,
// and line breaks and tabs in what is typed or pasted become spaces.
TEST_F(EditorScreenTest, ACutTitleSaysSoAndLineBreaksAndTabsBecomeSpaces)
{
    EventEditor *editor = openTimed();
    GrowingTextField *title = editor->titleField();
    title->setFocus();
    title->setText(QString());
    settle();
    // One of each kind of break: a tab, a line feed, a carriage return with line feed, which
    // counts as one break, and the Unicode line separator. Each becomes a single space.
    commit(title, QStringLiteral("Lunch\twith\nAnn\r\nand\u2028Bo"));
    EXPECT_EQ(title->text(), QStringLiteral("Lunch with Ann and Bo"));
    // The field is built to grow over several lines, so both Enter keys have to be kept from
    // starting a new one.
    QTest::keyClick(title, Qt::Key_Return);
    QTest::keyClick(title, Qt::Key_Enter);
    EXPECT_EQ(title->text(), QStringLiteral("Lunch with Ann and Bo"));
    // Replacing breaks loses no text, so it must not raise the note about the limit.
    EXPECT_FALSE(shown(QStringLiteral("event-title-error")));

    title->setText(QString());
    commit(title, QString(250, QLatin1Char('a')));
    settle();
    EXPECT_EQ(title->text().size(), 200);
    auto *error = shown<QLabel>(QStringLiteral("event-title-error"));
    ASSERT_TRUE(error) << "the cut is told in the field";
    EXPECT_EQ(error->text(), text(QStringLiteral("ui.event.editor.title_limit_200_characters")));
    // An edit that fits takes the note away.
    QTest::keyClick(title, Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("event-title-error")));
}

TEST_F(EditorScreenTest, AKeystrokeRebuildKeepsTheFieldItsFocusCaretAndComposition)
{
    EventEditor *editor = openTimed();
    GrowingTextField *title = editor->titleField();
    title->setFocus();
    title->setText(QStringLiteral("Meeting"));
    QTextCursor cursor = title->textCursor();
    // The caret stands after \"Meet\", inside the word, so a rebuild that put it at the start or
    // the end would be noticed.
    cursor.setPosition(4);
    title->setTextCursor(cursor);
    QTest::keyClick(title, Qt::Key_X);
    // Composed after the key press, so the rebuild below meets a field with an open composition.
    compose(title, QStringLiteral("ka"));
    editor->markNeedsRebuild();
    settle();
    // The same object must survive: a new field would lose the focus, the caret and the
    // composition together.
    EXPECT_EQ(editor->titleField(), title);
    EXPECT_TRUE(title->hasFocus());
    // The typed x is in the text and the caret has moved from 4 to 5, while \"ka\" is missing
    // because it is not committed.
    EXPECT_EQ(title->text(), QStringLiteral("Meetxing"));
    EXPECT_EQ(title->textCursor().position(), 5);
    EXPECT_TRUE(title->isComposing());
    // The title field grows from two lines.
    const int twoLines = title->height();
    // 40 times five characters make 200, the most the title takes, and more than two lines' worth
    // at the field's width.
    title->setText(QStringLiteral("word ").repeated(40));
    settle();
    EXPECT_GT(title->height(), twoLines);
}

TEST_F(EditorScreenTest, TheTextActionsSlideInOverAQuarterSecond)
{
    EventEditor *editor = openTimed();
    editor->titleField()->setText(QString());
    settle();
    // Longer than the quarter second of the slide, so any movement started by clearing the title
    // is over before the resting state is read.
    clock.advance(400);
    settle();
    auto *actions = find<EventInputActions>(QStringLiteral("event-title-actions"));
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->value(), 0);
    // With the text actions hidden the history button sits at 8; when they are in place it has
    // moved down to 32 to make room.
    EXPECT_EQ(actions->historyAction()->y(), 8);
    EXPECT_FALSE(actions->textActions()->isVisible());
    editor->titleField()->setText(QStringLiteral("Lunch"));
    settle();
    // Half of the 250 ms. The wide range from 0.2 to 0.8 proves the movement is under way without
    // fixing its curve.
    clock.advance(125);
    settle();
    EXPECT_GT(actions->value(), 0.2);
    EXPECT_LT(actions->value(), 0.8);
    // Still above its resting place at 0, so it comes in from the top.
    EXPECT_LT(actions->textActions()->y(), 0);
    // 325 ms in total, past the end, so the exact end values can be compared.
    clock.advance(200);
    settle();
    EXPECT_EQ(actions->value(), 1);
    EXPECT_EQ(actions->textActions()->y(), 0);
    EXPECT_EQ(actions->historyAction()->y(), 32);
    EXPECT_FALSE(actions->textActions()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // With reduced motion the value jumps to its end: the clock is not advanced before the check.
    ui::Animation::setReducedMotion(true);
    editor->titleField()->setText(QString());
    settle();
    EXPECT_EQ(actions->value(), 0);
    // Hidden actions must not take taps meant for what lies beneath them.
    EXPECT_TRUE(actions->textActions()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The setting belongs to the whole process and not to this editor, so it is put back for later
    // tests. The checks above are EXPECTs, which go on after a failure and so still reach this
    // line.
    ui::Animation::setReducedMotion(false);
}

// A long custom rule wraps inside its row: nothing of the form reaches past the
// list's width, so the labels and the all-day switch stay whole.
TEST_F(EditorScreenTest, ALongRepeatRuleWrapsAndTheFormKeepsTheListsWidth)
{
    // Four weekdays make the description longer than one line of the row can hold.
    const Json rule = Json::parse(R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO",
        "byWeekdays":[{"weekday":"MO"},{"weekday":"WE"},{"weekday":"FR"},{"weekday":"SU"}],"end":{"type":"NEVER"}})");
    EventEditor *editor = openTimed("2026-03-09T01:00:00.000Z", "2026-03-09T02:00:00.000Z",
                                    {.recurrence = shared_json::share(rule)});
    ASSERT_TRUE(editor);
    settle();
    auto *list = window->findChild<QScrollArea *>(QStringLiteral("event-editor-list"));
    ASSERT_TRUE(list);
    QWidget *viewport = list->viewport();
    auto *label = shown<QLabel>(QStringLiteral("event-recurrence-label"));
    ASSERT_TRUE(label);
    // One line is about one font height and two are about twice that, so one and a half separates
    // them whatever the font.
    EXPECT_GT(label->height(), label->fontMetrics().height() * 1.5) << "the description takes a second line";
    // Only visible labels and buttons are measured; containers and hidden rows may have sizes that
    // no one sees.
    for (QWidget *w : list->widget()->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window.get()) || !(qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)))
            continue;
        // Mapped to the viewport, the visible part of the list, so nested widgets are all measured
        // from the same left edge.
        const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
        EXPECT_LE(r.right(), viewport->width()) << qPrintable(w->objectName()) << " reaches past the list";
    }
}
