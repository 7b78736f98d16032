/*
 * Plays whole editing sessions as a user would: open the editor from a date or an event card,
 * change something, and save, delete or leave. The fixture builds a guest workspace on memory
 * storage and a home page whose date region and cards open the real editor. Mouse presses go
 * through the window and time moves on a fake clock, so gestures, focus and panels work together.
 * Results are read from the event service, not only from the screen. Each step has to settle
 * before the next, because panels and saves finish through queued work.
 */
#include "lib/shared/presentation/common/popover/sheets_harness.h"
#include "shared/presentation/calendar/cards/event_tile.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/event/civil_wheel.h"
#include "shared/presentation/calendar/event/event_civil_time_picker.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/event/event_time_section.h"
#include "shared/presentation/common/kit/growing_text_field.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using sheets_testing::SheetsHarness;

namespace {

// The guest workspace in a Windows window whose host cannot show popovers, so
// the editor's panel and its pickers are drawn in the window. The home page
// holds one date region of 2026-03-14 that adds on a double click, and a card
// per stored event of that day.
class EditorFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.host.supported = false;
        // Room for the whole 720-high panel and the choices it opens.
        h.host.main = QRectF(0, 0, 1280, 900);
        h.host.surface = QSizeF(1280, 900);
        h.host.workAreas = {QRectF(0, 0, 1280, 900)};
        storage = std::make_shared<testing_support::MemoryStorage>();
        repository = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        // Marks the choice of optional event fields as already made, so the editor opens straight
        // away. The last test turns this off to cover a new user.
        testing_support::await(
            repository->updateSettings(Json::parse(R"({"japan": {"eventCreationFieldsConfigured": true}})")));
        testing_support::await(language.initialize());
        h.show();
        // The scope hands raw pointers to the fixture's members to everything below the navigator.
        // The repository and the language are therefore initialized before this point.
        new AppScope(h.nav, AppServices{repository.get(), &language, &sync, nullptr, nullptr, nullptr, &h.signIn});
        new CalendarEditorAnchorScope(h.appView);
        CalendarDateGestureRegion::Config config;
        config.date = kDay;
        config.onTap = [this] { ++dateTaps; };
        // The plain double-click callback does nothing; the editor is opened by the timed add
        // callback below.
        config.onDoubleTap = [] {};
        // The callback keeps a guarded pointer, so a gesture that completes after the page is gone
        // opens nothing.
        QPointer<QWidget> home = h.home;
        config.onTimedAdd = [home] {
            if (home)
                runDetached(openEventEditor(home, kDay));
        };
        region = new CalendarDateGestureRegion(new QLabel(QStringLiteral("14")), config, h.home);
        region->setGeometry(300, 200, 80, 40);
        region->show();
        h.settle();
    }

    // Makes a new service at each call. The events live in the shared repository, so a later call
    // sees what an earlier one, or the editor, has stored.
    MirvoEventService events() { return MirvoEventService(*repository, sync); }
    // The most recent editor, or null when none is open; the tests read null as closed.
    EventEditor *editor() const
    {
        const QList<EventEditor *> all = event_editor_host::desktopEditors(h.nav);
        return all.isEmpty() ? nullptr : all.last();
    }
    // Null when the route on top is not a desktop panel, so it also serves as a check of how the
    // editor was opened.
    DesktopPanelRoute *panel() const { return dynamic_cast<DesktopPanelRoute *>(h.nav->currentRoute()); }
    template <typename T = QAbstractButton>
    T *find(const QString &key) const
    {
        // The search starts at the root and not at the home page, because panels and pickers are
        // drawn elsewhere in the window.
        return h.root->findChild<T *>(key);
    }
    // Clicks a button by its object name through the window, after checking that a user could
    // press it. A failed assertion leaves only this helper, and the calling test goes on.
    void press(const QString &key)
    {
        auto *button = find<QAbstractButton>(key);
        ASSERT_TRUE(button) << qPrintable(key);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << qPrintable(key);
        // Scrolled into view first, as the user would.
        for (QWidget *w = button->parentWidget(); w; w = w->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                // Only the nearest scroll area is moved. The layout settles before the click point
                // is computed, or the click would land where the button used to be.
                area->ensureWidgetVisible(button);
                h.settle();
                break;
            }
        h.click(h.inRoot(button, button->rect().center()));
        h.settle();
    }
    // Spells the double click out press by press, because the gesture is judged by the fake clock.
    // The second press follows the first by 20 + 80 = 100 on that clock, and microtasks run after
    // each release so that the region sees the steps one by one.
    void doubleClickDate()
    {
        const QPoint at = h.inRoot(region, QPoint(20, 20));
        QTest::mousePress(h.root->windowHandle(), Qt::LeftButton, {}, at);
        h.clock.advance(20);
        QTest::mouseRelease(h.root->windowHandle(), Qt::LeftButton, {}, at);
        ui::Microtasks::drain();
        h.clock.advance(80);
        QTest::mousePress(h.root->windowHandle(), Qt::LeftButton, {}, at);
        h.clock.advance(10);
        QTest::mouseRelease(h.root->windowHandle(), Qt::LeftButton, {}, at);
        ui::Microtasks::drain();
        h.settle();
    }
    // "Lunch" (E1) at noon in Tokyo on the day.
    void saveLunch()
    {
        CalendarEvent::Fields f;
        f.id = QStringLiteral("E1");
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QStringLiteral("Lunch");
        // Tokyo is nine hours ahead of UTC, so 03:00 UTC is noon there.
        f.start = QStringLiteral("2026-03-14T03:00:00.000Z");
        f.end = QStringLiteral("2026-03-14T04:00:00.000Z");
        f.timeZone = QStringLiteral("Asia/Tokyo");
        testing_support::await(events().save(CalendarEvent(f), MirvoEventService::guestIdentity));
    }
    // Cards of the day's occurrences, laid out under the date.
    void showCards()
    {
        // Cards from an earlier call are deleted first. The list holds guarded pointers, so one
        // that is already gone counts as null and is skipped.
        qDeleteAll(cards);
        cards.clear();
        // The day runs from midnight in Tokyo, which is 15:00 UTC the day before. Tokyo has no
        // daylight saving time, so adding 86400 seconds reaches exactly the next midnight.
        const Instant from = CalendarDates::fromCivil(kDay, 0, QStringLiteral("Asia/Tokyo"));
        // The date region ends at 200 + 40 = 240, so the cards start clear of it. Steps of 60
        // leave 4 between cards that are 56 high.
        int y = 260;
        for (const CalendarEvent &event : events().eventsInRange(from, from.plusSeconds(86400))) {
            auto *card = new EventTile(event, h.home);
            card->setGeometry(20, y, 400, 56);
            card->show();
            cards.append(card);
            y += 60;
        }
        h.settle();
    }

    static constexpr CivilDate kDay{2026, 3, 14};
    SheetsHarness h;
    std::shared_ptr<testing_support::MemoryStorage> storage;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    LocalDataSyncService sync;
    CalendarDateGestureRegion *region = nullptr;
    int dateTaps = 0;
    QList<QPointer<EventTile>> cards;
};

} // namespace

