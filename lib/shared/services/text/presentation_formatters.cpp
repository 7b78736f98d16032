/*
 * Turns calendar events, trash items and duplicate-cleanup values into the text shown for them,
 * given a language and the user's settings. Timed starts and ends are parsed to an instant and
 * moved to a zone's wall clock, while all-day events are kept on the date written in them. Dates
 * then go through DateCalculatorFormat or ICU, and the shared helpers add the clock time and the
 * joint between the two. Event dates that cannot be parsed raise FormatError, so callers of the
 * date and range methods must expect it. No state is kept between calls apart from compiled
 * regular expressions.
 */
#include "shared/services/text/presentation_formatters.h"

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/services/events/event_trash_store.h"
#include "shared/services/text/app_strings.h"
#include "shared/utils/calculator_date.h"
#include "shared/utils/date_calculator_format.h"
#include "shared/utils/errors.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/time_zone.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMicrosPerSecond = 1000000;

// The date is a dummy: the callers format hours and minutes alone, so any valid day will do.
LocalDateTime clockTime(int hour, int minute) { return LocalDateTime{CivilDate{2000, 1, 1}, hour, minute}; }

QString languageOf(QStringView code)
{
    // A hyphen is looked for before an underscore, so "zh-Hant" and "zh_TW" both give "zh". A code
    // with neither comes back whole.
    const qsizetype cut = code.indexOf(u'-') >= 0 ? code.indexOf(u'-') : code.indexOf(u'_');
    return (cut < 0 ? code : code.left(cut)).toString();
}

Instant parseInstantOrThrow(const QString &text)
{
    const auto instant = iso8601::parseInstant(text);
    if (!instant)
        throw FormatError(QStringLiteral("Invalid date format"));
    return *instant;
}

// The wall clock of an instant in a zone, on the historical calendar.
CalculatorDate historicalWall(Instant instant, const TimeZone &zone)
{
    // Offsets are in seconds and instants in microseconds, hence the factor. Adding the offset
    // makes the date's own fields read as local time: 23:30 UTC at an offset of 3600 becomes 00:30
    // on the next day. The result is a wall clock and must not be used as an instant again without
    // resolveWall.
    return CalculatorDate::fromMicrosecondsSinceEpoch(instant.micros() + qint64(zone.offsetAt(instant)) * kMicrosPerSecond);
}

const TimeZone &eventZone(const CalendarEvent &event, const AppSettings &settings)
{
    const auto &own = event.timeZone();
    // An empty zone name counts the same as a missing one, and both fall back to the zone in the
    // settings.
    return CalendarDates::zone(own && !own->isEmpty() ? *own : settings.timezone());
}

QString historicalDateText(const CalculatorDate &d, const AppStrings &strings, const AppSettings &settings)
{
    return DateCalculatorFormat::date(d, strings.languageCode(), settings);
}

QString historicalDateTimeText(const CalculatorDate &d, const AppStrings &strings, const AppSettings &settings)
{
    return historicalDateText(d, strings, settings) + presentation::dateTimeSeparator(strings.languageCode())
        + presentation::shortTime(d.hour(), d.minute(), strings);
}

} // namespace

// ---- shared pieces ---------------------------------------------------------------

QString presentation::dateTimeSeparator(QStringView language)
{
    // Expects a bare language code: "en" matches but "en_US" would fall through to the plain
    // space. Callers that hold a locale cut it with languageOf first.
    if (language == u"en")
        return QStringLiteral(" at ");
    if (language == u"fr")
        return QStringLiteral(" à ");
    if (language == u"de" || language == u"it" || language == u"ru" || language == u"es")
        return QStringLiteral(", ");
    return QStringLiteral(" ");
}

