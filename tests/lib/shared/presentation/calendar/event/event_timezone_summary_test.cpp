/*
 * Checks the row that sums up an event's zone: its texts for each language and era setting, the
 * zone's offset, where the times are placed, and whether it takes taps. SummaryPage builds one
 * summary for a fixed event on 1 March 2025 inside a harness, which must have been started first
 * because settings and text scale are given there. Each case therefore makes its own harness and
 * page and reads the result from the summary.
 */
#include "shared/presentation/calendar/event/event_timezone_summary.h"
#include "shared/presentation/timezone/timezone_label.h"
#include "shared/utils/iso8601.h"
#include "support/zone_view_harness.h"

#include <QTest>
#include <gtest/gtest.h>

using zone_testing::ZoneViewHarness;

namespace {

LocalDateTime summaryWall(int y, int mo, int d, int h, int mi) { return LocalDateTime{CivilDate{y, mo, d}, h, mi}; }

// The summary alone on a page of the given width.
struct SummaryPage {
    // Set while open() builds the page. The page is its Qt parent and deletes it, so it must not
    // be deleted here.
    EventTimezoneSummary *summary = nullptr;
    int taps = 0;

    // The event runs from 14:00 to 15:30 whatever the zone. With tappable false the summary gets
    // an empty function. The callback counts on this object, so a SummaryPage has to stay in place
    // as long as its summary may be tapped.
    void open(ZoneViewHarness &h, const QString &zone, int width, bool tappable = true)
    {
        h.push([&, zone, tappable](QWidget *parent) {
            auto *page = new QWidget(parent);
            page->setAutoFillBackground(true);
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(0, 0, 0, 0);
            summary = new EventTimezoneSummary(zone, summaryWall(2025, 3, 1, 14, 0), summaryWall(2025, 3, 1, 15, 30),
                                               tappable ? std::function<void()>([this] { ++taps; }) : nullptr, page);
            column->addWidget(summary);
            column->addStretch(1);
            return page;
        }, QSize(width, 160));
    }
};

} // namespace

// The wall times are shown as given and not converted: 14:00 stays 14:00 (or 2:00 PM) for
// Asia/Kolkata, and only the offset tells the zone.
TEST(EventTimezoneSummary, DateTimeTextsByLanguageAndEraDisplay)
{
    struct Case {
        const char *name;
        Json settings;
        const char *start;
    };
    const Case cases[] = {
        {"en 12-hour", Json{{"language", "en"}, {"use24Hour", false}}, "2025/03/01 Sat 2:00 PM"},
        {"de 24-hour", Json{{"language", "de"}, {"use24Hour", true}}, "2025/03/01 Sa. 14:00"},
        {"zh-Hans", Json{{"language", "zh-Hans"}, {"use24Hour", true}}, "2025年3月1日 周六 14:00"},
        {"ja Gregorian", Json{{"language", "ja"}, {"use24Hour", true}, {"japaneseEra", false}}, "2025年3月1日 土 14:00"},
        {"ja era", Json{{"language", "ja"}, {"use24Hour", true}, {"japan", Json{{"japaneseCalendarDisplayMode", "japaneseEra"}}}},
         "令和7年3月1日 土 14:00"},
        {"ja era and year",
         Json{{"language", "ja"}, {"use24Hour", true}, {"japan", Json{{"japaneseCalendarDisplayMode", "japaneseEraAndGregorian"}}}},
         "令和7年 2025 3月1日 土 14:00"},
    };
    for (const Case &c : cases) {
        ZoneViewHarness h(*iso8601::parseInstant(u"2025-03-01T05:07:00Z"));
        h.start(c.settings);
        SummaryPage page;
        page.open(h, QStringLiteral("Asia/Kolkata"), 420);
        EXPECT_EQ(page.summary->startText(), QString::fromUtf8(c.start)) << c.name;
        EXPECT_EQ(page.summary->offsetText(), QStringLiteral("GMT+5:30")) << c.name;
    }
    // The era follows the day: the last days of Heisei and the first of Reiwa.
    ZoneViewHarness h;
    h.start(Json{{"language", "ja"}, {"use24Hour", true}, {"japan", Json{{"japaneseCalendarDisplayMode", "japaneseEra"}}}});
    SummaryPage page;
    // This page only supplies a widget: dateTimeText() takes the wall time as an argument and
    // reads language and era setting through the widget. That lets two days on either side of the
    // change of era be checked with one summary.
    page.open(h, QStringLiteral("Asia/Tokyo"), 420);
    EXPECT_EQ(EventTimezoneSummary::dateTimeText(page.summary, summaryWall(2019, 4, 30, 9, 0)),
              QStringLiteral("平成31年4月30日 火 09:00"));
    EXPECT_EQ(EventTimezoneSummary::dateTimeText(page.summary, summaryWall(2019, 5, 1, 9, 0)),
              QStringLiteral("令和元年5月1日 水 09:00"));
}