TEST_F(EditorFlowTest, ADoubleClickOpensThePanelBesideTheDateAndSavingStoresTheEvent)
{
    doubleClickDate();
    ASSERT_TRUE(editor());
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->size(), QSizeF(412, 720));
    // The panel is tied to the date's rectangle on the screen, which is what places it beside the
    // date that was clicked.
    EXPECT_EQ(panel()->options().anchor(), h.globalRect(region));

    QTest::keyClicks(editor()->titleField(), QStringLiteral("Dentist"));
    h.settle();
    // The start from the wheels: open its picker and turn the hour to 14.
    press(QStringLiteral("event-start"));
    auto *picker = find<EventCivilTimePicker>(QStringLiteral("event-inline-start"));
    ASSERT_TRUE(picker);
    // The starting hour is read from the editor instead of assumed. Down turns the wheel one hour
    // forward, so a start at 9 would need five presses; the assertion keeps the loop from running
    // zero times unnoticed.
    const int hour = editor()->state().start.hour;
    ASSERT_LT(hour, 14);
    for (int i = hour; i < 14; ++i)
        QTest::keyClick(picker->hourWheel(), Qt::Key_Down);
    h.settle();
    EXPECT_EQ(editor()->state().start, (LocalDateTime{kDay, 14, 0}));
    EXPECT_EQ(editor()->state().end.hour, 15) << "the end moves with the start";

    press(QStringLiteral("event-add-reminder"));
    press(QStringLiteral("event-reminder-choice-60"));
    press(QStringLiteral("save-event"));
    EXPECT_FALSE(editor());
    const std::vector<CalendarEvent> stored = events().masters();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().title(), QStringLiteral("Dentist"));
    // The event is stored in UTC: 14:00 in Tokyo less nine hours is 05:00.
    EXPECT_EQ(stored.front().start(), QStringLiteral("2026-03-14T05:00:00.000Z"));
    EXPECT_TRUE(stored.front().reminders().contains(60));
}

TEST_F(EditorFlowTest, AClickOnTheCardOpensItForEditingAndSavesTheChange)
{
    saveLunch();
    showCards();
    ASSERT_EQ(cards.size(), 1);
    // The card is 56 high, so 28 is its vertical middle.
    h.click(h.inRoot(cards.front(), QPoint(100, 28)));
    h.settle();
    ASSERT_TRUE(editor());
    EXPECT_EQ(find<QLabel>(QStringLiteral("event-editor-title"))->text(),
              MirvoContext::strings(h.home).t(QStringLiteral("event.edit")));
    editor()->titleField()->setFocus();
    // The typed text lands behind the existing title, so the event keeps Lunch and gains the rest.
    // The event is then looked up by its old id, which proves that it was changed and not copied.
    QTest::keyClicks(editor()->titleField(), QStringLiteral(" with Ann"));
    h.settle();
    press(QStringLiteral("save-event"));
    EXPECT_FALSE(editor());
    EXPECT_EQ(events().getById(QStringLiteral("E1"))->title(), QStringLiteral("Lunch with Ann"));
}

