/*
 * Drives the time zone picker as a user would, through its search field, row clicks, back button
 * and clear button. PickerHarness pushes the picker as a route, waits for that route's answer in a
 * detached coroutine and records it, while the tests look at the list model by row key. Choosing a
 * zone first stores the recent zones and then closes the route with the zone, so the tests hold or
 * fail the storage writes to look at the time in between. open() must come before anything else,
 * since it creates the picker and the message host.
 */
#include "shared/app/message_host.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/timezone/timezone_catalog_builder.h"
#include "shared/presentation/timezone/timezone_picker.h"
#include "shared/utils/iso8601.h"
#include "support/zone_view_harness.h"

#include <QLabel>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

using zone_testing::ZoneViewHarness;

namespace {

// The picker on the root navigator, with what its route answered.
class PickerHarness : public ZoneViewHarness {
public:
    PickerHarness() : ZoneViewHarness(*iso8601::parseInstant(u"2025-03-01T05:07:00Z")) {}

    // Order matters here: start() prepares the window and navigator that the following lines use,
    // and the picker exists only after its route has been pushed. The coroutine is still waiting
    // for an answer when open() returns.
    void open(const QString &currentZone, Json settings = Json::object(), QSize size = QSize(420, 720))
    {
        start(std::move(settings));
        messages = new ui::MessageHost(window.get());
        // A page below, so that the picker's route can be popped.
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [](QWidget *parent) { return new QWidget(parent); }));
        // The harness and the zone are passed as parameters, not captured. Parameters live in the
        // coroutine's own frame, whereas captures would live in this local lambda, which is gone
        // by the time the answer arrives.
        auto run = [](PickerHarness *self, QString zone) -> Task<> {
            auto *route = ui::pageRoute<QString>(event_routes::timezonePicker, [self, zone](QWidget *parent) {
                self->picker = new TimezonePicker(zone, parent);
                return self->picker;
            });
            auto answer = self->nav->push(route);
            // Resumes when the route closes. A route closed without a value gives an empty
            // optional.
            self->answer = co_await std::move(answer);
            // Kept apart from the answer, because an empty answer alone could mean either that the
            // picker is still open or that it was closed without a choice.
            self->answered = true;
        };
        runDetached(run(this, currentZone));
        show(size);
    }

    // Items without a key are skipped, so positions in this list are not model rows.
    QStringList keys() const
    {
        QStringList out;
        for (const auto &item : picker->model()->items())
            if (!item.key.isEmpty())
                out.append(item.key);
        return out;
    }
    // rowOfKey() gives a negative number for a key that is not in the list.
    bool hasKey(const QString &key) const { return picker->model()->rowOfKey(key) >= 0; }

    // Replaces the whole text instead of adding to it, so queries in a loop do not build on each
    // other.
    void type(const QString &text)
    {
        picker->searchField()->setText(text);
        settle();
    }

    // Clicks a row as the user does (scrolled into view first).
    void tap(const QString &key)
    {
        const int row = picker->model()->rowOfKey(key);
        // A failing ASSERT leaves only this helper; the calling test runs on and fails at its own
        // checks.
        ASSERT_GE(row, 0) << qPrintable(key);
        const QModelIndex index = picker->model()->index(row);
        // visualRect() is relative to the viewport and depends on the scroll position. The
        // rectangle must therefore be read after scrolling and settling, or the click would land
        // on another row or outside the view.
        picker->list()->scrollTo(index);
        settle();
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, picker->list()->visualRect(index).center());
    }

    // Reads the saved settings, not the picker, so it shows what was really remembered.
    QStringList storedRecents() const { return repo->workspace().settings().japan().recentTimeZones(); }

    TimezonePicker *picker = nullptr;
    ui::MessageHost *messages = nullptr;
    std::optional<QString> answer;
    bool answered = false;
};

const QString kTokyo = QStringLiteral("Asia/Tokyo");

} // namespace

