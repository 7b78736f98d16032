/*
 * Turns forecast condition codes into painted glyphs and shows them as an icon, as a button and as
 * a page of forecast days. A code is reduced to a coarse condition, whose paths are built on a
 * 24-unit grid; the painter is scaled to the box, so one set of coordinates serves icons of
 * different sizes. The ink is worked out separately, from the theme's primary colour and the
 * surface under the icon. The page takes the place from the settings, loads the forecast in a
 * coroutine and then fills its rows with either one message or the days. A key of place and
 * language decides when to load, and a generation counter discards answers that a later load has
 * overtaken.
 */
#include "shared/presentation/calendar/weather/calendar_weather.h"

#include "shared/app/app_scope.h"
#include "shared/app/view.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/settings/settings_page.h"
#include "shared/services/decorations/calendar_color_math.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/app_strings.h"
#include "shared/services/weather/weather_service.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

QString calendarWeatherLocationQuery(const AppSettings &settings) { return weatherLocationRequestValue(settings); }

bool calendarWeatherNeedsLocation(const AppSettings &settings) { return calendarWeatherLocationQuery(settings).isEmpty(); }

CalendarWeatherCondition calendarWeatherCondition(qint64 code)
{
    using C = CalendarWeatherCondition;
    // Codes share a condition by falling through, so 1180 and 1246 both give rain. A code without
    // a case, 0 included, ends as unknown, which still has a glyph of its own.
    switch (code) {
    case 1000:
        return C::clear;
    case 1003:
        return C::partlyCloudy;
    case 1006:
    case 1009:
        return C::cloudy;
    case 1030:
    case 1135:
    case 1147:
        return C::fog;
    case 1150:
    case 1153:
        return C::drizzle;
    case 1063:
    case 1180:
    case 1183:
    case 1186:
    case 1189:
    case 1192:
    case 1195:
    case 1240:
    case 1243:
    case 1246:
        return C::rain;
    case 1069:
    case 1072:
    case 1168:
    case 1171:
    case 1198:
    case 1201:
    case 1204:
    case 1207:
    case 1237:
    case 1249:
    case 1252:
    case 1261:
    case 1264:
        return C::sleet;
    case 1066:
    case 1114:
    case 1117:
    case 1210:
    case 1213:
    case 1216:
    case 1219:
    case 1222:
    case 1225:
    case 1255:
    case 1258:
        return C::snow;
    case 1087:
    case 1273:
    case 1276:
    case 1279:
    case 1282:
        return C::thunder;
    default:
        return C::unknown;
    }
}

QColor calendarWeatherInk(const QColor &accent, const QColor &background)
{
    using namespace calendar_colors;
    const quint32 bg = opaque(background.rgba());
    const auto contrast = [bg](quint32 c) { return contrastRatio(c, bg); };
    const quint32 base = opaque(accent.rgba());
    if (contrast(base) >= 4.5)
        return QColor::fromRgba(base);
    // The target is whichever extreme stands out more from the background, so over white the
    // accent is darkened and over black it is lightened.
    const quint32 target = contrast(kWhite) > contrast(kBlack) ? kWhite : kBlack;
    // Moves in steps of 5 %, from 0.05 at i = 1 to the target itself at i = 20. Stopping at the
    // first step that passes keeps as much of the accent as possible.
    for (int i = 1; i <= 20; ++i) {
        const quint32 mixed = mix(base, target, i / 20.0);
        if (contrast(mixed) >= 4.5)
            return QColor::fromRgba(mixed);
    }
    // Reached only when no step passes; the target is still the better of the two extremes.
    return QColor::fromRgba(target);
}

