/*
 * Checks the calendar's weather helpers as plain functions, then drives the weather page through a
 * real navigator. The first tests feed codes, settings, colours and temperatures to the helpers
 * and look at the value or the painted pixels. The page tests share a fixture: a test prepares the
 * fake weather service, calls open() to store the place and build the window, then shows the page
 * over `home` and drains the event queue so that the answer lands. Popping the route completes the
 * future that showCalendarWeather() returned, so the tests await it only after the pop. With
 * MIRVO_RENDER_DIR set, some tests also save their pictures there.
 */
#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/services/decorations/calendar_color_math.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/fake_weather_service.h"
#include "support/memory_storage.h"
#include "support/signed_in_account.h"
#include "support/test_support.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using C = CalendarWeatherCondition;

// Contrast ratio of two colours, whichever is the lighter: white against black gives (1 + 0.05) /
// (0 + 0.05) = 21, equal colours give 1.
double weatherContrast(const QColor &a, const QColor &b)
{
    const double la = calendar_colors::relativeLuminance(a.rgba());
    const double lb = calendar_colors::relativeLuminance(b.rgba());
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Paints one icon in black on a transparent image, so that a pixel with alpha above 0 can come
// from the icon alone. `size` may exceed `box`, which leaves room to notice ink outside the box.
QImage paintedWeather(qint64 code, QSize size, QRectF box)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size starts with undefined pixels; without the fill inkBounds() would
    // read noise.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintCalendarWeatherIcon(painter, code, box, Qt::black);
    return image;
}

