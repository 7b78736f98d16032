/*
 * Tests how the month view divides its width into a week-number column and seven weekday columns,
 * and the parts that draw from that division. Settings are built from a seven-letter string of
 * width preferences. Widths, edges, week numbers and date keys are compared as plain values. The
 * grid painter is checked through pixels on a transparent image, and the weekday header through
 * child widgets found by object name after an explicit rebuildIfNeeded().
 */
#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/month/month_week_columns.h"
#include "shared/presentation/calendar/month/sync_weekday_header.h"
#include "shared/services/account/sync_activity_indicator.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// Settings with the seven width preferences, Monday first, and the other fields given.
AppSettings columnSettings(const char *sizes, Json extra = Json::object())
{
    // The letters in `sizes` follow this order, Monday to Sunday, whatever the first weekday is.
    // The string needs at least seven of them; "A" is written out as "AUTO" and the others are
    // stored as they are.
    static const char *const keys[7] = {"mondayWidth", "tuesdayWidth", "wednesdayWidth", "thursdayWidth",
                                        "fridayWidth", "saturdayWidth", "sundayWidth"};
    Json japan = Json::object();
    for (int i = 0; i < 7; ++i)
        japan[keys[i]] = std::string(1, sizes[i]) == "A" ? std::string("AUTO") : std::string(1, sizes[i]);
    Json patch = {{"japan", japan}, {"firstWeekday", 1}};
    // Applied last, so `extra` can override the Monday start set above.
    patch.update(extra);
    return AppSettings::windowsDefaults().copyWith(patch);
}

TEST(MonthWeekdayWidths, FollowTheWidthPreferences)
{
    struct Case {
        const char *sizes;
        double width;
        std::vector<double> expected;
    };
    // The base is a seventh of the width, here 100. A large column takes 60 more, shared among the
    // medium ones: 60 / 6 = 10 each. A small column shrinks to 32 and frees 68: two free 136, or
    // 27.2 for each of five medium ones. With one small and one large the 68 goes to the large
    // column. At width 140 the base of 20 is already below 32, so nothing shrinks.
    const double seventh = 700.0 / 7;
    const Case cases[] = {
        {"AAAAAAA", 700, std::vector<double>(7, seventh)},
        {"MMMMMMM", 700, std::vector<double>(7, seventh)},
        {"SSSSSSS", 700, std::vector<double>(7, seventh)},
        {"LLLLLLL", 700, std::vector<double>(7, seventh)},
        // One large: the six medium ones give 10 each.
        {"MMMMMML", 700, {90, 90, 90, 90, 90, 90, 160}},
        // "AUTO" counts as medium.
        {"AAAALAA", 700, {90, 90, 90, 90, 160, 90, 90}},
        {"SMMMMMS", 700, {32, 127.2, 127.2, 127.2, 127.2, 127.2, 32}},
        // Small, medium and large together; small and large alone.
        {"SMLMMMM", 700, {32, 100, 168, 100, 100, 100, 100}},
        {"SLSLSLS", 700, {32, (700 - 4 * 32) / 3.0, 32, (700 - 4 * 32) / 3.0, 32, (700 - 4 * 32) / 3.0, 32}},
        // Too narrow to narrow anything: a small column equals the base.
        {"SMMMMMM", 140, std::vector<double>(7, 20)},
    };
    for (const Case &c : cases) {
        const QList<double> widths = monthWeekdayWidths(columnSettings(c.sizes), c.width);
        ASSERT_EQ(widths.size(), 7) << c.sizes;
        double sum = 0;
        for (int i = 0; i < 7; ++i) {
            EXPECT_NEAR(widths[i], c.expected[i], 1e-9) << c.sizes << " column " << i;
            sum += widths[i];
        }
        // Whatever the mix, the columns must fill the width with no gap or overflow.
        EXPECT_NEAR(sum, c.width, 1e-9) << c.sizes;
    }
}

TEST(MonthWeekdayWidths, StartWithTheFirstWeekday)
{
    // Sunday large, the week starting on Sunday: the large column comes first.
    const QList<double> widths = monthWeekdayWidths(columnSettings("MMMMMML", Json{{"firstWeekday", 7}}), 700);
    // The result is in display order, not Monday order: index 0 is Sunday here and index 6
    // Saturday.
    EXPECT_DOUBLE_EQ(widths[0], 160);
    EXPECT_DOUBLE_EQ(widths[6], 90);
}