QString presentation::chineseDayPeriod(int hour)
{
    // The limits are inclusive and tested in rising order, so each branch starts where the one
    // before ended: 5 to 7 is 清晨, 8 to 11 is 上午, 12 alone is 中午, and 19 onwards takes the last
    // return.
    if (hour <= 4)
        return QStringLiteral("凌晨");
    if (hour <= 7)
        return QStringLiteral("清晨");
    if (hour <= 11)
        return QStringLiteral("上午");
    if (hour == 12)
        return QStringLiteral("中午");
    if (hour <= 18)
        return QStringLiteral("下午");
    return QStringLiteral("晚上");
}

// The language alone decides between 12-hour and 24-hour form here. No settings are passed in, so
// the user's 24-hour choice has no effect on this text.
QString presentation::shortTime(int hour, int minute, const AppStrings &strings)
{
    const QString &code = strings.languageCode();
    const LocalDateTime t = clockTime(hour, minute);
    // U+202F is a narrow no-break space, which keeps the AM or PM mark on the same line as the
    // digits.
    if (code == u"en")
        return IcuDateFormat::formatPattern(t, QStringLiteral("en"), QStringLiteral("h:mm\u202Fa"));
    if (code == u"ko")
        return IcuDateFormat::formatPattern(t, QStringLiteral("ko"), QStringLiteral("a h:mm"));
    // The period word is put in front by hand and ICU supplies just the 12-hour digits, so 15:05
    // reads 下午3:05 and 0:05 reads 凌晨12:05.
    if (code == u"zh-Hant")
        return chineseDayPeriod(hour) + IcuDateFormat::formatPattern(t, QStringLiteral("zh"), QStringLiteral("h:mm"));
    // A single H drops the leading zero, giving 9:05 where the default below gives 09:05.
    if (code == u"ja" || code == u"es")
        return IcuDateFormat::formatPattern(t, strings.intlLocale(), QStringLiteral("H:mm"));
    return IcuDateFormat::formatPattern(t, strings.intlLocale(), QStringLiteral("HH:mm"));
}

// ---- AiCardDateFormat ------------------------------------------------------------

QString AiCardDateFormat::date(const LocalDateTime &date, const QString &locale, const AppSettings &settings)
{
    const QString mode = settings.resolvedJapaneseCalendarDisplayMode();
    // The era form needs both a Japanese locale and a mode other than "gregorian". Every other
    // case uses the ICU skeleton, which lets the locale choose the order of the parts.
    if (locale.startsWith(u"ja") && mode != u"gregorian") {
        const CivilDate &d = date.date;
        QString out = DateCalculatorFormat::japaneseEraYear(d);
        if (mode == u"japaneseEraAndGregorian")
            out += u' ' + QString::number(d.year) + u' ';
        return out + QString::number(d.month) + u'月' + QString::number(d.day) + u'日';
    }
    return IcuDateFormat::formatSkeleton(date, locale, QStringLiteral("yMMMMd"));
}

QString AiCardDateFormat::dateTime(const LocalDateTime &date, const QString &locale, const AppSettings &settings)
{
    // Here the user's setting picks the clock form, whatever the locale's own habit is.
    const QString pattern = settings.use24Hour() ? QStringLiteral("HH:mm") : QStringLiteral("h:mm a");
    return AiCardDateFormat::date(date, locale, settings) + u' ' + IcuDateFormat::formatPattern(date, locale, pattern);
}

// ---- EventImageLibraryPresentation -----------------------------------------------

QString eventDisplayTitle(const QString &title, const QString &untitledText)
{
    // Trimming is just for the test. A title of spaces counts as untitled, but one with text keeps
    // its outer spaces.
    return title.trimmed().isEmpty() ? untitledText : title;
}

QString eventDisplayTitle(const CalendarEvent &event, const AppStrings &strings)
{
    return eventDisplayTitle(event.title(), strings.t(QStringLiteral("event.untitled")));
}

QString EventImageLibraryPresentation::title(const CalendarEvent &event, const AppStrings &strings)
{
    return eventDisplayTitle(event, strings);
}

