/*
 * Drives the month calendar's block builder, week rows, section header and title through real
 * widgets, and checks the geometry, dates and callbacks they produce. A fixture installs a fake
 * clock and an in-memory workspace, then hosts a window whose theme, services and input mode are
 * found by the widgets placed in it. A test hosts the window first, hands the builder its inputs
 * next, and only then asks it for weeks, a month block or a single row. The selection lives in a
 * shared controller, so a change there reaches the builder without new inputs. Most dates sit
 * around March 2025, whose 1st is a Saturday, because that gives a first week lying mainly in
 * February.
 */
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/month/month_blocks.h"
#include "shared/presentation/calendar/month/month_calendar_title.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/signed_in_account.h"
#include "support/test_support.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Starts from the Windows defaults, pins the settings that the expected dates and sizes depend on,
// then lets the patch win. A patch of scrollDirection "horizontal" therefore replaces the
// "vertical" set here and leaves the Monday week start and the Tokyo zone alone.
AppSettings blockSettings(Json patch = Json::object())
{
    Json base = {{"scrollDirection", "vertical"}, {"firstWeekday", 1}, {"timezone", "Asia/Tokyo"},
                 {"language", "en"}, {"showLunar", false}, {"showWeekNumbers", false}};
    base.update(patch);
    return AppSettings::windowsDefaults().copyWith(base);
}

// With this switched on, the week of 24 February to 2 March is drawn by February's block and left
// out of March's.
AppSettings leadingSettings()
{
    return blockSettings(Json{{"japan", {{"showLeadingPartialWeekInPreviousMonth", true}}}});
}

// The id doubles as the title, and the calendar id has to match the one calendar that inputs()
// supplies. An all-day event takes plain dates with an exclusive end; a timed one takes UTC
// instants and passes false for allDay.
CalendarEvent blockEvent(const char *id, const char *start, const char *end, bool allDay = true)
{
    return CalendarEvent::fromJson(Json{{"id", id}, {"calendarId", "mirvo:LOCAL"}, {"title", id}, {"start", start},
                                        {"end", end}, {"allDay", allDay}});
}

class MonthBlocksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is a process-wide instance, so it is replaced before the repository and the
        // language service are initialised and they start under the fake time.
        Clock::setInstance(&clock);
        repository = std::make_unique<WorkspaceRepository>(std::make_shared<testing_support::MemoryStorage>(),
                                                           AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(language.initialize());
    }
    void TearDown() override
    {
        // The builder was made with a pointer to the window, so it goes first. Pending events are
        // drained while the fake clock is still installed, and the global pointer is cleared last
        // because the clock is a member of this fixture and dies with it.
        builder.reset();
        window.reset();
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }

    // Builds the window a test works in, as a pointer or a touch layout. Inputs are not set here,
    // so a test calls setInputs afterwards. A second call in the same test gives a new window and
    // builder, while the controller, the repository and the log carry on.
    void host(bool pointer, QSize size = QSize(700, 700))
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        ui::ThemeData data = ui::Theme::fallback();
        // The theme's platform and the input mode below are both derived from the same flag, so
        // that the two agree about the layout being tested.
        data.theme.platform = pointer ? TargetPlatform::windows : TargetPlatform::other;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        // The theme, the scope and the interaction are children of the window: it owns them, and
        // widgets placed under it can find them through their ancestors.
        new ui::Theme(window.get(), data);
        new AppScope(window.get(), AppServices{repository.get(), &language, &account});
        new CalendarInteraction(window.get(), pointer ? CalendarInputMode::pointer : CalendarInputMode::touch);
        builder = std::make_unique<MonthBlockBuilder>(controller, window.get());
        builder->setActions(actions());
    }

    // Every call allocates a fresh event list with equal content, which the cache test relies on
    // to show that equal data in a new list does not count as a change.
    MonthBlockInputs inputs(AppSettings settings)
    {
        MonthBlockInputs in;
        in.settings = std::move(settings);
        in.calendars = {MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Calendar"), 0xFF1E88E5)};
        // Trip covers the 5th to the 7th, since its end date is exclusive. Lunch runs from 12:00
        // to 13:00 in Tokyo, nine hours ahead of the UTC times written here.
        in.events = std::make_shared<const std::vector<CalendarEvent>>(std::vector<CalendarEvent>{
            blockEvent("Trip", "2025-03-05", "2025-03-08"),
            blockEvent("Lunch", "2025-03-12T03:00:00Z", "2025-03-12T04:00:00Z", false)});
        // The second argument counts minutes after midnight, so today is 12 March at noon in
        // Tokyo, the same day the controller starts on.
        in.today = ZonedDateTime(CalendarDates::fromCivil(CivilDate{2025, 3, 12}, 12 * 60, QStringLiteral("Asia/Tokyo")),
                                 CalendarDates::zone(QStringLiteral("Asia/Tokyo")));
        return in;
    }

    // Each callback writes a prefix and the date to the log, so a test can tell from the text both
    // which action ran and for which day.
    MonthBlockActions actions()
    {
        MonthBlockActions a;
        a.row.onDateTap = [this](const CivilDate &d) { log << QStringLiteral("tap ") + d.toString(); };
        a.onShowDay = [this](const CivilDate &d) { log << QStringLiteral("day ") + d.toString(); };
        a.onShowWeek = [this](const CivilDate &d) { log << QStringLiteral("week ") + d.toString(); };
        return a;
    }

    // Shows a block alone in the window.
    QWidget *show(QWidget *block)
    {
        block->setParent(window.get());
        // The block keeps the height the builder gave it and takes only its width from the window,
        // so later height checks still measure the builder's result.
        block->setGeometry(0, 0, window->width(), block->height());
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        testing_support::drainEvents();
        return block;
    }

    // Looks at direct children only and keeps the week regions, passing over the header band and
    // an inline agenda. They are sorted by their top edge, so that index i means the i-th week
    // from above whatever order the children were created in.
    static QList<QWidget *> rowsOf(QWidget *block)
    {
        QList<QWidget *> rows;
        for (QWidget *child : block->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (qobject_cast<MonthWeekSwipeRegion *>(child))
                rows << child;
        std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return rows;
    }

    FakeClock clock;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    testing_support::SignedInAccount account;
    // Starts with 12 March selected. The refresh test counts on this when it expects the week of
    // the 10th to be marked before anything has been selected.
    MonthCalendarController controller{CivilDate{2025, 3, 12}};
    std::unique_ptr<QWidget> window;
    std::unique_ptr<MonthBlockBuilder> builder;
    // Filled by the callbacks from actions(); a test that runs several cases clears it before each
    // one.
    QStringList log;
};

} // namespace

