#pragma once

#include <QString>

// A calendar id, and whether it belongs to this application's id space.
class CalendarTargetId {
public:
    explicit CalendarTargetId(QString value) : value_(std::move(value)) {}

    const QString &value() const { return value_; }
    bool isMirvo() const { return value_.startsWith(QLatin1String("mirvo:")); }

private:
    QString value_;
};
