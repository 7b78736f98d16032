#pragma once

#include "shared/services/calendar_sync/calendar_conflict_fields.h"
#include "shared/services/text/app_strings.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json_fwd.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The readable form of a conflicted record's fields: labels of field names and
// paths, and each side's value as text. Dates are read as written and never
// moved into a zone; names of weekdays and months come from the locale.
class CalendarConflictText {
public:
    // `calendars` are the account's (id, name) pairs, in the engine's order.
    CalendarConflictText(AppStrings strings, bool use24Hour, QList<std::pair<QString, QString>> calendars);

    QString fieldLabel(const QString &name) const;
    QString value(const Json &record, const QString &name, CalendarConflictChoice side) const;
    // The same with the record's sides worked out beforehand (one card reads many fields).
    QString value(const Json &record, const CalendarConflictFields::Sides &sides, const QString &name,
                  CalendarConflictChoice side) const;

    // The record's version: its serverVersion, its server copy's version, its
    // conflict's serverVersion, else 0; and "id:revision:version".
    static qint64 version(const Json &record);
    static QString stamp(const Json &record);
    // The heading of its card: the draft's title or name, else the server's.
    static QString heading(const Json &record);

    // A day (ten characters) at midnight, else a date-time as written; none when unreadable.
    static std::optional<LocalDateTime> civil(const QString &text);
    QString date(const QString &text, bool withTime) const;
    QString time(const Json &map) const;
    QString repeat(const Json &rule) const;
    QString summary(const Json &payload, bool occurrence) const;
    QString reminder(const Json &value) const;
    QString attachment(const Json &map) const;

private:
    QString t(const QString &key) const;
    QString t(const QString &key, const QVariant &value, const QVariant &value2 = {}) const;
    QString plain(const Json &value) const;
    QString endPoint(const Json &point) const;

    AppStrings strings_;
    bool use24Hour_;
    QList<std::pair<QString, QString>> calendars_;
};
