/*
 * Formats wall-clock times with ICU, after turning a skeleton into the locale's own pattern where
 * one is given. The resolved pattern goes to formatPattern(), which fetches a formatter set to GMT
 * and hands it the wall time as if it were UTC. Formatters, generators and patterns sit in caches
 * owned by the calling thread, which need no lock and keep their entries for the thread's life.
 * Failures are remembered as well, so they are not retried.
 */
#include "shared/utils/icu_date_format.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QHash>
#include <QSet>

#include <cfloat>
#include <map>
#include <memory>
#include <string>

namespace {

// Both sides hold UTF-16, so the cast needs no conversion. ICU copies the characters, so the
// result may outlive s.
icu::UnicodeString toIcu(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString &s) { return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length()); }

icu::Locale localeOf(const QString &name)
{
    const std::string n = name.toStdString();
    // A hyphen marks a language tag such as "zh-Hant-TW"; "zh_TW" goes to the plain constructor. A
    // name that ICU cannot use falls back to the root locale.
    if (n.find('-') != std::string::npos) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale l = icu::Locale::forLanguageTag(n, status);
        if (U_SUCCESS(status) && !l.isBogus())
            return l;
        return icu::Locale::getRoot();
    }
    icu::Locale l(n.c_str());
    return l.isBogus() ? icu::Locale::getRoot() : l;
}

struct Caches {
    std::map<std::pair<QString, QString>, std::unique_ptr<icu::SimpleDateFormat>> formats;
    std::map<QString, std::unique_ptr<icu::DateTimePatternGenerator>> generators;
    std::map<std::pair<QString, QString>, QString> patterns;
};

Caches &caches()
{
    thread_local Caches c;
    return c;
}

// The cache keeps ownership of the returned formatter. Null means that ICU refused this pattern
// and locale.
icu::SimpleDateFormat *formatter(const QString &locale, const QString &pattern)
{
    auto &formats = caches().formats;
    const auto key = std::make_pair(locale, pattern);
    if (auto it = formats.find(key); it != formats.end())
        return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), localeOf(locale), status);
    if (U_FAILURE(status))
        return formats.emplace(key, nullptr).first->second.get();
    // Wall-clock fields are handed over as UTC milliseconds; the calendar must
    // neither shift them nor switch to Julian dates before 1582.
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), localeOf(locale), status);
    if (U_SUCCESS(status)) {
        calendar->setGregorianChange(-DBL_MAX, status);
        // The formatter takes ownership, hence release().
        format->adoptCalendar(calendar.release());
    }
    // Set after the calendar, because the zone belongs to whichever calendar the formatter now
    // holds, including its original one if the replacement could not be made.
    format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    return formats.emplace(key, std::move(format)).first->second.get();
}

} // namespace

QString IcuDateFormat::bestPattern(const QString &locale, const QString &skeleton)
{
    auto &c = caches();
    const auto key = std::make_pair(locale, skeleton);
    if (auto it = c.patterns.find(key); it != c.patterns.end())
        return it->second;
    auto g = c.generators.find(locale);
    if (g == c.generators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> gen(
            icu::DateTimePatternGenerator::createInstance(localeOf(locale), status));
        // The null is cached, and the skeleton then serves as the pattern itself.
        if (U_FAILURE(status))
            gen.reset();
        g = c.generators.emplace(locale, std::move(gen)).first;
    }
    QString pattern = skeleton;
    if (g->second) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString best = g->second->getBestPattern(toIcu(skeleton), status);
        if (U_SUCCESS(status))
            pattern = fromIcu(best);
    }
    c.patterns.emplace(key, pattern);
    return pattern;
}

QString IcuDateFormat::formatPattern(const LocalDateTime &wall, const QString &locale, const QString &pattern)
{
    icu::SimpleDateFormat *format = formatter(locale, pattern);
    if (!format)
        return QString();
    icu::UnicodeString out;
    // Floor division keeps times before 1970 in their own millisecond: -1 microsecond becomes -1
    // ms, still 23:59:59.999 of the day before, where truncation would give midnight.
    format->format(double(Instant::floorDiv(wall.wallMicros(), 1000)), out);
    return fromIcu(out);
}

QString IcuDateFormat::formatSkeleton(const LocalDateTime &wall, const QString &locale, const QString &skeleton)
{
    return formatPattern(wall, locale, bestPattern(locale, skeleton));
}

bool IcuDateFormat::hasLocaleData(const QString &localeName)
{
    // Built once and then only read, so all threads share it. The match is exact: ICU lists names
    // with underscores, so "de-AT" is not found.
    static const QSet<QString> names = [] {
        QSet<QString> out;
        int32_t count = 0;
        const icu::Locale *locales = icu::DateFormat::getAvailableLocales(count);
        for (int32_t i = 0; i < count; ++i)
            out.insert(QString::fromLatin1(locales[i].getName()));
        return out;
    }();
    return names.contains(localeName);
}
