// Draws the editor in its desktop panel in English, Japanese and Simplified
// Chinese: a new event and a read-only event of a shared calendar. With
// MIRVO_RENDER_DIR set the pictures are written there to be looked at; the
// checks are what a look would catch (sizes, what the bars hold).
#include "event_editor_test_support.h"
#include "lib/shared/presentation/common/popover/sheets_harness.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/common/kit/growing_text_field.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "support/memory_storage.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using sheets_testing::SheetsHarness;

namespace {

// An account of user 7 with its own calendar and one shared with it to view,
// holding an event of someone else.
Json renderAccountDocument()
{
    // The VIEWER role on SH is what makes E1 read-only. Its two reminders give checkPanel()
    // reminder rows to measure, and 06:00Z is the same moment as the 15:00 Tokyo time beside it.
    return Json::parse(R"({"userId": "7", "records": {
        "MINE": {"type": "CALENDAR", "id": "MINE", "server": {"name": "Mine", "sortOrder": 0}},
        "SH": {"type": "CALENDAR", "id": "SH", "server": {"name": "Family", "effectiveRole": "VIEWER", "sortOrder": 1,
               "owner": {"userId": 3, "displayName": "Bea"}}},
        "E1": {"type": "EVENT", "id": "E1", "server": {"calendarId": "SH", "title": "Piano recital", "allDay": false,
               "start": {"instant": "2026-03-14T06:00:00Z", "localDateTime": "2026-03-14T15:00:00", "timeZone": "Asia/Tokyo"},
               "end": {"instant": "2026-03-14T07:30:00Z", "localDateTime": "2026-03-14T16:30:00", "timeZone": "Asia/Tokyo"},
               "location": "Town hall", "reminders": [{"reminderId": "r1", "minutesBefore": 60}, {"reminderId": "r2", "minutesBefore": 1440}], "exceptions": [], "attachments": [],
               "createdBy": {"userId": 3, "displayName": "Bea"}}}}})");
}

// Runs each test once per language. SetUp() builds the services and the app scope without opening
// an editor; a test opens one with openEventEditor() and settles before it calls checkPanel() or
// render(), which both need it on screen.
class EditorRender : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        h.host.supported = false;
        // 1000 by 800 leaves room for the whole 412 by 720 panel that checkPanel() expects.
        h.host.main = QRectF(0, 0, 1000, 800);
        h.host.surface = QSizeF(1000, 800);
        h.host.workAreas = {QRectF(0, 0, 1000, 800)};
        // Storage in memory gives each test an empty workspace and leaves nothing on disk.
        repository = std::make_unique<WorkspaceRepository>(std::make_shared<testing_support::MemoryStorage>(),
                                                           AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        // The language is written before the scope and the editor are built, so that the first
        // layout already uses it.
        Json settings{{"language", GetParam()}, {"japan", {{"eventCreationFieldsConfigured", true}}}};
        testing_support::await(repository->updateSettings(settings));
        testing_support::await(language.initialize());
        h.show();
        scope = new AppScope(h.nav, AppServices{repository.get(), &language, &account, nullptr, nullptr, nullptr, &h.signIn});
        new CalendarEditorAnchorScope(h.appView);
        // Marks the same day that the tests pass to openEventEditor().
        new CalendarEditorAnchor(h.date, {kDay, std::nullopt, CalendarEditorAnchor::datePriority, {}});
        h.settle();
    }
    // Looks the editor up afresh on each call and gives null when none is open. With several open,
    // the last in the list wins.
    EventEditor *editor() const
    {
        const QList<EventEditor *> all = event_editor_host::desktopEditors(h.nav);
        return all.isEmpty() ? nullptr : all.last();
    }
    // Null when the route on top is something other than a desktop panel, for example a page
    // opened over it.
    DesktopPanelRoute *panel() const { return dynamic_cast<DesktopPanelRoute *>(h.nav->currentRoute()); }
    template <typename T = QWidget>
    T *shown(const QString &key) const
    {
        // Takes the first widget with that name and then tests its visibility, so a hidden first
        // match gives null even if a visible one follows.
        T *found = h.root->findChild<T *>(key);
        return found && found->isVisible() ? found : nullptr;
    }
    // Expected texts come from the same translations the view uses, so one check serves the three
    // languages.
    QString text(const QString &key) const { return MirvoContext::strings(h.home).t(key); }
    // Draws only on request: without the variable the test ends with its checks and writes no
    // file.
    void render(const QString &name)
    {
        h.settle();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (dir.isEmpty())
            return;
        QWidget *frame = editor();
        // Climbs from the editor to the outermost parent no wider than 430, which takes in a frame
        // around the 412 panel but stops short of the 1000 wide window.
        while (frame && frame->parentWidget() && frame->parentWidget()->size().width() <= 430)
            frame = frame->parentWidget();
        ASSERT_TRUE(frame);
        // Saving does not create the folder, so a missing one fails here.
        EXPECT_TRUE(frame->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }
    // What every build of the panel holds to: its size, the body's width, rows of 44.
    void checkPanel()
    {
        // Comes first because the lines below dereference the panel and the editor. It leaves only
        // this helper when it fails, not the calling test.
        ASSERT_TRUE(panel());
        EXPECT_EQ(panel()->size(), QSizeF(412, 720));
        EXPECT_EQ(editor()->size(), QSize(412, 720));
        EXPECT_LE(h.root->findChild<QWidget *>(QStringLiteral("event-editor-list"))->width(), 640);
        EXPECT_EQ(shown(QStringLiteral("event-calendar-row"))->height(), 44);
        // The rows carry a varying middle part in their names, so they are matched by start and
        // end. An event without reminders has no such row and passes.
        for (QWidget *row : h.root->findChildren<QWidget *>())
            if (row->objectName().startsWith(QStringLiteral("event-reminder-")) && row->objectName().endsWith(QStringLiteral("-row"))
                && row->isVisible())
                EXPECT_GE(row->height(), 44) << qPrintable(row->objectName());
        // Nothing of the form runs out of the panel sideways.
        QWidget *form = h.root->findChild<QWidget *>(QStringLiteral("event-editor-form"));
        EXPECT_LE(form->width(), 412);
    }

    // A Saturday, which the custom repeat test relies on for its move to Monday.
    static constexpr CivilDate kDay{2026, 3, 14};
    SheetsHarness h;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    // Holds the shared calendar from the start, but only the read-only test signs in to use it.
    event_editor_testing::EditorAccount account{renderAccountDocument()};
    AppScope *scope = nullptr;
};

} // namespace

