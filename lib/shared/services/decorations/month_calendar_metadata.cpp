#include "shared/services/decorations/month_calendar_metadata.h"

#include "shared/models/app_settings.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/time/chinese_holiday_table.h"
#include "shared/services/time/holiday_service.h"
#include "shared/services/weather/weather_service.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/lunar_astronomy.h"
#include "shared/utils/lunar_calendar.h"

#include <QUrl>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// ---- the old Japanese calendar

// Month starts are Japan civil days (UTC+9), counted from 1970-01-01 as CivilDate does.
struct OldMonth {
    int number = 11;
    qint64 start = 0;
};
using OldMonths = std::vector<OldMonth>;

constexpr qint64 kJ2000Day = 10957; // 2000-01-01

qint64 japanDay(double jde)
{
    return qint64(std::floor(lunar_astronomy::jdeToJd(jde) + 0.5 + 9.0 / 24.0)) - 2440588;
}

double jdeAtMidnightUtc(const CivilDate &date) { return lunar_astronomy::jdToJde(2440587.5 + double(date.dayNumber())); }

// The months from the 11th month of year - 1 to the 11th month of year: month 11
// holds the winter solstice; when 13 months lie between two 11th months, the
// first without a principal term is the leap month and keeps the number before it.
OldMonths computeOldMonths(int year)
{
    using namespace lunar_astronomy;
    const double solsticeBefore = solarLongitudeJde(270.0, jdeAtMidnightUtc(CivilDate{year - 1, 12, 21}));
    const double solsticeAfter = solarLongitudeJde(270.0, jdeAtMidnightUtc(CivilDate{year, 12, 21}));
    const qint64 a = japanDay(solsticeBefore);
    const qint64 b = japanDay(solsticeAfter);

    // The new moon that begins month 11: the last one on or before the solstice's day.
    long long k = (long long)std::floor(double(a - kJ2000Day + 2451545 - 2451551) / 29.5306) + 1;
    while (japanDay(newMoonJde(k)) > a)
        --k;
    std::vector<qint64> moons;
    for (;; ++k) {
        moons.push_back(japanDay(newMoonJde(k)));
        if (moons.back() > b || moons.size() == 16)
            break;
    }
    qint64 terms[15];
    for (int i = 0; i < 15; ++i)
        terms[i] = japanDay(solarLongitudeJde(std::fmod(270.0 + 30.0 * i, 360.0), solsticeBefore + 30.436875 * i));

    OldMonths months;
    months.push_back({11, moons[0]});
    const bool thirteenMonths = moons.size() == 15;
    bool leapFound = false;
    int number = 11;
    for (std::size_t i = 1; i + 1 < moons.size(); ++i) {
        bool hasTerm = false;
        for (qint64 t : terms)
            hasTerm = hasTerm || (t >= moons[i] && t < moons[i + 1]);
        if (thirteenMonths && !leapFound && !hasTerm)
            leapFound = true;
        else
            number = number % 12 + 1;
        months.push_back({number, moons[i]});
    }
    return months;
}

struct OldMonthCache {
    std::mutex mutex;
    QHash<int, std::shared_ptr<const OldMonths>> byYear;
    std::deque<int> order; // oldest first
};

OldMonthCache &oldMonthCache()
{
    static OldMonthCache cache;
    return cache;
}

std::shared_ptr<const OldMonths> oldMonths(int year)
{
    OldMonthCache &cache = oldMonthCache();
    {
        const std::lock_guard lock(cache.mutex);
        if (auto it = cache.byYear.constFind(year); it != cache.byYear.cend())
            return *it;
    }
    auto months = std::make_shared<const OldMonths>(computeOldMonths(year));
    const std::lock_guard lock(cache.mutex);
    if (auto it = cache.byYear.constFind(year); it != cache.byYear.cend())
        return *it;
    if (cache.order.size() > 64) {
        cache.byYear.remove(cache.order.front());
        cache.order.pop_front();
    }
    cache.byYear.insert(year, months);
    cache.order.push_back(year);
    return months;
}

