/*
 * Checks the sheet that shows and hides calendars, in both places where calendars can live.
 * Without an account the sheet works on the guest repository; with one it works on the account's
 * sync engine, here a fake that records each visibility change. A test sets up calendars, opens a
 * page with a button, shows the sheet from it, clicks rows and then compares the stored state or
 * the recorded calls with the sheet. Rows are named with the mirvo: prefix, which the engine's ids
 * do not have.
 */
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/calendar/workspace/calendar_visibility_sheet.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "support/calendar_shell_fixture.h"

#include <QPushButton>
#include <vector>

namespace {

// An account's engine holding calendars; it records every visibility change
// and applies it to its "hidden" list, or refuses it.
class VisibilityEngine final : public CalendarSyncEngine {
public:
    // One request as it arrived: the ids in their order and the visibility asked for. The
    // comparison lets tests check whole lists of calls.
    struct Call {
        QStringList ids;
        bool visible;
        bool operator==(const Call &) const = default;
    };
    std::vector<Call> calls;
    bool refuse = false;

    // Replaces the whole snapshot. A calendar is visible unless its id is in hidden: with 11
    // visible and 12 not, both get a record, in sort order 0 and 1, and hidden holds only 12.
    void setCalendars(const std::vector<std::pair<QString, bool>> &calendars)
    {
        Json records = Json::object();
        Json hidden = Json::array();
        int order = 0;
        for (const auto &[id, visible] : calendars) {
            records[id.toStdString()] = Json{{"type", "CALENDAR"},
                                             {"id", id.toStdString()},
                                             {"server", {{"name", "Calendar " + id.toStdString()},
                                                         {"color", "#3366CC"},
                                                         {"sortOrder", order++}}}};
            if (!visible)
                hidden.push_back(id.toStdString());
        }
        snapshot_ = std::make_shared<const Json>(Json{{"userId", "42"}, {"records", records}, {"hidden", hidden}});
        notifyListeners();
    }

    Task<> setVisibility(QStringList ids, bool visible) override
    {
        // Recorded before the refusal, so a refused request is in the list too. Refusing changes
        // neither the snapshot nor tells the listeners.
        calls.push_back({ids, visible});
        if (refuse)
            throw CalendarSyncFailure(QStringLiteral("refused"));
        // Works on a copy, as the current document is const and may be shared with readers. The
        // first snapshot has no hidden entry; asking for it here adds a null one, and looping over
        // that does nothing.
        Json doc = *snapshot_;
        QStringList hidden;
        for (const Json &id : doc["hidden"])
            hidden.append(QString::fromStdString(id.get<std::string>()));
        for (const QString &id : ids) {
            // Removed first and then added only when hiding, so an id is never listed twice.
            // Showing 11 and 12 while 12 is hidden leaves an empty list.
            hidden.removeAll(id);
            if (!visible)
                hidden.append(id);
        }
        Json list = Json::array();
        for (const QString &id : hidden)
            list.push_back(id.toStdString());
        doc["hidden"] = list;
        // The new snapshot is in place before the listeners are told, so one that reads it at once
        // gets the new state.
        snapshot_ = std::make_shared<const Json>(doc);
        notifyListeners();
        co_return;
    }

    AccountSnapshot readSnapshot() const override { return snapshot_; }
    std::optional<QString> userId() const override { return QStringLiteral("42"); }
    Task<QString> saveEvent(std::optional<qint64>, QString, Json) override { throw CalendarSyncFailure("refused"); }
    Task<> saveOccurrence(QString, Json, qint64) override { throw CalendarSyncFailure("refused"); }
    Task<QString> saveFutureSeries(QString, bool, QStringList, qint64, QString, SharedJson, SharedJson, QString,
                                   SharedJson) override
    {
        throw CalendarSyncFailure("refused");
    }
    Task<QString> moveEvent(QString, QString, QString, qint64, Json, std::optional<QString>, SharedJson,
                            SharedJson) override
    {
        throw CalendarSyncFailure("refused");
    }
    Task<> deleteEvent(QString, qint64) override { throw CalendarSyncFailure("refused"); }
    Task<> setTodoCompletion(QString, QString, bool) override { throw CalendarSyncFailure("refused"); }
    void scheduleLocalChangeSync() override {}
    QString phase() const override { return QStringLiteral("COMPLETED"); }
    bool baselineReady() const override { return true; }
    qint64 activationCount() const override { return 1; }
    qint64 dataGeneration() const override { return 1; }
    int conflictCount() const override { return 0; }

private:
    // An account without calendars until setCalendars() is called; one test depends on exactly
    // that.
    AccountSnapshot snapshot_ = std::make_shared<const Json>(Json{{"userId", "42"}, {"records", Json::object()}});
};

// User 42, signed in with e-mail, over that engine; it relays the engine's notifications.
class VisibilityAccount final : public DataSyncService {
public:
    VisibilityAccount()
    {
        // The user id 42 is also in the engine's userId() and in its snapshots, so a change here
        // has to be made there too.
        session_ = std::make_shared<const DataSyncSession>(QStringLiteral("me@example.com"), QStringLiteral("token"),
                                                          QVariant(QStringLiteral("42")));
        // relay_ is declared after engine_, so it is destroyed first, while the engine it listens
        // to still exists.
        relay_ = engine_.listen([this] { notifyChanged(); });
    }
    VisibilityEngine &visibilityEngine() { return engine_; }
    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return configuration_; }
    // The interface wants a changeable engine from a const method. The cast is valid as long as
    // the account itself is not declared const.
    CalendarSyncEngine &engine() const override { return const_cast<VisibilityEngine &>(engine_); }
    Task<> initialize() override { co_return; }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}