namespace {

// A cloud on the 24-unit grid, its base at `bottom`.
QPainterPath cloud(double left, double bottom, double scale = 1)
{
    // Offsets count upwards from the base, while the painter's y grows downwards. With left 3,
    // bottom 18 and scale 1, at(6, 7) is the point (9, 11).
    const auto at = [&](double x, double y) { return QPointF(left + x * scale, bottom - y * scale); };
    QPainterPath base;
    // The radius is half of the height of 7, which makes both ends fully round.
    base.addRoundedRect(QRectF(at(0, 7), at(18, 0)), 3.5 * scale, 3.5 * scale);
    QPainterPath small;
    small.addEllipse(at(6, 7), 4 * scale, 4 * scale);
    QPainterPath big;
    big.addEllipse(at(11.5, 8.5), 5 * scale, 5 * scale);
    // Uniting the three shapes leaves only the outer contour; stroked separately, their arcs would
    // cross inside the cloud.
    return base.united(small).united(big).simplified();
}

QPainterPath sun(QPointF centre, double radius, double rays)
{
    QPainterPath p;
    p.addEllipse(centre, radius, radius);
    // Each ray is a subpath of its own that starts 2 units outside the disc. With radius 4.5 and
    // rays 2.5 they run from 6.5 to 9 units off the centre.
    for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        p.moveTo(centre + direction * (radius + 2));
        p.lineTo(centre + direction * (radius + 2 + rays));
    }
    return p;
}

// Short slanted strokes below a cloud.
void addDrops(QPainterPath &p, std::initializer_list<double> xs, double top, double length)
{
    // The lower end moves left by 0.35 of the length: from x 8.5 and top 16.5, a length of 5 ends
    // at (6.75, 21.5).
    for (double x : xs) {
        p.moveTo(x, top);
        p.lineTo(x - length * 0.35, top + length);
    }
}

void addDots(QPainterPath &fills, std::initializer_list<QPointF> centres, double radius)
{
    for (const QPointF &c : centres)
        fills.addEllipse(c, radius, radius);
}

void paintOnGrid(QPainter &p, CalendarWeatherCondition condition, const QColor &ink)
{
    using C = CalendarWeatherCondition;
    // Outlines and solid shapes are collected apart, because they need opposite pen and brush
    // settings at the end.
    QPainterPath strokes;
    QPainterPath fills;
    // With the default odd-even rule, overlapping shapes in this path would cut holes into each
    // other.
    fills.setFillRule(Qt::WindingFill);
    switch (condition) {
    case C::clear:
        strokes = sun(QPointF(12, 12), 4.5, 2.5);
        break;
    case C::partlyCloudy: {
        const QPainterPath front = cloud(5, 20.5, 0.95);
        QPainterPath rays = sun(QPointF(8.5, 8.5), 3.5, 1.8);
        // The sun hides behind the cloud.
        QPainterPathStroker wide;
        wide.setWidth(3.5);
        // Half of the 3.5 stroke lies outside the outline, so the cut reaches 1.75 units beyond
        // the cloud. The cloud is added only after the cut and so stays whole.
        strokes = rays.subtracted(front.united(wide.createStroke(front)));
        strokes.addPath(front);
        break;
    }
    case C::cloudy:
        strokes = cloud(3, 18);
        break;
    case C::fog:
        // A smaller cloud with its base at 13 instead of 14 or 18 leaves room for the two lines
        // below.
        strokes = cloud(3, 13, 0.9);
        strokes.moveTo(4, 16.5);
        strokes.lineTo(20, 16.5);
        strokes.moveTo(6, 20);
        strokes.lineTo(18, 20);
        break;
    case C::drizzle:
        strokes = cloud(3, 14);
        addDots(fills, {QPointF(8, 18), QPointF(12.5, 20), QPointF(17, 18)}, 1.2);
        break;
    case C::rain:
        strokes = cloud(3, 14);
        addDrops(strokes, {8.5, 13, 17.5}, 16.5, 5);
        break;
    case C::sleet:
        strokes = cloud(3, 14);
        addDrops(strokes, {9, 16.5}, 16.5, 5);
        addDots(fills, {QPointF(12.5, 19.5)}, 1.4);
        break;
    case C::snow:
        strokes = cloud(3, 14);
        for (const QPointF c : {QPointF(8, 18.5), QPointF(16, 18.5), QPointF(12, 21)}) {
            // Three lines through the centre, 60 degrees apart and starting from the vertical,
            // make a flake of six arms.
            for (int i = 0; i < 3; ++i) {
                const double angle = i * M_PI / 3 + M_PI / 2;
                const QPointF d(std::cos(angle) * 1.8, std::sin(angle) * 1.8);
                strokes.moveTo(c - d);
                strokes.lineTo(c + d);
            }
        }
        break;
    case C::thunder: {
        strokes = cloud(3, 14);
        QPainterPath bolt;
        bolt.moveTo(13, 14.5);
        bolt.lineTo(9, 19.5);
        bolt.lineTo(12, 19.5);
        bolt.lineTo(10.5, 23);
        bolt.lineTo(15.5, 17.5);
        bolt.lineTo(12.5, 17.5);
        bolt.lineTo(14, 14.5);
        bolt.closeSubpath();
        fills.addPath(bolt);
        break;
    }
    // A ring around a question mark: two curves form the hook and its stem, ending at y 14, with
    // the dot at 17.
    case C::unknown: {
        strokes.addEllipse(QPointF(12, 12), 9, 9);
        strokes.moveTo(9.3, 9.5);
        strokes.cubicTo(9.3, 6.2, 14.7, 6.2, 14.7, 9.5);
        strokes.cubicTo(14.7, 11.6, 12, 11.6, 12, 14);
        addDots(fills, {QPointF(12, 17)}, 1.2);
        break;
    }
    }
    // The width is in grid units and grows with the icon: 1.8 pixels at a height of 24, 3.6 at 48.
    // Without a brush, closed outlines such as the cloud stay hollow.
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(strokes);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(fills);
}

} // namespace

