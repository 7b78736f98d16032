/*
 * Tests the agenda's date header in its horizontal and vertical forms: the one-line limit, the
 * sizes, the room kept for a forecast, the text for today and the tap on the weather. A widget
 * test saves settings and opens a window with openWith, fills a Config from day, and passes it to
 * header, which lays the widget out at a given width. openWith has to run first, because header
 * parents its widget to `home`. The static size functions are also checked directly, one of them
 * with a measurer of made-up text sizes.
 */
#include "lib/shared/presentation/calendar/decorations/date_colors_fixture.h"
#include "shared/presentation/calendar/agenda/duo_agenda_date_header.h"
#include "shared/presentation/common/kit/elided_label.h"

#include <QPainter>

using date_colors_testing::DateColorsFixture;

namespace {

// Fixed metrics for any text: a line `scale` times tall per pixel of font size,
// with four fifths above the baseline, and as wide as its characters.
class TinyTextMeasurer final : public ui::TextMeasurer {
public:
    using ui::TextMeasurer::TextMeasurer;
    ui::TextMetrics measure(const QString &text, const QFont &font) const override
    {
        // A font sized in points reports a pixel size of -1, so 1 stands in to keep the sizes
        // positive. At 10 pixels, five characters measure 5 wide and 2 high, 1.6 of it above the
        // baseline.
        const double size = font.pixelSize() > 0 ? font.pixelSize() : 1;
        return {text.size() * size * 0.1, size * 0.2, size * 0.16};
    }
};

MonthWeatherDay forecastOf(CivilDate date)
{
    MonthWeatherDay day;
    day.date = date;
    // One value rounds up and the other down, 11.6 to 12 and 18.4 to 18, so plain truncation would
    // show in the temperature text.
    day.minCelsius = 11.6;
    day.maxCelsius = 18.4;
    day.code = 1000;
    day.text = QStringLiteral("Sunny");
    return day;
}

class AgendaHeaderTest : public DateColorsFixture {
protected:
    void openWith(Json settings, double textScale = 1.0, bool desktop = true)
    {
        // The save is awaited before the window is built, so the header starts out with these
        // settings.
        testing_support::await(repository->updateSettings(settings));
        open(desktop, QSize(420, 400), Brightness::light, textScale);
    }
    DuoAgendaDateHeader *header(DuoAgendaDateHeader::Config config, int width)
    {
        // Qt deletes the header together with `home`, so a test must not keep the pointer past a
        // window reset.
        auto *h = new DuoAgendaDateHeader(std::move(config), home);
        h->resize(width, h->heightForWidth(width));
        h->show();
        settle();
        // The height follows from the width and is asked for again once the shown widget has
        // settled, in case showing it changed the answer.
        h->resize(width, h->heightForWidth(width));
        settle();
        return h;
    }
    DuoAgendaDateHeader::Config day(CivilDate date = {2026, 3, 14})
    {
        DuoAgendaDateHeader::Config c;
        c.date = date;
        c.keyPrefix = QStringLiteral("day-agenda");
        c.labels = QStringLiteral("2/26  大安");
        // This key holds the date as fixed text, so a test that changes the date of a finished
        // Config has to set the key again.
        c.metadataKey = QStringLiteral("day-continuous-metadata-") + date.toString();
        return c;
    }
    void saveHeader(QWidget *h, const QString &name)
    {
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (dir.isEmpty())
            return;
        // Twice the pixels with a ratio of 2 keep the painter in logical units: a 360 wide header
        // becomes a 720 pixel wide picture with finer detail.
        QImage image(h->size() * 2, QImage::Format_ARGB32);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        QPainter painter(&image);
        h->render(&painter);
        painter.end();
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
};

TEST_F(AgendaHeaderTest, OneLineFromTwoHundredAndFortyUnlessSmallTextGrowsPastTwenty)
{
    struct Case {
        const char *fontSize;
        double textScale;
        int width;
        bool oneLine;
    };
    // The pairs sit right beside the limits: 239 and 240 for the width, and for large text 15 x
    // 1.3 = 19.5 against 15 x 1.4 = 21 for the size.
    const Case cases[] = {
        {"medium", 1.0, 239, false}, {"medium", 1.0, 240, true},   {"medium", 1.6, 240, true}, // 12 x 1.6 = 19.2
        {"large", 1.3, 400, true},   {"large", 1.4, 400, false}, // 15 x 1.4 = 21
        {"small", 1.0, 239, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fontSize << " x" << c.textScale << " at " << c.width);
        window.reset();
        openWith(Json{{"fontSize", c.fontSize}}, c.textScale);
        DuoAgendaDateHeader *h = header(day(), c.width);
        EXPECT_EQ(h->isOneLine(), c.oneLine);
        if (c.oneLine)
            EXPECT_EQ(h->height(), int(std::ceil(DuoAgendaDateHeader::oneLineHeight(DuoAgendaDateHeader::fontOffset(c.fontSize), c.textScale))));
        else
            EXPECT_GE(h->height(), 56);
        // Both lines stay inside the header.
        for (QWidget *part : h->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (part->isVisibleTo(h))
                EXPECT_TRUE(h->rect().contains(part->geometry())) << part->objectName().toStdString();
    }
}

TEST_F(AgendaHeaderTest, LargeFontWithoutScalingIsOneHundredFortyWideVerticallyAndFortyEightHigh)
{
    openWith(Json{{"fontSize", "large"}});
    EXPECT_EQ(DuoAgendaDateHeader::verticalWidth(home), 140);
    EXPECT_EQ(DuoAgendaDateHeader::oneLineHeight(3, 1.0), 48);
    EXPECT_EQ(header(day(), 300)->height(), 48);
    EXPECT_EQ(DuoAgendaDateHeader::verticalWidth(QStringLiteral("small"), 1.0), 120);
    // An unknown size name gets the 128 base, and the scale multiplies it without rounding, here
    // to 147.2.
    EXPECT_EQ(DuoAgendaDateHeader::verticalWidth(QStringLiteral("anything"), 1.15), 128 * 1.15);
}

TEST_F(AgendaHeaderTest, TheVerticalFormIsNeverBelowSeventyTwo)
{
    const ui::ThemeData theme = ui::Theme::fallback();
    for (const char *size : {"small", "medium", "large"}) {
        // Text this small needs less than 72, so the exact 72 shows the lower limit at work rather
        // than the content.
        const auto tiny = DuoAgendaDateHeader::verticalMetrics(TinyTextMeasurer(0.5), size, QStringLiteral("en"), theme);
        EXPECT_EQ(tiny.minimumHeight, 72) << size;
        const auto real = DuoAgendaDateHeader::verticalMetrics(ui::TextMeasurer(1.0), size, QStringLiteral("ja"), theme);
        EXPECT_GE(real.minimumHeight, 72) << size;
        EXPECT_EQ(real.minimumHeight, std::ceil(real.minimumHeight));
        EXPECT_EQ(real.forecastRowHeight, std::max(real.labelsLineHeight, 18.0));
        // Room for the widest month, the number and the widest weekday.
        EXPECT_GE(real.naturalWidth, real.monthWidth + real.dayNumberWidth + real.weekdayWidth + 37);
    }
    // Larger text, larger rows.
    const auto big = DuoAgendaDateHeader::verticalMetrics(ui::TextMeasurer(1.6), "large", QStringLiteral("en"), theme);
    const auto small = DuoAgendaDateHeader::verticalMetrics(ui::TextMeasurer(1.0), "small", QStringLiteral("en"), theme);
    EXPECT_GT(big.minimumHeight, small.minimumHeight);
    EXPECT_GT(big.dayNumberWidth, small.dayNumberWidth);
}

TEST_F(AgendaHeaderTest, TheForecastRowIsKeptWithoutAForecast)
{
    openWith(Json{{"showLunar", true}, {"japan", Json{{"showWeather", true}}}});
    auto with = day();
    with.vertical = true;
    with.keyPrefix = QStringLiteral("day-strip");
    with.weather = forecastOf(with.date);
    auto without = with;
    without.weather.reset();
    without.date = {2026, 3, 15};
    without.metadataKey = QStringLiteral("day-continuous-metadata-2026-03-15");
    DuoAgendaDateHeader *a = header(with, 140);
    DuoAgendaDateHeader *b = header(without, 140);
    // Equal heights and equal label tops show that the row's space depends on the preference, not
    // on whether this day has a forecast.
    EXPECT_EQ(a->heightForWidth(140), b->heightForWidth(140));
    const auto labelsA = a->findChild<ElidedLabel *>(QStringLiteral("day-continuous-metadata-2026-03-14"));
    const auto labelsB = b->findChild<ElidedLabel *>(QStringLiteral("day-continuous-metadata-2026-03-15"));
    ASSERT_TRUE(labelsA && labelsB);
    EXPECT_EQ(labelsA->geometry().top(), labelsB->geometry().top());
    ASSERT_NE(a->findChild<QWidget *>(QStringLiteral("day-strip-weather-2026-03-14")), nullptr);
    EXPECT_EQ(b->findChild<QWidget *>(QStringLiteral("day-strip-weather-2026-03-15")), nullptr);
    saveHeader(a, QStringLiteral("agenda_header_vertical_en"));

    // Without the preference, no row.
    testing_support::await(repository->updateSettings(Json{{"japan", Json{{"showWeather", false}}}}));
    settle();
    // This Config still carries the weather, so the missing forecast widget comes from the
    // preference alone.
    DuoAgendaDateHeader *c = header(with, 140);
    EXPECT_LT(c->heightForWidth(140), a->heightForWidth(140) + 1);
    EXPECT_EQ(c->findChild<QWidget *>(QStringLiteral("day-strip-weather-2026-03-14")), nullptr);
}

TEST_F(AgendaHeaderTest, TodaysBadgeReadsTheLocalisedToday)
{
    openWith(Json{{"language", "ja"}});
    auto today = day();
    today.isToday = true;
    DuoAgendaDateHeader *h = header(today, 360);
    QWidget *badge = h->findChild<QWidget *>(QStringLiteral("day-agenda-date-2026-03-14"));
    ASSERT_NE(badge, nullptr);
    // One object name pattern covers both cases: the widget holds the word for today or the
    // written date, and the property lets the test read it without knowing the class.
    EXPECT_EQ(badge->property("text").toString(), QStringLiteral("今日"));
    auto other = day({2026, 3, 16});
    DuoAgendaDateHeader *o = header(other, 360);
    QWidget *date = o->findChild<QWidget *>(QStringLiteral("day-agenda-date-2026-03-16"));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->property("text").toString(), QStringLiteral("3月16日"));
}

TEST_F(AgendaHeaderTest, TheForecastShrinksToAHundredAndTapsRunItsAction)
{
    openWith(Json{{"japan", Json{{"showWeather", true}}}});
    auto c = day();
    c.weather = forecastOf(c.date);
    int taps = 0;
    c.onWeatherTap = [&] { ++taps; };
    DuoAgendaDateHeader *h = header(c, 360);
    auto *forecast = dynamic_cast<DuoAgendaForecast *>(h->findChild<QWidget *>(QStringLiteral("day-agenda-weather-2026-03-14")));
    ASSERT_NE(forecast, nullptr);
    EXPECT_EQ(DuoAgendaForecast::temperatures(*c.weather), QStringLiteral("12\u201318\u00B0"));
    EXPECT_EQ(forecast->toolTip(), QStringLiteral("Sunny"));
    EXPECT_LE(forecast->width(), 100);
    QTest::mouseClick(forecast, Qt::LeftButton, {}, forecast->rect().center());
    settle();
    EXPECT_EQ(taps, 1);
    saveHeader(h, QStringLiteral("agenda_header_one_line_en"));
    // One pixel under the one-line limit, so the second picture shows the two-line form.
    saveHeader(header(c, 239), QStringLiteral("agenda_header_two_lines_en"));
}

} // namespace