TEST(TimezonePicker, SearchFindsZonesByNameAndId)
{
    PickerHarness h;
    // One stored recent zone is real and one is not, to show that unknown ids are left out of the
    // list.
    h.open(kTokyo, Json{{"japan", Json{{"recentTimeZones", Json::array({"Europe/Paris", "Mars/Base"})}}}});
    const QString tokyoRow = QStringLiteral("event-timezone-Asia/Tokyo");
    const QString nyRow = QStringLiteral("event-timezone-America/New_York");
    const QString recentParis = QStringLiteral("event-timezone-recent-Europe/Paris");
    // No query: reset, current, the stored recents the catalogue has, then every zone.
    EXPECT_TRUE(h.hasKey(QStringLiteral("event-timezone-reset")));
    EXPECT_TRUE(h.hasKey(QStringLiteral("event-timezone-current-Asia/Tokyo")));
    EXPECT_TRUE(h.hasKey(recentParis));
    EXPECT_FALSE(h.hasKey(QStringLiteral("event-timezone-recent-Mars/Base")));
    // Six rows stand before the zones: the reset row, the current zone's heading and row, the
    // recent heading with Paris, and the heading of the full list. Mars/Base adds none.
    EXPECT_EQ(h.picker->model()->rowCount(), 2 + 1 + 2 + 1 + int(TimezoneCatalog::instance().identifiers().size()));

    struct Case {
        const char *query;
        QString expected;
    };
    // The queries cover a lower-case city, a full id, a space or an underscore between the words,
    // and capitals with spaces around them. The last one, "  NEW_YORK ", must find the same row as
    // "new york".
    for (const Case &c : {Case{"tokyo", tokyoRow}, Case{"Asia/Tokyo", tokyoRow}, Case{"new york", nyRow},
                          Case{"new_york", nyRow}, Case{"  NEW_YORK ", nyRow}}) {
        h.type(QString::fromLatin1(c.query));
        EXPECT_TRUE(h.hasKey(c.expected)) << c.query;
        // With a query the recent zones go; the reset row and the current zone stay.
        EXPECT_FALSE(h.hasKey(recentParis)) << c.query;
        EXPECT_TRUE(h.hasKey(QStringLiteral("event-timezone-reset"))) << c.query;
        EXPECT_TRUE(h.hasKey(QStringLiteral("event-timezone-current-Asia/Tokyo"))) << c.query;
        EXPECT_TRUE(h.picker->findChild<QWidget *>(QStringLiteral("event-timezone-search-clear"))->isVisible());
    }

    // Spaces only are no query (every zone, the recent ones too), but the clear button stays.
    h.type(QStringLiteral("   "));
    EXPECT_TRUE(h.hasKey(tokyoRow));
    EXPECT_TRUE(h.hasKey(nyRow));
    EXPECT_TRUE(h.hasKey(recentParis));
    // The pointer is used again after the click, where the button is expected to be hidden, not
    // deleted.
    QWidget *clear = h.picker->findChild<QWidget *>(QStringLiteral("event-timezone-search-clear"));
    ASSERT_TRUE(clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    h.settle();
    EXPECT_TRUE(h.picker->searchField()->text().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_TRUE(h.hasKey(recentParis));

    // When nothing matches, a row with its own key takes the place of the zones, so the list is
    // not simply blank.
    h.type(QStringLiteral("zzzz-no-such-zone"));
    EXPECT_TRUE(h.hasKey(QStringLiteral("event-timezone-empty")));
}

TEST(TimezonePicker, AZoneTheCatalogueLacksHasAHeadingWithoutARow)
{
    PickerHarness h;
    h.open(QStringLiteral("Mars/Base"));
    const QStringList keys = h.keys();
    // Joining the keys lets one search rule out a current row for whatever zone, not just for
    // Mars/Base.
    EXPECT_FALSE(keys.join(u' ').contains(QLatin1String("event-timezone-current-")));
    const auto &items = h.picker->model()->items();
    // Must stop the test when it fails, since the next lines index the items directly. Item 0 is
    // the reset row.
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[1].kind, TimezoneListModel::Kind::heading);
    EXPECT_EQ(items[2].kind, TimezoneListModel::Kind::heading); // "All time zones" right after
}

TEST(TimezonePicker, ChoosingRemembersRecentZones)
{
    struct Case {
        const char *name;
        QStringList stored;
        QString tap;
        QString chosen;
        QStringList expected;
    };
    // Five is also the most that is kept, so adding a sixth zone has to drop one. Paris is the
    // newest and Cairo the oldest.
    const QStringList five{QStringLiteral("Europe/Paris"), QStringLiteral("Asia/Seoul"),
                           QStringLiteral("Europe/Berlin"), QStringLiteral("America/Chicago"),
                           QStringLiteral("Africa/Cairo")};
    const Case cases[] = {
        // The first recent zone again: the list stays as it is.
        {"first recent", five, QStringLiteral("event-timezone-recent-Europe/Paris"), QStringLiteral("Europe/Paris"),
         five},
        // A sixth zone comes first and pushes the oldest out.
        {"sixth", five, QStringLiteral("event-timezone-Asia/Kolkata"), QStringLiteral("Asia/Kolkata"),
         QStringList{QStringLiteral("Asia/Kolkata")} + five.mid(0, 4)},
        // An older recent zone moves to the front.
        {"older recent", five, QStringLiteral("event-timezone-recent-America/Chicago"),
         QStringLiteral("America/Chicago"),
         QStringList{QStringLiteral("America/Chicago"), QStringLiteral("Europe/Paris"), QStringLiteral("Asia/Seoul"),
                     QStringLiteral("Europe/Berlin"), QStringLiteral("Africa/Cairo")}},
        // The app's zone through the reset row: nothing remembered.
        {"reset", five, QStringLiteral("event-timezone-reset"), QStringLiteral("Asia/Tokyo"), five},
    };
    // A new harness for each case keeps the choice of one from changing the stored zones of the
    // next.
    for (const Case &c : cases) {
        PickerHarness h;
        Json stored = Json::array();
        for (const QString &z : c.stored)
            stored.push_back(z.toStdString());
        // The event's zone is Paris while the app's is Tokyo. The two differ so that the reset
        // case can tell which one is answered.
        h.open(QStringLiteral("Europe/Paris"),
               Json{{"timezone", "Asia/Tokyo"}, {"japan", Json{{"recentTimeZones", stored}}}});
        h.tap(c.tap);
        h.settle();
        EXPECT_TRUE(h.answered) << c.name;
        EXPECT_EQ(h.answer, std::optional<QString>(c.chosen)) << c.name;
        // For the sixth zone, Kolkata is put before the first four of the old list, giving
        // Kolkata, Paris, Seoul, Berlin, Chicago; Cairo falls off the end.
        EXPECT_EQ(h.storedRecents(), c.expected) << c.name;
    }

    // Ids the database does not know drop out; repeats keep their first place.
    EXPECT_EQ(
        TimezonePicker::nextRecents(QStringLiteral("Asia/Tokyo"),
                                    {QStringLiteral("Mars/Base"), QStringLiteral("Asia/Tokyo"), QStringLiteral("UTC")},
                                    TimezoneCatalog::instance().identifiers()),
        (QStringList{QStringLiteral("Asia/Tokyo"), QStringLiteral("UTC")}));
}

TEST(TimezonePicker, TwoQuickTapsChooseTheFirst)
{
    PickerHarness h;
    h.open(kTokyo);
    // Set after open(), just before the tap, so that the write it holds is the one that stores the
    // choice. The picker stays open and busy in the meantime.
    h.storage->holdWrites = true;
    h.tap(QStringLiteral("event-timezone-Asia/Kolkata"));
    EXPECT_TRUE(h.picker->busy());
    EXPECT_TRUE(h.picker->findChild<QWidget *>(QStringLiteral("event-timezone-progress"))->isVisible());
    // This tap arrives while the first choice is still being saved. It must change neither the
    // answer nor the stored zones, as the last two checks show.
    h.tap(QStringLiteral("event-timezone-Europe/Paris"));
    h.storage->releaseWrites();
    h.settle();
    EXPECT_EQ(h.answer, std::optional<QString>(QStringLiteral("Asia/Kolkata")));
    EXPECT_EQ(h.storedRecents(), QStringList{QStringLiteral("Asia/Kolkata")});
}

TEST(TimezonePicker, TheBackButtonAnswersNothing)
{
    PickerHarness h;
    h.open(kTokyo);
    QTest::mouseClick(h.picker->findChild<QWidget *>(QStringLiteral("page-back")), Qt::LeftButton);
    h.settle();
    EXPECT_TRUE(h.answered);
    // Leaving by the back button ends the wait as well, but with an empty optional, which callers
    // can tell from a chosen zone.
    EXPECT_FALSE(h.answer);
}

TEST(TimezonePicker, RowsPaintOnlyWhileInView)
{
    PickerHarness h;
    h.open(kTokyo);
    QListView *list = h.picker->list();
    // The catalogue is one model row a zone; the viewport shows a screenful.
    const QRect viewport = list->viewport()->rect();
    // Counts rows whose rectangle touches the viewport. The window is 720 high, so at 64 pixels a
    // row about eleven fit, well within the bounds of 3 and 20.
    int shown = 0;
    for (int row = 0; row < h.picker->model()->rowCount(); ++row)
        if (list->visualRect(h.picker->model()->index(row)).intersects(viewport))
            ++shown;
    EXPECT_GT(shown, 3);
    EXPECT_LT(shown, 20);
    EXPECT_GE(list->visualRect(h.picker->model()->index(
                                   h.picker->model()->rowOfKey(QStringLiteral("event-timezone-current-Asia/Tokyo"))))
                  .height(),
              64);
}

TEST(TimezonePicker, AFailedStoreShowsTheMessageAndLetsTheUserPickAgain)
{
    PickerHarness h;
    h.open(kTokyo);
    // With a failure text set, the write fails. The picker must then neither answer nor stay busy,
    // because a busy picker would ignore the second try.
    h.storage->writeFailure = QStringLiteral("disk full");
    h.tap(QStringLiteral("event-timezone-Asia/Kolkata"));
    h.settle();
    EXPECT_FALSE(h.answered);
    EXPECT_FALSE(h.picker->busy());
    EXPECT_FALSE(h.picker->findChild<QWidget *>(QStringLiteral("event-timezone-progress"))->isVisible());
    ASSERT_TRUE(h.messages->current().isShown());
    auto *bar = qobject_cast<QLabel *>(h.messages->current().bar());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), QStringLiteral("Could not save the recent time zone. Please try again."));
    // The bar goes after its usual time; the page stayed and takes the next choice.
    h.advance(4000);
    EXPECT_FALSE(h.messages->current().isShown());
    // Clearing the text lets writes succeed again; the same row is then chosen in the same picker,
    // without reopening it.
    h.storage->writeFailure.clear();
    h.tap(QStringLiteral("event-timezone-Asia/Kolkata"));
    h.settle();
    EXPECT_EQ(h.answer, std::optional<QString>(QStringLiteral("Asia/Kolkata")));
}