// Minutes are written even when they are zero, and UTC has a plus sign. A zone name that can't be
// resolved gives an empty text rather than a wrong offset.
TEST(EventTimezoneSummary, OffsetsNowAlwaysWithMinutes)
{
    struct Case {
        const char *zone;
        const char *offset;
    };
    for (const Case &c : {Case{"Asia/Tokyo", "GMT+9:00"}, Case{"America/St_Johns", "GMT-3:30"}, Case{"UTC", "GMT+0:00"},
                          Case{"Mars/Base", ""}}) {
        ZoneViewHarness h(*iso8601::parseInstant(u"2025-03-01T05:07:00Z"));
        h.start();
        SummaryPage page;
        page.open(h, QString::fromLatin1(c.zone), 420);
        EXPECT_EQ(page.summary->offsetText(), QString::fromLatin1(c.offset)) << c.zone;
    }
    // The offset of now, not of the event: summer time in July for an event in March.
    ZoneViewHarness h(*iso8601::parseInstant(u"2025-07-01T12:00:00Z"));
    h.start();
    SummaryPage page;
    // New York is at -5:00 on 1 March and at -4:00 in July, so this result can only come from the
    // clock's date and not from the event's.
    page.open(h, QStringLiteral("America/New_York"), 420);
    EXPECT_EQ(page.summary->offsetText(), QStringLiteral("GMT-4:00"));
}

// Both limits are tested at their edge. A width of 300 still has the times beside the zone and 299
// does not; a text scale of 1.5 still does and 1.6 does not. Either one alone is enough to send
// the times below.
TEST(EventTimezoneSummary, TimesGoBelowWhenNarrowOrAtLargeText)
{
    struct Case {
        int width;
        double textScale;
        bool beside;
    };
    for (const Case &c : {Case{420, 1.0, true}, Case{300, 1.0, true}, Case{299, 1.0, false}, Case{420, 1.5, true},
                          Case{420, 1.6, false}}) {
        ZoneViewHarness h(*iso8601::parseInstant(u"2025-03-01T05:07:00Z"));
        h.start(Json::object(), Brightness::light, c.textScale);
        SummaryPage page;
        page.open(h, QStringLiteral("Asia/Kolkata"), c.width);
        EXPECT_EQ(page.summary->timesBeside(), c.beside) << c.width << " " << c.textScale;
        // Holds in both layouts, so the row doesn't shrink below its smallest height when the
        // times are beside.
        EXPECT_GE(page.summary->height(), EventTimezoneSummary::kMinHeight) << c.width;
        EXPECT_EQ(page.summary->objectName(), QStringLiteral("event-timezone"));
    }
}

TEST(EventTimezoneSummary, TapsOnlyWithACallback)
{
    ZoneViewHarness h;
    h.start();
    SummaryPage page;
    page.open(h, QStringLiteral("Asia/Kolkata"), 420);
    // A fixed point near the top left, so the click lands on the row itself and not on its middle.
    QTest::mouseClick(page.summary, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(page.taps, 1);

    // A second harness and page, so the count starts at zero again and the first summary can't add
    // to it.
    ZoneViewHarness other;
    other.start();
    SummaryPage fixed;
    fixed.open(other, QStringLiteral("Asia/Kolkata"), 420, false);
    QTest::mouseClick(fixed.summary, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(fixed.taps, 0);
}
