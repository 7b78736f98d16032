/*
 * Checks the month view's floating date cards at three levels: the arithmetic that places them,
 * the texts and tints they show, and a real layer in a window. The first tests call static helpers
 * with fixed dates and need no fixture. The layer tests share one store between the layer and the
 * test, so adding or removing an entry there must change the cards after events are drained.
 * Clicks and failures come back through callbacks that append to one log, which the tests compare.
 * The last test goes through the pinning function, which enforces the limit of four dates.
 */
#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/decorations/month_floating_display_layer.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/text/failure_messages.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/signed_in_account.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using FloatType = MonthFloatingDisplayType;

// Windows defaults with just the Japanese calendar display mode chosen, so a differing year text
// can only come from that mode.
AppSettings floatingSettings(bool era)
{
    return AppSettings::windowsDefaults().copyWith(
        Json{{"japan", {{"japaneseCalendarDisplayMode", era ? "japaneseEra" : "gregorian"}}}});
}

// Each entry gets the same id, which is fine here because these entries go straight to the text
// helpers and never into a store.
MonthFloatingDisplay pinned(CivilDate date, FloatType type, QString custom = {})
{
    return MonthFloatingDisplay(QStringLiteral("card-1"), date, type, std::move(custom));
}

// The id doubles as the title, so a test can find an event's widget by the word it shows. The
// event is all-day on 12 March 2025, with the next day as its end.
CalendarEvent floatingEvent(const char *id, bool completed = false)
{
    return CalendarEvent::fromJson(Json{{"id", id}, {"calendarId", "mirvo:LOCAL"}, {"title", id},
                                        {"start", "2025-03-12"}, {"end", "2025-03-13"}, {"allDay", true},
                                        {"completed", completed}});
}

} // namespace

// The width is split into four slots: two side margins of 12 and three gaps of 6 leave 1000 - 42 =
// 958, and 958 / 4 = 239.5. Each further card starts 239.5 + 6 = 245.5 to the right of the one
// before.
TEST(FloatingCardLayout, FourCardsFillTheWidthWithMarginsAndGaps)
{
    const std::vector<QRectF> four = MonthFloatingDisplayLayer::cardRects(1000, 4);
    ASSERT_EQ(four.size(), 4u);
    const double lefts[] = {12, 257.5, 503, 748.5};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(four[i].left(), lefts[i]);
        EXPECT_DOUBLE_EQ(four[i].width(), 239.5);
        EXPECT_DOUBLE_EQ(four[i].top(), 8);
        EXPECT_DOUBLE_EQ(four[i].height(), 100);
    }
    // Two cards still get the width of a quarter slot. At 41 the margins and gaps already need 42,
    // so the width is held at 0 instead of going negative, and the second card starts at 12 + 0 +
    // 6 = 18.
    for (const double narrow : {41.0, 10.0}) {
        const std::vector<QRectF> cards = MonthFloatingDisplayLayer::cardRects(narrow, 2);
        EXPECT_DOUBLE_EQ(cards[0].width(), 0);
        EXPECT_DOUBLE_EQ(cards[1].left(), 18);
    }
    EXPECT_TRUE(MonthFloatingDisplayLayer::cardRects(1000, 0).empty());
}

// The era text needs both the era mode and the Japanese locale; otherwise the year is its last two
// digits.
TEST(FloatingCardTexts, YearsFollowTheEraSettingInJapanese)
{
    struct Case {
        CivilDate date;
        const char *locale;
        bool era;
        const char *year;
    };
    // The pairs sit on the borders between eras: 30 April 2019 is the last day of Heisei and 1 May
    // the first of Reiwa. 7 September 1868 lies before the earliest era covered, so it falls back
    // to the digits 68 even with eras on.
    const Case cases[] = {
        {CivilDate{2019, 4, 30}, "ja", true, "平成31"},
        {CivilDate{2019, 5, 1}, "ja", true, "令和1"},
        {CivilDate{2019, 4, 30}, "ja", false, "19"},
        {CivilDate{2019, 5, 1}, "ja", false, "19"},
        {CivilDate{1989, 1, 7}, "ja", true, "昭和64"},
        {CivilDate{1868, 9, 8}, "ja", true, "明治1"},
        {CivilDate{1868, 9, 7}, "ja", true, "68"},
        {CivilDate{2019, 5, 1}, "en", true, "19"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date.toString().toStdString() + " " + c.locale);
        EXPECT_EQ(MonthFloatingCardTexts::year(pinned(c.date, FloatType::date), floatingSettings(c.era),
                                               QString::fromUtf8(c.locale)),
                  QString::fromUtf8(c.year));
    }
    // Only plain dates carry a year.
    EXPECT_TRUE(MonthFloatingCardTexts::year(pinned(CivilDate{2019, 5, 1}, FloatType::countdown), floatingSettings(true),
                                             QStringLiteral("ja"))
                    .isEmpty());
}

