#pragma once

#include "shared/services/time/date_calculation.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/observable.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class StorageService;

// The date calculator's working state: the calculation on screen (the draft,
// id "draft", or an opened history entry), the draft, and up to 30 saved
// calculations, oldest first, in one device-wide document rewritten whole on
// every change. Changes run one after another, each on the state the previous
// one left; a failed one fails its caller and changes nothing.
class DateCalculatorStore : public Observable {
public:
    static inline const QString storageKey = QStringLiteral("mirvo.date-calculator.v1");
    static constexpr int maxHistory = 30;

    // Today's initial calculation on screen and as the draft. Without a
    // storage: the key in the device's preferences.
    DateCalculatorStore(const QString &zoneName, const ZonedDateTime &today, std::shared_ptr<StorageService> storage = {});
    ~DateCalculatorStore() override;

    const DateCalculation &current() const;
    const DateCalculation &draft() const;
    const QList<DateCalculation> &history() const;
    // The history list on screen, ending with the draft: while the draft is on
    // screen, the entries that are not the same calculation as it, then it;
    // otherwise the whole history, then the draft.
    QList<DateCalculation> displayed() const;

    // Loads the document once; writes it at once when there is none. A failure
    // ("Invalid date calculator document", "Invalid calculation history", a
    // calculation's own error, or the storage's) is tried again by the next call or change.
    Task<> initialize();
    // Replaces the calculation on screen by `change`'s result under the same id;
    // an opened history entry is edited in place.
    Task<> update(std::function<DateCalculation(const DateCalculation &)> change);
    // Opens the draft or a history entry; StateError "Calculation no longer exists".
    Task<> select(QString id);
    // Deletes a history entry; the draft comes back on screen when it was shown.
    Task<> remove(QString id);
    // Saves the draft into the history when it is on screen (replacing any
    // entry that is the same calculation) and starts a fresh draft for today,
    // in the mode of the calculation that was shown.
    Task<> startNew(ZonedDateTime today, QString zoneName);

    // No more notifications; a change already queued still writes.
    void dispose();
    bool isDisposed() const;

private:
    struct Impl;
    std::shared_ptr<Impl> d_;
};
