/*
 * Chooses the text a date colour is shown under: its own display name first, then the translated
 * default, then the entry's stored name.
 */
#include "shared/presentation/calendar/decorations/month_date_color_labels.h"

namespace {

// Every key the labels are read under, so that the strings check sees them.
constexpr const char *kColorKeys[] = {
    stringKey("color.blue"),   stringKey("color.purple"), stringKey("color.indigo"), stringKey("color.cyan"),
    stringKey("color.teal"),   stringKey("color.mint"),   stringKey("color.green"),  stringKey("color.yellow"),
    stringKey("color.orange"), stringKey("color.red"),    stringKey("color.pink"),   stringKey("color.brown"),
    stringKey("color.gray"),
};

} // namespace

QString monthDateColorDefaultLabel(const MonthDateColor &entry, const AppStrings &strings)
{
    // Tested before the colour name, so colour 0 reads as "none" whatever name it carries.
    if (entry.color() == 0)
        return strings.t(QStringLiteral("common.none"));
    const std::optional<QString> colorName = entry.colorName();
    if (!colorName)
        return entry.name();
    // The colour name "mint" makes "color.mint", which is in the list and gets translated. A name
    // whose key is not listed falls through to the entry's stored name.
    const QString key = QStringLiteral("color.") + *colorName;
    for (const char *known : kColorKeys)
        if (key == QLatin1String(known))
            return strings.t(key);
    return entry.name();
}

QString monthDateColorLabel(const MonthDateColor &entry, const AppStrings &strings)
{
    if (const std::optional<QString> own = entry.displayName())
        return *own;
    return monthDateColorDefaultLabel(entry, strings);
}
