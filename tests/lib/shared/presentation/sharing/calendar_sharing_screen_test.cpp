/*
 * Opens a calendar sharing page in a small window and checks it from three sides: the widgets it
 * shows, the data a fake calendar service ends up with, and the requests that service logged. The
 * fixture builds the service's users and calendars first, then an account engine with a matching
 * local document, then the window with its theme, app scope and navigator. A test usually adjusts
 * the service's data, calls open(), acts through click() or the page's methods, calls settle() and
 * then asserts. The service and the page run on one fake clock, so expiry and long presses do not
 * depend on real time. A second engine, signed in as the friend, works against the same service
 * when an invitation has to come from someone else.
 */
#include "fakes/fake_sharing_routes.h"
#include "lib/shared/services/calendar_sync/account_engine_fixture.h"
#include "lib/shared/services/calendar_sync/account_event_fixtures.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/lazy_column.h"
#include "shared/presentation/sharing/calendar_sharing_screen.h"
#include "shared/services/account/calendar_sharing_requests.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "support/memory_storage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScrollArea>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

using namespace account_event_fixtures;
using namespace account_sync_testing;
using testing_support::await;

namespace sharing_screen_test {

const std::string kTeam = "C0000000-0000-4000-8000-0000000000AA"; // the friend's, shared with the user
// The same digits are written out as literals in seed() and friendEngine(), so a new id has to be
// changed there too.
const QString kFriend = QStringLiteral("2002");
const QString kFriendToken = QStringLiteral("token-2002");

QString q(const std::string &s) { return QString::fromStdString(s); }

// The account service the page reads its configuration and session from.
class SharingAccount : public DataSyncService {
public:
    // The engine is held by reference and has to outlive this object. The fixture declares its
    // EngineFixture before the account, so the account is destroyed first.
    SharingAccount(CalendarSyncEngine &engine, ApiConfiguration configuration)
        : engine_(engine), configuration_(std::move(configuration))
    {
    }
    // Nothing in the fixture assigns session_, so callers get a default-constructed pointer even
    // while the engine is signed in.
    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return configuration_; }
    CalendarSyncEngine &engine() const override { return engine_; }
    // Finishes at once, because SetUp activates the engine directly and leaves nothing to start
    // here.
    Task<> initialize() override { co_return; }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}
    SessionPtr session_;

private:
    CalendarSyncEngine &engine_;
    ApiConfiguration configuration_;
};

// Declaration order matters here: the service is built from the clock and the routes from the
// service, and C++ destroys members in reverse, so the users of an object go before the object
// itself.
class SharingScreen : public ::testing::Test {
protected:
    FakeClock clock;
    fakes::FakeCalendarService service{clock};
    fakes::FakeSharingRoutes routes{service};
    std::unique_ptr<EngineFixture> fixture;
    std::shared_ptr<testing_support::MemoryStorage> storage = std::make_shared<testing_support::MemoryStorage>();
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{QStringLiteral(MIRVO_SOURCE_DIR "/resources/assets/i18n")};
    std::unique_ptr<SharingAccount> account;
    EmailSignInNavigation signInNavigation;
    std::unique_ptr<QWidget> window;
    ui::Navigator *navigator = nullptr;
    // Becomes null when the page is deleted, for example after a pop. That is why settle() and
    // find() test it before use.
    QPointer<CalendarSharingScreen> screen;
    // Read once, while SetUp builds the theme. A derived fixture has to set it before calling this
    // SetUp, as PhoneSharingScreen does.
    TargetPlatform platform = TargetPlatform::windows;

