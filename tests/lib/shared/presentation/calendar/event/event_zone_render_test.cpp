// Draws the zone picker and the zone summary in English and Japanese. With
// MIRVO_RENDER_DIR set the pictures are written there to be looked at; the
// checks are of what a look would catch (heights, nothing drawn outside).
#include "shared/presentation/calendar/event/event_time_section.h"
#include "shared/presentation/calendar/event/event_timezone_summary.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/timezone/timezone_picker.h"
#include "shared/utils/iso8601.h"
#include "support/zone_view_harness.h"

#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

using zone_testing::ZoneViewHarness;

namespace {

// Whether a picture holds more than its background (something was drawn).
bool zoneRenderHasInk(const QImage &image)
{
    // The bottom left pixel stands for the background, so this needs an image that isn't empty and
    // a page that leaves that corner free.
    const QRgb background = image.pixel(0, image.height() - 1);
    // Looks at every third pixel in both directions. That is plenty for text and icons, but a lone
    // dot or a hairline could fall between the samples.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

} // namespace

// The parameter is the language code; the list at the end of the file runs each of these tests
// once for each language.
class EventZoneRender : public ::testing::TestWithParam<const char *> {};

TEST_P(EventZoneRender, Picker)
{
    const QString language = QString::fromLatin1(GetParam());
    ZoneViewHarness h(*iso8601::parseInstant(u"2025-03-01T05:07:00Z"));
    // With Kolkata selected, Tokyo as the settings zone and two recent zones, the picture shows
    // the picker with its special rows filled and not just the plain list.
    h.start(Json{{"language", language.toStdString()},
                 {"use24Hour", false},
                 {"timezone", "Asia/Tokyo"},
                 {"japan", Json{{"recentTimeZones", Json::array({"Asia/Kolkata", "America/New_York"})}}}});
    TimezonePicker *picker = nullptr;
    h.push([&](QWidget *parent) { return picker = new TimezonePicker(QStringLiteral("Asia/Kolkata"), parent); },
           QSize(420, 720));
    // The language is part of the name, so the English and Japanese pictures don't overwrite each
    // other.
    const QImage image = h.render(QStringLiteral("event-timezone-picker-") + language);
    EXPECT_TRUE(zoneRenderHasInk(image));
    // Every zone row is at least a two-line row high.
    QListView *list = picker->list();
    for (int row = 0; row < picker->model()->rowCount(); ++row) {
        // The rectangle is in viewport coordinates, which is why it can be compared with the
        // viewport's own. Rows outside the view are passed over.
        const QRect rect = list->visualRect(picker->model()->index(row));
        if (!rect.intersects(list->viewport()->rect()))
            continue;
        // The model also holds rows that are not zones; those may be lower than 64.
        if (picker->model()->item(row).kind == TimezoneListModel::Kind::zone)
            EXPECT_GE(rect.height(), 64) << row;
    }
    // Typing into the search field filters the list for a second picture. Nothing is checked on
    // it, it is only there to be looked at.
    picker->searchField()->setText(QStringLiteral("new"));
    h.render(QStringLiteral("event-timezone-picker-search-") + language);
}

TEST_P(EventZoneRender, Summary)
{
    const QString language = QString::fromLatin1(GetParam());
    // One width on each side of the 300 at which the times move below the zone, so both layouts
    // are drawn.
    for (int width : {420, 280}) {
        ZoneViewHarness h(*iso8601::parseInstant(u"2025-03-01T05:07:00Z"));
        h.start(Json{{"language", language.toStdString()},
                     {"use24Hour", true},
                     {"japan", Json{{"japaneseCalendarDisplayMode", "japaneseEra"}}}});
        EventTimezoneSummary *summary = nullptr;
        h.push([&](QWidget *parent) {
            auto *page = new QWidget(parent);
            page->setAutoFillBackground(true);
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(0, 8, 0, 0);
            // The callback does nothing but is not empty, so the summary is drawn as one that can
            // be tapped.
            summary = new EventTimezoneSummary(QStringLiteral("Asia/Kolkata"), LocalDateTime{CivilDate{2025, 3, 1}, 14, 0},
                                               LocalDateTime{CivilDate{2025, 3, 1}, 15, 30}, [] {}, page);
            column->addWidget(summary);
            column->addStretch(1);
            return page;
        }, QSize(width, 110));
        const QImage image = h.render(QStringLiteral("event-timezone-summary-%1-%2").arg(language).arg(width));
        EXPECT_TRUE(zoneRenderHasInk(image));
        EXPECT_GE(summary->height(), EventTimezoneSummary::kMinHeight);
        EXPECT_EQ(summary->timesBeside(), width >= 300);
    }
}

TEST_P(EventZoneRender, TimeSection)
{
    const QString language = QString::fromLatin1(GetParam());
    struct Shot {
        const char *name;
        bool allDay;
        // Empty for no picker, true for a picker at the start, false for one at the end.
        std::optional<bool> open;
        bool use24Hour;
    };
    for (const Shot &shot : {Shot{"closed", false, std::nullopt, false}, Shot{"start-open", false, true, false},
                             Shot{"end-open-24h", false, false, true}, Shot{"all-day-open", true, true, true}}) {
        ZoneViewHarness h(*iso8601::parseInstant(u"2025-03-01T05:07:00Z"));
        h.start(Json{{"language", language.toStdString()},
                     {"use24Hour", shot.use24Hour},
                     {"timeStep", 15},
                     {"japan", Json{{"japaneseCalendarDisplayMode", "japaneseEraAndGregorian"}}}});
        EventTimeSection *section = nullptr;
        EventTimeSection::Config config;
        config.allDay = shot.allDay;
        // An all-day event has its endpoints at midnight; a timed one starts at 10:07, which is
        // off the 15-minute step set above and so puts an extra item on the minute wheel.
        config.start = LocalDateTime{CivilDate{2025, 3, 1}, shot.allDay ? 0 : 10, shot.allDay ? 0 : 7};
        // The timed end of 09:30 lies before the start, so those pictures show the error state,
        // with a duration of 9:30 less 10:07, or -37 minutes.
        config.end = shot.allDay ? LocalDateTime{CivilDate{2025, 3, 2}} : LocalDateTime{CivilDate{2025, 3, 1}, 9, 30};
        // All-day events count both days: 1 and 2 March are two days of 1440 minutes, 2880 in all.
        config.durationMinutes = shot.allDay ? 2880 : -37;
        config.now = CalendarDates::now(QStringLiteral("Asia/Tokyo"));
        // Asks whether the optional is empty and not for its value: the end shot holds false but
        // still counts as open, so predicting is on in the closed shot alone.
        config.predicting = !shot.open;
        config.onTimeZoneRequest = [] {};
        h.push([&](QWidget *parent) {
            auto *page = new QWidget(parent);
            page->setAutoFillBackground(true);
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(0, 8, 0, 0);
            section = new EventTimeSection(config, page);
            column->addWidget(section);
            column->addStretch(1);
            return page;
        }, QSize(420, shot.open ? 400 : 120));
        // The picker is opened by a real click after the page is up, since the config has no field
        // set here that would open it. The window was made 400 high for this instead of 120.
        if (shot.open) {
            QWidget *endpoint = section->findChild<QWidget *>(*shot.open ? QStringLiteral("event-start") : QStringLiteral("event-end"));
            QTest::mouseClick(endpoint, Qt::LeftButton, {}, endpoint->rect().center());
            h.settle();
        }
        const QImage image = h.render(QStringLiteral("event-time-section-%1-%2").arg(QString::fromLatin1(shot.name), language));
        EXPECT_TRUE(zoneRenderHasInk(image));
        QWidget *row = section->findChild<QWidget *>(QStringLiteral("event-time-summary"));
        // The summary row must keep a height that can be touched in each shot, with or without an
        // open picker.
        EXPECT_GE(row->height(), 44);
        // Everything of the section lies inside the window.
        EXPECT_LE(section->geometry().bottom(), h.window->height());
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, EventZoneRender, ::testing::Values("en", "ja"));
