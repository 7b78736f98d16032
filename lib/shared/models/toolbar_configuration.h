#pragma once

#include "shared/models/calendar_toolbar_item.h"
#include "shared/utils/json_fwd.h"

#include <QList>

// The user's toolbar: which buttons, in which order, and how many stay in the
// bar before the overflow ("more") menu takes the rest.
class ToolbarConfiguration {
public:
    ToolbarConfiguration(QList<CalendarToolbarItem> items, int splitIndex)
        : items_(std::move(items)), splitIndex_(splitIndex)
    {
    }

    // What an unreadable value reads as, and the toolbar of the platform default settings.
    static const ToolbarConfiguration &defaultConfiguration();
    // Written into the settings of a newly created workspace.
    static const ToolbarConfiguration &firstRunConfiguration();

    // Any value; never throws. Unknown names, duplicates and lunarBirthday are dropped.
    static ToolbarConfiguration fromJson(const Json &value);
    // {"items": [names...], "splitIndex": n}
    Json toJson() const;

    const QList<CalendarToolbarItem> &items() const { return items_; }
    int splitIndex() const { return splitIndex_; }

    // Overflows only when at least two buttons would go into the menu: a "more"
    // button in place of a single hidden one would save nothing.
    bool hasMore() const { return items_.size() > splitIndex_ + 1; }
    QList<CalendarToolbarItem> visibleItems() const { return hasMore() ? items_.first(splitIndex_) : items_; }
    QList<CalendarToolbarItem> moreItems() const { return hasMore() ? items_.sliced(splitIndex_) : QList<CalendarToolbarItem>(); }

private:
    QList<CalendarToolbarItem> items_;
    int splitIndex_ = 7;
};
