/*
 * Translates personal data types to their wire texts and back through one table, which keeps both
 * directions in agreement.
 */
#include "shared/models/personal_data_type.h"

namespace {

struct Entry {
    PersonalDataType type;
    const char *wire;
};

constexpr Entry kEntries[] = {
    {PersonalDataType::templates, "TEMPLATE_COLLECTION"},
    {PersonalDataType::dateColorSettings, "DATE_COLOR_SETTINGS"},
    {PersonalDataType::note, "NOTE"},
    {PersonalDataType::dateColorMonth, "DATE_COLOR_MONTH"},
};

} // namespace

namespace personal_data_type {

QString wireName(PersonalDataType type)
{
    for (const Entry &e : kEntries)
        if (e.type == type)
            return QString::fromLatin1(e.wire);
    // Reached only for a type without a row in the table; the caller then gets a null text.
    return {};
}

std::optional<PersonalDataType> fromWireName(QStringView name)
{
    for (const Entry &e : kEntries)
        if (name == QLatin1String(e.wire))
            return e.type;
    return std::nullopt;
}

} // namespace personal_data_type
