#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// The toolbar buttons. The value names are what the stored toolbar configuration holds.
enum class CalendarToolbarItem {
    today,
    settings,
    search,
    memo,
    ai,
    addEvent,
    dayView,
    weekView,
    monthView,
    yearView,
    dateBackground,
    eventExport,
    calendarVisibility,
    imageGallery,
    lunarBirthday,
    duplicateCleanup,
    eventTrash,
    dateCalculator,
};

namespace calendar_toolbar_item {

// Every value in declaration order.
const QList<CalendarToolbarItem> &values();
// Every value except lunarBirthday, which this edition never shows.
const QList<CalendarToolbarItem> &japanItems();

QString name(CalendarToolbarItem item);
// The value whose name is exactly `name`; none for any other text.
std::optional<CalendarToolbarItem> fromName(QStringView name);
// "CalendarToolbarItem." and the name: how an item is written in logs and messages.
QString textForm(CalendarToolbarItem item);
// Day, week and month are the only items whose button shows whether it is selected.
bool carriesSelectedState(CalendarToolbarItem item);

} // namespace calendar_toolbar_item