// 29 January 2025 was the lunar new year, so the Chinese line adds the first day of the first
// month after the weekday. English gets the weekday alone, and a countdown shows the ISO date
// whatever the locale, because its heading holds the day count.
TEST(FloatingCardTexts, DateLinesNameTheWeekdayAndTheLunarDateInChinese)
{
    EXPECT_EQ(MonthFloatingCardTexts::dateLine(pinned(CivilDate{2025, 1, 29}, FloatType::date), QStringLiteral("zh")),
              QStringLiteral("星期三 正月初一"));
    EXPECT_EQ(MonthFloatingCardTexts::dateLine(pinned(CivilDate{2025, 1, 29}, FloatType::date), QStringLiteral("en")),
              QStringLiteral("Wednesday"));
    EXPECT_EQ(MonthFloatingCardTexts::dateLine(pinned(CivilDate{2025, 1, 29}, FloatType::countdown), QStringLiteral("zh")),
              QStringLiteral("2025-01-29"));
}

// A countdown measures from today to the pinned date, a difference from the pinned date to the
// selected one. Zero, positive and negative each have their own tint, while a plain date keeps one
// tint of its own.
TEST(FloatingCardTexts, CountdownsAndDistancesTakeTheirTintFromTheSign)
{
    const CivilDate today{2025, 3, 12};
    struct Case {
        FloatType type;
        CivilDate date;
        CivilDate selected;
        const char *heading;
        quint32 tint;
    };
    // Both differences of five days read the same, since the heading drops the sign: 20 to 25
    // March is +5 and 20 to 15 March is -5. Only the tint tells them apart, so heading and tint
    // are checked together.
    const Case cases[] = {
        {FloatType::countdown, CivilDate{2025, 3, 12}, today, "Today", 0xFF009688},
        {FloatType::countdown, CivilDate{2025, 3, 13}, today, "1 days left", 0xFFF44336},
        {FloatType::countdown, CivilDate{2025, 3, 11}, today, "1 days passed", 0xFF607D8B},
        {FloatType::difference, CivilDate{2025, 3, 20}, CivilDate{2025, 3, 20}, "0 days apart", 0xFF009688},
        {FloatType::difference, CivilDate{2025, 3, 20}, CivilDate{2025, 3, 25}, "5 days apart", 0xFFF44336},
        {FloatType::difference, CivilDate{2025, 3, 20}, CivilDate{2025, 3, 15}, "5 days apart", 0xFF607D8B},
        {FloatType::date, CivilDate{2025, 3, 20}, today, "03-20", 0xFF2196F3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.heading);
        const MonthFloatingDisplay entry = pinned(c.date, c.type);
        EXPECT_EQ(MonthFloatingCardTexts::heading(entry, c.selected, today, QStringLiteral("en")),
                  QString::fromUtf8(c.heading));
        EXPECT_EQ(MonthFloatingCardTexts::tint(entry, c.selected, today).rgba(), c.tint);
    }
    // From 12 to 14 March is two days, which the Japanese text puts inside the phrase.
    EXPECT_EQ(MonthFloatingCardTexts::heading(pinned(CivilDate{2025, 3, 14}, FloatType::countdown), today, today,
                                              QStringLiteral("ja")),
              QStringLiteral("あと2日"));
}