TEST_P(EditorRender, ANewEventInThePanel)
{
    OpenEventEditorOptions options;
    // Longer than a short title would be, to put the panel's width to the test.
    options.initialTitle = QStringLiteral("Team lunch at the new place near the station");
    runDetached(openEventEditor(h.home, kDay, options));
    h.settle();
    ASSERT_TRUE(editor());
    checkPanel();
    EXPECT_FALSE(shown(QStringLiteral("event-back")));
    QWidget *corner = shown(QStringLiteral("event-editor-corner"));
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->width(), 56);
    QWidget *camera = shown(QStringLiteral("event-vision-import"));
    ASSERT_TRUE(camera);
    // The button's geometry is relative to its parent, the corner. QRectF gives the true middle,
    // where QRect rounds to whole pixels: a 44 wide button at x 6 has its centre at 28, but QRect
    // would say 27.
    EXPECT_EQ(QRectF(camera->geometry()).center().x(), corner->width() / 2.0);
    EXPECT_EQ(shown<QLabel>(QStringLiteral("event-editor-title"))->text(), text(QStringLiteral("event.new")));
    EXPECT_TRUE(shown(QStringLiteral("event-voice-box")));
    EXPECT_TRUE(shown(QStringLiteral("event-discard")));
    // These act on an event that already exists, so a new one must not show them.
    for (const char *absent : {"event-share", "delete-event", "duplicate-event"})
        EXPECT_FALSE(shown(QString::fromLatin1(absent))) << absent;
    render(QStringLiteral("event-editor-new-") + QString::fromLatin1(GetParam()));
}

