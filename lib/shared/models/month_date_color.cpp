/*
 * Keeps the built-in date colours in one fixed table that ties an ARGB value to an entry name and
 * a lower-case colour name. Lookups by value or by colour name scan that table from the front and
 * give nothing when no row matches. The public palette is built from the same rows, so its order
 * is the table's order.
 */
#include "shared/models/month_date_color.h"

#include "shared/utils/json.h"

namespace {

struct BuiltIn {
    const char *name;      // the entry's name
    const char *colorName; // the colour's identity between devices
    quint32 color;
};

// A row beyond builtInCount would not compile, but a missing one would leave a zeroed entry with
// null names, so count and rows change together.
constexpr BuiltIn kBuiltIns[MonthDateColor::builtInCount] = {
    {"Clear", "clear", 0x00000000u},   {"Blue", "blue", 0xFF007AFFu},     {"Purple", "purple", 0xFFAF52DEu},
    {"Indigo", "indigo", 0xFF5856D6u}, {"Cyan", "cyan", 0xFF32ADE6u},     {"Teal", "teal", 0xFF30B0C7u},
    {"Mint", "mint", 0xFF00C7BEu},     {"Green", "green", 0xFF34C759u},   {"Yellow", "yellow", 0xFFFFCC00u},
    {"Orange", "orange", 0xFFFF9500u}, {"Red", "red", 0xFFFF3B30u},       {"Pink", "pink", 0xFFFF2D55u},
    {"Brown", "brown", 0xFFA2845Eu},   {"Gray", "gray", 0xFF8E8E93u},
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
    if (name_.isEmpty())
        return std::nullopt;
    // "Blue" on 0xFF007AFF matches its own row and has no label; "Blue" on 0xFFFF3B30 finds the
    // row "Red", differs, and is returned as the label.
    if (const BuiltIn *b = findColor(color_); b && name_ == QLatin1String(b->name))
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
    // Built on the first call and kept from then on, so callers may hold the reference.
    static const QList<MonthDateColor> list = [] {
        QList<MonthDateColor> out;
        for (const BuiltIn &b : kBuiltIns)
            out.append(MonthDateColor(QString::fromLatin1(b.name), b.color));
        return out;
    }();
    return list;
}

std::optional<QString> MonthDateColor::colorNameOf(quint32 color)
{
    if (const BuiltIn *b = findColor(color))
        return QString::fromLatin1(b->colorName);
    return std::nullopt;
}

std::optional<quint32> MonthDateColor::colorOfName(const QString &name)
{
    for (const BuiltIn &b : kBuiltIns)
        if (name == QLatin1String(b.colorName))
            return b.color;
    return std::nullopt;
}
