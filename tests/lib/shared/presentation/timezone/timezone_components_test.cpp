/*
 * Checks how time zone clocks and names reach the widgets that show them. A ZoneViewHarness
 * supplies a test clock, settings and a navigator, and most tests push a BuilderPage whose
 * TimezoneCatalogBuilder hands a catalogue and a clock to a recording callback. The tests then
 * move time, lifecycle state, routes or settings and compare what the latest build delivered. The
 * row test makes its own clock, and the line-wrapping test needs no window. The harness has to be
 * started before a page is pushed, and changes of lifecycle or route are followed by settle()
 * before the checks.
 */
#include "shared/app/ticker_mode.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/timezone/timezone_catalog_builder.h"
#include "shared/presentation/timezone/timezone_label.h"
#include "shared/presentation/timezone/timezone_row.h"
#include "shared/utils/iso8601.h"
#include "support/zone_view_harness.h"

#include <QTest>
#include <gtest/gtest.h>

using zone_testing::ZoneViewHarness;

namespace {

// The parse result is dereferenced unchecked, so the text must be a valid ISO 8601 instant.
Instant zoneInstant(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

// A builder page that records what each build handed it.
struct BuilderPage {
    // Set by make(), so it stays null until the harness has built the page.
    TimezoneCatalogBuilder *builder = nullptr;
    int builds = 0;
    TimezoneCatalog::Catalog catalog;
    // Sharing ownership here lets a test hold on to an earlier clock and compare it by pointer
    // with a later one.
    std::shared_ptr<const TimezoneClock> clock;

    // The callback writes through the captured this, so a BuilderPage must not be copied or moved
    // once make() has run. The record is overwritten at each build; only the counter tells how
    // many there were.
    QWidget *make(QWidget *parent)
    {
        builder = new TimezoneCatalogBuilder(
            [this](const TimezoneCatalog::Catalog &c, const std::shared_ptr<const TimezoneClock> &k) {
                ++builds;
                catalog = c;
                clock = k;
            },
            parent);
        builder->setBody(new QWidget);
        return builder;
    }
};

} // namespace

TEST(TimezoneCatalogBuilder, RefreshesEachMinuteAcrossASummerTimeChange)
{
    // New York springs forward at 07:00Z; the page opens half a minute before.
    ZoneViewHarness h(zoneInstant("2025-03-09T06:59:30Z"));
    // The instant is 01:59:30 in New York, still on winter time, so the first build has to show
    // GMT-5.
    h.start();
    BuilderPage page;
    h.push([&](QWidget *parent) { return page.make(parent); });
    const QString ny = QStringLiteral("America/New_York");
    ASSERT_TRUE(page.clock);
    EXPECT_TRUE(page.builder->isRefreshing());
    EXPECT_EQ(page.clock->value(ny).offset, QStringLiteral("GMT-5"));
    // Equal to the harness clock, not the machine's, which is what lets advance() below steer the
    // displayed time.
    EXPECT_EQ(page.clock->instant(), h.clock.now());

    // A build within the same minute keeps the clock, so every row keeps its values.
    const auto first = page.clock;
    // The variable first also keeps the old clock alive. A new clock therefore cannot get the same
    // address, and comparing pointers really tells a kept clock from a replaced one.
    page.builder->markNeedsRebuild();
    h.settle();
    EXPECT_EQ(page.clock, first);

    // One refresh period carries the clock past 07:00Z. Local time jumps from 01:59 to 03:00
    // because the hour from two is skipped, so both the offset and the time must come from the new
    // instant.
    h.advance(TimezoneCatalogBuilder::kRefreshMs);
    EXPECT_NE(page.clock, first);
    EXPECT_EQ(page.clock->value(ny).offset, QStringLiteral("GMT-4"));
    EXPECT_EQ(page.clock->value(ny).time, QStringLiteral("03:00"));
}

TEST(TimezoneCatalogBuilder, NoTimerInTheBackgroundAndFreshTimesOnReturn)
{
    ZoneViewHarness h;
    h.start();
    BuilderPage page;
    h.push([&](QWidget *parent) { return page.make(parent); });
    ASSERT_TRUE(page.builder->isRefreshing());

    // The lifecycle object is shared by the whole process, so the state is set on it directly and
    // settle() lets the builder react.
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::hidden);
    h.settle();
    EXPECT_FALSE(page.builder->isRefreshing());
    // Counted after the app is hidden, so a build caused by the change itself does not disturb the
    // comparison below.
    const int builds = page.builds;
    h.advance(5 * TimezoneCatalogBuilder::kRefreshMs);
    EXPECT_EQ(page.builds, builds);
    // An unchanged build count could also come from a timer that fires and does nothing. Zero
    // pending timers shows it was cancelled. The count covers the whole harness clock, so another
    // widget with a timer on it would break this line.
    EXPECT_EQ(h.clock.pendingTimers(), 0);