private:
    ApiConfiguration configuration_{MirvoRegion::overseas, MirvoBackend::production};
    VisibilityEngine engine_;
    SessionPtr session_;
    Subscription relay_;
};

class CalendarVisibilitySheetTest : public testing_support::CalendarShellFixture {
public:
    void openHome()
    {
        open([this](QWidget *page) {
            opener = new QPushButton(QStringLiteral("Calendars"), page);
            opener->setGeometry(20, 20, 160, 40);
        });
    }

    // Needs openHome() first, because the sheet is opened from its button.
    void showSheet()
    {
        // The task is not awaited, because the tests go on to use the sheet while it is open.
        Task<> shown = showCalendarVisibilitySheet(opener);
        (void)shown;
        settle();
        advance(400);
    }

    // Looked up on each use and not kept, so it gives null once the sheet has closed. The callers
    // that look inside need an open sheet.
    calendar_visibility::Sheet *sheet() const { return window->findChild<calendar_visibility::Sheet *>(); }
    QString allText() const { return sheet()->allRow()->text(); }

    // Guest calendars as stored, by id and visibility.
    std::vector<std::pair<QString, bool>> stored() const
    {
        std::vector<std::pair<QString, bool>> out;
        for (const MirvoCalendar &c : repository->workspace().calendars())
            out.emplace_back(c.id(), c.visible());
        return out;
    }

    void addGuestCalendar(const QString &id, bool visible)
    {
        // Awaited, so the calendar is stored before the test goes on to open the sheet.
        testing_support::await(repository->saveCalendar(MirvoCalendar(id, QStringLiteral("Family"), 0xFF22AA55, visible)));
    }

    QPointer<QPushButton> opener;
};

TEST_F(CalendarVisibilitySheetTest, TheAllRowHidesEveryCalendarOrShowsThemAll)
{
    addGuestCalendar(QStringLiteral("mirvo:FAMILY"), true);
    openHome();
    showSheet();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->allRow()->objectName(), QStringLiteral("month-calendar-visible-all"));
    // The guest workspace already has mirvo:LOCAL, visible and first in order, so one added
    // calendar makes two rows.
    ASSERT_EQ(sheet()->rows().size(), 2);
    EXPECT_EQ(sheet()->rows().at(0)->objectName(), QStringLiteral("month-calendar-visible-mirvo:LOCAL"));
    // The row offers to hide only while every calendar is visible. One hidden calendar is enough
    // to make it offer to show them all.
    EXPECT_EQ(allText(), english(QStringLiteral("ui.calendar.visibility.sheet.hide_all")));
    saveRender(QStringLiteral("calendar_visibility_sheet_all_visible"));

    click(sheet()->allRow());
    EXPECT_EQ(stored(), (std::vector<std::pair<QString, bool>>{{"mirvo:LOCAL", false}, {"mirvo:FAMILY", false}}));
    // Drawn again from the repository: the rows follow, the all-row now shows.
    EXPECT_FALSE(sheet()->row(QStringLiteral("mirvo:LOCAL"))->isChecked());
    EXPECT_EQ(allText(), english(QStringLiteral("ui.calendar.visibility.sheet.show_all")));

    // Now one calendar is visible and one hidden, the mixed case: the text stays at showing all,
    // and the next click on that row turns on LOCAL and leaves FAMILY on.
    click(sheet()->row(QStringLiteral("mirvo:FAMILY")));
    EXPECT_EQ(stored(), (std::vector<std::pair<QString, bool>>{{"mirvo:LOCAL", false}, {"mirvo:FAMILY", true}}));
    EXPECT_EQ(allText(), english(QStringLiteral("ui.calendar.visibility.sheet.show_all")));
    saveRender(QStringLiteral("calendar_visibility_sheet_one_visible"));
    click(sheet()->allRow());
    EXPECT_EQ(stored(), (std::vector<std::pair<QString, bool>>{{"mirvo:LOCAL", true}, {"mirvo:FAMILY", true}}));
}

