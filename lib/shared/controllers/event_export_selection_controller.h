#pragma once

#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QSet>
#include <QString>

// The days picked for an export, by civil date ("yyyy-MM-dd"). A full
// selection takes no more days; removing one always works.
class EventExportSelectionController : public Observable {
public:
    explicit EventExportSelectionController(int maxDays = 31) : maxDays_(maxDays) {}

    const QSet<QString> &selectedDays() const { return days_; }
    bool contains(const CivilDate &day) const { return days_.contains(day.toString()); }
    int maxDays() const { return maxDays_; }

    // Removes the day when picked, else adds it; false (nothing changed) when
    // the selection is full.
    bool toggle(const CivilDate &day)
    {
        const QString key = day.toString();
        if (days_.remove(key)) {
            notifyListeners();
            return true;
        }
        if (days_.size() >= maxDays_)
            return false;
        days_.insert(key);
        notifyListeners();
        return true;
    }

    // Drops every picked day; notifies only when there were some.
    void clear()
    {
        if (days_.isEmpty())
            return;
        days_.clear();
        notifyListeners();
    }

private:
    int maxDays_;
    QSet<QString> days_;
};