    void SetUp() override
    {
        // The lifecycle object is one instance for the whole process, so the simulated state would
        // reach later tests if TearDown did not release it.
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        service.model.addUser(account_sync_testing::kUser, account_sync_testing::kToken, QStringLiteral("Aiko"));
        service.model.addUser(kFriend, kFriendToken, QStringLiteral("Ben"));
        routes.setDisplayName(kFriend, QStringLiteral("Ben"));
        // Both calendars get fixed ids, the same ones seed() writes into the engine's local
        // document, so that the service and the engine speak of the same calendars.
        service.model.createCalendar(account_sync_testing::kUser,
                                     {{"name", "Mine"}, {"color", "#3366CC"}, {"sortOrder", 0}}, q(kCalendarId));
        service.model.createCalendar(kFriend, {{"name", "Team"}, {"color", "#3366CC"}, {"sortOrder", 1}}, q(kTeam));
        fixture = std::make_unique<EngineFixture>(service.configuration(), service.clientTls());
        // Activation comes before seed(), which installs the document into the engine; the sign-in
        // test repeats the two calls in this order.
        fixture->activate();
        seed();
        repository = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults());
        await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        await(language.initialize());
        account = std::make_unique<SharingAccount>(*fixture->engine, service.configuration());
        window = std::make_unique<QWidget>();
        window->resize(480, 900);
        ui::ThemeData theme = ui::Theme::fallback();
        // Has to be written before the data is handed to ui::Theme on the next line, as the phone
        // tests differ from the desktop ones through this field.
        theme.theme.platform = platform;
        new ui::Theme(window.get(), theme);
        // Three of the services are null, so a test that leads the page to one of them has to
        // supply it here first.
        new AppScope(
            window.get(),
            AppServices{repository.get(), &language, account.get(), nullptr, nullptr, nullptr, &signInNavigation});
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new ui::Navigator;
        // An empty bottom route, so that popping the sharing page uncovers something and the
        // navigator keeps a route between two open() calls.
        navigator->pushRoute(ui::pageRoute(QStringLiteral("/"), [](QWidget *parent) { return new QWidget(parent); }));
        layout->addWidget(navigator);
        // The window has to be shown for two reasons: the drag helpers send events to its native
        // window handle, and isVisible() is false for widgets of a hidden window.
        window->show();
    }
    void TearDown() override
    {
        // The window goes first, taking the page with it while the engine, account and repository
        // are still there. Draining afterwards runs what the deletion left in the event queue
        // before those objects are destroyed too.
        window.reset();
        testing_support::drainEvents();
        ui::AppLifecycle::instance().release();
    }
    // Gives the engine a local copy of both calendars. The local copy of the friend's calendar
    // carries the EDITOR role, but the service knows of no such share until a test calls share(),
    // so tests about received items do that first.
    void seed()
    {
        Json doc = accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Mine")),
                                    recordOf("CALENDAR", calendarCopy(kTeam, "Team", 1, 1, "EDITOR", "2002"))});
        // Taken from the service at the moment of the call, so that the document and the service
        // name the same data epoch.
        doc["dataEpoch"] = service.model.dataEpoch().toStdString();
        fixture->install(doc);
    }
    // Pushes a new page on top of whatever is open and returns once its first load has ended. The
    // options are captured by value because the builder lambda lives on in the route. The result
    // is null if the page is already gone.
    CalendarSharingScreen *open(CalendarSharingScreen::Options options)
    {
        AccountCalendarSyncEngine *engine = fixture->engine.get();
        auto *route = ui::pageRoute(QStringLiteral("/sharing"), [this, engine, options](QWidget *parent) {
            auto *page = new CalendarSharingScreen(*engine, options, parent);
            // The page's idea of the present comes from the fake clock, in UTC. An invitation set
            // to one millisecond before clock.now() is therefore expired for the page, whatever
            // the computer's date.
            page->now = [this] { return QDateTime::fromMSecsSinceEpoch(clock.now().millis(), QTimeZone::utc()); };
            // A second use of the same clock: the long-press test advances it between press and
            // release instead of waiting.
            page->setClock(clock);
            screen = page;
            return page;
        });
        navigator->pushRoute(route);
        settle();
        return screen;
    }
    CalendarSharingScreen::Options owner()
    {
        CalendarSharingScreen::Options options;
        options.resourceId = q(kCalendarId);
        options.title = QStringLiteral("Mine");
        return options;
    }
    // Runs the loop until the page is neither loading nor busy (the fake answers over TLS).
    void settle()
    {
        // Bounds the wait at 20 seconds. A page that stays busy does not fail here; the loop just
        // ends and the caller's next assertion has to notice.
        QElapsedTimer guard;
        guard.start();
        // The body runs at least once before the state is asked, so work that is only queued, such
        // as the start of a load, gets its chance to make the page busy.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            testing_support::drainEvents();
        } while (screen && (screen->loading() || screen->busy()) && guard.elapsed() < 20000);
        // Brings the widgets up to the page's state, so that a find() right after settle() does
        // not see the previous build.
        if (screen)
            screen->rebuildIfNeeded();
    }
    // Null means either that the page is gone or that it has no such widget, which lets tests
    // assert absence with EXPECT_FALSE(find(...)). Where rows repeat a name, this gives just one
    // of them.
    template <class T = QAbstractButton> T *find(const QString &name) const
    {
        return screen ? screen->findChild<T *>(name) : nullptr;
    }
    // The assertions end only this helper, not the calling test: after a failed click the test
    // runs on, and its later failures may be mere consequences.
    void click(const QString &name)
    {
        auto *button = find(name);
        ASSERT_TRUE(button) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        button->click();
    }
    // Answers the open confirmation.
    void confirm(bool yes = true)
    {
        // The dialog may need several rounds of events before it exists, so it is looked for up to
        // fifty times. Calling this when no question is due ends in a failure, so callers skip it
        // for gestures that should ask nothing.
        for (int i = 0; i < 50; ++i) {
            testing_support::drainEvents();
            if (auto *dialog = window->findChild<AppAlertDialog *>(QStringLiteral("confirm-action"))) {
                auto *button = dialog->findChild<QAbstractButton *>(yes ? QStringLiteral("confirm-action-confirm")
                                                                        : QStringLiteral("confirm-action-cancel"));
                ASSERT_TRUE(button);
                button->click();
                testing_support::drainEvents();
                return;
            }
        }
        FAIL() << "no confirmation";
    }
    // Returns lines such as "PATCH /shares/x" in log order. Matching on "shar" covers /sharing,
    // /shares and /share-invitations alike, and "auth" is kept as well so that a share request
    // that ended up on an account route would show.
    QStringList sharingPaths() const
    {
        QStringList out;
        for (const Json &entry : service.log()) {
            const QString path = QString::fromStdString(entry["path"].get<std::string>());
            if (path.contains(QLatin1String("shar")) || path.contains(QLatin1String("auth")))
                out << entry["method"].get<std::string>().c_str() + QStringLiteral(" ") + path;
        }
        return out;
    }
    QString inviteAs(const QString &owner, const QString &type, const QString &id, const QString &role = "VIEWER",
                     int places = 2)
    {
        Q_UNUSED(owner)
        const QString before = routes.invitations().empty() ? QString() : routes.invitations().rbegin()->first;
        // Sent through the friend's engine, so the service sees the friend as the inviting account
        // and the user's engine has no part in it.
        await(friendEngine().sharingCommand(QStringLiteral("/share-invitations"), QStringLiteral("POST"),
                                            sharing_requests::createBody(type, id, role, places)));
        return routes.invitations().rbegin()->first;
    }
    // The friend's own engine over the same fake.
    AccountCalendarSyncEngine &friendEngine()
    {
        // Built on first use and kept for the rest of the test, so tests without an invitation
        // from the friend run with one engine only.
        if (!friendFixture) {
            friendFixture = std::make_unique<EngineFixture>(service.configuration(), service.clientTls());
            friendFixture->activate(kFriend, kFriendToken);
            Json doc = accountDocument({recordOf("CALENDAR", calendarCopy(kTeam, "Team"))});
            doc["dataEpoch"] = service.model.dataEpoch().toStdString();
            // Replaces the user id that accountDocument() put in, so that the document belongs to
            // the account just activated.
            doc["userId"] = "2002";
            friendFixture->install(doc);
        }
        return *friendFixture->engine;
    }
    CalendarShareLink linkOf(const QString &invitationId)
    {
        // The token is read from the service's own record, so the link is valid for exactly that
        // invitation. The id has to exist, as at() throws otherwise.
        const auto &invitation = routes.invitations().at(invitationId);
        return *CalendarShareLink::parse(QStringLiteral("mirvocalendar://share-invitation?id=") + invitationId
                                         + QStringLiteral("&token=") + invitation.token);
    }
    // A mouse drag over `widget` from `from` (its coordinates) by `by`, in ten steps.
    void drag(QWidget *widget, QPoint from, QPoint by)
    {
        // Events go to the native window rather than to the widget, so Qt picks the receiver by
        // position as it does for a real mouse. The point is therefore mapped to window
        // coordinates first.
        QWindow *handle = widget->window()->windowHandle();
        const QPoint start = widget->mapTo(widget->window(), from);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // Moves in tenths so that a gesture sees gradual travel. With a shift of -300 pixels, step
        // 3 is at -90 and step 10 at the full -300, the point where the button is released.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(handle, start + by * step / 10);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + by);
    }
    // `count` calendars of the user's, each shared with the friend.
    void shareCalendars(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The counter is padded to the twelve digits of the last group: 7 becomes
            // 000000000007. The paging test with events builds the id for 0 in the same way to put
            // its events into the first of these calendars.
            const QString id = QStringLiteral("D0000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            service.model.createCalendar(account_sync_testing::kUser,
                                         {{"name", QStringLiteral("Shared %1").arg(i).toStdString()}}, id);
            // The share is what brings a calendar into the owned list. "Mine" is left unshared and
            // does not count, so 55 calendars made here give exactly 55 items.
            service.model.share(id, kFriend, QStringLiteral("VIEWER"));
        }
    }
    // Counts list requests only. The query is cut off before the comparison, so "GET /sharing?x=1"
    // counts, while a read of a single resource such as "GET /sharing/CALENDAR/id" does not. Each
    // further page of the list would add one.
    int listReads() const
    {
        int n = 0;
        for (const QString &path : sharingPaths())
            n += path.startsWith(QLatin1String("GET "))
                    && path.section(QLatin1Char('?'), 0, 0).endsWith(QLatin1String("/sharing"))
                ? 1
                : 0;
        return n;
    }
    // The open choice list, wherever the sheet put it.
    static ValueChoiceList *choiceList()
    {
        // Searches every top-level widget, since the sheet need not be a child of the test window.
        // The visibility check passes over a list that is hidden but not yet deleted.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *list = top->findChild<ValueChoiceList *>(); list && list->isVisible())
                return list;
        return nullptr;
    }
    std::unique_ptr<EngineFixture> friendFixture;
};

} // namespace sharing_screen_test