QString EventImageLibraryPresentation::normalizeLocale(QStringView localeTag)
{
    // With one separator left, "zh-Hant-HK" and "zh_Hant_HK" split into the same parts.
    const QString tag = localeTag.toString().replace(u'-', u'_');
    const QStringList parts = tag.split(u'_');
    const QString language = parts.value(0).toLower();
    if (language == u"zh") {
        // HK is searched through all parts before Hant or TW, so "zh-Hant-HK" gives zh_HK. Merging
        // the two loops would let Hant win, as it comes first in the tag.
        for (const QString &p : parts)
            if (p.compare(u"HK", Qt::CaseInsensitive) == 0)
                return QStringLiteral("zh_HK");
        for (const QString &p : parts)
            if (p.compare(u"Hant", Qt::CaseInsensitive) == 0 || p.compare(u"TW", Qt::CaseInsensitive) == 0)
                return QStringLiteral("zh_TW");
        return QStringLiteral("zh");
    }
    // The first two-letter part after the language is taken as the region, so a script part is
    // skipped: "de-Latn-AT" tries de_AT. If ICU has no data for that pair, the search stops and
    // the bare language is tried.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].size() == 2) {
            const QString withRegion = language + u'_' + parts[i].toUpper();
            if (IcuDateFormat::hasLocaleData(withRegion))
                return withRegion;
            break;
        }
    }
    // An empty tag leaves an empty language, which ends at "en" like an unknown one.
    if (!language.isEmpty() && IcuDateFormat::hasLocaleData(language))
        return language;
    return QStringLiteral("en");
}

QString EventImageLibraryPresentation::date(const CalendarEvent &event, QStringView localeTag)
{
    return date(event, localeTag, EventTrashItem::localZone());
}

QString EventImageLibraryPresentation::date(const CalendarEvent &event, QStringView localeTag, const TimeZone &localZone)
{
    const QString locale = normalizeLocale(localeTag);
    const QString language = languageOf(locale);
    auto dateText = [&](const LocalDateTime &wall) {
        // Russian dates are written with default settings, so the user's own settings do not alter
        // them.
        if (language == u"ru")
            return DateCalculatorFormat::date(wall.date, u"ru", AppSettings::defaults());
        return IcuDateFormat::formatSkeleton(wall, locale, QStringLiteral("yMMMd"));
    };
    if (event.allDay()) {
        // An all-day event keeps the date it was written for, wherever the machine is.
        const auto parts = iso8601::parse(event.start());
        if (!parts)
            throw FormatError(QStringLiteral("Invalid date format"));
        return dateText(LocalDateTime{parts->date});
    }
    // A timed event is shown in the zone passed in, which the shorter overload sets to the
    // machine's zone. The event's own zone is not consulted.
    const ZonedDateTime start(parseInstantOrThrow(event.start()), localZone);
    QString time;
    if (locale == u"zh_TW") {
        time = presentation::chineseDayPeriod(start.hour())
            + IcuDateFormat::formatPattern(start.local(), locale, QStringLiteral("h:mm"));
    } else if (IcuDateFormat::bestPattern(locale, QStringLiteral("jm")).contains(u'H')) {
        // An H in the locale's preferred pattern marks a 24-hour locale. The fixed pattern then
        // replaces it, so 09:05 reads 9:05.
        time = IcuDateFormat::formatPattern(start.local(), locale, QStringLiteral("H:mm"));
    } else {
        // Joins day periods that a locale writes with a gap: "a. m." becomes "a.m.". The set lists
        // the no-break spaces as well as the ordinary one.
        static const QRegularExpression spacedPeriod(QStringLiteral("([ap])\\.[ \u00A0\u202F]+m\\."));
        time = IcuDateFormat::formatSkeleton(start.local(), locale, QStringLiteral("jm"));
        time.replace(spacedPeriod, QStringLiteral("\\1.m."));
    }
    return dateText(start.local()) + presentation::dateTimeSeparator(language) + time;
}