// One week spans the border between the months, 24 February to 2 March. The test checks that it
// ends February's weeks, that March begins with the 3rd, and that the drawn rows match this
// division.
TEST_F(MonthBlocksTest, TheLeadingWeekMovesToFebruaryAndTheBlockStartsWithItsBand)
{
    host(true);
    builder->setInputs(inputs(leadingSettings()));
    // March 2025 begins on a Saturday: its first row is the week of the 3rd.
    const std::vector<MonthWeekLayout> march = builder->weeks(CivilDate{2025, 3, 1});
    ASSERT_FALSE(march.empty());
    EXPECT_EQ(march.front().dates.first(), (CivilDate{2025, 3, 3}));
    const std::vector<MonthWeekLayout> february = builder->weeks(CivilDate{2025, 2, 1});
    EXPECT_EQ(february.back().dates.first(), (CivilDate{2025, 2, 24}));
    EXPECT_EQ(february.back().dates.last(), (CivilDate{2025, 3, 2}));

    // A height of 0 goes with vertical scrolling: the rows then take their natural height, where
    // the paged test passes 600 to be divided.
    QWidget *block = show(builder->month(CivilDate{2025, 3, 1}, 0, {.sectionHeader = true}));
    // The page name has the month without a leading zero, while the week names further down use
    // the padded ISO date.
    EXPECT_EQ(block->objectName(), QStringLiteral("month-page-2025-3"));
    auto *band = block->findChild<MonthSectionHeader *>();
    ASSERT_TRUE(band);
    // The band is 26 px high, and that is the offset added to each row position in this test and
    // in the refresh test. Row i begins at 26 + i * natural.
    EXPECT_EQ(band->geometry(), QRect(0, 0, 700, 26));
    const double natural = month_week_row::naturalHeight(leadingSettings());
    const QList<QWidget *> rows = rowsOf(block);
    ASSERT_EQ(rows.size(), int(march.size()));
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(rows[i]->y(), 26 + i * natural, 0.5);
        EXPECT_NEAR(rows[i]->height(), natural, 1.0);
    }
    EXPECT_EQ(rows.front()->objectName(), QStringLiteral("month-week-2025-03-03"));

    // February's last row draws the 1st and 2nd of March: they belong to its block.
    QWidget *feb = builder->month(CivilDate{2025, 2, 1}, 0, {.sectionHeader = true});
    auto *last = qobject_cast<MonthWeekSwipeRegion *>(rowsOf(feb).back());
    ASSERT_TRUE(last);
    auto *row = qobject_cast<MonthWeekRowView *>(last->child());
    ASSERT_TRUE(row);
    // The row must know the March days it draws, and they must also count as dates of February's
    // block. In the swipe test, which runs without this setting, a drag from 1 March in February's
    // last row falls back to the selected date instead.
    EXPECT_TRUE(row->input().dayInfo.contains(QStringLiteral("2025-03-02")));
    EXPECT_TRUE(last->config().monthDates.contains(QStringLiteral("2025-03-01")));
    // This block was not handed to show(), so the window does not own it and it is deleted by
    // hand.
    delete feb;

    // Saves a picture only when the variable names a directory. The window is first resized to the
    // block's height so that the grab holds the whole block.
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (!dir.isEmpty()) {
        window->resize(700, block->height());
        EXPECT_TRUE(window->grab().save(QDir(dir).filePath(QStringLiteral("month-block-march-2025-leading.png"))));
    }
}