using namespace sharing_screen_test;

TEST_F(SharingScreen, OwnerViewCreatesALinkAndSharesItThroughTheClipboard)
{
    open(owner());
    ASSERT_TRUE(screen->detail()) << screen->errorText().value_or("").toStdString();
    EXPECT_EQ(screen->titleKey(), "sharing.calendar.title");
    EXPECT_EQ(screen->role(), "VIEWER");
    EXPECT_EQ(screen->maxRecipients(), 10);
    EXPECT_FALSE(find("sharing-more-places")->isEnabled()) << "10 is the most";
    // Nine steps lead from 10 down to 1. The rebuild after each one matters because click() checks
    // the button's enabled state.
    for (int i = 0; i < 9; ++i) {
        click("sharing-fewer");
        screen->rebuildIfNeeded();
    }
    // Calls the method directly, past the disabled button, to show that stepPlaces() keeps the
    // lower limit by itself.
    screen->stepPlaces(-1);
    EXPECT_EQ(screen->maxRecipients(), 1);
    EXPECT_FALSE(find("sharing-fewer")->isEnabled()) << "1 is the least";
    // From 1 up to 2, the number of recipients expected in the service's record below.
    click("sharing-more-places");
    screen->rebuildIfNeeded();
    screen->chooseRole("EDITOR");
    click("sharing-create");
    settle();
    EXPECT_EQ(screen->noticeKey(), "sharing.generated");
    ASSERT_EQ(routes.invitations().size(), 1u);
    const auto &invitation = routes.invitations().begin()->second;
    EXPECT_EQ(invitation.role, "EDITOR");
    EXPECT_EQ(invitation.maxRecipients, 2);
    ASSERT_EQ(sharing_requests::objectsOf(*screen->detail(), "invitations").size(), 1u);
    EXPECT_TRUE(find<QWidget>("sharing-invitation-" + invitation.id));
    EXPECT_EQ(find<QLabel>("sharing-invitation-status")->text(), "Active");

    // The clipboard is shared by the whole process, so text left by something else could otherwise
    // pass for this page's.
    QGuiApplication::clipboard()->clear();
    click("sharing-share");
    settle();
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
    // Title, role, one line whose wording is not checked here, and the link.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Mirvo Calendar \u00B7 Mine"));
    EXPECT_EQ(lines[1], "Can edit");
    // Reads the copied link back with the parser the receiving side uses, so the check covers the
    // id and the token as a recipient would get them.
    const auto parsed = CalendarShareLink::parse(lines[3]);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->invitationId(), invitation.id);
    EXPECT_EQ(parsed->token(), invitation.token);
    EXPECT_FALSE(screen->errorKey());
}

