/*
 * Works out what a day's labels say, their colours and fonts, and where they sit, without creating
 * any widgets. DayDateLabels answers from one set of inputs: info() gathers a day's metadata, and
 * the background, lunar text and weather checks then work on that record. SelectedDateLayout
 * blends a tall arrangement, with the number above the labels, into a flat one with the number
 * beside them, and minimalPanelHeight gives the height for the flat one. DayWeatherLoads fetches
 * the forecast asynchronously, using weatherKey to tell whether a new fetch is needed.
 */
#include "shared/presentation/calendar/day/day_date_labels.h"

#include "shared/app/animation.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/services/decorations/calendar_color_math.h"
#include "shared/services/time/holiday_service.h"
#include "shared/services/weather/weather_service.h"
#include "shared/utils/icu_date_format.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

using namespace calendar_colors;

namespace {

// Returns 0 for a value that isn't an integer. Callers take 0 as no colour chosen and use one from
// the scheme instead.
qint64 colourPreference(const AppSettings &settings, const QString &key)
{
    const PreferenceValue value = settings.japan()[key];
    const qint64 *argb = std::get_if<qint64>(&value);
    return argb ? *argb : 0;
}

// Accepts a whole number as well, so a stored 1 reads as 1.0. Any other type falls back to the
// default table, which must hold a double for the key, or std::get throws.
double opacityPreference(const AppSettings &settings, const QString &key)
{
    const PreferenceValue value = settings.japan()[key];
    if (const double *d = std::get_if<double>(&value))
        return *d;
    if (const qint64 *i = std::get_if<qint64>(&value))
        return double(*i);
    return std::get<double>(*JapanPreferences::tableDefault(key));
}

QString preferenceText(const PreferenceValue &value)
{
    if (const bool *b = std::get_if<bool>(&value))
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const qint64 *i = std::get_if<qint64>(&value))
        return QString::number(*i);
    if (const double *d = std::get_if<double>(&value))
        return QString::number(*d);
    if (const QString *s = std::get_if<QString>(&value))
        return *s;
    // The list is the last type expected here; a further type in the variant would need its own
    // branch above, or this throws.
    return std::get<QStringList>(value).join(QLatin1Char(','));
}

const ui::CubicBezier kEaseInOut{0.42, 0, 0.58, 1};

} // namespace

// Measures text as it will be wrapped and elided. The width limit is cut to whole pixels and never
// drops below zero, and a text without lines still takes the height of one.
QSizeF measureDayText(const QString &text, const QFont &font, double maxWidth, int maxLines)
{
    const QFontMetricsF metrics(font);
    const QStringList lines = elidedLines(text, font, int(std::floor(std::max(maxWidth, 0.0))), maxLines);
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return {width, metrics.height() * double(std::max<qsizetype>(1, lines.size()))};
}

// The initialiser of today_ reads in_ and not the parameter, which has been moved from, so in_ has
// to be declared ahead of today_. The date stays fixed for the life of the object.
DayDateLabels::DayDateLabels(Inputs inputs)
    : in_(std::move(inputs)), today_((in_.now ? *in_.now : CalendarDates::now(in_.settings.timezone())).date())
{
}

MonthDayInfo DayDateLabels::info(const CivilDate &day, const CivilDate &month) const
{
    MonthCalendarMetadata::DayOptions options;
    // Without a given time, the current one is taken in the settings' time zone, so the day
    // changes at midnight there and not at the device's.
    options.today = in_.now ? in_.now : std::optional(CalendarDates::now(in_.settings.timezone()));
    options.weatherByDate = in_.weather;
    options.dateBackgroundColors = in_.dateColors;
    options.dateBackgroundOpacity = in_.dateOpacity;
    return MonthCalendarMetadata::day(day, in_.strings.languageCode(), month, in_.settings, options);
}

quint32 DayDateLabels::surfaceLow() const
{
    // A container colour of 0 counts as unset.
    return in_.scheme.surfaceContainerLow ? in_.scheme.surfaceContainerLow : in_.scheme.surface;
}

// Blends over plain black or white, depending on the theme, and not over the actual surface
// colour.
quint32 DayDateLabels::tint(quint32 argb, double opacity) const
{
    const quint32 base = in_.scheme.brightness == Brightness::dark ? kBlack : kWhite;
    return mix(base, opaque(argb), std::clamp(opacity, 0.0, 1.0));
}