// The bounding box of the painted pixels.
QRect inkBounds(const QImage &image)
{
    // A null rectangle united with another yields the other, so the first inked pixel starts the
    // bounds. An image without ink returns the null rectangle, which callers test with isNull().
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST(CalendarWeatherCondition, MapsTheServiceCodesToGlyphKinds)
{
    // Codes that mean nothing must map to `unknown` even when they lie beside a valid one: 1001 is
    // next to 1000 and may not be taken for `clear`, so a plain range check would fail here.
    const std::vector<std::pair<qint64, C>> cases = {
        {1000, C::clear},   {1003, C::partlyCloudy}, {1006, C::cloudy},  {1009, C::cloudy},  {1030, C::fog},
        {1135, C::fog},     {1153, C::drizzle},      {1063, C::rain},    {1195, C::rain},    {1246, C::rain},
        {1069, C::sleet},   {1201, C::sleet},        {1264, C::sleet},   {1066, C::snow},    {1117, C::snow},
        {1225, C::snow},    {1258, C::snow},         {1087, C::thunder}, {1282, C::thunder}, {0, C::unknown},
        {-1, C::unknown},   {1001, C::unknown},      {9999, C::unknown},
    };
    for (const auto &[code, condition] : cases)
        EXPECT_EQ(calendarWeatherCondition(code), condition) << code;
}

TEST(CalendarWeatherLocationQuery, TrimsTheQueryAndFallsBackToTheName)
{
    struct Case {
        const char *query, *name, *expected;
    };
    // A query of blanks counts as no query, and the name that replaces it is trimmed as well. With
    // both empty the result is an empty string.
    const Case cases[] = {
        {"  Tokyo ", "Osaka", "Tokyo"},
        {"   ", " Osaka\t", "Osaka"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        Json patch = {{"japan", {{"weatherLocationQuery", c.query}, {"weatherLocationName", c.name}}}};
        const AppSettings settings = AppSettings::windowsDefaults().copyWith(patch);
        EXPECT_EQ(calendarWeatherLocationQuery(settings), QString::fromUtf8(c.expected)) << c.query;
    }
}

TEST(CalendarWeatherInk, KeepsAReadableAccentAndMakesAPaleOneReadable)
{
    const QColor white(Qt::white), black(Qt::black);
    // By the usual luminance formula this green stands at about 7.6 to 1 on white, well over the
    // 4.5 asked below, so the colour has to come back unchanged.
    const QColor darkGreen(0x1F, 0x60, 0x30);
    EXPECT_EQ(calendarWeatherInk(darkGreen, white), darkGreen);

    // Pale yellow on white: darkened just enough; on black: kept.
    const QColor pale(0xFF, 0xEB, 0x99);
    // The pale yellow has about 1.2 to 1 on white and must change; on black it has about 17.6 to 1
    // and is left alone. The checks bound the result from both sides: readable, yet neither as
    // light as before nor plain black.
    const QColor onWhite = calendarWeatherInk(pale, white);
    EXPECT_GE(weatherContrast(onWhite, white), 4.5);
    EXPECT_LT(onWhite.lightness(), pale.lightness());
    EXPECT_GT(onWhite.lightness(), 0) << "mixed towards black, not black itself";
    EXPECT_EQ(calendarWeatherInk(pale, black), pale);

    // A translucent accent counts as opaque.
    QColor translucent = darkGreen;
    // The ink comes back with full alpha even though the accent went in with 40 of 255.
    translucent.setAlpha(40);
    EXPECT_EQ(calendarWeatherInk(translucent, white).alpha(), 255);
}

TEST(CalendarWeatherPaint, FillsTheTopRightOfItsBoxAtTheIconsAspect)
{
    // A wide box: the icon is as high as the box and sits at its right end.
    const QImage wide = paintedWeather(1000, QSize(120, 40), QRectF(0, 0, 120, 20));
    const QRect ink = inkBounds(wide);
    ASSERT_FALSE(ink.isNull());
    // The icon's width is its height times the aspect, so in a box 20 high no ink may start
    // further left than 20 * aspect from the right edge at 120.
    EXPECT_GE(ink.left(), 120 - 20 * kCalendarWeatherIconAspect);
    // QRect::bottom() is the last row inside the rectangle, 19 for a full box; the bound of 20
    // tolerates one row of soft edge.
    EXPECT_LE(ink.bottom(), 20);
    // A tall box: the icon keeps its aspect at the top.
    const QRect tall = inkBounds(paintedWeather(1000, QSize(24, 80), QRectF(0, 0, 24, 80)));
    // Here the width of 24 limits the icon, whose height is then 24 / aspect; the 1 is again slack
    // for a soft edge. The remaining height of the box stays empty.
    EXPECT_LE(tall.bottom(), 24 / kCalendarWeatherIconAspect + 1);
    // An empty box draws nothing.
    EXPECT_TRUE(inkBounds(paintedWeather(1000, QSize(20, 20), QRectF(0, 0, 0, 20))).isNull());
}

TEST(CalendarWeatherPaint, EveryConditionHasAGlyphOfItsOwn)
{
    // One code for each kind in the mapping test above, with 0 standing for `unknown`, which needs
    // a visible glyph too.
    const qint64 codes[] = {1000, 1003, 1006, 1030, 1153, 1195, 1069, 1225, 1087, 0};
    QList<QImage> seen;
    // Ten cells of 48 pixels, one per entry in `codes`; a longer list needs a wider strip or its
    // last glyphs fall outside. The white ground makes the black glyphs visible in the saved
    // picture.
    QImage strip(48 * 10, 40, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    for (qint64 code : codes) {
        const QImage image = paintedWeather(code, QSize(48, 40), QRectF(0, 0, 48, 40));
        EXPECT_FALSE(inkBounds(image).isNull()) << code;
        // Comparing with the images gathered so far covers each pair once by the end of the loop.
        for (const QImage &other : seen)
            EXPECT_NE(image, other) << code;
        // The size before the append is the cell number: the third glyph finds two images in
        // `seen` and is drawn at x = 96. Appending first would shift the strip by a cell.
        painter.drawImage(48 * int(seen.size()), 0, image);
        seen << image;
    }
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (!dir.isEmpty())
        EXPECT_TRUE(strip.save(dir + QStringLiteral("/weather-glyphs.png")));
}

// Halves move away from zero in both directions, 11.5 to 12 and -2.5 to -3. The -0.4 must come out
// as "0" and not as "-0", which formatting a rounded negative double can produce.
TEST(CalendarWeatherLabel, RoundsHalvesAwayFromZero)
{
    MonthWeatherDay day;
    day.text = QStringLiteral("Sunny");
    day.minCelsius = 11.5;
    day.maxCelsius = 20.4;
    EXPECT_EQ(calendarWeatherLabel(day), QStringLiteral("Sunny 12° / 20°"));
    day.text = QStringLiteral("Snow");
    day.minCelsius = -2.5;
    day.maxCelsius = -0.4;
    EXPECT_EQ(calendarWeatherLabel(day), QStringLiteral("Snow -3° / 0°"));
}

// Runs the weather page in a real window over in-memory storage, a fixed clock and a fake weather
// service. SetUp() prepares the data; a test calls open() itself because the place has to be in
// the settings before the window exists.
class CalendarWeatherPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        repository = std::make_unique<WorkspaceRepository>(std::make_shared<testing_support::MemoryStorage>(),
                                                           AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(language.initialize());
    }
    void TearDown() override
    {
        // The window goes first, because its widgets hold pointers to the repository, the language
        // service and the account. Draining then lets deferred deletions finish while the fake
        // clock is still installed; the clock is withdrawn last, before the member itself is
        // destroyed.
        window.reset();
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }

    // Stores the place and the English language, then builds a touch window whose navigator shows
    // an empty home page. `query` is stored as given, blanks included.
    void open(const char *query)
    {
        testing_support::await(repository->updateSettings(
            Json{{"language", "en"}, {"japan", {{"weatherLocationQuery", query}}}}));
        window = std::make_unique<QWidget>();
        window->resize(420, 640);
        // Theme, services and input mode are set on the window before the navigator pushes its
        // first route, so they are in place when pages are built.
        new ui::Theme(window.get(), ui::Theme::fallback());
        new AppScope(window.get(), AppServices{repository.get(), &language, &account});
        new CalendarInteraction(window.get(), CalendarInputMode::touch);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        layout->addWidget(nav);
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) { return home = new QWidget(parent); }));
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        testing_support::drainEvents();
    }

    // Looks the expected text up in the same translation tables the page uses, so rewording a
    // translation does not break the tests.
    QString englishText(const char *key) const
    {
        return language.strings(QStringLiteral("en"), QStringLiteral("en")).t(QString::fromLatin1(key));
    }

    // Builds a service answer from (date, code, low, high) tuples, in the order given, so a test
    // can hand over days out of order. The condition text is "Sunny" whatever the code.
    static SharedJson forecastOf(std::initializer_list<std::tuple<const char *, int, double, double>> days)
    {
        Json list = Json::array();
        for (const auto &[date, code, low, high] : days)
            list.push_back({{"date", date},
                            {"day", {{"mintemp_c", low}, {"maxtemp_c", high},
                                     {"condition", {{"code", code}, {"text", "Sunny"}, {"icon", ""}}}}}});
        return shared_json::share(Json{{"forecast", {{"forecastday", list}}}});
    }

    // Midnight UTC on 2026-01-01, which is 09:00 on the same day in Asia/Tokyo, so the forecasts
    // below start today.
    FakeClock clock{Instant::fromMillis(1767225600000)};
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    testing_support::SignedInAccount account;
    testing_support::FakeWeatherService weather;
    // Declared after `weather`, since it is built from it and members are destroyed in reverse
    // order: the installation ends before the fake service does.
    testing_support::InstalledWeatherService installed{weather};
    std::unique_ptr<QWidget> window;
    ui::Navigator *nav = nullptr;
    // Becomes null by itself when the route deletes the widget.
    QPointer<QWidget> home;
};