TEST_F(SharingScreen, MemberRolesAndHostileShareIds)
{
    // Shared before the page opens, so that the first load already brings the member.
    service.model.share(q(kCalendarId), kFriend, QStringLiteral("VIEWER"));
    open(owner());
    ASSERT_TRUE(screen->detail());
    const Json members = sharing_requests::objectsOf(*screen->detail(), "members");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(find<ElidedLabel>("sharing-member-name")->text(), "Ben");
    // Compares the size of the whole log, not just the sharing requests, so a request of any kind
    // would be noticed.
    const int before = int(service.log().size());
    await(screen->changeRole(members[0], QStringLiteral("VIEWER")));
    EXPECT_EQ(int(service.log().size()), before) << "the current role sends nothing";

    await(screen->changeRole(members[0], QStringLiteral("EDITOR")));
    settle();
    EXPECT_EQ(screen->noticeKey(), "sharing.updated");
    EXPECT_EQ(service.model.object(q(kCalendarId))->roles.at(kFriend), "EDITOR");

    // Pasted into a path unchanged, each of these ids would name something other than one share:
    // the first climbs to another route, the second to the parent, and the empty one leaves no
    // segment at all. The page has to answer with an error and send no share request.
    for (const char *shareId : {"../../auth/logout", "..", ""}) {
        Json hostile = members[0];
        hostile["shareId"] = shareId;
        // The role in the item must differ from the requested EDITOR, or the call would end early
        // as a change to the current role and prove nothing about the id.
        hostile["role"] = "VIEWER";
        const QStringList paths = sharingPaths();
        await(screen->changeRole(hostile, QStringLiteral("EDITOR")));
        settle();
        EXPECT_EQ(screen->errorKey(), "sharing.changed") << shareId;
        // Looks only at requests logged since the attempt. Others, such as a reload of the page,
        // are allowed, so just the share and account routes are ruled out.
        for (const QString &path : sharingPaths().mid(paths.size()))
            EXPECT_FALSE(path.contains("/shares") || path.contains("auth")) << path.toStdString();
        // A refused change must not stay behind as a pending request, since that would block
        // further changes on the page.
        EXPECT_FALSE(fixture->engine->pendingSharing());
    }
    // Any other id goes out as one segment.
    Json spaced = members[0];
    // A space and a question mark need escaping: a bare question mark would start the query and
    // cut the id short. They should arrive as %20 and %3F.
    spaced["shareId"] = "S-x y?z";
    spaced["role"] = "VIEWER";
    await(screen->changeRole(spaced, QStringLiteral("EDITOR")));
    settle();
    const QString sent = sharingPaths().join('\n');
    // Accepts the escaped and the decoded spelling, so the check does not depend on which one the
    // service logs.
    EXPECT_TRUE(sent.contains("PATCH /shares/S-x%20y%3Fz") || sent.contains("PATCH /shares/S-x y?z"))
        << sent.toStdString();
    EXPECT_FALSE(sent.contains("auth")) << sent.toStdString();
    EXPECT_EQ(screen->errorKey(), "sharing.changed") << "the fake knows no such share";
}

TEST_F(SharingScreen, ShareListPagesSwitchesAndDropsAnOlderLoad)
{
    // Five more than the 50 items of the first page, so one further page ends the list and its
    // button goes away.
    shareCalendars(55);
    // Makes the received list exactly one item long, which cannot be mistaken for the 50 or 55
    // owned ones.
    service.model.share(q(kTeam), account_sync_testing::kUser, QStringLiteral("EDITOR"));
    open({});
    EXPECT_EQ(screen->titleKey(), "sharing.management");
    EXPECT_EQ(screen->items().size(), 50u);
    EXPECT_TRUE(screen->hasMore());
    click("sharing-more");
    settle();
    EXPECT_EQ(screen->items().size(), 55u);
    EXPECT_FALSE(screen->hasMore());
    EXPECT_FALSE(find("sharing-more"));

    // A direction switch while the owned list loads: only the received list stays.
    auto older = screen->load();
    // Called while the first load is unfinished, so two answers are on their way and the owned one
    // is out of date.
    screen->setDirection(QStringLiteral("RECEIVED"));
    // Waits for the older load to end, so its answer has had its chance to land before the list is
    // checked. Without this the test could pass merely because that answer was late.
    await(std::move(older));
    settle();
    ASSERT_EQ(screen->items().size(), 1u);
    EXPECT_EQ(sharing_requests::textOr(screen->items()[0], "resourceId"), q(kTeam));
    EXPECT_EQ(find<ElidedLabel>("sharing-item-owner")->text(), "Shared by Ben");
    EXPECT_TRUE(find("sharing-leave-menu")->isEnabled());
}

TEST_F(SharingScreen, AFurtherPageJoinsTheShownListAndItsLoadHoldsTheControls)
{
    // 45 calendars and 10 events shared alone: the first page holds both kinds, the second more events.
    shareCalendars(45);
    const QString calendar = QStringLiteral("D0000000-0000-4000-8000-%1").arg(0, 12, 10, QLatin1Char('0'));
    for (int i = 0; i < 10; ++i) {
        const QString id = q(uuidOf(300 + i));
        // The events lie in a calendar that is itself shared, yet each is shared on its own as
        // well and so gets its own row: 45 calendars and 10 events make 55 items.
        service.model.putEvent(withChange(timedEvent(), [&](Json &e) { e["calendarId"] = calendar.toStdString(); }),
                               id);
        service.model.share(id, kFriend, QStringLiteral("VIEWER"));
    }
    open({});
    ASSERT_EQ(screen->items().size(), 50u);
    click("sharing-more");
    // A plain rebuild instead of settle(): the event loop does not run, so the second page cannot
    // arrive before the checks below.
    screen->rebuildIfNeeded();
    // While the page loads: its progress shows, and nothing is opened or asked for again.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("sharing-progress")));
    EXPECT_FALSE(find("sharing-more")->isEnabled());
    EXPECT_FALSE(find("sharing-open")->isEnabled());
    settle();
    ASSERT_EQ(screen->items().size(), 55u);
    EXPECT_FALSE(find<QWidget>(QStringLiteral("sharing-progress")));
    EXPECT_FALSE(find("sharing-more"));
    // Every item has its row in its section, in the list's order, each below the one before.
    std::vector<LazyColumn *> columns;
    for (QWidget *widget : screen->findChildren<QWidget *>())
        if (auto *column = dynamic_cast<LazyColumn *>(widget); column && ui::isMounted(column))
            columns.push_back(column);
    // One column for each resource type. A second column for the same type would mean that the
    // further page had been added as a separate list.
    ASSERT_EQ(columns.size(), 2u);
    // Relies on the calendar section being found before the event section.
    for (const auto &[column, type] : {std::pair{columns[0], "CALENDAR"}, std::pair{columns[1], "EVENT"}}) {
        SCOPED_TRACE(type);
        QStringList names;
        for (const Json &item : screen->items())
            if (sharing_requests::textOr(item, "resourceType") == QLatin1String(type))
                names << QStringLiteral("sharing-item-%1-").arg(QLatin1String(type))
                        + sharing_requests::textOr(item, "resourceId");
        ASSERT_EQ(column->count(), names.size());
        // The column creates rows on demand, so rows outside the visible part may not exist until
        // this call.
        column->buildAll();
        // Starts below zero so that a first row at y 0 passes the strict comparison. If that row
        // is 60 high, the next one has to start at 61 or lower down.
        int bottom = -1;
        for (int i = 0; i < column->count(); ++i) {
            QWidget *row = column->row(i);
            ASSERT_TRUE(row) << i;
            EXPECT_EQ(row->objectName(), names[i]);
            EXPECT_GT(row->y(), bottom) << i;
            bottom = row->y() + row->height();
            EXPECT_TRUE(row->findChild<QAbstractButton *>(QStringLiteral("sharing-open"))->isEnabled()) << i;
        }
    }
}