// The first source that applies decides: a painted colour, then the holiday tint, then the weekday
// colour. A painted value of 0 is a cleared day: with customClearMasksBase it hides the other two
// and leaves the plain surface, without it they show through.
quint32 DayDateLabels::background(const MonthDayInfo &info, bool customClearMasksBase) const
{
    const AppSettings &settings = in_.settings;
    const bool holidayTint = settings.showHolidays() && info.holiday;
    const bool painted = info.backgroundColor && (*info.backgroundColor != 0 || customClearMasksBase);
    qint64 value = 0;
    if (painted) {
        value = *info.backgroundColor;
    } else if (holidayTint) {
        value = colourPreference(settings, QStringLiteral("holidayBgColor"));
    } else {
        const QList<qint64> &weekdays = settings.weekdayColors();
        // Entries start at 0, so weekday 3 reads entry 2. A list that is too short gives no
        // colour.
        const int index = info.date.weekday() - 1;
        value = index < weekdays.size() ? weekdays[index] : 0;
    }
    // Also reached by a holiday whose colour is unset; it gets the plain surface and not its
    // weekday colour.
    if (value == 0)
        return surfaceLow();
    // A painted day without an opacity of its own takes the colour store's default.
    const double opacity = painted        ? info.paintedOpacity()
                           : holidayTint ? opacityPreference(settings, QStringLiteral("holidayBgColorOpacity"))
                                         : opacityPreference(settings, QStringLiteral("weekdayBgColorOpacity"));
    return tint(quint32(value), opacity);
}

// Builds the line in one of three forms by language, and returns an empty string when both
// settings are off or the date can't be converted.
QString DayDateLabels::lunarText(const MonthDayInfo &info) const
{
    const AppSettings &settings = in_.settings;
    if (!settings.showLunar() && !settings.showRokuyou())
        return {};
    LunarDate lunar;
    try {
        lunar = HolidayService::lunar(info.date);
    } catch (const std::exception &) {
        return {};
    }
    const QString &language = in_.strings.languageCode();
    const QString labelKey = QStringLiteral("core.calendar.lunar.label");
    if (language.startsWith(QLatin1String("zh"))) {
        // Chinese text has no rokuyou part, so that setting alone yields nothing.
        if (!settings.showLunar())
            return {};
        return in_.strings.t(labelKey, {{QStringLiteral("date"), lunar.monthName() + QStringLiteral("月") + lunar.dayName()}});
    }
    if (language.startsWith(QLatin1String("ja"))) {
        // Up to three parts, each left out when its setting is off or its value is missing. With
        // only rokuyou on, its name stands alone without a separator.
        QStringList parts;
        if (settings.showLunar() && info.lunar)
            parts << in_.strings.t(QStringLiteral("core.calendar.lunar.label"), {{QStringLiteral("date"), *info.lunar}});
        if (settings.showRokuyou() && info.rokuyou)
            parts << *info.rokuyou;
        if (settings.showLunar())
            parts << lunar.dayGanZhi();
        return parts.join(QStringLiteral(" · "));
    }
    // The sign of the month is dropped: month -4 and day 15 give 4/15.
    const QString monthDay = QString::number(std::abs(lunar.signedMonth())) + QLatin1Char('/') + QString::number(lunar.day);
    return settings.showLunar() ? in_.strings.t(QStringLiteral("core.calendar.lunar.label"), {{QStringLiteral("date"), monthDay}})
                                : monthDay;
}

DayDateLabels::HolidayChip DayDateLabels::holidayChip() const
{
    const qint64 preference = colourPreference(in_.settings, QStringLiteral("holidayBgColor"));
    HolidayChip chip;
    chip.base = preference != 0 ? quint32(preference) : in_.scheme.primary;
    chip.fill = tint(chip.base, in_.scheme.brightness == Brightness::dark ? 0.2 : 0.12);
    // Keeps the chip's own colour for its text only at a contrast of at least 3. Pure yellow on
    // its pale tint over white comes out near 1, so it takes the scheme's text colour.
    chip.text = contrastRatio(opaque(chip.base), chip.fill) >= 3 ? chip.base : in_.scheme.onSurface;
    return chip;
}

// Shows weather for seven days, both ends included: if today is the 10th, from the 10th to the
// 16th.
bool DayDateLabels::weatherVisible(const MonthDayInfo &info) const
{
    return info.weather && !(info.date < today_) && !(today_.addDays(6) < info.date);
}

// Any size other than small or large, including an unknown one, leaves the fonts unchanged.
int DayDateLabels::fontOffset(const AppSettings &settings)
{
    if (settings.fontSize() == QLatin1String("small"))
        return -2;
    if (settings.fontSize() == QLatin1String("large"))
        return 3;
    return 0;
}