struct MonthDay {
    int month, day;
};

// The old calendar's month and day; the Chinese ones given when no year's months hold the date.
MonthDay japaneseLunar(const CivilDate &date, MonthDay chinese)
{
    const qint64 n = date.dayNumber();
    for (int year : {date.year + 1, date.year, date.year - 1}) {
        const std::shared_ptr<const OldMonths> months = oldMonths(year);
        if (months->empty() || n < months->front().start)
            continue;
        const OldMonth *found = &months->front();
        for (const OldMonth &m : *months)
            if (m.start <= n)
                found = &m;
        return {found->number, int(n - found->start) + 1};
    }
    return chinese;
}

// ---- labels

struct Labels {
    std::optional<QString> holiday, lunar, rokuyou;
};

// By (old month + old day) mod 6.
const QString &rokuyouName(int index)
{
    static const QString names[6] = {QStringLiteral("大安"), QStringLiteral("赤口"), QStringLiteral("先勝"),
                                     QStringLiteral("友引"), QStringLiteral("先負"), QStringLiteral("仏滅")};
    return names[index];
}

QString monthSlashDay(MonthDay md) { return QString::number(md.month) + QLatin1Char('/') + QString::number(md.day); }

Labels computeLabels(const CivilDate &date, const QString &locale, bool ja, bool zh, const AppSettings &settings)
{
    Labels labels;
    if (settings.showLunar() || settings.showRokuyou()) {
        try {
            const LunarDate chinese = HolidayService::lunar(date);
            MonthDay md{chinese.month, chinese.day};
            if (ja || settings.showRokuyou())
                md = japaneseLunar(date, md);
            if (settings.showLunar()) {
                if (!ja && zh) {
                    const int term = LunarCalendar::solarTerm(date);
                    labels.lunar = term >= 0 ? LunarCalendar::solarTermName(term) : HolidayService::lunarLabel(date);
                } else {
                    labels.lunar = monthSlashDay(md);
                }
            }
            if (settings.showRokuyou())
                labels.rokuyou = rokuyouName((md.month + md.day) % 6);
        } catch (const std::exception &) {
            labels.lunar.reset();
            labels.rokuyou.reset();
        }
    }
    if (settings.showHolidays())
        labels.holiday = MonthCalendarMetadata::nationalHoliday(date, locale);
    return labels;
}

// The date and the switches the labels depend on; the locale counts only as "ja…" and "zh…".
quint64 labelKey(const CivilDate &date, bool ja, bool zh, const AppSettings &settings)
{
    const quint64 flags = (ja ? 16 : 0) | (settings.showLunar() ? 8 : 0) | (settings.showRokuyou() ? 4 : 0) |
                          (settings.showHolidays() ? 2 : 0) | (zh ? 1 : 0);
    return quint64(date.dayNumber()) * 32 + flags;
}

// Insertion-ordered and bounded; a hit does not make an entry younger.
struct LabelCache {
    static constexpr std::size_t kLimit = 4096;
    std::mutex mutex;
    QHash<quint64, Labels> byKey;
    std::deque<quint64> order; // oldest first
};

LabelCache &labelCache()
{
    static LabelCache cache;
    return cache;
}

Labels labelsOf(const CivilDate &date, const QString &locale, const AppSettings &settings)
{
    const bool ja = locale.startsWith(QLatin1String("ja"));
    const bool zh = locale.startsWith(QLatin1String("zh"));
    const quint64 key = labelKey(date, ja, zh, settings);
    LabelCache &cache = labelCache();
    {
        const std::lock_guard lock(cache.mutex);
        if (auto it = cache.byKey.constFind(key); it != cache.byKey.cend())
            return *it;
    }
    Labels labels = computeLabels(date, locale, ja, zh, settings);
    const std::lock_guard lock(cache.mutex);
    if (!cache.byKey.contains(key)) {
        cache.byKey.insert(key, labels);
        cache.order.push_back(key);
        if (cache.order.size() > LabelCache::kLimit) {
            cache.byKey.remove(cache.order.front());
            cache.order.pop_front();
        }
    }
    return labels;
}