    // Back in the app: the times are those of now at once, and the timer runs again.
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    h.settle();
    // Time moved on by five periods while hidden, and no advance() follows the return. The build
    // must come from the resume itself, not from the next tick.
    EXPECT_GT(page.builds, builds);
    EXPECT_EQ(page.clock->instant(), h.clock.now());
    EXPECT_TRUE(page.builder->isRefreshing());

    // Inactive (shown, not focused) counts as away too.
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::inactive);
    h.settle();
    EXPECT_FALSE(page.builder->isRefreshing());
}

TEST(TimezoneCatalogBuilder, StopsBehindAnotherRouteOrWithTickersOff)
{
    ZoneViewHarness h;
    h.start();
    BuilderPage page;
    h.push([&](QWidget *parent) { return page.make(parent); });
    ASSERT_TRUE(page.builder->isRefreshing());

    // A dialog over the page leaves it shown but not current.
    h.nav->pushRoute(ui::dialogRoute(QStringLiteral("/over"), [](QWidget *parent) { return new QWidget(parent); }));
    h.settle();
    EXPECT_FALSE(page.builder->isRefreshing());
    // Popping makes the page current again, which must restart the timer without any other event.
    h.nav->pop();
    h.settle();
    EXPECT_TRUE(page.builder->isRefreshing());

    // A page kept alive while hidden.
    ui::setTickersEnabled(page.builder, false);
    page.builder->hide();
    h.settle();
    EXPECT_FALSE(page.builder->isRefreshing());
    page.builder->show();
    h.settle();
    EXPECT_FALSE(page.builder->isRefreshing());
    ui::setTickersEnabled(page.builder, true);
}

TEST(TimezoneCatalogBuilder, TheHourCycleAndLanguageReformatAtTheNextBuild)
{
    ZoneViewHarness h(zoneInstant("2025-03-01T05:07:00Z"));
    // Settings are given as JSON at the start; 05:07Z is 14:07 in Tokyo, nine hours ahead, hence
    // 2:07 PM.
    h.start(Json{{"use24Hour", false}});
    BuilderPage page;
    h.push([&](QWidget *parent) { return page.make(parent); });
    const QString tokyo = QStringLiteral("Asia/Tokyo");
    EXPECT_EQ(page.clock->value(tokyo).time, QStringLiteral("2:07 PM"));
    // No time passes between these changes, so the new text proves that a settings change alone
    // causes a build with a newly formatted clock.
    h.updateSettings(Json{{"use24Hour", true}});
    EXPECT_EQ(page.clock->value(tokyo).time, QStringLiteral("14:07"));
    h.updateSettings(Json{{"use24Hour", false}, {"language", "ja"}});
    // The pattern is "h:mm a" in every language.
    EXPECT_EQ(page.clock->value(tokyo).time, QStringLiteral("2:07 午後"));
    EXPECT_EQ(page.builder->shownTag(), QStringLiteral("ja"));
}

TEST(TimezoneCatalogBuilder, BareIdsFirstThenTheLanguagesNames)
{
    zone_testing::ZoneNamesHost host;
    // Answers are held back until releaseAll(), which makes the state before the names arrive
    // observable.
    host.hold = true;
    host.names.insert(QStringLiteral("de"),
                      QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("Asia/Tokyo")},
                                               {QStringLiteral("genericName"), QStringLiteral("Japanische Zeit")},
                                               {QStringLiteral("city"), QStringLiteral("Tokio")}}});
    // Installed before the harness starts, so that the first request for names already goes to
    // this host.
    MethodChannelClient::setInstance(&host);
    {
        // The inner block destroys the harness and its widgets before the host is taken away
        // again.
        ZoneViewHarness h;
        h.start(Json{{"language", "de"}});
        BuilderPage page;
        TimezoneLabel *label = nullptr;
        h.push([&](QWidget *parent) {
            QWidget *p = page.make(parent);
            // The label is a child of the builder, so both want the German names at the same time
            // and the single call counted below covers the two of them.
            label = new TimezoneLabel(QStringLiteral("Asia/Tokyo"), std::nullopt, 2, true, Qt::AlignLeft, p);
            return p;
        });
        EXPECT_EQ(page.catalog->entry(QStringLiteral("Asia/Tokyo")).displayName(), QStringLiteral("Asia/Tokyo"));
        EXPECT_EQ(label->text(), QStringLiteral("Asia/Tokyo"));
        host.releaseAll();
        h.settle();
        h.settle();
        // The generic name comes from the host, while the bracketed part shows Tokyo and not the
        // host's Tokio: it follows the id, city first and then region.
        EXPECT_EQ(page.catalog->entry(QStringLiteral("Asia/Tokyo")).displayName(),
                  QStringLiteral("Japanische Zeit (Tokyo, Asia)"));
        EXPECT_EQ(label->text(), QStringLiteral("Japanische Zeit"));
        // Both asked for the tag once, together.
        EXPECT_EQ(host.calls, 1);
    }
    // The host is a local object, so the global pointer has to be cleared before the function
    // returns.
    MethodChannelClient::setInstance(nullptr);
}