QFont DayDateLabels::fixedFont(double size, QFont::Weight weight) const
{
    return pixelFont(in_.body.font(), size, weight);
}

// Goes from size 72 and weight 100 at t = 0 to size 56 and weight 500 at t = 1, so halfway is 64
// and 300. The user's font offset counts double for this large number. Only the weight is clamped,
// so t should stay within 0 to 1.
QFont DayDateLabels::dayFont(double t) const
{
    const double weight = 100 + (500 - 100) * std::clamp(t, 0.0, 1.0);
    return fixedFont(72 - 16 * t + 2 * fontOffset(), QFont::Weight(int(std::lround(weight))));
}

QString DayDateLabels::weekdayName(const CivilDate &day) const
{
    return IcuDateFormat::formatPattern(LocalDateTime::atMidnight(day), in_.strings.intlLocale(), QStringLiteral("EEEE"));
}

// Gives the height of the flat arrangement from the same number font, label width and row gaps of
// 4 that SelectedDateLayout ends on. Change those together, or the labels won't fit the panel.
double DayDateLabels::minimalPanelHeight(const CivilDate &day, const QString &lunar,
                                         const std::optional<QString> &holiday, bool weatherShown, double width,
                                         const DayTextSizer &size) const
{
    const QSizeF number = size(QString::number(day.day), dayFont(1), width - 16, 1);
    // At width 360, with a number 60 wide and weather shown, 226 is left for the labels.
    const double labels = std::max(width - 32 - number.width() - (weatherShown ? 42 : 0), 0.0);
    double group = size(weekdayName(day), weekdayFont(), labels, 1).height();
    if (!lunar.isEmpty())
        group += size(lunar, lunarFont(), labels - 16, 1).height() + 4 + 6;
    if (holiday)
        group += size(*holiday, fixedFont(13 + fontOffset(), QFont::Medium), labels - 8, 2).height() + 4 + 8;
    // The number and the labels stand side by side, so the taller one decides: 66 against 50 gives
    // 82 with the padding.
    return std::max(number.height(), group) + 16;
}

// The event's own colour wins, then its calendar's, then the seed colour of the settings.
quint32 DayDateLabels::dotColor(const CalendarEvent &event, const QHash<QString, quint32> &calendarColors,
                                const AppSettings &settings)
{
    if (event.color())
        return quint32(*event.color());
    if (auto it = calendarColors.constFind(event.calendarId()); it != calendarColors.cend())
        return *it;
    return quint32(settings.seedColor());
}

// Joins everything that calls for a new forecast: the weather preference, the requested location
// and the language. A further setting that affects the request belongs here too, or refresh won't
// notice its change.
QString DayDateLabels::weatherKey(const AppSettings &settings, const QString &languageCode)
{
    return preferenceText(settings.japan()[QStringLiteral("showWeather")]) + QLatin1Char(':') +
           weatherLocationRequestValue(settings) + QLatin1Char(':') + languageCode;
}

// ---- layout

double SelectedDateLayout::horizontalProgress() const { return kEaseInOut.at(std::clamp(2 * progress, 0.0, 1.0)); }

// Stays at 0 during the first half, while the parts move sideways, and runs in the second. At
// progress 0.75 the sideways move is complete and this one is at 0.5.
double SelectedDateLayout::verticalProgress() const
{
    return kEaseInOut.at(std::clamp(2 * (progress - 0.5), 0.0, 1.0));
}