// With horizontal scrolling the given height is split evenly: 600 px make 100 px rows for six
// weeks and 120 px rows for five. The rows need no header band, and the page height stays exactly
// 600.
TEST_F(MonthBlocksTest, APageSharesItsHeightAmongItsWeeks)
{
    host(true);
    builder->setInputs(inputs(blockSettings(Json{{"scrollDirection", "horizontal"}})));
    // March's grid runs from 24 February to 6 April, which is six weeks. February's runs from 27
    // January to 2 March, which is five.
    const struct {
        CivilDate month;
        int weeks;
    } cases[] = {{{2025, 3, 1}, 6}, {{2025, 2, 1}, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.month.toString().toStdString());
        QWidget *page =
            show(builder->month(c.month, 600, {.selectedDate = CivilDate{c.month.year, c.month.month, 10}}));
        const QList<QWidget *> rows = rowsOf(page);
        ASSERT_EQ(rows.size(), c.weeks);
        EXPECT_FALSE(page->findChild<MonthSectionHeader *>());
        EXPECT_EQ(page->height(), 600);
        for (QWidget *r : rows) {
            auto *row = qobject_cast<MonthWeekRowView *>(qobject_cast<MonthWeekSwipeRegion *>(r)->child());
            EXPECT_NEAR(r->height(), 600.0 / c.weeks, 1.0);
            EXPECT_NEAR(row->model().size.height(), 600.0 / c.weeks, 1.0);
            // The controller still has 12 March selected, so finding the 10th here shows that the
            // date passed in the options takes precedence over it.
            EXPECT_EQ(row->input().selectedDate, (CivilDate{c.month.year, c.month.month, 10}));
            // Paged rows draw every day of their grid.
            EXPECT_EQ(row->input().dayInfo.size(), 7 * c.weeks);
        }
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE(page->grab().save(
                QDir(dir).filePath(QStringLiteral("month-page-%1-%2.png").arg(c.month.year).arg(c.month.month))));
        // The page is removed before the next case so that the window never shows two at once.
        delete page;
    }
}