TEST_F(CalendarWeatherPageTest, ShowsTheForecastDaysOfTheSettingsPlaceAndCompletesWhenClosed)
{
    // The later day comes first in the answer; the page has to sort them, which the comparison of
    // y positions checks.
    weather.response = forecastOf({{"2026-01-02", 1003, 3.4, 9.6}, {"2026-01-01", 1000, 1.5, 8.2}});
    open(" Sapporo ");
    auto shown = showCalendarWeather(home);
    testing_support::drainEvents();

    ASSERT_EQ(nav->currentRoute()->name(), weather_routes::weather);
    EXPECT_EQ(weather.locations, QStringList{QStringLiteral("Sapporo")});
    EXPECT_EQ(weather.languages, QStringList{QStringLiteral("en")});
    QWidget *page = nav->findChild<QWidget *>(QStringLiteral("calendar-weather-screen"));
    ASSERT_TRUE(page);
    QWidget *first = page->findChild<QWidget *>(QStringLiteral("calendar-weather-day-2026-01-01"));
    QWidget *second = page->findChild<QWidget *>(QStringLiteral("calendar-weather-day-2026-01-02"));
    ASSERT_TRUE(first && second);
    EXPECT_LT(first->y(), second->y()) << "days in date order";
    QStringList texts;
    for (QLabel *label : first->findChildren<QLabel *>())
        texts << label->text();
    // 1.5 rounds up to 2 and 8.2 down to 8, in the form that calendarWeatherLabel() gives.
    EXPECT_TRUE(texts.contains(QStringLiteral("Sunny 2° / 8°"))) << texts.join(u'|').toStdString();
    EXPECT_EQ(first->findChild<CalendarWeatherIcon *>()->weather().code, 1000);
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (!dir.isEmpty())
        EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/weather-page.png")));

    EXPECT_FALSE(shown.isReady());
    nav->pop();
    testing_support::await(std::move(shown));
}