TEST_F(SharingScreen, LeavingUnderTheDimLayer)
{
    service.model.share(q(kTeam), account_sync_testing::kUser, QStringLiteral("EDITOR"));
    open({});
    screen->setDirection(QStringLiteral("RECEIVED"));
    settle();
    ASSERT_EQ(screen->items().size(), 1u);
    // A copy, because the page's list is replaced while the item is still needed.
    const Json item = screen->items()[0];
    // The service holds its answer: the page stays in the leaving state meanwhile.
    fakes::FakeCalendarScript held;
    // Held before the service applies the request, so the membership still exists while the
    // leaving state is examined.
    held.hold = fakes::FakeCalendarScript::Hold::beforeApplying;
    service.script(QStringLiteral("/sharing/CALENDAR/") + q(kTeam) + QStringLiteral("/membership"), held);
    // The call itself starts the task, and it is awaited only at the end. Awaiting it here would
    // wait for a dialog that nobody answers.
    auto leaving = screen->leave(item);
    confirm();
    QElapsedTimer waited;
    waited.start();
    // Waits until the request has reached the service, so the page is known to be in the middle of
    // leaving and not merely about to start.
    while (service.heldCount() == 0 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(service.heldCount(), 1);
    ASSERT_TRUE(screen->leavingKey());
    screen->rebuildIfNeeded();
    auto *layer = find<QWidget>("sharing-leave-layer");
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(layer->geometry(), screen->rect());
    EXPECT_TRUE(find<QWidget>("sharing-leaving")) << "the row's spinner";
    // Black at 28 % over white.
    QImage image(layer->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Empty render flags leave out child widgets and the window background, so only the layer's
    // own painting is measured.
    layer->render(&image, {}, {}, QWidget::RenderFlags());
    // White keeps 72 % of its brightness: 255 * 0.72 is 183.6, rounded to 184, with 2 allowed for
    // rounding in the blend.
    EXPECT_NEAR(qRed(image.pixel(2, 2)), qRound(255 * 0.72), 2);
    service.releaseHeld();
    const bool left = await(std::move(leaving));
    EXPECT_TRUE(left);
    EXPECT_TRUE(screen->items().empty());
    screen->rebuildIfNeeded();
    // Uses the pointer found earlier, so the layer has to be hidden after leaving, not deleted.
    EXPECT_FALSE(layer->isVisible());
    EXPECT_FALSE(service.model.object(q(kTeam))->roles.count(account_sync_testing::kUser));
    EXPECT_TRUE(window->findChild<AppAlertDialog *>(QStringLiteral("sharing-leave-result")));
}

TEST_F(SharingScreen, ReceivingAcceptsUsableInvitationsOnly)
{
    const QString id = inviteAs(kFriend, QStringLiteral("CALENDAR"), q(kTeam), QStringLiteral("VIEWER"), 2);
    // Each case edits the same invitation in the service. Note that the full one shows the
    // unavailable notice yet keeps its accept button enabled, so the notice and the button do not
    // follow one condition.
    const struct {
        const char *name;
        std::function<void(fakes::FakeSharingRoutes::Invitation &)> change;
        const char *status;
        bool acceptable;
    } cases[] = {
        {"active", [](auto &) {}, "Active", true},
        {"full", [](auto &i) { i.accepted = i.maxRecipients; }, "Full", true},
        {"revoked", [](auto &i) { i.active = false; }, "Stopped", false},
        {"expired", [this](auto &i) { i.expiresAt = clock.now().millis() - 1; }, "Expired", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the edit and put back at the end of the round, as the changes would
        // otherwise add up: a revoked invitation would still be revoked in the expired case.
        fakes::FakeSharingRoutes::Invitation saved = routes.invitation(id);
        // Has to come before open(), since the page reads the preview while it loads.
        c.change(routes.invitation(id));
        CalendarSharingScreen::Options options;
        options.incoming = linkOf(id);
        open(options);
        ASSERT_TRUE(screen->preview()) << screen->errorText().value_or("").toStdString();
        EXPECT_FALSE(screen->ownResource());
        EXPECT_EQ(find<QLabel>("sharing-preview-status")->text(), c.status);
        EXPECT_EQ(find("sharing-accept")->isEnabled(), c.acceptable);
        EXPECT_EQ(bool(find<QWidget>("sharing-unavailable")), QString(c.name) != "active");
        EXPECT_EQ(find<ElidedLabel>("sharing-preview-owner")->text(), "Shared by Ben");
        // Closes the page so that the next case starts with a new one instead of stacking it on
        // top.
        navigator->pop();
        settle();
        routes.invitation(id) = saved;
    }

    // The invitation is back in its first state here, active and with both places free.
    CalendarSharingScreen::Options options;
    options.incoming = linkOf(id);
    open(options);
    click("sharing-accept");
    settle();
    EXPECT_TRUE(screen->accepted());
    EXPECT_FALSE(find("sharing-accept"));
    EXPECT_FALSE(find<QWidget>("sharing-preview-status"));
    EXPECT_EQ(service.model.object(q(kTeam))->roles.at(account_sync_testing::kUser), "VIEWER");
    // Waits for the page's background round by joining it.
    await(fixture->engine->synchronizeSharingChanges());
    testing_support::drainEvents();
    // Checked only after joining the sync, because the round may replace the notice when it ends.
    EXPECT_EQ(screen->noticeKey(), "sharing.accepted") << "after the background sync";
}

TEST_F(SharingScreen, AnOwnersOwnLinkShowsTheOwnerContent)
{
    // Sent through the user's own engine, not by inviteAs(), which would make the friend the
    // inviter. It is the only invitation, so begin() below finds it.
    await(fixture->engine->sharingCommand(QStringLiteral("/share-invitations"), QStringLiteral("POST"),
                                          sharing_requests::createBody("CALENDAR", q(kCalendarId), "VIEWER", 3)));
    CalendarSharingScreen::Options options;
    options.incoming = linkOf(routes.invitations().begin()->first);
    open(options);
    EXPECT_TRUE(screen->ownResource());
    EXPECT_TRUE(find<QWidget>("sharing-own"));
    EXPECT_TRUE(find<QWidget>("sharing-owner"));
    EXPECT_FALSE(find("sharing-accept"));
}

TEST_F(SharingScreen, APendingRequestHoldsTheChangesUntilRetried)
{
    const QString id = inviteAs(kFriend, QStringLiteral("CALENDAR"), q(kTeam));
    CalendarSharingScreen::Options options;
    options.incoming = linkOf(id);
    open(options);
    // The service answers the acceptance with 503, which does not settle the request: the engine
    // keeps it pending, and the page offers to retry or discard it.
    service.script(QStringLiteral("/share-invitations/") + id + QStringLiteral("/accept"),
                   fakes::FakeCalendarScript::bare(503));
    click("sharing-accept");
    settle();
    ASSERT_TRUE(fixture->engine->pendingSharing());
    EXPECT_FALSE(screen->accepted());
    EXPECT_EQ(screen->errorKey(), "sharing.network.failed");
    // While a request is pending the page takes no new change, so the accept button is disabled
    // and only the two buttons for the pending request lead on.
    EXPECT_FALSE(screen->canMutate());
    EXPECT_FALSE(find("sharing-accept")->isEnabled());
    EXPECT_TRUE(find("sharing-retry-pending")->isEnabled());
    EXPECT_TRUE(find("sharing-discard-pending")->isEnabled());

    // Without this the scripted 503 could meet the retry as well.
    service.clearScripts();
    click("sharing-retry-pending");
    settle();
    EXPECT_FALSE(fixture->engine->pendingSharing());
    EXPECT_TRUE(screen->accepted()) << "the retried request was this link's acceptance";
    // The acceptance's notice stays until its background sync ends, which
    // settling may or may not have seen: wait for it, then the received notice.
    await(fixture->engine->synchronizeSharingChanges());
    testing_support::drainEvents();
    EXPECT_EQ(screen->noticeKey(), "sharing.accepted") << "a retried acceptance ends as an acceptance";
}

TEST_F(SharingScreen, ASignOutClearsThePageForGood)
{
    // The friend has a role on this calendar, so the page staying empty after the friend signs in
    // is not down to missing access.
    service.model.share(q(kCalendarId), kFriend, QStringLiteral("VIEWER"));
    open(owner());
    ASSERT_TRUE(screen->detail());
    await(fixture->engine->deactivate(false));
    testing_support::drainEvents();
    screen->rebuildIfNeeded();
    EXPECT_FALSE(screen->valid());
    EXPECT_FALSE(screen->detail());
    EXPECT_EQ(find<QLabel>("sharing-invalid")->text(),
              "The account changed. Open sharing again for the signed-in account.");

    // The page already belonged to the first user, so it has to stay invalid. In the test of the
    // automatic sign-in the page had no user yet and takes the first one that signs in.
    fixture->activate(kFriend, kFriendToken);
    settle();
    EXPECT_FALSE(screen->valid()) << "another account never takes over the page";
    EXPECT_FALSE(screen->detail());
    EXPECT_FALSE(screen->loading());
}

TEST_F(SharingScreen, DatesAndStatusesWithoutAnExpiry)
{
    open(owner());
    // An item that calls itself active but has no expiry: the date becomes a dash, the same as for
    // unreadable text, and the status counts as expired.
    const Json none = {{"status", "ACTIVE"}};
    EXPECT_EQ(screen->dateText(none, "expiresAt"), QStringLiteral("\u2014"));
    EXPECT_EQ(screen->dateText({{"expiresAt", "soon"}}, "expiresAt"), QStringLiteral("\u2014"));
    EXPECT_EQ(screen->statusKey(none), "ui.calendar.sharing.expired");
    fixture->engine->displayTimeZone = QStringLiteral("Asia/Tokyo");
    // Tokyo is nine hours ahead of UTC, so 15:30 on December 31 becomes 00:30 on January 1 of the
    // next year. A shift applied to the time alone would leave the wrong day and year.
    EXPECT_EQ(screen->dateText({{"expiresAt", "2026-12-31T15:30:00Z"}}, "expiresAt"), "Jan 1, 2027 00:30");
    fixture->engine->displayTimeZone = QStringLiteral("Nowhere/Unknown");
    // With a zone name that does not exist, the text shows the UTC time unchanged instead of a
    // dash.
    EXPECT_EQ(screen->dateText({{"expiresAt", "2026-12-31T15:30:00Z"}}, "expiresAt"), "Dec 31, 2026 15:30");
}

// Without an account: the desktop opens the sign-in once by itself; an
// embedded page on a phone waits for its button.
TEST_F(SharingScreen, TheAutomaticSignInOnlyOnceAndOnlyOnADesktop)
{
    int shown = 0;
    // Stands in for the sign-in page: it counts the requests and does not run the callback, so the
    // page stays signed out until the test activates an account.
    signInNavigation.bind([&shown](bool, EmailSignInNavigation::Callback) { ++shown; });
    await(fixture->engine->deactivate(false));
    open(owner());
    // Several rounds, so that a second automatic opening would have time to show up in the count.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        testing_support::drainEvents();
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(find<QLabel>("sharing-invalid")->text(), "Sign in with your e-mail to share calendars.");
    // A rebuild of the still signed-out page must not open the sign-in again.
    screen->rebuildIfNeeded();
    testing_support::drainEvents();
    EXPECT_EQ(shown, 1);
    // The account that signs in next is the page's.
    fixture->activate();
    // Puts the local document in after activation, as SetUp does.
    seed();
    settle();
    EXPECT_TRUE(screen->valid());
    EXPECT_EQ(screen->rememberedUser(), account_sync_testing::kUser);
    EXPECT_TRUE(screen->detail());
    EXPECT_EQ(shown, 1);
}

class PhoneSharingScreen : public SharingScreen {
protected:
    void SetUp() override
    {
        // Set before the base SetUp runs, because that is where the theme reads it.
        platform = TargetPlatform::other;
        SharingScreen::SetUp();
    }
};

TEST_F(PhoneSharingScreen, AnEmbeddedPageWaitsForItsButton)
{
    int shown = 0;
    // Bound as in the desktop test, so the expected count of 0 means that the page did not ask,
    // not that nothing was listening.
    signInNavigation.bind([&shown](bool, EmailSignInNavigation::Callback) { ++shown; });
    await(fixture->engine->deactivate(false));
    CalendarSharingScreen::Options options = owner();
    options.embedded = true;
    open(options);
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        testing_support::drainEvents();
    }
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(find("sharing-sign-in"));
    EXPECT_TRUE(find("sharing-refresh")->isVisible()) << "left out only on desktop hosts";
}

TEST_F(SharingScreen, PullingTheListDownFromItsTopReloadsItWhenIdle)
{
    open({});
    QWidget *viewport = screen->findChild<QScrollArea *>()->viewport();
    // Counted after open(), so the page's first load is not part of the differences below.
    const int before = listReads();
    drag(viewport, {200, 60}, {0, CalendarSharingScreen::kPullDistance / 2});
    settle();
    EXPECT_EQ(listReads(), before) << "not pulled far enough";
    EXPECT_FALSE(find<QWidget>("sharing-pull")->isVisible());

    // Goes 40 pixels past the threshold. The visibility is checked without settling first, as
    // settle() would let the load end and hide the indicator.
    drag(viewport, {200, 60}, {0, CalendarSharingScreen::kPullDistance + 40});
    EXPECT_TRUE(find<QWidget>("sharing-pull")->isVisible()) << "shown until the load ends";
    settle();
    EXPECT_EQ(listReads(), before + 1);
    EXPECT_FALSE(find<QWidget>("sharing-pull")->isVisible());

    // While a load runs (the service holds its answer) the pull ends at once, adding none.
    fakes::FakeCalendarScript held;
    held.hold = fakes::FakeCalendarScript::Hold::beforeApplying;
    service.script(QStringLiteral("/sharing"), held);
    // Starts the load without awaiting it; the loop below waits until its request is held by the
    // service.
    auto running = screen->load();
    QElapsedTimer waited;
    waited.start();
    while (service.heldCount() == 0 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_TRUE(screen->loading());
    drag(viewport, {200, 60}, {0, CalendarSharingScreen::kPullDistance + 40});
    EXPECT_FALSE(find<QWidget>("sharing-pull")->isVisible());
    // The script is removed before the release, so later list requests are answered normally
    // instead of being held too.
    service.clearScripts();
    service.releaseHeld();
    await(std::move(running));
    settle();
    // One read from the completed pull and one from the direct load. The pull made during that
    // load added none.
    EXPECT_EQ(listReads(), before + 2);

    // Signed out, the page has no list to pull.
    await(fixture->engine->deactivate(false));
    settle();
    const QPoint from(200, 60);
    // Written out instead of calling drag(), because the indicator has to be looked at before the
    // button is released. Ten moves of 12 pixels make the 120 that the release repeats.
    QWindow *handle = window->windowHandle();
    const QPoint start = viewport->mapTo(window.get(), from);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(handle, start + QPoint(0, 12 * step));
    EXPECT_FALSE(find<QWidget>("sharing-pull")->isVisible());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, 120));
}

TEST_F(SharingScreen, AReceivedRowIsLeftByASwipeOrALongPressOnly)
{
    service.model.share(q(kTeam), account_sync_testing::kUser, QStringLiteral("EDITOR"));
    open({});
    // The cases run on one open page. A short swipe asks nothing, a longer one asks before
    // leaving, and only a confirmed question removes the item.
    const struct {
        const char *name;
        int swipe; // 0: a long press
        bool confirmed;
        bool left;
    } cases[] = {
        {"a short swipe", 60, false, false},
        {"a swipe kept", 300, false, false},
        {"a swipe confirmed", 300, true, true},
        {"a long press confirmed", 0, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the membership back after a case that left. After the others it sets the same role
        // again.
        service.model.share(q(kTeam), account_sync_testing::kUser, QStringLiteral("EDITOR"));
        screen->setDirection(QStringLiteral("RECEIVED"));
        // Loads explicitly because from the second case on the direction is already RECEIVED,
        // while the service's data may have changed.
        await(screen->load());
        settle();
        ASSERT_EQ(screen->items().size(), 1u);
        QWidget *row = find<QWidget>(QStringLiteral("sharing-item-CALENDAR-") + q(kTeam));
        ASSERT_TRUE(row);
        if (c.swipe) {
            // Starts 20 pixels inside the right edge, which leaves room for 300 pixels to the left
            // in a window 480 wide.
            drag(row, {row->width() - 20, row->height() / 2}, {-c.swipe, 0});
        } else {
            const QPoint at = row->mapTo(window.get(), QPoint(row->width() / 2, row->height() / 2));
            QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
            // The time of the hold passes on the fake clock between press and release, with no
            // real waiting. This works because open() gave that clock to the page.
            clock.advance(600);
            QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
            testing_support::drainEvents();
            ValueChoiceList *sheet = choiceList();
            ASSERT_TRUE(sheet) << "the long press offers leaving";
            ASSERT_EQ(sheet->rowCount(), 1);
            sheet->row(0)->click();
        }
        // The 60 pixel swipe takes neither branch: it should ask nothing, and confirm() would fail
        // for want of a dialog.
        if (c.swipe > 60) {
            EXPECT_TRUE(row->graphicsEffect()) << "slid out while asked";
            QDir().mkpath(QStringLiteral(MIRVO_BINARY_DIR "/renders"));
            window->grab().save(QStringLiteral(MIRVO_BINARY_DIR "/renders/sharing-swiped.png"));
            confirm(c.confirmed);
        } else if (!c.swipe) {
            confirm(c.confirmed);
        }
        settle();
        // The list and, on the next line, the service's record have to agree: a row that vanished
        // while the membership stayed would be caught.
        EXPECT_EQ(screen->items().empty(), c.left);
        EXPECT_EQ(!service.model.object(q(kTeam))->roles.count(account_sync_testing::kUser), c.left);
        if (!c.left)
            EXPECT_FALSE(find<QWidget>(QStringLiteral("sharing-item-CALENDAR-") + q(kTeam))->graphicsEffect())
                << "back in its place";
        // The result dialog is closed before the next case, as it would otherwise still lie over
        // the page and be found again.
        if (auto *result = window->findChild<AppAlertDialog *>(QStringLiteral("sharing-leave-result")))
            ui::popRouteOf(result);
        settle();
    }
    // Owned rows take neither gesture.
    service.model.share(q(kCalendarId), kFriend, QStringLiteral("VIEWER"));
    screen->setDirection(QStringLiteral("OWNED"));
    settle();
    QWidget *mine = find<QWidget>(QStringLiteral("sharing-item-CALENDAR-") + q(kCalendarId));
    ASSERT_TRUE(mine);
    // The number before the gesture is the baseline instead of zero, as dialogs from earlier cases
    // may still be children of the window.
    const int asked = int(window->findChildren<AppAlertDialog *>(QStringLiteral("confirm-action")).size());
    drag(mine, {mine->width() / 2, mine->height() / 2}, {-300, 0});
    testing_support::drainEvents();
    EXPECT_EQ(window->findChildren<AppAlertDialog *>(QStringLiteral("confirm-action")).size(), asked);
    EXPECT_FALSE(mine->graphicsEffect());
}

// Draws the owner view, both list directions and the receiving card in English
// and Japanese to PNGs under the build folder (renders/), for a look by eye;
// outside names of 10,000 characters stay one line inside the window.
TEST_F(SharingScreen, RendersWithLongOutsideTexts)
{
    // Saving an image does not create missing folders, so the target has to exist first.
    QDir().mkpath(QStringLiteral(MIRVO_BINARY_DIR "/renders"));
    const QString huge = QString(10000, QLatin1Char('W'));
    // The long name belongs to another account, a member of the user's calendar, so it reaches the
    // page the way any outside text does.
    service.model.addUser(QStringLiteral("3003"), QStringLiteral("token-3003"), huge);
    routes.setDisplayName(QStringLiteral("3003"), huge);
    service.model.share(q(kCalendarId), kFriend, QStringLiteral("EDITOR"));
    service.model.share(q(kCalendarId), QStringLiteral("3003"), QStringLiteral("VIEWER"));
    service.model.share(q(kTeam), account_sync_testing::kUser, QStringLiteral("EDITOR"));
    await(fixture->engine->sharingCommand(QStringLiteral("/share-invitations"), QStringLiteral("POST"),
                                          sharing_requests::createBody("CALENDAR", q(kCalendarId), "EDITOR", 4)));
    const QString friendsInvitation = inviteAs(kFriend, QStringLiteral("CALENDAR"), q(kTeam));
    // The ASSERT in here ends the lambda only, so a failed grab does not stop the remaining
    // pictures.
    const auto save = [this](const QString &name) {
        settle();
        const QPixmap shot = window->grab();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QStringLiteral(MIRVO_BINARY_DIR "/renders/sharing-") + name + QStringLiteral(".png")));
        // Maps each visible label's right edge into the window. At a width of 480 the edge may be
        // at 480 at most, which a name that is not cut short would pass by far.
        for (auto *label : screen->findChildren<ElidedLabel *>())
            if (label->isVisible())
                EXPECT_LE(label->mapTo(window.get(), QPoint(label->width(), 0)).x(), window->width())
                    << name.toStdString();
    };
    for (const char *language : {"en", "ja"}) {
        // The language changes while no sharing page is open, so each page is built from the start
        // in one language.
        await(repository->updateSettings(Json{{"language", language}}));
        const QString suffix = QString::fromLatin1(language);
        open(owner());
        save(QStringLiteral("owner-") + suffix);
        navigator->pop();
        open({});
        save(QStringLiteral("owned-") + suffix);
        // Reuses the page opened for the owned list, so one pop below closes both views.
        screen->setDirection(QStringLiteral("RECEIVED"));
        save(QStringLiteral("received-") + suffix);
        navigator->pop();
        CalendarSharingScreen::Options options;
        options.incoming = linkOf(friendsInvitation);
        open(options);
        save(QStringLiteral("receiving-") + suffix);
        navigator->pop();
        settle();
    }
}