TEST_P(EditorRender, AReadOnlySharedEventShowsItsBanner)
{
    // Signing in happens after the app is up, so settle() lets it take in the account before the
    // event is looked up.
    account.signIn();
    h.settle();
    const MirvoEventService events(*repository, account);
    const std::optional<CalendarEvent> shared = events.getById(QStringLiteral("E1"));
    ASSERT_TRUE(shared);
    OpenEventEditorOptions options;
    options.event = *shared;
    runDetached(openEventEditor(h.home, kDay, options));
    h.settle();
    ASSERT_TRUE(editor());
    checkPanel();
    EXPECT_FALSE(editor()->editable());
    // A shared event names its situation in the banner, and the plain read-only note must not
    // appear beside it.
    EXPECT_TRUE(shown(QStringLiteral("event-collaboration-banner")));
    EXPECT_FALSE(shown(QStringLiteral("event-readonly-note")));
    EXPECT_TRUE(editor()->titleField()->isReadOnly());
    // Found by name alone, since the point is that the button is there but cannot be pressed.
    EXPECT_FALSE(h.root->findChild<QAbstractButton *>(QStringLiteral("save-event"))->isEnabled());
    EXPECT_FALSE(h.root->findChild<QAbstractButton *>(QStringLiteral("event-add-reminder"))->isEnabled());
    EXPECT_FALSE(h.root->findChild<QAbstractButton *>(QStringLiteral("event-calendar"))->isEnabled());
    EXPECT_EQ(shown<QLabel>(QStringLiteral("event-editor-title"))->text(), text(QStringLiteral("event.edit")));
    render(QStringLiteral("event-editor-shared-") + QString::fromLatin1(GetParam()));
}

// The editor as the custom repeat page leaves it: a rule of three weekdays that
// skips the Saturday start, which moves to the Monday; the long description
// wraps inside the panel.
TEST_P(EditorRender, AfterTheCustomRepeatPage)
{
    OpenEventEditorOptions options;
    options.initialTitle = QStringLiteral("Swimming lessons");
    runDetached(openEventEditor(h.home, kDay, options));
    h.settle();
    ASSERT_TRUE(editor());
    // Goes through all buttons of the name and keeps the last visible one, so a hidden namesake
    // does not get in the way. A failed ASSERT leaves the lambda only.
    const auto click = [this](const QString &name) {
        QAbstractButton *b = nullptr;
        for (QAbstractButton *candidate : h.root->findChildren<QAbstractButton *>(name))
            if (candidate->isVisible())
                b = candidate;
        ASSERT_TRUE(b) << qPrintable(name);
        b->click();
        h.settle();
    };
    runDetached(editor()->pickRecurrence());
    h.settle();
    click(QStringLiteral("event-recurrence-custom"));
    // The chips toggle. 1, 3 and 5 go on, while 6 is on already for the Saturday start and goes
    // off, which leaves a rule the start does not fit.
    for (const char *chip : {"event-repeat-weekday-1", "event-repeat-weekday-3", "event-repeat-weekday-5",
                             "event-repeat-weekday-6"})
        click(QString::fromLatin1(chip));
    ASSERT_TRUE(shown(QStringLiteral("event-repeat-start-note")));
    // Taken here because render() draws only the editor, and saving closes this page.
    if (const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR"); !dir.isEmpty()) {
        QWidget *page = shown(QStringLiteral("event-recurrence-editor"));
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->grab().save(QDir(dir).filePath(QStringLiteral("event-recurrence-page-") + QString::fromLatin1(GetParam()) + QStringLiteral(".png"))));
    }
    click(QStringLiteral("save-event-recurrence"));
    ASSERT_TRUE(editor());
    // After Saturday the 14th, the first day among Monday, Wednesday and Friday is the 16th.
    EXPECT_EQ(editor()->state().start.date, (CivilDate{2026, 3, 16})) << "moved to the Monday";
    checkPanel();
    QWidget *list = h.root->findChild<QWidget *>(QStringLiteral("event-editor-list"));
    for (QWidget *w : list->findChildren<QWidget *>())
        if (w->isVisible() && (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)))
            EXPECT_LE(w->mapTo(list, QPoint(w->width(), 0)).x(), list->width()) << qPrintable(w->objectName());
    render(QStringLiteral("event-editor-custom-repeat-") + QString::fromLatin1(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorRender, ::testing::Values("en", "ja", "zh-Hans"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Test names may not hold a dash, so zh-Hans becomes zhHans. The
                             // conversion to std::string compares the text; two char pointers
                             // would compare addresses.
                             return std::string(info.param) == "zh-Hans" ? std::string("zhHans") : std::string(info.param);
                         });