TEST_F(CalendarVisibilitySheetTest, LocalModeSavesTheWholeCalendarAgain)
{
    addGuestCalendar(QStringLiteral("mirvo:FAMILY"), true);
    openHome();
    showSheet();
    // Taken after the sheet is open, so a higher revision later comes from the click and not from
    // the setup.
    const qint64 before = repository->revision();
    click(sheet()->row(QStringLiteral("mirvo:FAMILY")));
    const auto calendars = repository->workspace().calendars();
    ASSERT_EQ(calendars.size(), 2);
    // Name and colour kept, only the flag changed.
    EXPECT_EQ(calendars[1].name(), QStringLiteral("Family"));
    EXPECT_EQ(calendars[1].color(), 0xFF22AA55);
    EXPECT_FALSE(calendars[1].visible());
    EXPECT_GT(repository->revision(), before);
}

TEST_F(CalendarVisibilitySheetTest, AccountModeHandsTheEngineIdsWithoutThePrefix)
{
    VisibilityAccount signedIn;
    signedIn.visibilityEngine().setCalendars({{QStringLiteral("11"), true}, {QStringLiteral("12"), false}});
    dataSync = &signedIn;
    openHome();
    showSheet();
    ASSERT_TRUE(sheet());
    ASSERT_EQ(sheet()->rows().size(), 2);
    EXPECT_EQ(sheet()->rows().at(0)->objectName(), QStringLiteral("month-calendar-visible-mirvo:11"));
    EXPECT_EQ(allText(), english(QStringLiteral("ui.calendar.visibility.sheet.show_all")));

    click(sheet()->allRow());
    using Call = VisibilityEngine::Call;
    // One click makes one call with both ids, including 11, which was visible already.
    EXPECT_EQ(signedIn.visibilityEngine().calls, (std::vector<Call>{{{"11", "12"}, true}}));
    EXPECT_EQ(allText(), english(QStringLiteral("ui.calendar.visibility.sheet.hide_all")));
    click(sheet()->row(QStringLiteral("mirvo:12")));
    // A single row sends only its own id with the opposite of its state: 12 had just been shown,
    // so it is hidden again.
    EXPECT_EQ(signedIn.visibilityEngine().calls.back(), (Call{{"12"}, false}));
    EXPECT_FALSE(sheet()->row(QStringLiteral("mirvo:12"))->isChecked());
    // The guest workspace is left alone.
    EXPECT_TRUE(stored().front().second);

    // A refused change: the message, and the stored state still shown.
    signedIn.visibilityEngine().refuse = true;
    click(sheet()->row(QStringLiteral("mirvo:11")));
    EXPECT_EQ(shownMessage(), english(QStringLiteral("common.save.failed.retained")));
    // The click asked to hide 11, but the snapshot did not change, so the row has to go back to
    // what is stored.
    EXPECT_TRUE(sheet()->row(QStringLiteral("mirvo:11"))->isChecked());
    // The account is a local of this test and the page may still use it, so the window goes first.
    window.reset();
    settle();
}

TEST_F(CalendarVisibilitySheetTest, WithNoCalendarsTheAllRowHidesAndNothingChanges)
{
    VisibilityAccount signedIn;
    dataSync = &signedIn;
    openHome();
    showSheet();
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(sheet()->rows().isEmpty());
    // With no calendars none is hidden, so the row offers to hide, as it does when all are
    // visible.
    EXPECT_EQ(allText(), english(QStringLiteral("ui.calendar.visibility.sheet.hide_all")));
    click(sheet()->allRow());
    using Call = VisibilityEngine::Call;
    // The click still reaches the engine, with an empty list of ids; the engine has to accept that
    // and leave nothing hidden.
    EXPECT_EQ(signedIn.visibilityEngine().calls, (std::vector<Call>{{{}, false}}));
    EXPECT_TRUE(sheet()->rows().isEmpty());
    window.reset();
    settle();
}

TEST_F(CalendarVisibilitySheetTest, TheSettingsButtonClosesTheSheetAndOpensTheManagementPage)
{
    int built = 0;
    CalendarScreenBuilders builders;
    builders.calendarManagement = [&built](QWidget *parent) {
        ++built;
        auto *page = new QWidget(parent);
        page->setObjectName(QStringLiteral("management-stand-in"));
        return page;
    };
    // Stays installed until the end of the test, because the page is built only after the click on
    // the button.
    CalendarScreenBuilders::Installed installed(builders);
    openHome();
    showSheet();
    ASSERT_TRUE(sheet());
    // The home page and the sheet. After the click there are two again, but the second is the
    // management page: the sheet's route was taken off and not left underneath.
    EXPECT_EQ(nav->routes().size(), 2);
    click(sheet()->managementButton());
    advance(400);
    EXPECT_FALSE(sheet());
    ASSERT_EQ(nav->routes().size(), 2);
    EXPECT_EQ(nav->currentRoute()->name(), settings_routes::calendarManagement);
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(window->findChild<QWidget *>(QStringLiteral("management-stand-in")));
    // The window is closed while the builder and the counter it refers to are still alive.
    window.reset();
    settle();
}

} // namespace