void paintCalendarWeatherIcon(QPainter &painter, qint64 code, const QRectF &box, const QColor &ink)
{
    // An empty box has no room for a glyph and would lead to a scale of zero or below.
    if (box.width() <= 0 || box.height() <= 0)
        return;
    // The tighter side decides. A box of 100 x 40 would allow a height of 83.4 by its width, so 40
    // wins; the icon is then about 48 wide and starts near x 52, against the right edge.
    const double height = std::min(box.height(), box.width() / kCalendarWeatherIconAspect);
    const QRectF icon(box.right() - height * kCalendarWeatherIconAspect, box.top(), height * kCalendarWeatherIconAspect,
                      height);
    // The glyph is square: centred in the icon's box.
    const QRectF square(icon.center().x() - height / 2, icon.top(), height, height);
    // Callers may paint many icons with one painter, so the shift, scale, pen and brush set here
    // must not carry over to the next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(square.topLeft());
    painter.scale(square.width() / 24.0, square.height() / 24.0);
    paintOnGrid(painter, calendarWeatherCondition(code), ink);
    painter.restore();
}

CalendarWeatherIcon::CalendarWeatherIcon(MonthWeatherDay weather, std::optional<double> size,
                                         std::optional<QColor> tint, QWidget *parent)
    : Themed(parent), weather_(std::move(weather)), size_(size), tint_(std::move(tint))
{
    // Clicks pass through to the widget underneath, which is how CalendarWeatherButton gets those
    // that land on its icon.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (size_)
        setFixedSize(sizeHint());
}

void CalendarWeatherIcon::setWeather(MonthWeatherDay weather)
{
    // Equal weather needs no repaint. The size doesn't depend on the weather either, so a change
    // calls for update() and no new layout.
    if (weather == weather_)
        return;
    weather_ = std::move(weather);
    update();
}

void CalendarWeatherIcon::setTint(std::optional<QColor> tint)
{
    tint_ = std::move(tint);
    update();
}

QColor CalendarWeatherIcon::ink() const
{
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    const QColor surface = ui::roleColor(scheme.surface);
    QColor background = surface;
    if (tint_) {
        // The tint laid over the surface by its alpha.
        const double a = tint_->alphaF();
        // Each channel is weighted by the tint's alpha: 0.8 at alpha 0.25 over a surface of 0.4
        // gives 0.2 + 0.3 = 0.5. The result is opaque, as the contrast has to be measured against
        // the colour really seen.
        background = QColor::fromRgbF(tint_->redF() * a + surface.redF() * (1 - a),
                                      tint_->greenF() * a + surface.greenF() * (1 - a),
                                      tint_->blueF() * a + surface.blueF() * (1 - a));
    }
    return calendarWeatherInk(ui::roleColor(scheme.primary), background);
}