// Computes each part's place in both arrangements and blends them, x by the first progress and y
// by the second. numberWidth must be known beforehand, because the labels are measured before the
// number.
QHash<SelectedDateLayout::Part, QRectF> SelectedDateLayout::perform(QSizeF size, const Measure &measure) const
{
    const double W = size.width(), Hs = size.height();
    const double p1 = horizontalProgress(), p2 = verticalProgress();

    QList<Part> labels{Part::weekday};
    if (hasLunar)
        labels << Part::lunar;
    if (hasHoliday)
        labels << Part::holiday;

    const double fullWidth = std::max(W - 8, 0.0);
    const double minimalWidth = std::max(W - 32 - numberWidth - (hasWeather ? 42 : 0), 0.0);
    // With W 360, a number 60 wide and no weather, the limit shrinks from 352 to 268 and is 310
    // halfway.
    const QSizeF labelMax(fullWidth + (minimalWidth - fullWidth) * p1, Hs);
    QList<QSizeF> sizes;
    for (Part part : labels)
        sizes << measure(part, labelMax);

    // Gaps go by position and not by part, so a holiday directly below the weekday gets 6. Heights
    // of 20, 16 and 16 add up to 62 in the tall arrangement and 60 in the flat one.
    const auto gapFull = [](int index) { return index == 0 ? 0.0 : index == 1 ? 6.0 : 4.0; };
    const auto gapMinimal = [](int index) { return index == 0 ? 0.0 : 4.0; };
    double groupFull = 0, groupMinimal = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        groupFull += gapFull(i) + sizes[i].height();
        groupMinimal += gapMinimal(i) + sizes[i].height();
    }

    QHash<Part, QRectF> out;
    // The tall group rests 8 above the bottom edge and the flat one is centred: in a height of
    // 200, groups of 62 and 60 start at 130 and 70.
    double yF = Hs - 8 - groupFull;
    double yM = (Hs - groupMinimal) / 2;
    for (int i = 0; i < labels.size(); ++i) {
        const double w = sizes[i].width(), h = sizes[i].height();
        const double xF = (W - w) / 2, xM = numberWidth + 24;
        // The inner max keeps the upper bound from falling below 4 for a wide label, since
        // std::clamp requires ordered bounds.
        const double x = std::clamp(xF + (xM - xF) * p1, 4.0, std::max(W - 8 - w, 4.0));
        yF += gapFull(i);
        yM += gapMinimal(i);
        out.insert(labels[i], QRectF(x, yF + (yM - yF) * p2, w, h));
        yF += h;
        yM += h;
    }

    // The height left for the number above the labels: 200 with a group of 62 leaves 116.
    const double A = std::max(Hs - 8 - groupFull - 14, 0.0);
    const QSizeF numberMax(std::max(W - 8 - 8 * p1, 0.0), A + (std::max(Hs - 16, 0.0) - A) * p2);
    const QSizeF number = measure(Part::day, numberMax);
    const double nxF = (W - number.width()) / 2;
    // Centred in that space and then moved down by 12, so a number 84 high starts at 28.
    const double nyF = (A - number.height()) / 2 + 12;
    out.insert(Part::day, QRectF(nxF + (8 - nxF) * p1, nyF + ((Hs - number.height()) / 2 - nyF) * p2, number.width(),
                                 number.height()));
    return out;
}

// ---- weather

DayWeatherLoads::DayWeatherLoads(Loader loader) : loader_(std::move(loader))
{
    // Calling an empty std::function would throw, so a missing loader is replaced by the metadata
    // service's.
    if (!loader_)
        loader_ = [](QString language, QString request, AppSettings settings) {
            return MonthCalendarMetadata::loadWeather(std::move(language), std::move(request), std::move(settings));
        };
}

// Can be called on every build: while the key is unchanged it does nothing and doesn't call
// landed. The key is stored before the load ends, so a failed load isn't repeated here.
void DayWeatherLoads::refresh(const AppSettings &settings, const QString &languageCode, std::function<void()> landed)
{
    const QString key = DayDateLabels::weatherKey(settings, languageCode);
    if (key_ == key)
        return;
    key_ = key;
    // Cleared at once, so a forecast for the former place or language isn't shown while the new
    // one loads.
    weather_.clear();
    runDetached(load(generation_.next(), settings, languageCode, std::move(landed)));
}

// Fetches again under an unchanged key and keeps the present forecast until the new one lands.
// Before the first refresh it does nothing.
void DayWeatherLoads::reload(const AppSettings &settings, const QString &languageCode, std::function<void()> landed)
{
    if (!key_)
        return;
    runDetached(load(generation_.next(), settings, languageCode, std::move(landed)));
}

// Takes its arguments by value, because the coroutine can outlive the caller's objects.
Task<> DayWeatherLoads::load(quint64 generation, AppSettings settings, QString languageCode,
                             std::function<void()> landed)
{
    const auto alive = lifetime_.watch();
    MonthWeatherByDate result;
    try {
        auto pending = loader_(languageCode, weatherLocationRequestValue(settings), settings);
        result = co_await std::move(pending);
    } catch (const std::exception &) {
        // A failed load counts as an empty forecast, which is still stored and reported.
        result.clear();
    }
    // The object may have gone during the wait, so alive has to be tested before any member is
    // touched. A result overtaken by a newer request is dropped.
    if (!alive || !generation_.isCurrent(generation))
        co_return;
    // Stored before the callback runs, so that it already finds the new forecast.
    weather_ = std::move(result);
    if (landed)
        landed();
}