// ---- Chinese holidays

const QHash<int, QString> &chineseHolidays()
{
    static const QHash<int, QString> table = [] {
        QHash<int, QString> out;
        for (const chinese_holidays::Run &run : chinese_holidays::kRuns) {
            const QString name = QString::fromUtf16(run.name);
            const qint64 last = CivilDate{run.year, run.lastMonth, run.lastDay}.dayNumber();
            for (qint64 n = CivilDate{run.year, run.month, run.day}.dayNumber(); n <= last; ++n) {
                const CivilDate d = CivilDate::fromDayNumber(n);
                out.insert(d.year * 10000 + d.month * 100 + d.day, name);
            }
        }
        return out;
    }();
    return table;
}

// ---- weather

std::optional<MonthWeatherDay> forecastDay(const Json &entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const std::optional<QString> date = json::optString(entry, "date");
    const Json *day = json::find(entry, "day");
    if (!date || !day || !day->is_object())
        return std::nullopt;
    // Exactly "yyyy-MM-dd": the text must come back unchanged from its own midnight.
    const std::optional<iso8601::DateTimeParts> parts = iso8601::parse(*date + QStringLiteral("T00:00:00Z"));
    if (!parts || parts->date.toString() != *date)
        return std::nullopt;
    const Json *max = json::find(*day, "maxtemp_c");
    const Json *min = json::find(*day, "mintemp_c");
    const std::optional<double> maxCelsius = max ? json::asFiniteDouble(*max) : std::nullopt;
    const std::optional<double> minCelsius = min ? json::asFiniteDouble(*min) : std::nullopt;
    const Json *condition = json::find(*day, "condition");
    if (!maxCelsius || !minCelsius || !condition || !condition->is_object())
        return std::nullopt;
    const Json *codeValue = json::find(*condition, "code");
    std::optional<qint64> code = codeValue ? json::asInt(*codeValue) : std::nullopt;
    if (!code && codeValue && codeValue->is_number_float()) {
        const double v = codeValue->get<double>();
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.2e18)
            code = qint64(v);
    }
    if (!code)
        return std::nullopt;

    MonthWeatherDay out;
    out.date = parts->date;
    out.maxCelsius = *maxCelsius;
    out.minCelsius = *minCelsius;
    out.code = *code;
    out.text = json::optString(*condition, "text").value_or(QString());
    if (std::optional<QString> icon = json::optString(*condition, "icon")) {
        if (icon->startsWith(QLatin1String("//")))
            icon->prepend(QStringLiteral("https:"));
        const QUrl url(*icon, QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
            out.icon = *icon;
    }
    return out;
}

MonthWeatherByDate convertForecast(const Json &days)
{
    MonthWeatherByDate out;
    for (const Json &entry : days)
        if (std::optional<MonthWeatherDay> day = forecastDay(entry))
            out.insert(day->date.toString(), *day);
    return out;
}

// One conversion per response: held while the response lives.
struct WeatherMemo {
    struct Entry {
        std::weak_ptr<const Json> response;
        const Json *days = nullptr;
        MonthWeatherByDate converted;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
};

WeatherMemo &weatherMemo()
{
    static WeatherMemo memo;
    return memo;
}

} // namespace

double MonthDayInfo::paintedOpacity() const { return backgroundOpacity.value_or(MonthCalendarDecorationStore::defaultOpacity); }

