#pragma once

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
