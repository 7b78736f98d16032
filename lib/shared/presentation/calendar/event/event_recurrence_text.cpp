/*
 * Turns repeat rules into text for the user and compares two rules by meaning. A short label names
 * a simple rule or its custom interval; the description starts from that label and appends
 * weekdays, months, days and the end, joined by a separator. Comparison first brings both rules
 * into a normal form with defaults filled in and lists sorted, then compares their serialized
 * text. The overloads that take a widget only look up the strings and the Japanese calendar mode
 * before calling the ones that take them directly.
 */
#include "shared/presentation/calendar/event/event_recurrence_text.h"

#include "shared/app/app_scope.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/recurrence/recurrence_rule.h"
#include "shared/services/recurrence/recurrence_rule_view.h"
#include "shared/utils/date_calculator_format.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <QStringList>
#include <algorithm>
#include <set>

namespace {

// The lists that hold plain integers. Weekdays are handled apart, because their entries are maps.
constexpr std::string_view kNumberLists[] = {"byMonthDays", "byMonths", "byWeekNumbers", "byYearDays",
                                             "bySetPositions"};
const QString kSeparator = QStringLiteral(" · ");

QString joinNumbers(const std::vector<qint64> &numbers)
{
    QStringList parts;
    for (qint64 n : numbers)
        parts << QString::number(n);
    return parts.join(QStringLiteral(", "));
}

// A missing list and an empty one count alike. Any filled list makes a rule custom, even a weekly
// rule with a single weekday; the end and the week start are not looked at.
bool isPlain(const RecurrenceRuleView &rule)
{
    for (std::string_view key :
         {"byWeekdays", "byMonthDays", "byMonths", "byWeekNumbers", "byYearDays", "bySetPositions"}) {
        const Json *list = rule.list(key);
        if (list && !list->empty())
            return false;
    }
    return true;
}

QString displayModeOf(QWidget *context)
{
    // Both scopes are probed first, so a widget outside them gets the Gregorian form.
    if (AppScope::maybeRead(context) && AppStringsScope::maybeRead(context))
        return AppStringsScope::of(context).resolvedJapaneseCalendarDisplayMode();
    return QStringLiteral("gregorian");
}

// The normal form compared by sameEventRecurrence.
Json normalForm(const Json &rule)
{
    const RecurrenceRuleView view(&rule);
    Json out = Json::object();
    const Json *version = json::find(rule, "specVersion");
    // Missing values get their defaults, so a rule that spells out interval 1 equals one that
    // leaves it out. A missing frequency has no default and becomes null.
    out["specVersion"] = version ? *version : Json(1);
    const Json *frequency = json::find(rule, "frequency");
    out["frequency"] = frequency ? *frequency : Json();
    const Json *interval = json::find(rule, "interval");
    out["interval"] = interval ? *interval : Json(1);
    const Json *weekStart = json::find(rule, "weekStart");
    out["weekStart"] = weekStart ? *weekStart : Json("MO");

    // Each entry becomes text such as "MO:" or "MO:2", and the set removes duplicates and order.
    // Entries that are not maps are ignored.
    std::set<std::string> weekdays;
    if (const Json *list = view.list("byWeekdays")) {
        for (const Json &entry : *list) {
            if (!entry.is_object())
                continue;
            const Json *code = json::find(entry, "weekday");
            const Json *ordinal = json::find(entry, "ordinal");
            std::string text = code ? (code->is_string() ? code->get<std::string>() : code->dump()) : std::string();
            text += ':';
            if (ordinal && !ordinal->is_null())
                text += ordinal->dump();
            weekdays.insert(std::move(text));
        }
    }
    out["byWeekdays"] = Json(std::vector<std::string>(weekdays.begin(), weekdays.end()));
    for (std::string_view key : kNumberLists) {
        const std::vector<qint64> ints = view.ints(key);
        // Sorting through a set makes [15, 1, 15] and [1, 15] the same list.
        const std::set<qint64> sorted(ints.begin(), ints.end());
        out[std::string(key)] = Json(std::vector<qint64>(sorted.begin(), sorted.end()));
    }

    static const Json noEnd = Json::object();
    const Json *endMap = view.endMap();
    const Json &end = endMap ? *endMap : noEnd;
    Json normalEnd = Json::object();
    const Json *type = json::find(end, "type");
    normalEnd["type"] = type ? *type : Json("NEVER");
    const QString typeText = type && type->is_string() ? json::fromStd(type->get<std::string>()) : QString();
    // Only the field that belongs to the end's type is kept, so a count left over in a rule that
    // never ends does not make it different.
    if (typeText == QLatin1String("COUNT")) {
        const Json *count = json::find(end, "count");
        normalEnd["count"] = count ? *count : Json();
    } else if (typeText == QLatin1String("UNTIL")) {
        const Json *until = json::find(end, "untilLocal");
        normalEnd["untilLocal"] = until ? *until : Json();
    }
    out["end"] = std::move(normalEnd);
    return out;
}

} // namespace