// Places each image in the column that is shorter so far, with ties going to the left one. At
// width 100, ratios 1, 2 and 0.5 go as follows: the first goes left (height 158), the second right
// (108), and the third right again (366). Indexes stay in rising order within each column.
std::array<QList<int>, 2> EventImageLibraryPresentation::waterfallColumns(const QList<double> &aspectRatios,
                                                                          double columnWidth)
{
    std::array<QList<int>, 2> columns;
    double heights[2] = {0.0, 0.0};
    for (int i = 0; i < aspectRatios.size(); ++i) {
        double ratio = aspectRatios[i];
        // The finite test must come before the division below, because a NaN or zero ratio would
        // spoil the column's running height. Such images count as square.
        ratio = std::isfinite(ratio) && ratio > 0 ? std::clamp(ratio, 0.4, 2.5) : 1.0;
        // After this step the ratio lies between 0.5 and 2.5, so an image counts for at most twice
        // the column width in height.
        ratio = std::max(ratio, 0.5);
        const int column = heights[0] <= heights[1] ? 0 : 1;
        columns[column].append(i);
        heights[column] += columnWidth / ratio + 46 + 12;
    }
    return columns;
}

// ---- TrashPresentation -----------------------------------------------------------

QString TrashPresentation::dateRange(const CalendarEvent &event, const AppStrings &strings, const AppSettings &settings)
{
    if (event.allDay()) {
        static const QRegularExpression civil(QStringLiteral("^([+-]?\\d+)-(\\d{2})-(\\d{2})$"));
        // The whole text must be a date, so an all-day start with a time part is refused. The end
        // of an all-day event is not read at all.
        const QRegularExpressionMatch m = civil.match(event.start());
        bool yearOk = false;
        const int year = m.hasMatch() ? m.captured(1).toInt(&yearOk) : 0;
        // The pattern allows any number of year digits, so a year too large for an int matches but
        // fails the conversion, and is refused here.
        if (!m.hasMatch() || !yearOk)
            throw FormatError(QStringLiteral("Invalid trash snapshot date"));
        const CalculatorDate midnight(year, m.captured(2).toInt(), m.captured(3).toInt());
        const TimeZone &zone = eventZone(event, settings);
        const auto instant = zone.resolveWall(midnight.microsecondsSinceEpoch());
        if (!instant)
            throw FormatError(QStringLiteral("Unresolvable trash snapshot date"));
        // Shown in the zone it was placed in, so the date stays the one written.
        return historicalDateText(historicalWall(*instant, zone), strings, settings) + u' '
            + strings.t(QStringLiteral("event.creation.all.day"));
    }
    // Timed events use the zone from the settings, even when the event names its own. Both ends
    // carry their date, also when they fall on one day.
    const TimeZone &shown = CalendarDates::zone(settings.timezone());
    const CalculatorDate start = historicalWall(parseInstantOrThrow(event.start()), shown);
    const CalculatorDate end = historicalWall(parseInstantOrThrow(event.end()), shown);
    return historicalDateTimeText(start, strings, settings) + QStringLiteral(" - ")
        + historicalDateTimeText(end, strings, settings);
}

QString TrashPresentation::dateRange(const EventTrashItem &item, const AppStrings &strings, const AppSettings &settings)
{
    return dateRange(item.event(), strings, settings);
}

QString TrashPresentation::expiry(Instant expiresAt, const AppStrings &strings, const AppSettings &settings)
{
    const QString date =
        historicalDateText(historicalWall(expiresAt, CalendarDates::zone(settings.timezone())), strings, settings);
    QString text = strings.t(QStringLiteral("event.trash.expires"));
    // Only the first "%@" is filled. A text without one is returned as it is, without the date.
    const qsizetype at = text.indexOf(QStringLiteral("%@"));
    if (at >= 0)
        text.replace(at, 2, date);
    return text;
}

QString TrashPresentation::expiry(const EventTrashItem &item, const AppStrings &strings, const AppSettings &settings)
{
    const LocalDateTime local = item.expiresAt();
    // The expiry is a wall time of the machine's zone, so it has to be resolved there before it
    // can be shown in the settings' zone. If that zone yields no instant for it, the wall time is
    // read as if it were UTC.
    const auto instant = EventTrashItem::localZone().resolveWall(local.wallMicros());
    return expiry(instant ? *instant : Instant::fromMicros(local.wallMicros()), strings, settings);
}