TEST(TimezoneRow, ShowsTheZoneItsTimeAndItsOffset)
{
    ZoneViewHarness h(zoneInstant("2025-03-01T05:07:00Z"));
    h.start(Json{{"use24Hour", false}});
    // One clock serves the three rows, so their times belong to the same instant.
    auto clock = std::make_shared<const TimezoneClock>(h.clock.now(), QStringLiteral("en"), false);
    int taps = 0;
    TimezoneRow *selected = nullptr;
    TimezoneRow *plain = nullptr;
    TimezoneRow *disabled = nullptr;
    // The row pointers are filled while the page is being built and can be used once push()
    // returns.
    h.push([&](QWidget *parent) {
        auto *page = new QWidget(parent);
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new TimezoneSectionHeading(QStringLiteral("Current"), page));
        selected = new TimezoneRow(QStringLiteral("zone-kolkata"), TimezoneEntry(QStringLiteral("Asia/Kolkata"),
                                                                                   QStringLiteral("India Standard Time")),
                                   clock, true, [&] { ++taps; }, page);
        plain = new TimezoneRow(QStringLiteral("zone-st-johns"), TimezoneEntry(QStringLiteral("America/St_Johns")), clock,
                                false, [&] { ++taps; }, page);
        // An id that is no real zone together with an empty callback: the row must show no time
        // and refuse input.
        disabled = new TimezoneRow(QStringLiteral("zone-unknown"), TimezoneEntry(QStringLiteral("Mars/Olympus_Mons")),
                                   clock, false, {}, page);
        column->addWidget(selected);
        column->addWidget(plain);
        column->addWidget(disabled);
        column->addStretch(1);
        return page;
    });
    EXPECT_EQ(selected->content().title, QStringLiteral("India Standard Time (Kolkata, Asia)"));
    // 05:07Z plus 5:30 gives 10:37, a check that half-hour offsets are applied.
    EXPECT_EQ(selected->content().trailingTop, QStringLiteral("10:37 AM"));
    EXPECT_EQ(selected->content().trailingBottom, QStringLiteral("GMT+5:30"));
    EXPECT_TRUE(selected->content().selected);
    // Without a generic name the id serves as text, its underscore shown as a space.
    EXPECT_EQ(plain->content().subtitle, QStringLiteral("America/St Johns"));
    EXPECT_EQ(plain->content().trailingBottom, QStringLiteral("GMT-3:30"));
    EXPECT_TRUE(disabled->content().trailingTop.isEmpty());
    EXPECT_FALSE(disabled->isEnabled());
    for (TimezoneRow *row : {selected, plain, disabled})
        EXPECT_GE(row->height(), timezone_rows::kTileMinHeight);
    QTest::mouseClick(plain, Qt::LeftButton);
    QTest::mouseClick(disabled, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    h.render(QStringLiteral("timezone-rows-en"));
}

TEST(ElidedLines, WrapsIntoTwoLinesAndElidesTheRest)
{
    QFont font;
    font.setPixelSize(14);
    const QString text = QStringLiteral("Central European Standard Time (Kaliningrad, Europe) and more words");
    const QFontMetrics metrics(font);
    // The width is measured from the first three words, so the test does not depend on the font of
    // the machine. The remaining text is too long for one more line and has to be cut.
    const int width = metrics.horizontalAdvance(QStringLiteral("Central European Standard"));
    const QStringList lines = elidedLines(text, font, width, 2);
    ASSERT_EQ(lines.size(), 2);
    // U+2026 is the single ellipsis character; the line including it must still fit the width.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_LE(metrics.horizontalAdvance(lines[1]), width);
    // Two is an upper limit: short text gives one line, with no empty second one.
    EXPECT_EQ(elidedLines(QStringLiteral("Tokyo"), font, width, 2), QStringList{QStringLiteral("Tokyo")});
}
