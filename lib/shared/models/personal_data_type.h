#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <optional>

// The kinds of personal data that the account keeps in step between devices.
enum class PersonalDataType {
    templates,
    dateColorSettings,
    note,
    dateColorMonth,
};

namespace personal_data_type {

// "TEMPLATE_COLLECTION", "DATE_COLOR_SETTINGS", "NOTE", "DATE_COLOR_MONTH".
QString wireName(PersonalDataType type);
std::optional<PersonalDataType> fromWireName(QStringView name);

} // namespace personal_data_type

// One personal data object: "MAIN" for the templates, the colour settings and
// the memo, the month "yyyy-MM" for a month of day colours.
struct PersonalDataKey {
    QString key;
    PersonalDataType type = PersonalDataType::templates;

    bool operator==(const PersonalDataKey &other) const = default;
};

inline size_t qHash(const PersonalDataKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.key, int(k.type));
}
