#include "lib/shared/presentation/common/sheets_harness.h"
#include "shared/presentation/calendar/components/calendar_editor_anchor.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/common/desktop_panel_route.h"
#include "shared/services/language_service.h"
#include "shared/services/mirvo_event_service.h"
#include "shared/services/storage_service.h"
#include "shared/services/workspace_repository.h"
#include "shared/utils/json.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <gtest/gtest.h>

using sheets_testing::SheetsHarness;

namespace {

class HostStorage final : public StorageService {
public:
    std::optional<QString> stored;
    Task<std::optional<QString>> read() override { co_return std::optional<QString>(stored); }
    Task<> write(QString text) override
    {
        stored = std::move(text);
        co_return;
    }
};

// The Windows window of the panels' harness (popovers unsupported, so panels
// are drawn in it) with a guest workspace, an anchor scope above every route
// and the harness's date cell anchored as 2026-03-14.
class EventEditorHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.host.supported = false;
        repository = std::make_unique<WorkspaceRepository>(std::make_shared<HostStorage>(), AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(repository->updateSettings(Json::parse(R"({"japan": {"eventCreationFieldsConfigured": true}})")));
        testing_support::await(language.initialize());
        h.show();
        // Nearer than the harness's own scope, which holds no workspace.
        new AppScope(h.nav, AppServices{repository.get(), &language, &sync, nullptr, nullptr, nullptr, &h.signIn});
        anchors = new CalendarEditorAnchorScope(h.appView);
        new CalendarEditorAnchor(h.date, {kDay, std::nullopt, CalendarEditorAnchor::datePriority, {}});
        h.settle();
        first = savedEvent(QStringLiteral("E1"));
        second = savedEvent(QStringLiteral("E2"));
    }

    CalendarEvent savedEvent(const QString &id)
    {
        CalendarEvent::Fields f;
        f.id = id;
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = id;
        f.start = QStringLiteral("2026-03-14T01:00:00.000Z");
        f.end = QStringLiteral("2026-03-14T02:00:00.000Z");
        f.timeZone = QStringLiteral("Asia/Tokyo");
        MirvoEventService events(*repository, sync);
        testing_support::await(events.save(CalendarEvent(f), MirvoEventService::guestIdentity));
        return *events.getById(id);
    }

    QList<EventEditor *> editors() const { return h.root->findChildren<EventEditor *>(); }
    EventEditor *openEditor() const
    {
        const QList<EventEditor *> all = event_editor_host::desktopEditors(h.nav);
        return all.isEmpty() ? nullptr : all.last();
    }
    DesktopPanelRoute *panel() const { return dynamic_cast<DesktopPanelRoute *>(h.nav->currentRoute()); }
    QAbstractButton *button(const QString &name) const { return h.root->findChild<QAbstractButton *>(name); }

    void toggle(const CalendarEvent &event)
    {
        runDetached(toggleEventEditor(h.home, kDay, event));
        h.settle();
    }
    void open(OpenEventEditorOptions options, CivilDate day = kDay)
    {
        runDetached(openEventEditor(h.home, day, std::move(options)));
        h.settle();
    }
    OpenEventEditorOptions of(const CalendarEvent &event, bool duplicate = false) const
    {
        OpenEventEditorOptions options;
        options.event = event;
        options.duplicate = duplicate;
        return options;
    }

    static constexpr CivilDate kDay{2026, 3, 14};
    SheetsHarness h;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    LocalDataSyncService sync;
    CalendarEditorAnchorScope *anchors = nullptr;
    CalendarEvent first = CalendarEvent(CalendarEvent::Fields{});
    CalendarEvent second = CalendarEvent(CalendarEvent::Fields{});
};

} // namespace

TEST_F(EventEditorHostTest, TheSameEventTwiceClosesItsEditorAndAnotherEventReplacesIt)
{
    toggle(first);
    ASSERT_EQ(editors().size(), 1);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->name(), DesktopPanelRoute::eventPanelName);
    EXPECT_EQ(panel()->size(), QSizeF(412, 720));
    EXPECT_TRUE(panel()->hasAnchor());
    EXPECT_EQ(panel()->options().anchor(), h.globalRect(h.date));
    EXPECT_EQ(openEditor()->desktopNavigator(), h.nav);

    // A clean editor closes at once and nothing opens.
    toggle(first);
    EXPECT_TRUE(editors().isEmpty());
    EXPECT_EQ(h.nav->routes().size(), 1);

    // A changed one asks first.
    toggle(first);
    openEditor()->titleField()->setText(QStringLiteral("changed"));
    toggle(first);
    ASSERT_NE(button(QStringLiteral("confirm-action-confirm")), nullptr);
    button(QStringLiteral("confirm-action-confirm"))->click();
    h.settle();
    EXPECT_TRUE(editors().isEmpty());

    // Another event replaces the editor.
    toggle(first);
    toggle(second);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(openEditor()->config().event->id(), QStringLiteral("E2"));
}

TEST_F(EventEditorHostTest, DecliningTheDiscardQuestionKeepsTheEditorAndADuplicateIsNeverToggled)
{
    toggle(first);
    QPointer<EventEditor> kept = openEditor();
    kept->titleField()->setText(QStringLiteral("changed"));
    toggle(second);
    ASSERT_NE(button(QStringLiteral("confirm-action-cancel")), nullptr);
    button(QStringLiteral("confirm-action-cancel"))->click();
    h.settle();
    ASSERT_TRUE(kept);
    EXPECT_EQ(editors().size(), 1);
    EXPECT_EQ(openEditor(), kept.data());
    EXPECT_FALSE(kept->state().leaving);

    // Leave it, then open a duplicate of the first event: its toggle replaces it.
    kept->titleField()->setText(QStringLiteral("E1"));
    runDetached(kept->leave_());
    h.settle();
    if (QAbstractButton *confirm = button(QStringLiteral("confirm-action-confirm")))
        confirm->click();
    h.settle();
    ASSERT_TRUE(editors().isEmpty());
    open(of(first, true));
    ASSERT_EQ(editors().size(), 1);
    EXPECT_TRUE(openEditor()->config().duplicate);
    toggle(first);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_FALSE(openEditor()->config().duplicate);
    EXPECT_EQ(openEditor()->config().event->id(), QStringLiteral("E1"));
}

