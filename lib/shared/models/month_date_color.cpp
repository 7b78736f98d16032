#include "shared/models/month_date_color.h"

#include "shared/utils/json.h"

namespace {

struct BuiltIn {
    const char *name;
    quint32 color;
};

constexpr BuiltIn kBuiltIns[MonthDateColor::builtInCount] = {
    {"clear", 0x00000000u}, {"blue", 0xFF007AFFu},  {"purple", 0xFFAF52DEu}, {"indigo", 0xFF5856D6u},
    {"cyan", 0xFF32ADE6u},  {"teal", 0xFF30B0C7u},  {"mint", 0xFF00C7BEu},   {"green", 0xFF34C759u},
    {"yellow", 0xFFFFCC00u}, {"orange", 0xFFFF9500u}, {"red", 0xFFFF3B30u},  {"pink", 0xFFFF2D55u},
    {"brown", 0xFFA2845Eu}, {"gray", 0xFF8E8E93u},
};

const BuiltIn *findColor(quint32 color)
{
    for (const BuiltIn &b : kBuiltIns)
        if (b.color == color)
            return &b;
    return nullptr;
}

} // namespace

std::optional<QString> MonthDateColor::displayName() const
{
    if (hasDisplayName_) {
        if (displayName_.isEmpty())
            return std::nullopt;
        return displayName_;
    }
    if (name_.isEmpty() || name_ == builtInName(color_))
        return std::nullopt;
    return name_;
}

Json MonthDateColor::toJson() const
{
    Json out = Json::object();
    out["name"] = name_.toStdString();
    out["color"] = color_;
    if (hasDisplayName_)
        out["displayName"] = displayName_.toStdString();
    return out;
}

const QList<MonthDateColor> &MonthDateColor::builtIns()
{
    static const QList<MonthDateColor> list = [] {
        QList<MonthDateColor> out;
        for (const BuiltIn &b : kBuiltIns)
            out.append(MonthDateColor(QString::fromLatin1(b.name), b.color));
        return out;
    }();
    return list;
}

std::optional<QString> MonthDateColor::builtInName(quint32 color)
{
    if (const BuiltIn *b = findColor(color))
        return QString::fromLatin1(b->name);
    return std::nullopt;
}

std::optional<quint32> MonthDateColor::builtInColor(const QString &name)
{
    for (const BuiltIn &b : kBuiltIns)
        if (name == QLatin1String(b.name))
            return b.color;
    return std::nullopt;
}