QSize CalendarWeatherIcon::sizeHint() const
{
    const double height = size_.value_or(24);
    // Rounded up so that the glyph's box always fits: a height of 28 gives 33.57 and so 34 x 28.
    return QSize(int(std::ceil(height * kCalendarWeatherIconAspect)), int(std::ceil(height)));
}

void CalendarWeatherIcon::paintEvent(QPaintEvent *)
{
    // The ink is worked out anew on each paint, so a changed theme or tint needs nothing more than
    // update().
    QPainter painter(this);
    paintCalendarWeatherIcon(painter, weather_.code, QRectF(rect()), ink());
}

CalendarWeatherButton::CalendarWeatherButton(MonthWeatherDay weather, std::optional<QColor> tint,
                                             std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), icon_(new CalendarWeatherIcon(weather, std::nullopt, std::move(tint), this)),
      onTap_(std::move(onTap))
{
    setFocusPolicy(Qt::NoFocus);
    // The icon was built with a copy of the weather; this call adds the tooltip and the accessible
    // name, and needs icon_ to exist.
    setWeather(std::move(weather));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Runs a copy, so the function stays alive even if the tap replaces it through setOnTap or
        // deletes the button.
        if (const auto tap = onTap_)
            tap();
    });
}

void CalendarWeatherButton::setWeather(MonthWeatherDay weather)
{
    // Both texts are read before the weather is moved into the icon; the order matters.
    setToolTip(weather.text);
    setAccessibleName(calendarWeatherLabel(weather));
    icon_->setWeather(std::move(weather));
}

void CalendarWeatherButton::setTint(std::optional<QColor> tint) { icon_->setTint(std::move(tint)); }

void CalendarWeatherButton::resizeEvent(QResizeEvent *)
{
    // The button paints nothing itself, so the icon covers all of it except the 1 pixel of padding
    // on each side.
    icon_->setGeometry(rect().adjusted(1, 1, -1, -1));
}

QString calendarWeatherLabel(const MonthWeatherDay &weather)
{
    // Going through an integer avoids a negative zero: -0.4 becomes "0", while -2.5 becomes "-3".
    const auto degrees = [](double value) { return QString::number(qint64(std::round(value))); };
    // One arg() call fills all three places at once, so a "%2" within the condition text would not
    // be replaced.
    return QStringLiteral("%1 %2° / %3°").arg(weather.text, degrees(weather.minCelsius), degrees(weather.maxCelsius));
}

