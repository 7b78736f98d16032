#pragma once

#include "shared/utils/json_fwd.h"

#include <QString>
#include <optional>

// One calendar as the views see it: local ones ("mirvo:LOCAL") and the account's
// calendars alike carry ids that begin "mirvo:".
class MirvoCalendar {
public:
    MirvoCalendar(QString id, QString name, qint64 color, bool visible = true)
        : id_(std::move(id)), name_(std::move(name)), color_(color), visible_(visible)
    {
    }

    // The built-in local calendar "mirvo:LOCAL", and its colour.
    static const MirvoCalendar &local();
    static constexpr quint32 localColor = 0xFF526B4E;

    // "id", "name" and "color" are required (TypeError otherwise); a missing or null "visible" is true.
    static MirvoCalendar fromJson(const Json &map);
    Json toJson() const;

    struct Changes {
        std::optional<QString> name;
        std::optional<bool> visible;
    };
    // The id and the colour always carry over.
    MirvoCalendar copyWith(const Changes &changes) const;

    const QString &id() const { return id_; }
    const QString &name() const { return name_; }
    // 0xAARRGGBB.
    qint64 color() const { return color_; }
    bool visible() const { return visible_; }

private:
    QString id_;
    QString name_;
    qint64 color_ = 0;
    bool visible_ = true;
};