// A new selection or agenda height brings a kept block along in place: the
// rows that lose or gain the selection get it, the agenda moves under the new
// week; a block of projections since dropped is not refreshed.
TEST_F(MonthBlocksTest, ARefreshMovesTheSelectionAndTheAgendaInPlace)
{
    host(true);
    builder->setInputs(inputs(blockSettings()));
    MonthBlockActions a = actions();
    // Records each date an agenda is built for, in order, which lets the test see rebuilds that
    // leave the same date on screen.
    QList<CivilDate> agendas;
    a.agendaBlock = [&agendas](const CivilDate &date, double, double, QWidget *parent) {
        agendas << date;
        auto *agenda = new QWidget(parent);
        agenda->setObjectName(QStringLiteral("agenda-") + date.toString());
        return agenda;
    };
    builder->setActions(a);
    const MonthBlockBuilder::BlockOptions options{.agendaHeight = 120, .inlineAgenda = true, .sectionHeader = true};
    QWidget *block = show(builder->month(CivilDate{2025, 3, 1}, 0, options));
    const double natural = month_week_row::naturalHeight(blockSettings());
    // A row's input may carry the selected date even when that date lies in another week, so a row
    // counts only if the date is also among its own days.
    auto selectedRows = [&] {
        QStringList out;
        for (QWidget *r : rowsOf(block)) {
            auto *row = qobject_cast<MonthWeekRowView *>(qobject_cast<MonthWeekSwipeRegion *>(r)->child());
            if (row->input().selectedDate &&
                qobject_cast<MonthWeekSwipeRegion *>(r)->config().dates.contains(*row->input().selectedDate))
                out << r->objectName();
        }
        return out;
    };
    // Gives -1 when the agenda is missing or hidden. Visibility is asked relative to the block, so
    // the answer does not depend on the state of the window around it.
    auto agendaTop = [&](const CivilDate &date) {
        QWidget *agenda = block->findChild<QWidget *>(QStringLiteral("agenda-") + date.toString());
        return agenda && agenda->isVisibleTo(block) ? agenda->y() : -1;
    };
    EXPECT_EQ(selectedRows(), QStringList{"month-week-2025-03-10"});
    // Under the third week of March (the 1st is a Saturday).
    EXPECT_NEAR(agendaTop(CivilDate{2025, 3, 12}), 26 + 3 * natural, 1.0);

    // Only the controller changes here; the inputs and options stay the same, so refresh has to
    // pick up the new date from the controller.
    controller.selectDate(CivilDate{2025, 3, 26});
    ASSERT_TRUE(builder->refresh(block, options));
    testing_support::drainEvents();
    EXPECT_EQ(selectedRows(), QStringList{"month-week-2025-03-24"});
    // The 26th lies in the fifth row, 24 to 30 March, so the agenda starts below the band and five
    // rows. For the 12th it was three.
    EXPECT_NEAR(agendaTop(CivilDate{2025, 3, 26}), 26 + 5 * natural, 1.0);
    EXPECT_EQ(agendaTop(CivilDate{2025, 3, 12}), -1);
    // All six weeks of March keep their natural height and the agenda adds its full 120 px;
    // nothing is taken from the rows to make room.
    EXPECT_NEAR(block->height(), 26 + 6 * natural + 120, 1.0);

    MonthBlockBuilder::BlockOptions closed = options;
    // Progress scales the space given to the agenda: 0.5 of 120 px leaves 60 px, and the block
    // shrinks by the other 60.
    closed.agendaProgress = 0.5;
    ASSERT_TRUE(builder->refresh(block, closed));
    EXPECT_NEAR(block->height(), 26 + 6 * natural + 60, 1.0);
    // The last date appears twice because the second refresh asked for the agenda again, although
    // only its progress had changed.
    EXPECT_EQ(agendas, (QList<CivilDate>{CivilDate{2025, 3, 12}, CivilDate{2025, 3, 26}, CivilDate{2025, 3, 26}}));

    builder->clearProjections();
    EXPECT_FALSE(builder->refresh(block, options));
    delete block;
}

// Asks for January to November 2025 and then for the same months backwards, counting builds.
// November evicts January; the ten months still held cost nothing on the way back, and January is
// built a second time.
TEST_F(MonthBlocksTest, TheCacheKeepsTheTenMostRecentMonths)
{
    host(true);
    QMap<QString, int> builds;
    // The wrapper counts the call and leaves the work to project(), so the counter grows only when
    // projection() finds nothing in its cache.
    builder->setProjectionBuilder([&builds, this](const MonthBlockInputs &, const CivilDate &month) {
        builds[month.toString()] += 1;
        return builder->project(month);
    });
    builder->setInputs(inputs(blockSettings()));
    QList<CivilDate> months;
    for (int i = 0; i < 11; ++i)
        months << shiftCalendarMonth(CivilDate{2025, 1, 1}, i);
    for (const CivilDate &m : months)
        builder->projection(m);
    for (auto it = months.crbegin(); it != months.crend(); ++it)
        builder->projection(*it);
    // Only the first month was pushed out by the eleventh, and built again on the way back.
    for (const CivilDate &m : months)
        EXPECT_EQ(builds.value(m.toString()), m == months.first() ? 2 : 1) << m.toString().toStdString();
    EXPECT_EQ(builder->cachedMonths().size(), MonthBlockBuilder::cacheSize);
    // The list runs from the oldest use to the latest, so January, asked for last, stands at the
    // end.
    EXPECT_EQ(builder->cachedMonths().last(), QStringLiteral("2025:1"));

    // The same data keeps them; a change of what a projection shows empties the cache.
    MonthBlockInputs same = inputs(blockSettings());
    builder->setInputs(same);
    EXPECT_EQ(builder->cachedMonths().size(), MonthBlockBuilder::cacheSize);
    // The events and settings are unchanged; raising the revision alone is enough to make the
    // cached projections stale.
    same.sourceRevision += 1;
    builder->setInputs(same);
    EXPECT_TRUE(builder->cachedMonths().isEmpty());
}