// ---- DuplicateCleanupPresentation ------------------------------------------------

QString DuplicateCleanupPresentation::count(const AppStrings &strings, const QString &key, const QVariantList &values)
{
    static const QRegularExpression placeholder(QStringLiteral("%[di]"));
    QString text = strings.t(key);
    qsizetype from = 0;
    for (const QVariant &value : values) {
        const QRegularExpressionMatch m = placeholder.match(text, from);
        // Values left over when the placeholders run out are dropped, and placeholders left over
        // when the values run out stay in the text.
        if (!m.hasMatch())
            break;
        // Fixed notation with the shortest exact digits keeps 2.5 as "2.5" and writes a double of
        // one million as "1000000" rather than with an exponent.
        const QString filled = value.typeId() == QMetaType::Double
            ? QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest)
            : value.toString();
        text.replace(m.capturedStart(), m.capturedLength(), filled);
        // Inserted text is never read as a placeholder.
        from = m.capturedStart() + filled.size();
    }
    return text;
}

Instant DuplicateCleanupPresentation::instant(const CalendarEvent &event, const QString &text, const AppSettings &settings)
{
    if (!event.allDay())
        return parseInstantOrThrow(text);
    const auto parts = iso8601::parse(text);
    if (!parts)
        throw FormatError(QStringLiteral("Invalid date format"));
    // Only the date part of the text counts, placed in the event's zone. To get the same date
    // back, the instant must be read in that zone too, as range does.
    return CalendarDates::fromCivil(parts->date, 0, eventZone(event, settings));
}

QString DuplicateCleanupPresentation::range(const CalendarEvent &event, const AppStrings &strings,
                                            const AppSettings &settings)
{
    auto dateText = [&](const ZonedDateTime &t) {
        return DateCalculatorFormat::date(t.date(), strings.languageCode(), settings);
    };
    auto timeText = [&](const ZonedDateTime &t) { return presentation::shortTime(t.hour(), t.minute(), strings); };
    const Instant startAt = instant(event, event.start(), settings);
    const Instant endAt = instant(event, event.end(), settings);
    if (event.allDay()) {
        // Dates of the zone the endpoints were placed in; the exclusive end becomes inclusive.
        const TimeZone &zone = eventZone(event, settings);
        const ZonedDateTime start(startAt, zone);
        // Stepping back one second moves an end at midnight into the last day covered. Start 1 May
        // with end 3 May shows 1 to 2 May, and an end of 2 May gives a single date.
        const ZonedDateTime last(endAt.plusSeconds(-1), zone);
        QString text = dateText(start);
        if (!CalendarDates::sameDay(start, last))
            text += QStringLiteral(" - ") + dateText(last);
        return text + u' ' + strings.t(QStringLiteral("event.creation.all.day"));
    }
    const TimeZone &zone = CalendarDates::zone(settings.timezone());
    const ZonedDateTime start(startAt, zone);
    const ZonedDateTime end(endAt, zone);
    // The two times share one date when they fall on the same day in the settings' zone. A plain
    // space joins them here, not the language's separator.
    if (CalendarDates::sameDay(start, end))
        return dateText(start) + u' ' + timeText(start) + QStringLiteral(" - ") + timeText(end);
    const QString sep = presentation::dateTimeSeparator(strings.languageCode());
    return dateText(start) + sep + timeText(start) + QStringLiteral(" - ") + dateText(end) + sep + timeText(end);
}

QString DuplicateCleanupPresentation::date(Instant instant, const AppStrings &strings, const AppSettings &settings)
{
    // The day depends on the settings' zone, so an instant close to midnight can show a different
    // date in another zone.
    const ZonedDateTime t(instant, CalendarDates::zone(settings.timezone()));
    return DateCalculatorFormat::date(t.date(), strings.languageCode(), settings);
}
