#pragma once

#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/errors.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/observable.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

class StorageService;

// What a floating date card shows: the date itself, the days left until it (or
// passed since it), or its distance from the day selected in the month. Stored by name.
enum class MonthFloatingDisplayType { date, countdown, difference };

namespace month_floating_display_type {
QString name(MonthFloatingDisplayType type);
std::optional<MonthFloatingDisplayType> fromName(QStringView name);
} // namespace month_floating_display_type

// Raised when a change would leave more than four pinned dates.
class MonthFloatingDisplayLimit : public StateError {
public:
    MonthFloatingDisplayLimit() : StateError(QStringLiteral("At most four floating dates can be displayed.")) {}
};

// One date pinned over the month as a small card.
class MonthFloatingDisplay {
public:
    MonthFloatingDisplay(QString id, CivilDate date, MonthFloatingDisplayType type, QString customText = {})
        : id_(std::move(id)), customText_(std::move(customText)), date_(date), type_(type)
    {
    }

    const QString &id() const { return id_; }
    const CivilDate &date() const { return date_; }
    MonthFloatingDisplayType type() const { return type_; }
    // A note shown on the card when not empty.
    const QString &customText() const { return customText_; }

    // Whole days from today's civil day to the date: 1 tomorrow, -1 yesterday.
    qint64 daysFromToday(DateFields today) const { return date_.dayNumber() - today.date.dayNumber(); }
    // Whole days between the date and the selected civil day, either way.
    qint64 differenceFromSelection(DateFields selected) const
    {
        return qAbs(date_.dayNumber() - selected.date.dayNumber());
    }

    // {"id", "date": "yyyy-MM-dd", "type", "customText" only when not empty}.
    Json toJson() const;
    // FormatError "Invalid floating date" for any other shape, a date that is
    // not exactly a "yyyy-MM-dd" day, an empty id or an unknown type.
    static MonthFloatingDisplay fromJson(const Json &object);

    bool operator==(const MonthFloatingDisplay &other) const = default;

private:
    QString id_;
    QString customText_;
    CivilDate date_;
    MonthFloatingDisplayType type_;
};

// The dates the month screen pins as floating cards: at most four, in the order
// they were added, in one device-wide document (the same for the guest and every
// account) rewritten whole on every change. Changes run one after another; a
// failed one fails its caller and leaves the list and the document as they were.
class MonthFloatingDisplayStore : public Observable {
public:
    static inline const QString storageKey = QStringLiteral("mirvo.month.floating-dates.v1");
    static constexpr int maxItems = 4;

    // Without a storage: the key in the device's preferences.
    explicit MonthFloatingDisplayStore(std::shared_ptr<StorageService> storage = {});
    ~MonthFloatingDisplayStore() override;

    QList<MonthFloatingDisplay> items() const;

    // Loads the document once; a failure ("Invalid floating dates document",
    // "Invalid floating date", "Duplicate floating date identifier", the limit,
    // or the storage's error) is tried again by the next call or change.
    Task<> initialize();
    // A card for the civil day of `date` with a new id; MonthFloatingDisplayLimit
    // when four dates are pinned already.
    Task<MonthFloatingDisplay> add(DateFields date, MonthFloatingDisplayType type);
    // No error when no date has the id.
    Task<> remove(QString id);

    // No more notifications; a change already queued still writes.
    void dispose();
    bool isDisposed() const;

private:
    struct Impl;
    std::shared_ptr<Impl> d_;
};