namespace {

// Hosts a floating layer on a navigator page, with a fake clock, in-memory storage and a signed-in
// account. Tests call host() themselves, after SetUp has loaded the store and the language.
class FloatingLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock goes in first, so that whatever is built or initialized below already
        // reads it.
        Clock::setInstance(&clock);
        // The repository has a memory storage of its own. A write failure set on the fixture's
        // storage therefore hits only the floating store.
        repository = std::make_unique<WorkspaceRepository>(std::make_shared<testing_support::MemoryStorage>(),
                                                           AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(language.initialize());
        testing_support::await(store.initialize());
    }
    void TearDown() override
    {
        // The window goes first because its widgets use the store, the language and the callbacks
        // into this fixture. Draining then lets remaining events run while those members still
        // exist, and the fake clock is taken out before it is destroyed.
        window.reset();
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }

    // Builds the window from the outside in: theme and scope first, then the navigator, then the
    // page and the layer on it. Widgets below look up the theme and the services through their
    // parents.
    void host(QSize size = QSize(1000, 400))
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = TargetPlatform::windows;
        new ui::Theme(window.get(), data);
        new AppScope(window.get(), AppServices{repository.get(), &language, &account});
        navigator = new ui::Navigator(window.get());
        navigator->setGeometry(QRect(QPoint(), size));
        // The route's builder is what sets the page pointer. The layer needs that page as its
        // parent, so it is created only after the route has been pushed and events drained.
        runDetached(navigator->pushAndWait(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) {
            page = new QWidget(parent);
            return page;
        })));
        testing_support::drainEvents();
        MonthFloatingDisplayLayer::Inputs in;
        in.selectedDate = CivilDate{2025, 3, 12};
        in.today = CivilDate{2025, 3, 12};
        // Only 12 March has events, so a card for another date must come out without event lines.
        in.eventsOn = [this](const CivilDate &d) { return d == CivilDate{2025, 3, 12} ? dayEvents : std::vector<CalendarEvent>{}; };
        in.onOpen = [this](const CivilDate &d) { log << QStringLiteral("open ") + d.toString(); };
        in.onError = [this](const QString &text) { log << QStringLiteral("error ") + text; };
        layer = new MonthFloatingDisplayLayer(store, in, page);
        // The layer starts 24 below the top of the page. Card geometry is relative to the layer,
        // so the tests expect a top of 8 and not 32.
        layer->setGeometry(0, 24, size.width(), size.height() - 24);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        testing_support::drainEvents();
    }

    FakeClock clock;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    testing_support::SignedInAccount account;
    std::shared_ptr<testing_support::MemoryStorage> storage = std::make_shared<testing_support::MemoryStorage>();
    // Built from the storage above, so the storage has to stay declared before it. Tests keep
    // both: the store to add entries, the storage to make writes fail.
    MonthFloatingDisplayStore store{storage};
    // The order matters: with room for two event lines, Gym is the one left out.
    std::vector<CalendarEvent> dayEvents{floatingEvent("Standup", true), floatingEvent("Lunch"), floatingEvent("Gym")};
    std::unique_ptr<QWidget> window;
    ui::Navigator *navigator = nullptr;
    QWidget *page = nullptr;
    MonthFloatingDisplayLayer *layer = nullptr;
    // Collects what the callbacks report, with a prefix for opened dates and errors where host()
    // connects them.
    QStringList log;
};

} // namespace