QString MonthCalendarMetadata::lunarLine(const MonthDayInfo &day, const QString &language, const AppSettings &settings)
{
    if (!settings.showLunar() && !settings.showRokuyou())
        return {};
    if (language.startsWith(QLatin1String("ja"))) {
        QStringList parts;
        if (day.lunar && !day.lunar->isEmpty())
            parts << *day.lunar;
        if (day.rokuyou && !day.rokuyou->isEmpty())
            parts << *day.rokuyou;
        return parts.join(QLatin1Char(' '));
    }
    try {
        const LunarDate lunar = HolidayService::lunar(day.date);
        if (language.startsWith(QLatin1String("zh"))) {
            const int term = LunarCalendar::solarTerm(day.date);
            return term >= 0 ? LunarCalendar::solarTermName(term) : HolidayService::lunarLabel(day.date);
        }
        return QStringLiteral("%1/%2").arg(lunar.month).arg(lunar.day);
    } catch (...) {
        return {};
    }
}

MonthDayInfo MonthCalendarMetadata::day(const CivilDate &date, const QString &locale, const CivilDate &month,
                                        const AppSettings &settings)
{
    return day(date, locale, month, settings, DayOptions{});
}

MonthDayInfo MonthCalendarMetadata::day(const CivilDate &date, const QString &locale, const CivilDate &month,
                                        const AppSettings &settings, const DayOptions &options)
{
    Labels labels = labelsOf(date, locale, settings);
    MonthDayInfo info;
    info.date = date;
    info.holiday = std::move(labels.holiday);
    info.lunar = std::move(labels.lunar);
    info.rokuyou = std::move(labels.rokuyou);
    const CivilDate today = options.today ? options.today->date() : CalendarDates::now(settings.timezone()).date();
    info.inMonth = date.year == month.year && date.month == month.month;
    info.isToday = date == today;
    // The day's text only when a map may hold it.
    if (!options.weatherByDate.isEmpty() || !options.dateBackgroundColors.isEmpty()) {
        const QString key = date.toString();
        if (!options.weatherByDate.isEmpty() && settings.japan().isOn(QStringLiteral("showWeather")))
            if (auto it = options.weatherByDate.constFind(key); it != options.weatherByDate.cend())
                info.weather = *it;
        if (auto it = options.dateBackgroundColors.constFind(key); it != options.dateBackgroundColors.cend()) {
            info.backgroundColor = *it;
            info.backgroundOpacity = options.dateBackgroundOpacity;
        }
    }
    return info;
}

std::optional<QString> MonthCalendarMetadata::nationalHoliday(const CivilDate &date, const QString &locale)
{
    if (locale.startsWith(QLatin1String("ja")))
        return HolidayService::japanese(date);
    if (locale.startsWith(QLatin1String("zh"))) {
        const QHash<int, QString> &table = chineseHolidays();
        if (auto it = table.constFind(date.year * 10000 + date.month * 100 + date.day); it != table.cend())
            return *it;
    }
    return std::nullopt;
}

QString MonthCalendarMetadata::localizedMonthTitle(const CivilDate &date, const QString &locale,
                                                   const AppSettings &settings)
{
    const bool ja = locale.startsWith(QLatin1String("ja"));
    const bool zh = locale.startsWith(QLatin1String("zh"));
    const QString mode = settings.resolvedJapaneseCalendarDisplayMode();
    const LocalDateTime wall = LocalDateTime::atMidnight(date);
    if (ja && mode != QLatin1String("gregorian")) {
        struct Era {
            CivilDate start;
            const char16_t *name;
            int offset;
        };
        static constexpr Era eras[] = {{{2019, 5, 1}, u"令和", 2018},
                                       {{1989, 1, 8}, u"平成", 1988},
                                       {{1926, 12, 25}, u"昭和", 1925},
                                       {{1912, 7, 30}, u"大正", 1911},
                                       {{1868, 9, 8}, u"明治", 1867}};
        for (const Era &era : eras) {
            if (date < era.start)
                continue;
            const int year = date.year - era.offset;
            QString title = QString::fromUtf16(era.name) + (year == 1 ? QStringLiteral("元") : QString::number(year)) +
                            QStringLiteral("年") + QString::number(date.month) + QStringLiteral("月");
            if (mode == QLatin1String("japaneseEraAndGregorian"))
                title += QLatin1Char('\n') + QString::number(date.year) + QStringLiteral("年");
            return title;
        }
        return IcuDateFormat::formatPattern(wall, locale, QStringLiteral("y年M月"));
    }
    if (zh)
        return IcuDateFormat::formatPattern(wall, QStringLiteral("zh"), QStringLiteral("y年M月"));
    if (ja)
        return IcuDateFormat::formatPattern(wall, locale, QStringLiteral("y年M月"));
    return IcuDateFormat::formatPattern(wall, locale, QStringLiteral("MMMM y"));
}