namespace {

// The weather page until the full one arrives: the forecast days of the
// settings' place, one row each.
class CalendarWeatherPage final : public ui::View {
public:
    explicit CalendarWeatherPage(QWidget *parent) : ui::View(parent)
    {
        setObjectName(QStringLiteral("calendar-weather-screen"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        header_ = new PageHeader(this);
        column->addWidget(header_);
        body_ = new QWidget(this);
        rows_ = new QVBoxLayout(body_);
        rows_->setContentsMargins(20, 12, 20, 12);
        rows_->setSpacing(8);
        column->addWidget(body_, 1);
        // Requested last, because rebuild() uses the header and, through load(), the rows.
        markNeedsRebuild();
    }

protected:
    void rebuild() override
    {
        const AppStrings strings = MirvoContext::strings(this);
        header_->setTitle(strings.t(QStringLiteral("weather.title")));
        const AppServices *services = AppScope::maybeRead(this);
        const AppSettings settings =
            services && services->repository ? services->repository->workspace().settings() : AppSettings::defaults();
        const QString query = calendarWeatherLocationQuery(settings);
        const QString key = query + QLatin1Char('|') + strings.languageCode();
        // The title above is refreshed on every rebuild, but rows are loaded only for a new pair
        // such as "Oslo|en".
        if (key == loadedKey_)
            return;
        // Stored before the load starts, so a rebuild while the request is pending doesn't send a
        // second one.
        loadedKey_ = key;
        runDetached(load(query, strings.languageCode(), strings));
    }

private:
    // The arguments are taken by value, since the coroutine goes on after rebuild() has returned
    // and its locals are gone.
    Task<> load(QString query, QString language, AppStrings strings)
    {
        // Counted up before the check for an empty query, so that removing the place also discards
        // a forecast still on its way.
        const int generation = ++generation_;
        if (query.isEmpty()) {
            showMessage(QStringLiteral("calendar-weather-no-location"), strings.t(QStringLiteral("weather.search.location")));
            co_return;
        }
        ui::ViewGuard guard(this);
        WeatherService::ForecastOptions options;
        options.language = language;
        MonthWeatherByDate days;
        bool failed = false;
        try {
            auto pending = WeatherService::instance().forecast(query, options);
            const SharedJson response = co_await std::move(pending);
            days = MonthCalendarMetadata::weatherFromForecast(response);
        } catch (const std::exception &) {
            // Only noted here; the page may be gone by now, so nothing is shown before the guard
            // has been checked.
            failed = true;
        }
        // The guard comes first, as generation_ belongs to a page that may no longer exist. If the
        // place changes during load 1, load 2 raises the counter and the first answer is dropped,
        // failed or not.
        if (!guard || generation != generation_)
            co_return;
        if (failed) {
            showMessage(QStringLiteral("calendar-weather-error"), strings.t(QStringLiteral("weather.error.network")));
            co_return;
        }
        showDays(days);
    }

    void clearRows()
    {
        // takeAt() hands over the item but not its widget, so both are deleted. Stretches have no
        // widget, and deleting null does nothing.
        while (QLayoutItem *item = rows_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }

    void showMessage(const QString &key, const QString &text)
    {
        clearRows();
        auto *label = new PlainLabel(text, body_);
        label->setObjectName(key);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        // Stretches of 1 and 2 place the text above the middle: of 90 free pixels, 30 go above it
        // and 60 below.
        rows_->addStretch(1);
        rows_->addWidget(label);
        rows_->addStretch(2);
    }

    void showDays(const MonthWeatherByDate &days)
    {
        clearRows();
        QList<MonthWeatherDay> ordered = days.values();
        // Sorting by date makes the order of the rows independent of the container's.
        std::sort(ordered.begin(), ordered.end(),
                  [](const MonthWeatherDay &a, const MonthWeatherDay &b) { return a.date < b.date; });
        for (const MonthWeatherDay &day : ordered) {
            auto *row = new QWidget(body_);
            row->setObjectName(QStringLiteral("calendar-weather-day-") + day.date.toString());
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(12);
            auto *date = new PlainLabel(QStringLiteral("%1/%2").arg(day.date.month).arg(day.date.day), row);
            // Gives short and long dates such as 1/2 and 12/31 a common width, so that the icons
            // line up.
            date->setMinimumWidth(44);
            line->addWidget(date);
            line->addWidget(new CalendarWeatherIcon(day, 28.0, std::nullopt, row));
            line->addWidget(new PlainLabel(calendarWeatherLabel(day), row), 1);
            rows_->addWidget(row);
        }
        // Takes up the remaining height and keeps the rows at the top.
        rows_->addStretch(1);
    }

    PageHeader *header_;
    QWidget *body_;
    QVBoxLayout *rows_;
    // Never equal to a real key, which contains a "|", so the first rebuild loads even without a
    // place.
    QString loadedKey_ = QStringLiteral("\n");
    int generation_ = 0;
};

} // namespace

Task<> showCalendarWeather(QWidget *context)
{
    auto page = pushAdaptivePage(
        context, [](QWidget *parent) -> QWidget * { return new CalendarWeatherPage(parent); }, weather_routes::weather);
    co_await std::move(page);
}

Task<> chooseCalendarWeatherLocation(QWidget *context)
{
    auto page = pushAdaptivePage(
        context,
        [](QWidget *parent) -> QWidget * {
            return new SettingsUnavailablePage(QStringLiteral("weather-location"), QStringLiteral("weather.select.city"),
                                               parent);
        },
        weather_routes::location);
    co_await std::move(page);
}