TEST_F(EventEditorHostTest, AnOffScreenDateIsRevealedThenTheEditorOpensUnanchoredAfterTwoFramesAtMost)
{
    QList<CivilDate> revealed;
    anchors->registry()->revealDate = [&revealed](CivilDate day) -> Task<> {
        revealed.append(day);
        co_return;
    };
    const CivilDate away{2026, 5, 1};
    runDetached(openEventEditor(h.home, away));
    testing_support::drainEvents();
    EXPECT_EQ(revealed, QList<CivilDate>{away});
    EXPECT_EQ(h.nav->routes().size(), 1);
    h.frame();
    EXPECT_EQ(h.nav->routes().size(), 1);
    h.frame();
    ASSERT_EQ(h.nav->routes().size(), 2);
    ASSERT_NE(panel(), nullptr);
    EXPECT_FALSE(panel()->hasAnchor());
    h.settle();
    EXPECT_EQ(editors().size(), 1);

    // A visible date needs no reveal.
    runDetached(openEventEditor(h.home, kDay));
    h.settle();
    EXPECT_EQ(revealed.size(), 1);
    EXPECT_TRUE(panel()->hasAnchor());
}

TEST_F(EventEditorHostTest, OnlyTwentyInitialImagesReachTheEditor)
{
    OpenEventEditorOptions options;
    for (int i = 0; i < 25; ++i)
        options.initialImageSelections.append({QString(), QStringLiteral("p%1.png").arg(i), QByteArray("x"), QString()});
    open(options);
    ASSERT_NE(openEditor(), nullptr);
    EXPECT_EQ(openEditor()->config().initialImageSelections.size(), 20);
    EXPECT_EQ(openEditor()->images().items().size(), 20);
    EXPECT_FALSE(openEditor()->state().addingImages);
}

TEST_F(EventEditorHostTest, APageOverTheEditorBlocksOutsideClicksAndReplacementUntilItCloses)
{
    toggle(first);
    EventEditor *editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(panel()->allowsOutsideInteraction_());
    ui::Navigator *own = ui::Navigator::of(editor);
    ASSERT_NE(own, h.nav.data());
    own->pushRoute(ui::pageRoute(QStringLiteral("/picker"), [](QWidget *parent) { return new QWidget(parent); }));
    h.settle();
    EXPECT_FALSE(panel()->allowsOutsideInteraction_());
    toggle(second);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(openEditor()->config().event->id(), QStringLiteral("E1"));

    own->pop();
    h.settle();
    EXPECT_TRUE(panel()->allowsOutsideInteraction_());
    toggle(second);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(openEditor()->config().event->id(), QStringLiteral("E2"));
}

TEST_F(EventEditorHostTest, FromInsideAnEditorTheCopyIsAPageOverIt)
{
    toggle(first);
    QPointer<EventEditor> editor = openEditor();
    editor->titleField()->setText(QStringLiteral("unsaved"));
    runDetached(editor->duplicate_());
    h.settle();
    // The copy went on the panel's own navigator; the editor below keeps its changes.
    EXPECT_EQ(h.nav->routes().size(), 2);
    ui::Navigator *own = ui::Navigator::of(editor);
    ASSERT_EQ(own->routes().size(), 2);
    EXPECT_EQ(own->currentRoute()->kind(), ui::Route::Kind::page);
    EXPECT_EQ(own->currentRoute()->name(), DesktopPanelRoute::eventPanelName);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->state().dirty);
    EventEditor *copy = nullptr;
    for (EventEditor *e : editors())
        if (e != editor)
            copy = e;
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->config().duplicate);
    EXPECT_EQ(copy->titleField()->text(), QStringLiteral("unsaved"));
    EXPECT_NE(copy->state().id, editor->state().id);
}

TEST_F(EventEditorHostTest, ATemplateOpensAsANewDraftOnAWritableCalendar)
{
    EventCreationTemplate preset;
    preset.title = QStringLiteral("Gym");
    preset.location = QStringLiteral("Club");
    preset.calendarId = QStringLiteral("mirvo:GONE");
    preset.startMinute = 18 * 60;
    preset.endMinute = 19 * 60 + 30;
    preset.reminders = {15};
    preset.color = 0xFF112233;
    OpenEventEditorOptions options;
    options.eventTemplate = preset;
    options.event = first;
    open(options);
    EventEditor *editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->config().event);
    EXPECT_FALSE(editor->config().useSmartTimePrediction);
    ASSERT_TRUE(editor->config().initialDraft);
    const EventEditor::State &s = editor->state();
    EXPECT_EQ(s.calendarId, QStringLiteral("mirvo:LOCAL"));
    EXPECT_EQ(s.start, (LocalDateTime{kDay, 18, 0}));
    EXPECT_EQ(s.end, (LocalDateTime{kDay, 19, 30}));
    EXPECT_EQ(s.reminders, QList<qint64>{15});
    EXPECT_EQ(s.color, 0xFF112233);
    EXPECT_EQ(editor->fullTitle_(), QStringLiteral("Gym"));
    EXPECT_EQ(editor->locationField()->text(), QStringLiteral("Club"));
    EXPECT_FALSE(editor->editing_());
}