TEST(MonthWeekColumns, ReserveTheWeekNumberColumnAndFindColumnsByEdge)
{
    const AppSettings numbered = columnSettings("AAAAAAA", Json{{"showWeekNumbers", true}});
    // The week-number column is narrower in a narrow view: 20 at width 160 against 24 at 700.
    EXPECT_DOUBLE_EQ(MonthWeekColumns(numbered, 160).weekNumberWidth, 20);
    const MonthWeekColumns wide(numbered, 700);
    EXPECT_DOUBLE_EQ(wide.weekNumberWidth, 24);
    // Seven columns have eight edges, measured from the left of the whole row. They start after
    // the week-number column, so the weekdays share 700 - 24 = 676.
    ASSERT_EQ(wide.edges.size(), 8);
    EXPECT_DOUBLE_EQ(wide.edges[0], 24);
    EXPECT_NEAR(wide.edges[7], 700, 1e-9);
    EXPECT_DOUBLE_EQ(wide.edges[1] - wide.edges[0], 676.0 / 7);

    EXPECT_EQ(wide.columnAt(wide.edges[3]), 3) << "an edge belongs to the column it starts";
    EXPECT_EQ(wide.columnAt(wide.edges[3] - 0.001), 2);
    EXPECT_EQ(wide.columnAt(10), std::nullopt) << "the week-number column";
    // The last edge starts no column, so the full width is already outside. NaN compares false
    // with every edge and must also give no column.
    EXPECT_EQ(wide.columnAt(700), std::nullopt);
    EXPECT_EQ(wide.columnAt(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_DOUBLE_EQ(MonthWeekColumns(columnSettings("AAAAAAA"), 700).weekNumberWidth, 0);
}

TEST(MonthWeekNumber, KnownYearEnds)
{
    // These are ISO weeks, which belong to the year of their Thursday. Monday 30 December 2024 is
    // in the week of Thursday 2 January 2025, so week 1; Sunday 1 January 2023 ends week 52 of
    // 2022.
    EXPECT_EQ(monthWeekNumber(CivilDate{2024, 12, 30}), 1);
    EXPECT_EQ(monthWeekNumber(CivilDate{2023, 1, 1}), 52);
    EXPECT_EQ(monthWeekNumber(CivilDate{2020, 12, 31}), 53);
    // The year is padded to four digits, which keeps text order equal to date order.
    EXPECT_EQ(monthDateKey(CivilDate{987, 3, 4}), QStringLiteral("0987-03-04"));
}

QImage gridImage(const MonthWeekGridPainter &grid)
{
    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    // On a transparent ground any pixel with alpha was drawn by the painter. The image is wider
    // than the last edge used below, 70, so a line there would show.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    grid.paint(painter, QSizeF(100, 40));
    return image;
}

TEST(MonthWeekGridPainter, DrawsOnlyTheLinesItsFlagsAskFor)
{
    MonthWeekGridPainter grid;
    grid.edges = {0, 10, 20, 30, 40, 50, 60, 70};
    grid.color = Qt::black;
    const auto inked = [](const QImage &image, int x, int y) { return qAlpha(image.pixel(x, y)) > 0; };

    grid.horizontalLines = true;
    QImage image = gridImage(grid);
    EXPECT_TRUE(inked(image, 50, 0));
    EXPECT_TRUE(inked(image, 50, 39));
    // x = 10 is a column edge, so this also shows that vertical lines are off unless asked for.
    EXPECT_FALSE(inked(image, 10, 20));

    grid.horizontalLines = false;
    grid.verticalLines = true;
    image = gridImage(grid);
    // x = 50 is a column edge and may be inked by its vertical line, but 55 lies between edges.
    // Only both together would mean a horizontal line.
    EXPECT_FALSE(inked(image, 50, 0) && inked(image, 55, 0));
    for (int edge : {10, 20, 30, 40, 50, 60})
        EXPECT_TRUE(inked(image, edge, 20) || inked(image, edge - 1, 20)) << edge;
    EXPECT_FALSE(inked(image, 70, 20) || inked(image, 69, 20)) << "no line after the last column";
    EXPECT_FALSE(inked(image, 0, 20)) << "the week-number column draws its own border";

    MonthWeekGridPainter same = grid;
    EXPECT_FALSE(same.shouldRepaint(grid));
    same.edges[3] += 0.5;
    EXPECT_TRUE(same.shouldRepaint(grid));
    // Restored first, so the colour alone has to trigger the repaint.
    same = grid;
    same.color = Qt::red;
    EXPECT_TRUE(same.shouldRepaint(grid));
}

TEST(MonthWeekdayHeader, LabelsEveryColumnFromTheFirstWeekday)
{
    QWidget window;
    new ui::Theme(&window, ui::Theme::fallback());
    auto *header = new MonthWeekdayHeader(
        columnSettings("AAAAAAL", Json{{"firstWeekday", 7}, {"showWeekNumbers", true}}), QStringLiteral("en"), &window);
    // 24 for the week numbers leaves 700 for the days: Sunday, large and first, gets 160 from x =
    // 24, and the others get 90 each.
    header->resize(724, MonthWeekdayHeader::height);
    window.show();
    header->rebuildIfNeeded();
    EXPECT_EQ(header->labels(), (QStringList{QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                                             QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                                             QStringLiteral("Sat")}));
    // The names carry the weekday number, Monday 1 to Sunday 7, not the position, so Sunday is 7
    // even in the first column.
    auto *sunday = header->findChild<QLabel *>(QStringLiteral("month-weekday-7"));
    auto *monday = header->findChild<QLabel *>(QStringLiteral("month-weekday-1"));
    ASSERT_TRUE(sunday && monday);
    EXPECT_EQ(sunday->geometry().left(), 24);
    EXPECT_GT(sunday->width(), monday->width()) << "Sunday is the large column";
    auto *heading = header->findChild<QWidget *>(QStringLiteral("month-week-number-heading"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->width(), 24);

    header->setLocale(QStringLiteral("ja"));
    header->rebuildIfNeeded();
    // Looked up again instead of using `monday`, since a rebuild may replace the labels.
    EXPECT_EQ(header->findChild<QLabel *>(QStringLiteral("month-weekday-1"))->text(), QStringLiteral("月"));
}

TEST(MonthWeekdayHeader, HandsItsLabelsToTheSyncedHeaderWhenGivenAnIndicator)
{
    QWidget window;
    new ui::Theme(&window, ui::Theme::fallback());
    SyncActivityIndicator indicator;
    auto *header = new MonthWeekdayHeader(columnSettings("AAAAAAA"), QStringLiteral("en"), &window);
    header->resize(700, MonthWeekdayHeader::height);
    header->setSyncIndicator(&indicator);
    window.show();
    header->rebuildIfNeeded();
    ASSERT_TRUE(header->syncHeader());
    // Each label sits in its own column.
    auto *wednesday = header->findChild<QLabel *>(QStringLiteral("month-weekday-3"));
    ASSERT_TRUE(wednesday);
    EXPECT_EQ(wednesday->text(), QStringLiteral("Wed"));
    // The label need not be a direct child of the header, so its position is mapped up to it. Two
    // columns of 100 come before Wednesday.
    EXPECT_EQ(wednesday->parentWidget()->mapTo(header, wednesday->geometry().topLeft()).x(), 200);
    // Another indicator: the same synced header follows it.
    SyncWeekdayHeader *sync = header->syncHeader();
    SyncActivityIndicator other;
    other.setValue(SyncActivityPhase::syncing);
    header->setSyncIndicator(&other);
    header->rebuildIfNeeded();
    EXPECT_EQ(header->syncHeader(), sync);
    // The phase was set before the indicator was attached, so the header must take over the
    // current value and not just later changes.
    EXPECT_EQ(sync->lastPhase(), SyncActivityPhase::syncing);
    indicator.setValue(SyncActivityPhase::synced);
    // The replaced indicator has changed, but the header no longer listens to it.
    EXPECT_EQ(sync->lastPhase(), SyncActivityPhase::syncing);
    // Detaching removes the synced header and brings the labels back as the header's own. Both
    // indicators are locals declared after the window and are destroyed before it, so the header
    // should not hold one when the test ends.
    header->setSyncIndicator(nullptr);
    header->rebuildIfNeeded();
    EXPECT_FALSE(header->syncHeader());
    EXPECT_TRUE(header->findChild<QLabel *>(QStringLiteral("month-weekday-3")));
}

} // namespace