namespace event_recurrence {

// Numbers outside 1 to 7 give an empty string instead of reading past the table; 1 maps to its
// first entry.
QString weekdayCode(int weekday)
{
    return weekday >= 1 && weekday <= 7 ? QString::fromLatin1(kRuleWeekdayCodes[weekday - 1]) : QString();
}

int weekdayNumber(const Json &code) { return RecurrenceRuleView::weekdayNumber(code); }

// The weekday number serves directly as the day of January 2024, so 3 gives the 3rd, a Wednesday.
// It must lie in 1 to 7.
QString weekdayName(int weekday, const QString &locale)
{
    // 2024-01-01 was a Monday.
    const LocalDateTime day = LocalDateTime::atMidnight(CivilDate{2024, 1, weekday});
    return IcuDateFormat::formatSkeleton(day, locale, QStringLiteral("EEEE"));
}

// The year does not matter, and the first day exists in every month. The month must be 1 to 12,
// which the description checks before calling.
QString monthName(int month, const QString &locale)
{
    const LocalDateTime day = LocalDateTime::atMidnight(CivilDate{2024, month, 1});
    return IcuDateFormat::formatSkeleton(day, locale, QStringLiteral("MMM"));
}

QString ordinalText(const AppStrings &strings, int ordinal)
{
    switch (ordinal) {
    case 1:
        return strings.t(QStringLiteral("ordinal.first"));
    case 2:
        return strings.t(QStringLiteral("ordinal.second"));
    case 3:
        return strings.t(QStringLiteral("ordinal.third"));
    case 4:
        return strings.t(QStringLiteral("ordinal.fourth"));
    case 5:
        return strings.t(QStringLiteral("ordinal.fifth"));
    case -1:
        return strings.t(QStringLiteral("ordinal.last"));
    // Any other number is looked up under its own key, for example "ordinal.-2".
    default:
        return strings.t(QStringLiteral("ordinal.") + QString::number(ordinal));
    }
}

QString mediumDate(const CivilDate &date, const QString &locale)
{
    return IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(date), locale, QStringLiteral("yMMMd"));
}

} // namespace event_recurrence

// A rule without filled lists gets a fixed name for interval 1, and also for weekly with interval
// 2. Monthly with interval 3, or any rule with a filled list, is custom: it gets either the full
// description or "custom" with its interval.
QString eventRecurrenceLabel(const AppStrings &strings, const Json *rule, bool describeCustom)
{
    const RecurrenceRuleView view(rule);
    if (!view.isRule())
        return strings.t(QStringLiteral("event.creation.none"));
    // The lower-case frequency becomes part of the string keys below, so a rule without one is
    // labelled as daily.
    const QString frequency = view.frequency().value_or(QStringLiteral("DAILY")).toLower();
    const qint64 interval = view.interval().value_or(1);
    const bool plain = isPlain(view);
    if (plain && interval == 1)
        return strings.t(QStringLiteral("event.repeat.") + frequency);
    if (plain && frequency == QLatin1String("weekly") && interval == 2)
        return strings.t(QStringLiteral("event.repeat.biweekly"));
    // The description calls this function again for its first part and leaves this flag at its
    // default. That default has to be off, or a custom rule would recurse without end.
    if (describeCustom)
        return eventRecurrenceDescription(strings, rule);
    // The interval's plural form, or "{0}" filled where a table writes it plainly.
    QString every = strings.t(QStringLiteral("event.repeat.custom.") + frequency, {{QStringLiteral("interval"), interval}});
    every.replace(QStringLiteral("{0}"), QString::number(interval));
    return strings.t(QStringLiteral("event.repeat.custom")) + kSeparator + every;
}

