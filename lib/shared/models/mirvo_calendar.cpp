/*
 * Builds calendar records from Json, writes them back and derives changed copies. Required fields
 * are checked in a fixed order, so the first bad one determines the error.
 */
#include "shared/models/mirvo_calendar.h"

#include "shared/utils/json.h"

const MirvoCalendar &MirvoCalendar::local()
{
    // The colour widens from quint32 to qint64 and stays positive, the same 0xAARRGGBB form that
    // toJson writes.
    static const MirvoCalendar calendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Mirvo"), localColor, true);
    return calendar;
}

MirvoCalendar MirvoCalendar::fromJson(const Json &map)
{
    json::requireObject(map, QStringLiteral("Invalid calendar record"));
    QString id = json::requireString(map, "id", QStringLiteral("Invalid calendar field: id"));
    QString name = json::requireString(map, "name", QStringLiteral("Invalid calendar field: name"));
    const qint64 color = json::requireInt(map, "color", QStringLiteral("Invalid calendar field: color"));
    bool visible = true;
    // Absent and null keep the default, but a wrong type such as 1 or "true" is refused rather
    // than converted.
    if (const Json *v = json::find(map, "visible"); v && !v->is_null()) {
        if (!v->is_boolean())
            throw TypeError(QStringLiteral("Invalid calendar field: visible"));
        visible = v->get<bool>();
    }
    return MirvoCalendar(std::move(id), std::move(name), color, visible);
}

Json MirvoCalendar::toJson() const
{
    Json out = Json::object();
    out["id"] = id_.toStdString();
    out["name"] = name_.toStdString();
    out["color"] = color_;
    out["visible"] = visible_;
    return out;
}

MirvoCalendar MirvoCalendar::copyWith(const Changes &changes) const
{
    // An unset change keeps the current value, while a set but empty name does replace it.
    return MirvoCalendar(id_, changes.name.value_or(name_), color_, changes.visible.value_or(visible_));
}