TEST_F(CalendarWeatherPageTest, SaysWhatIsMissingWithoutAPlaceOrAnAnswer)
{
    // Without a place the page must say so and must not ask the service, hence the count of 0
    // calls.
    open("");
    auto none = showCalendarWeather(home);
    testing_support::drainEvents();
    auto *missing = nav->findChild<QLabel *>(QStringLiteral("calendar-weather-no-location"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->text(), englishText("weather.search.location"));
    EXPECT_EQ(weather.calls, 0);
    // The first page is closed and awaited before the second opens, so the search for the error
    // label cannot run into the old page.
    nav->pop();
    testing_support::await(std::move(none));

    weather.failure = QStringLiteral("offline");
    testing_support::await(repository->updateSettings(Json{{"japan", {{"weatherLocationQuery", "Tokyo"}}}}));
    auto failed = showCalendarWeather(home);
    testing_support::drainEvents();
    auto *error = nav->findChild<QLabel *>(QStringLiteral("calendar-weather-error"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), englishText("weather.error.network"));
    nav->pop();
    testing_support::await(std::move(failed));
}

TEST_F(CalendarWeatherPageTest, DropsAnAnswerThatArrivesAfterThePageClosed)
{
    weather.response = forecastOf({{"2026-01-01", 1000, 1, 8}});
    // Held before the page opens, so the request is still waiting for its answer when the route is
    // popped. Awaiting `shown` makes sure the page is closed before release() delivers the
    // forecast, which must then add no day to the navigator.
    weather.hold();
    open("Tokyo");
    auto shown = showCalendarWeather(home);
    testing_support::drainEvents();
    nav->pop();
    testing_support::await(std::move(shown));
    weather.release();
    testing_support::drainEvents();
    EXPECT_FALSE(nav->findChild<QWidget *>(QStringLiteral("calendar-weather-day-2026-01-01")));
}

} // namespace