QString eventRecurrenceDescription(const AppStrings &strings, const Json *rule)
{
    // The label comes first and already covers the case of no rule, so the early return below
    // leaves just that one part.
    QStringList parts{eventRecurrenceLabel(strings, rule)};
    const RecurrenceRuleView view(rule);
    if (!view.isRule())
        return parts.join(kSeparator);
    const QString locale = strings.intlLocale();
    using namespace event_recurrence;

    for (const RecurrenceRuleView::Weekday &entry : view.weekdays()) {
        QString part = weekdayName(entry.weekday, locale);
        if (entry.ordinal)
            part = ordinalText(strings, int(*entry.ordinal)) + QLatin1Char(' ') + part;
        parts << part;
    }
    if (const std::vector<qint64> months = view.ints("byMonths"); !months.empty()) {
        QStringList names;
        // A number that is no month is shown as it stands, since monthName() can only build a date
        // for 1 to 12.
        for (qint64 m : months)
            names << (m >= 1 && m <= 12 ? monthName(int(m), locale) : QString::number(m));
        parts << names.join(QStringLiteral(", "));
    }
    if (const std::vector<qint64> days = view.ints("byMonthDays"); !days.empty()) {
        QStringList texts;
        // Only -1 has a wording of its own; other negative days appear as numbers.
        for (qint64 d : days)
            texts << (d == -1 ? strings.t(QStringLiteral("custom.recurrence.last.day")) : QString::number(d));
        parts << texts.join(QStringLiteral(", "));
    }
    // These lists have no names for their values, so each prints a heading and its bare numbers.
    const struct {
        std::string_view key;
        const char *label;
    } others[] = {
        {"byWeekNumbers", stringKey("ui.event.recurrence.editor.week_numbers")},
        {"byYearDays", stringKey("ui.event.recurrence.editor.days_of_the_year")},
        {"bySetPositions", stringKey("ui.event.recurrence.editor.matching_positions")},
    };
    for (const auto &other : others)
        if (const std::vector<qint64> numbers = view.ints(other.key); !numbers.empty())
            parts << strings.t(QString::fromLatin1(other.label)) + QStringLiteral(": ") + joinNumbers(numbers);

    // A rule that never ends adds nothing, and neither does a count that is missing or an end date
    // that does not parse.
    const RecurrenceRuleView::End end = view.end();
    if (end.is("COUNT")) {
        if (end.count)
            parts << strings.t(QStringLiteral("ui.event.recurrence.editor.ends_after_occurrences"),
                               {{QStringLiteral("value"), QString::number(*end.count)}});
    } else if (end.is("UNTIL")) {
        if (end.untilLocal)
            if (const std::optional<LocalDateTime> until = parseCivilEnd_(*end.untilLocal))
                parts << strings.t(QStringLiteral("event.recurrence.end.on.date")) + QLatin1Char(' ') +
                             mediumDate(until->date, locale);
    }
    return parts.join(kSeparator);
}

// Japanese locales get one of two era forms unless the mode is Gregorian: the era year alone, or
// the era year followed by the Gregorian year. Other locales get the numeric pattern at the end,
// whatever the mode.
QString eventRecurrenceUntilLabel(const AppStrings &strings, const QString &japaneseDisplayMode,
                                  const LocalDateTime &date)
{
    const QString locale = strings.intlLocale();
    if (locale.startsWith(QLatin1String("ja")) && japaneseDisplayMode != QLatin1String("gregorian")) {
        const QString era = DateCalculatorFormat::japaneseEraYear(date.date);
        const QString monthDay = IcuDateFormat::formatPattern(date, locale, QStringLiteral("M月d日 EEE"));
        if (japaneseDisplayMode == QLatin1String("japaneseEraAndGregorian"))
            return era + QLatin1Char(' ') + IcuDateFormat::formatPattern(date, locale, QStringLiteral("yyyy")) +
                   QLatin1Char(' ') + monthDay;
        return era + monthDay;
    }
    return IcuDateFormat::formatPattern(date, locale, QStringLiteral("yyyy/MM/dd EEE"));
}

QString eventRecurrenceLabel(QWidget *context, const Json *rule, bool describeCustom)
{
    return eventRecurrenceLabel(viewStrings(context), rule, describeCustom);
}

QString eventRecurrenceDescription(QWidget *context, const Json *rule)
{
    return eventRecurrenceDescription(viewStrings(context), rule);
}

QString eventRecurrenceUntilLabel(QWidget *context, const LocalDateTime &date)
{
    return eventRecurrenceUntilLabel(viewStrings(context), displayModeOf(context), date);
}

bool sameEventRecurrence(const Json *a, const Json *b)
{
    // A null pointer and a JSON null both mean no rule. Two missing rules are equal, and a missing
    // one never equals a present one.
    const bool hasA = a && !a->is_null();
    const bool hasB = b && !b->is_null();
    if (!hasA || !hasB)
        return hasA == hasB;
    static const Json empty = Json::object();
    // Comparing text works because normalForm() adds its keys in the same order each time. A value
    // that is not a map is treated as an empty one, so it compares by the defaults alone.
    return json::dump(normalForm(a->is_object() ? *a : empty)) == json::dump(normalForm(b->is_object() ? *b : empty));
}

std::optional<LocalDateTime> parseCivilEnd_(const QString &text)
{
    // Ten characters is the length of a bare date, which is read as midnight of that day.
    // untilLocal() in the editor state uses the same test to tell the two forms apart.
    if (text.size() == 10) {
        const std::optional<CivilDate> date = CivilDate::parse(text);
        if (!date)
            return std::nullopt;
        return LocalDateTime::atMidnight(*date);
    }
    // The stored text is a wall clock without a zone; the added Z completes it for the parser as
    // UTC, so no offset shifts the time.
    const std::optional<iso8601::DateTimeParts> parts = iso8601::parse(QString(text + QLatin1Char('Z')));
    if (!parts)
        return std::nullopt;
    return LocalDateTime::fromParts(*parts);
}
