// Draws the sync conflict page, the calendar management page in both modes and
// forms, and the calendar dialog to PNGs under the build folder (renders/), in
// English and Japanese, for a look by eye; checks only that they draw.
#include "account_pages_fixture.h"
#include "shared/presentation/settings/calendar_conflicts_screen.h"
#include "shared/presentation/settings/calendar_management_screen.h"

#include <QDir>
#include <QPixmap>

using namespace account_pages_testing;
using namespace account_event_fixtures;

namespace account_pages_render {

// Prepares an activated engine and an output folder, then offers seeds that write records straight
// into the account document, so conflicts and shared calendars appear without being produced by a
// real sync.
class AccountPagesRender : public AccountPagesTest {
protected:
    void SetUp() override
    {
        AccountPagesTest::SetUp();
        // QPixmap does not create missing folders when saving, so the path is made here.
        QDir().mkpath(folder());
        activate();
    }
    static QString folder() { return QStringLiteral(MIRVO_BINARY_DIR "/renders"); }
    void save(const QString &name)
    {
        // Brings rebuilds and layout up to date, so that the grab does not show the previous
        // state.
        pump();
        const QPixmap shot = window->grab();
        // A failed assertion leaves only this helper; the test itself goes on to the next picture.
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(folder() + QStringLiteral("/account-pages-") + name + QStringLiteral(".png")));
    }
    void seedConflicts()
    {
        const auto in = [](Json e, const std::string &id) { return AccountEngineSeam::normalizeEvent(e, QString::fromStdString(id)); };
        // The local side carries a reminder and an attachment, so the page has more than plain
        // text to compare.
        const Json local = in(withChange(timedEvent(), [](Json &e) {
            e["title"] = "Dentist";
            e["reminders"] = {reminder(1, 15)};
            e["attachments"] = {attachment(2)};
        }), kEventId);
        Json server = in(withChange(timedEvent("2026-05-02T10:30:00"), [](Json &e) { e["title"] = "Dentist (moved)"; }), kEventId);
        // The stored copy and serverVersion below both use version 2, so the conflict refers to
        // the copy the record holds.
        Json field = recordOf("EVENT", eventCopy(kEventId, server, 2, 2), 3);
        field["draft"] = local;
        // The conflicting fields are listed by hand, not computed; base and merged simply repeat
        // the local event.
        field["conflict"] = {{"fields", {"title", "time", "reminders", "attachments"}}, {"base", local}, {"local", local},
                             {"merged", local}, {"server", server}, {"serverVersion", 2}};
        const std::string other = uuidOf(77);
        Json series = withChange(allDayEvent("2024-05-01", "2024-05-03"), [](Json &e) {
            e["title"] = "Holiday";
            // Monthly on the last Friday (ordinal -1), ending after six occurrences, which gives
            // the page a long recurrence to describe.
            e["recurrence"] = {{"frequency", "MONTHLY"}, {"interval", 1}, {"byWeekdays", {{{"weekday", "FR"}, {"ordinal", -1}}}},
                               {"end", {{"type", "COUNT"}, {"count", 6}}}};
        });
        series["eventId"] = other;
        Json removed = recordOf("EVENT", eventCopy(other, series, 4, 4), 2);
        removed["draft"] = series;
        // The second case is a deletion: the record is marked removed, and its conflict is about
        // whether the event exists.
        removed["removed"] = true;
        removed["conflict"] = {{"fields", {"exists", "event"}}, {"local", series}, {"merged", series}, {"server", series}};
        // Both records go in with one commit; the lambda holds copies of the JSON values.
        commit([=](Json &doc) {
            doc["records"][kEventId] = field;
            doc["records"][other] = removed;
        });
    }
    void seedCalendars()
    {
        commit([](Json &doc) {
            const std::string shared = "C0000000-0000-4000-8000-0000000000E1";
            const std::string partial = "C0000000-0000-4000-8000-0000000000E2";
            // The long name shows how a row copes with text wider than the 480 pixel window.
            doc["records"][shared] = recordOf("CALENDAR", calendarCopy(shared, "Team with a rather long name that does not fit", 1, 1, "EDITOR", kOtherUser));
            Json p = calendarCopy(partial, "Family", 1, 1, "VIEWER", kOtherUser);
            // Marks this calendar as partial, so the list also holds a viewer's calendar in that
            // state.
            p["partial"] = true;
            doc["records"][partial] = recordOf("CALENDAR", p);
        });
    }
};

TEST_F(AccountPagesRender, DrawsThePages)
{
    signIn();
    seedConflicts();
    seedCalendars();
    // Each language gives one conflict picture, four management pictures (two platforms, two
    // modes) and one dialog, so a full run writes 12 files.
    for (const char *code : {"en", "ja"}) {
        setLanguage(code);
        const QString lang = QLatin1String(code);
        nav->pushRoute(CalendarConflictsScreen::route(account->engine()));
        save(QStringLiteral("conflicts-") + lang);
        nav->removeRoute(nav->currentRoute());
        for (const auto platform : {TargetPlatform::windows, TargetPlatform::macOS}) {
            setPlatform(platform);
            const QString form = platform == TargetPlatform::macOS ? QStringLiteral("macos") : QStringLiteral("windows");
            for (const bool signedIn : {true, false}) {
                signedIn ? signIn() : account->signOut();
                nav->pushRoute(ui::pageRoute(QStringLiteral("/calendar-management"), [](QWidget *parent) -> QWidget * {
                    return new CalendarManagementScreen(parent);
                }));
                // For example, the signed-out macOS page in Japanese becomes
                // account-pages-management-local-macos-ja.png.
                save(QStringLiteral("management-") + (signedIn ? "account-" : "local-") + form + u'-' + lang);
                // The dialog is drawn once per language, from the local calendar's edit button.
                if (!signedIn && platform == TargetPlatform::windows) {
                    ASSERT_TRUE(press(QStringLiteral("calendar-edit-mirvo:LOCAL")));
                    save(QStringLiteral("dialog-") + lang);
                    // Closes the dialog before the page it was opened from is removed.
                    ASSERT_TRUE(press(QStringLiteral("calendar-edit-cancel")));
                }
                nav->removeRoute(nav->currentRoute());
                pump();
            }
        }
        // The platform loop ends on macOS, so this puts Windows back before the next language
        // draws its conflict page.
        setPlatform(TargetPlatform::windows);
    }
}

} // namespace account_pages_render
