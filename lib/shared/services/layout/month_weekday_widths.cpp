/*
 * Works out the seven column widths in two steps: it reads a size for each weekday in display
 * order, then shares the total width out by how many columns are small, medium and large.
 */
#include "shared/services/layout/month_weekday_widths.h"

#include "shared/models/app_settings.h"

#include <algorithm>

namespace {

const char *const kWidthKeys[7] = {"mondayWidth", "tuesdayWidth", "wednesdayWidth", "thursdayWidth",
                                   "fridayWidth", "saturdayWidth", "sundayWidth"};

enum class ColumnSize { small, medium, large };

// A missing preference, or one that is not a string, falls through to medium together with unknown
// texts.
ColumnSize columnSize(const AppSettings &settings, int weekdayIndex)
{
    const PreferenceValue value = settings.japan()[QString::fromLatin1(kWidthKeys[weekdayIndex])];
    const QString *text = std::get_if<QString>(&value);
    if (text && *text == QLatin1String("S"))
        return ColumnSize::small;
    if (text && *text == QLatin1String("L"))
        return ColumnSize::large;
    return ColumnSize::medium;
}

} // namespace

QList<double> monthWeekdayWidths(const AppSettings &settings, double width)
{
    ColumnSize sizes[7];
    int s = 0, l = 0;
    const int first = int(settings.firstWeekday());
    for (int i = 0; i < 7; ++i) {
        // The keys start at Monday, so a first day of 0 with i = 0 gives -1, which the added 7
        // turns into 6, sundayWidth.
        sizes[i] = columnSize(settings, ((first + i - 1) % 7 + 7) % 7);
        s += sizes[i] == ColumnSize::small;
        l += sizes[i] == ColumnSize::large;
    }
    const int m = 7 - s - l;
    const double base = width / 7;
    const double small = std::min(base, 32.0);
    double smallWidth = base, mediumWidth = base, largeWidth = base;
    if (s != 7 && l != 7 && m != 7) {
        if (s > 0 && l > 0 && m > 0) {
            smallWidth = small;
            // Large columns share what the others leave: width 700 with one small, one large and
            // five medium gives 700 - 32 - 500 = 168.
            largeWidth = (width - s * small - m * base) / l;
        } else if (s > 0 && l > 0) {
            smallWidth = small;
            largeWidth = (width - s * small) / l;
        } else if (s == 0) {
            const double give = std::min(base / 2, 10.0);
            mediumWidth = base - give;
            largeWidth = base + m * give / l;
        } else {
            smallWidth = small;
            mediumWidth = (width - s * small) / m;
        }
    }
    QList<double> widths;
    widths.reserve(7);
    for (ColumnSize size : sizes)
        widths << (size == ColumnSize::small ? smallWidth : size == ColumnSize::large ? largeWidth : mediumWidth);
    return widths;
}