// The series starts on 13 March at 00:00 UTC, 09:00 in Tokyo, and repeats daily five times,
// through the 17th. The card opened belongs to the 14th, so this deletes an occurrence from inside
// the series, not its first one.
TEST_F(EditorFlowTest, DeletingThisOccurrenceLeavesTheSeries)
{
    CalendarEvent::Fields f;
    f.id = QStringLiteral("W");
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Stand-up");
    f.start = QStringLiteral("2026-03-13T00:00:00.000Z");
    f.end = QStringLiteral("2026-03-13T00:30:00.000Z");
    f.timeZone = QStringLiteral("Asia/Tokyo");
    f.recurrence = shared_json::share(Json::parse(
        R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"COUNT","count":5}})"));
    testing_support::await(events().save(CalendarEvent(f), MirvoEventService::guestIdentity));
    showCards();
    // Only the occurrence of the 14th falls into the day shown, so the series gives a single card.
    ASSERT_EQ(cards.size(), 1);
    h.click(h.inRoot(cards.front(), QPoint(100, 28)));
    h.settle();
    ASSERT_TRUE(editor());
    press(QStringLiteral("delete-event"));
    press(QStringLiteral("event-delete-scope-single"));
    EXPECT_FALSE(editor());
    // The stored series itself must survive the removal of one of its days.
    ASSERT_TRUE(events().getById(QStringLiteral("W")));
    const Instant from = CalendarDates::fromCivil(CivilDate{2026, 3, 13}, 0, QStringLiteral("Asia/Tokyo"));
    // Seven days from the 13th cover the whole series, so 5 - 1 = 4 occurrences must remain. The
    // loop below makes sure the missing one is the 14th and not another.
    const std::vector<CalendarEvent> left = events().eventsInRange(from, from.plusSeconds(7 * 86400));
    EXPECT_EQ(left.size(), 4u);
    for (const CalendarEvent &occurrence : left)
        EXPECT_NE(occurrence.start(), QStringLiteral("2026-03-14T00:00:00.000Z")) << "the 14th is gone";
}

// The keys follow what the user opened: an editor opened by a click takes them,
// so Escape closes it (a new user's too, whose editor first looks at the
// optional fields); the notes page takes them while it is open.
TEST_F(EditorFlowTest, TheOpenedEditorAndItsNotesPageTakeTheKeys)
{
    testing_support::await(
        repository->updateSettings(Json::parse(R"({"japan": {"eventCreationFieldsConfigured": false}})")));
    saveLunch();
    showCards();
    ASSERT_EQ(cards.size(), 1);
    // Types into whatever has the focus, not into a widget the test picks, and returns that
    // widget's name. Without any focus it returns a text that cannot match, so the comparison
    // fails with a readable reason.
    const auto typeInto = [this](const QString &text) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused)
            return QStringLiteral("<nothing has the focus>");
        QTest::keyClicks(focused, text);
        h.settle();
        return focused->objectName();
    };
    const auto escape = [this] {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, Qt::Key_Escape);
        h.settle();
    };

    h.click(h.inRoot(cards.front(), QPoint(100, 28)));
    h.settle();
    ASSERT_TRUE(editor());
    ASSERT_TRUE(QApplication::focusWidget());
    // The focus may be on the editor or on something inside it; both let Escape reach the editor.
    EXPECT_TRUE(editor()->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == editor());
    escape();
    EXPECT_FALSE(editor()) << "Escape closes a clean editor";

    // A press on a date outside closes the editor and reaches the date.
    h.click(h.inRoot(cards.front(), QPoint(100, 28)));
    h.settle();
    ASSERT_TRUE(editor());
    // Counting from the present value shows that this one click closed the editor and was also
    // delivered to the date, exactly once.
    const int taps = dateTaps;
    h.click(h.inRoot(region, QPoint(20, 20)));
    h.settle();
    EXPECT_FALSE(editor());
    EXPECT_EQ(dateTaps, taps + 1);
    EXPECT_FALSE(qobject_cast<QAbstractButton *>(QApplication::focusWidget()))
        << "the keys do not go to a button of the window";

    h.click(h.inRoot(cards.front(), QPoint(100, 28)));
    h.settle();
    ASSERT_TRUE(editor());
    auto *memo = find<QWidget>(QStringLiteral("event-memo-preview"));
    ASSERT_TRUE(memo);
    for (QWidget *w = memo->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            // The notes preview may lie below the visible part of the panel, so it is scrolled
            // into view before its position is taken for the click.
            area->ensureWidgetVisible(memo);
            break;
        }
    h.settle();
    h.click(h.inRoot(memo, memo->rect().center()));
    h.settle();
    // The returned name proves that the notes page had the focus by itself, as the test never
    // gives it any.
    EXPECT_EQ(typeInto(QStringLiteral("bring the forms")), QStringLiteral("event-notes-editor"));
    // The editor is still there beneath its notes page, and its notes field holds what was typed.
    EXPECT_EQ(editor()->notesField()->toPlainText(), QStringLiteral("bring the forms"));
}