// Drags through the window on the fake clock, in the touch layout.
TEST_F(MonthBlocksTest, ASwipeCountsByDistanceOrSpeedAndStartsFromADayOfTheBlock)
{
    // The window is just tall enough for one 100 px row placed 10 px from the top.
    host(false, QSize(700, 120));
    builder->setInputs(inputs(blockSettings()));
    // Speed is dx over steps times msPerStep: 30 px in 3 steps of 20 ms is 500 px/s, and 30 px in
    // 10 steps of 100 ms is 30 px/s. A drag to the right opens the week and one to the left the
    // day. Week 2 of March is 10 to 16 March, so column 2 is the 12th and column 4 the 14th.
    const struct Case {
        const char *name;
        CivilDate month;
        int week;
        int column;
        double dx;
        int steps;
        qint64 msPerStep;
        QString expected;
    } cases[] = {
        {"30 px slowly does nothing", {2025, 3, 1}, 2, 2, 30, 10, 100, {}},
        {"30 px at 500 px/s opens the week", {2025, 3, 1}, 2, 2, 30, 3, 20, QStringLiteral("week 2025-03-12")},
        {"the same to the left opens the day", {2025, 3, 1}, 2, 4, -30, 3, 20, QStringLiteral("day 2025-03-14")},
        {"60 px slowly opens the day", {2025, 3, 1}, 2, 0, -60, 10, 100, QStringLiteral("day 2025-03-10")},
        // February's last row: the 1st of March belongs to March's block.
        {"a neighbouring month's date opens the selected date", {2025, 2, 1}, 4, 5, 30, 3, 20,
         QStringLiteral("week 2025-03-12")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The last case expects the selected date and not the pressed one, so the selection is set
        // to the 12th before each drag.
        controller.selectDate(CivilDate{2025, 3, 12});
        const std::vector<MonthWeekLayout> weeks = builder->weeks(c.month);
        MonthWeekSwipeRegion *region = builder->week(c.month, weeks[size_t(c.week)], std::nullopt, 100, window.get());
        region->setGeometry(0, 10, 700, 100);
        region->show();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(region->hasRecognizer());
        // Uses the same settings and width as the row, so the edges computed here fall where the
        // row draws its columns.
        const MonthWeekColumns columns(blockSettings(), 700);
        // Presses in the middle of the column. The height of 70 is in window coordinates, 60 px
        // into the row that starts at 10.
        const QPoint from(int((columns.edges[c.column] + columns.edges[c.column + 1]) / 2), 70);
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= c.steps; ++i) {
            // Time passes before each move and not at the release, so the drag's speed comes from
            // these steps alone and does not depend on how fast the test runs.
            clock.advance(c.msPerStep);
            QTest::mouseMove(window->windowHandle(), from + QPoint(int(std::lround(c.dx * i / c.steps)), 0));
        }
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, from + QPoint(int(std::lround(c.dx)), 0));
        clock.advance(1000);
        // The actions also log date taps, so the filter keeps only the entries a swipe can cause.
        EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("^(day|week) "))),
                  c.expected.isEmpty() ? QStringList() : QStringList{c.expected});
        // The row is a child of the window and would otherwise lie under the next case's row at
        // the same place.
        delete region;
    }
    // With a pointer the rows take no swipe.
    host(true);
    builder->setInputs(inputs(blockSettings()));
    std::unique_ptr<MonthWeekSwipeRegion> pointerRow(
        builder->week(CivilDate{2025, 3, 1}, builder->weeks(CivilDate{2025, 3, 1})[1], std::nullopt, 90));
    EXPECT_FALSE(pointerRow->hasRecognizer());
}

