#pragma once

#include "shared/utils/calendar_dates.h"
#include "shared/utils/instant.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <array>

class AppSettings;
class AppStrings;
class CalendarEvent;
class EventTrashItem;
class TimeZone;

// Pieces shared by the screen formatters below.
namespace presentation {

// Between a date and a time: " at " (en), " à " (fr), ", " (de, it, ru, es), else " ".
QString dateTimeSeparator(QStringView language);

// A short time of day in the strings' language: "9:05 AM" (en, narrow no-break
// space), "오전 9:05" (ko), "上午9:05" (zh-Hant), "9:05" (ja, es), else "09:05".
QString shortTime(int hour, int minute, const AppStrings &strings);

// The Chinese word for the part of the day an hour falls in (凌晨 ... 晚上).
QString chineseDayPeriod(int hour);

} // namespace presentation

// Dates of the assistant's event cards and reminder texts. `locale` is an
// AppStrings::intlLocale value.
class AiCardDateFormat {
public:
    AiCardDateFormat() = delete;
    // Japanese era dates for "ja" unless the Japanese mode is Gregorian
    // (令和6年1月5日, or 令和6年 2024 1月5日), else the locale's "yMMMMd".
    static QString date(const LocalDateTime &date, const QString &locale, const AppSettings &settings);
    // date + " " + "HH:mm" (use24Hour) or "h:mm a".
    static QString dateTime(const LocalDateTime &date, const QString &locale, const AppSettings &settings);
};

// An event's title as lists, bars and toasts show it: the untitled text (the
// strings' "event.untitled") in place of an empty title or one of blanks only.
QString eventDisplayTitle(const QString &title, const QString &untitledText);
QString eventDisplayTitle(const CalendarEvent &event, const AppStrings &strings);

// Texts of the library of all event images.
class EventImageLibraryPresentation {
public:
    EventImageLibraryPresentation() = delete;

    static QString title(const CalendarEvent &event, const AppStrings &strings);

    // The start of the event: its date for an all-day event, its date and time
    // in `localZone` (the machine's zone by default) for a timed one.
    static QString date(const CalendarEvent &event, QStringView localeTag);
    static QString date(const CalendarEvent &event, QStringView localeTag, const TimeZone &localZone);

    // The formatting locale of a tag: "zh-Hant-HK" → "zh_HK", "zh-TW" → "zh_TW",
    // "pt-BR" → "pt_BR" (or "pt", or "en", by the data ICU has).
    static QString normalizeLocale(QStringView localeTag);

    // Image indexes in two columns by running height (ratio = width / height).
    static std::array<QList<int>, 2> waterfallColumns(const QList<double> &aspectRatios, double columnWidth);
};

// Texts of the trash list, always in the settings zone; dates before the
// Gregorian reform print on the historical calendar.
class TrashPresentation {
public:
    TrashPresentation() = delete;

    // All-day: "<start date> <all day>"; timed: "<date><sep><time> - <date><sep><time>".
    // FormatError "Invalid trash snapshot date" / "Unresolvable trash snapshot date"
    // for an all-day start that is malformed or cannot be placed in its zone.
    static QString dateRange(const CalendarEvent &event, const AppStrings &strings, const AppSettings &settings);
    static QString dateRange(const EventTrashItem &item, const AppStrings &strings, const AppSettings &settings);

    // event.trash.expires with its "%@" filled by the expiry date.
    static QString expiry(Instant expiresAt, const AppStrings &strings, const AppSettings &settings);
    static QString expiry(const EventTrashItem &item, const AppStrings &strings, const AppSettings &settings);
};

// Texts of the duplicate clean-up screens, in the settings zone.
class DuplicateCleanupPresentation {
public:
    DuplicateCleanupPresentation() = delete;

    // The key's text with each "%d" / "%i", in order, replaced by the next value.
    static QString count(const AppStrings &strings, const QString &key, const QVariantList &values);

    // One endpoint text of the event as an instant: timed as written; all-day as
    // the start of that date in the event's zone (or the settings zone).
    static Instant instant(const CalendarEvent &event, const QString &text, const AppSettings &settings);

    static QString range(const CalendarEvent &event, const AppStrings &strings, const AppSettings &settings);

    static QString date(Instant instant, const AppStrings &strings, const AppSettings &settings);
};