// Follows two cards through their life: they appear when the store changes, show the day's events,
// open their date on a click and leave when removed.
TEST_F(FloatingLayerTest, CardsFollowTheStoreAndOpenTheirDate)
{
    host();
    EXPECT_TRUE(layer->cards().isEmpty());
    testing_support::await(store.add(CivilDate{2025, 3, 12}, FloatType::date));
    testing_support::await(store.add(CivilDate{2025, 3, 20}, FloatType::countdown));
    testing_support::drainEvents();
    const QList<MonthFloatingDateCard *> cards = layer->cards();
    ASSERT_EQ(cards.size(), 2);
    // The exact card runs from 12 to 251.5 and the next starts at 257.5. On whole pixels that
    // becomes a width of 240 and a left edge of 257, and two cards keep the width they would have
    // among four.
    EXPECT_EQ(cards[0]->geometry(), QRect(12, 8, 240, 100));
    EXPECT_EQ(cards[1]->geometry().left(), 257);
    // Three events: two lines and one more.
    EXPECT_EQ(cards[0]->shownEvents(), 2);
    EXPECT_EQ(cards[0]->moreEvents(), 1);
    const QString id = cards[0]->inputs().entry.id();
    EXPECT_NE(cards[0]->findChild<QWidget *>(QStringLiteral("month-floating-event-%1-Standup").arg(id)), nullptr);
    EXPECT_EQ(cards[0]->findChild<QWidget *>(QStringLiteral("month-floating-event-%1-Gym").arg(id)), nullptr);
    EXPECT_EQ(cards[1]->shownEvents(), 0);

    QWidget *open = cards[1]->findChild<QWidget *>(QStringLiteral("month-floating-open-") + cards[1]->inputs().entry.id());
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(40, 40));
    testing_support::drainEvents();
    // Comparing the whole log also proves that the click opened the date once and that no error
    // was reported up to here.
    EXPECT_EQ(log, QStringList{QStringLiteral("open 2025-03-20")});

    // A picture is written only when the environment names a directory, so an ordinary run leaves
    // no files behind.
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (!dir.isEmpty())
        EXPECT_TRUE(window->grab().toImage().save(QDir(dir).filePath(QStringLiteral("month_floating_cards.png"))));

    // Removing: a failure leaves the card and reports; a success takes it away.
    auto *close = cards[0]->findChild<QAbstractButton *>(QStringLiteral("month-floating-delete-") + id);
    ASSERT_NE(close, nullptr);
    // From here on writes to the store's storage fail with this text, until it is cleared below.
    // The card must stay, because the entry has not been removed for good.
    storage->writeFailure = QStringLiteral("disk full");
    close->click();
    testing_support::drainEvents();
    EXPECT_EQ(layer->cards().size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("error ") + viewStrings(layer).t(QString::fromLatin1(failure_keys::save))))
        << "the text of a failed save, not the storage's own";
    storage->writeFailure.clear();
    // The same button works again after the failure, since its card was left in place.
    close->click();
    testing_support::drainEvents();
    // The layer is asked again because the list taken earlier is a copy and still names the
    // removed card. The remaining card moves from the second slot at 257 to the first at 12.
    ASSERT_EQ(layer->cards().size(), 1);
    EXPECT_EQ(layer->cards()[0]->geometry().left(), 12);
}

// Four dates, 10 to 13 March, fill the store. The fifth must open a dialog instead of being stored
// or reported as an error.
TEST_F(FloatingLayerTest, AFifthDateOpensTheLimitDialog)
{
    host();
    for (int i = 0; i < 4; ++i)
        testing_support::await(pinMonthFloatingDate(page, store, CivilDate{2025, 3, 10 + i}, QStringLiteral("date"),
                                                    [this](const QString &t) { log << t; }));
    EXPECT_EQ(store.items().size(), 4);
    EXPECT_TRUE(log.isEmpty());
    // Run detached, unlike the calls above, so that the test can go on to inspect the dialog and
    // click it closed.
    runDetached(pinMonthFloatingDate(page, store, CivilDate{2025, 3, 20}, QStringLiteral("countdown"),
                                     [this](const QString &t) { log << t; }));
    testing_support::drainEvents();
    QWidget *dialog = navigator->findChild<QWidget *>(QStringLiteral("month-floating-limit"));
    ASSERT_NE(dialog, nullptr);
    // Reaching the limit is told by the dialog alone: the error callback stays silent and the
    // store still has four entries.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(store.items().size(), 4);
    auto *close = dialog->findChild<QAbstractButton *>(QStringLiteral("month-floating-limit-close"));
    ASSERT_NE(close, nullptr);
    close->click();
    testing_support::drainEvents();

    // A type name that names no type is a plain failure.
    testing_support::await(pinMonthFloatingDate(page, store, CivilDate{2025, 3, 21}, QStringLiteral("weekly"),
                                                [this](const QString &t) { log << t; }));
    // The store is still full at this point, yet the unknown type reaches the error callback, and
    // exactly once.
    EXPECT_EQ(log.size(), 1);
}