// Needs no fixture, since the labels follow from the month, the locale and the settings alone.
TEST(MonthCalendarTitleLabels, YearAndMonthByLanguageAndEra)
{
    const AppSettings plain = blockSettings();
    const AppSettings era = blockSettings(Json{{"japan", {{"japaneseCalendarDisplayMode", "japaneseEra"}}}});
    const AppSettings both = blockSettings(Json{{"japan", {{"japaneseCalendarDisplayMode", "japaneseEraAndGregorian"}}}});
    const AppSettings gregorian = blockSettings(Json{{"japan", {{"japaneseCalendarDisplayMode", "gregorian"}}}});
    using Labels = MonthCalendarTitle::Labels;
    // Reiwa began in May 2019, so 2025 is its year 7 (2025 - 2019 + 1), and its first year is
    // written 元年 instead of with a number. September 1868 is expected to fall back to the
    // Gregorian year. Only the mode that combines both calendars fills the third label.
    const struct Case {
        const char *name;
        CivilDate month;
        const char *locale;
        AppSettings settings;
        Labels expected;
    } cases[] = {
        {"English", {2025, 3, 1}, "en", plain, Labels{"2025", "Mar", std::nullopt, false}},
        {"Chinese", {2025, 3, 1}, "zh", plain, Labels{"2025年", "3月", std::nullopt, true}},
        {"Traditional Chinese months in zh", {2025, 3, 1}, "zh_TW", plain, Labels{"2025年", "3月", std::nullopt, true}},
        {"Japanese era", {2025, 3, 1}, "ja", era, Labels{"令和7年", "3月", std::nullopt, true}},
        {"Japanese era over Gregorian", {2025, 3, 1}, "ja", both, Labels{"令和7年", "3月", QStringLiteral("2025"), true}},
        {"Japanese Gregorian", {2025, 3, 1}, "ja", gregorian, Labels{"2025年", "3月", std::nullopt, true}},
        {"the first year of an era", {2019, 5, 1}, "ja", era, Labels{"令和元年", "5月", std::nullopt, true}},
        {"before the first era", {1868, 9, 7}, "ja", era, Labels{"1868年", "9月", std::nullopt, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MonthCalendarTitle::labels(c.month, QString::fromLatin1(c.locale), c.settings), c.expected) << c.name;

    // The band shows the month without a year. Locales written with a hyphen and with an
    // underscore must both be understood.
    const struct {
        const char *locale;
        const char *name;
    } bands[] = {{"en", "Mar"}, {"ja", "3月"}, {"zh-Hans", "3月"}, {"zh_TW", "3月"}};
    for (const auto &b : bands)
        EXPECT_EQ(MonthSectionHeader::monthName(CivilDate{2025, 3, 1}, QString::fromLatin1(b.locale)),
                  QString::fromUtf8(b.name))
            << b.locale;
}

// The title listens to the controller by itself, and it scales down when its width is too small
// but not up when there is room.
TEST_F(MonthBlocksTest, TheTitleFollowsTheControllerAndOnlyShrinks)
{
    host(true, QSize(400, 60));
    int taps = 0;
    auto *title = new MonthCalendarTitle(controller, blockSettings(Json{{"japan", {{"japaneseCalendarDisplayMode",
                                                                                     "japaneseEraAndGregorian"}}}}),
                                         QStringLiteral("ja"), [&taps] { ++taps; }, window.get());
    title->setGeometry(0, 0, 400, 60);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(title->findChild<QLabel *>(QStringLiteral("navbar-year-label"))->text(), QStringLiteral("令和7年"));
    EXPECT_EQ(title->findChild<QLabel *>(QStringLiteral("navbar-gregorian-year-label"))->text(), QStringLiteral("2025"));
    EXPECT_DOUBLE_EQ(title->scale(), 1.0) << "room to spare is not used to grow";
    // No events are processed between this call and the checks, so the labels have to change at
    // once. May 2019 also exercises the first-year form.
    controller.browseMonth(CivilDate{2019, 5, 1});
    EXPECT_EQ(title->findChild<QLabel *>(QStringLiteral("navbar-year-label"))->text(), QStringLiteral("令和元年"));
    EXPECT_EQ(title->findChild<QLabel *>(QStringLiteral("navbar-month-label"))->text(), QStringLiteral("5月"));
    title->setGeometry(0, 0, 40, 60);
    EXPECT_LT(title->scale(), 1.0);
    // The point is the middle of the title at its reduced size of 40 by 60, so the tap must still
    // work when the text is scaled.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_EQ(taps, 1);
}