MonthWeatherByDate MonthCalendarMetadata::weatherFromForecast(const SharedJson &response)
{
    if (!response)
        return {};
    const Json *forecast = json::find(*response, "forecast");
    const Json *days = forecast && forecast->is_object() ? json::find(*forecast, "forecastday") : nullptr;
    if (!days || !days->is_array())
        return {};
    WeatherMemo &memo = weatherMemo();
    {
        const std::lock_guard lock(memo.mutex);
        std::erase_if(memo.entries, [](const WeatherMemo::Entry &e) { return e.response.expired(); });
        for (const WeatherMemo::Entry &e : memo.entries)
            if (e.days == days && e.response.lock() == response)
                return e.converted;
    }
    MonthWeatherByDate converted = convertForecast(*days);
    const std::lock_guard lock(memo.mutex);
    memo.entries.push_back({response, days, converted});
    return converted;
}

Task<MonthWeatherByDate> MonthCalendarMetadata::loadWeather(QString locale, QString location, AppSettings settings,
                                                            WeatherService *service)
{
    if (!settings.japan().isOn(QStringLiteral("showWeather")) || location.trimmed().isEmpty())
        co_return MonthWeatherByDate{};
    WeatherService &weather = service ? *service : WeatherService::instance();
    WeatherService::ForecastOptions options;
    options.language = locale;
    auto pending = weather.forecast(location, options);
    const SharedJson response = co_await std::move(pending);
    MonthWeatherByDate result = weatherFromForecast(response);
    co_return result;
}

bool MonthCalendarMetadata::hasCachedLabels_(const CivilDate &date, const QString &locale,
                                             const AppSettings &settings)
{
    const quint64 key = labelKey(date, locale.startsWith(QLatin1String("ja")), locale.startsWith(QLatin1String("zh")),
                                 settings);
    LabelCache &cache = labelCache();
    const std::lock_guard lock(cache.mutex);
    return cache.byKey.contains(key);
}

QList<int> MonthCalendarMetadata::cachedOldCalendarYears_()
{
    OldMonthCache &cache = oldMonthCache();
    const std::lock_guard lock(cache.mutex);
    return QList<int>(cache.order.begin(), cache.order.end());
}

int MonthCalendarMetadata::keptWeatherConversions_()
{
    WeatherMemo &memo = weatherMemo();
    const std::lock_guard lock(memo.mutex);
    std::erase_if(memo.entries, [](const WeatherMemo::Entry &e) { return e.response.expired(); });
    return int(memo.entries.size());
}

void MonthCalendarMetadata::clearCaches_()
{
    {
        LabelCache &cache = labelCache();
        const std::lock_guard lock(cache.mutex);
        cache.byKey.clear();
        cache.order.clear();
    }
    {
        OldMonthCache &cache = oldMonthCache();
        const std::lock_guard lock(cache.mutex);
        cache.byYear.clear();
        cache.order.clear();
    }
    WeatherMemo &memo = weatherMemo();
    const std::lock_guard lock(memo.mutex);
    memo.entries.clear();
}
