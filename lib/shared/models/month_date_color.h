#pragma once

#include "shared/utils/json_fwd.h"

#include <QList>
#include <QString>
#include <optional>

// One entry of the date-colour palette: a name, an ARGB colour and, when the
// user gave one, a display name.
//
// The 14 built-in colours carry their built-in names ("Clear", "Blue", ...
// "Gray"); an entry whose name is exactly its colour's built-in name therefore
// has no label of its own and shows the translated one. A colour is known by
// its ARGB value; between devices it travels under its lower-case colour name
// ("clear", "blue", ... "gray"), never under the entry's name.
class MonthDateColor {
public:
    static constexpr int builtInCount = 14;

    MonthDateColor(QString name, quint32 color) : name_(std::move(name)), color_(color) {}
    // With an explicit display name, which may be empty (no label).
    MonthDateColor(QString name, quint32 color, QString displayName)
        : name_(std::move(name)), displayName_(std::move(displayName)), color_(color), hasDisplayName_(true)
    {
    }

    const QString &name() const { return name_; }
    quint32 color() const { return color_; }
    // Whether a display name was set, and the name as set (possibly empty).
    bool hasExplicitDisplayName() const { return hasDisplayName_; }
    const QString &explicitDisplayName() const { return displayName_; }

    // The user's label: the explicit display name when set and not empty (none
    // when set but empty); without one, the name unless it is empty or equals,
    // letter for letter, the built-in name of the same colour ("Blue", not "blue").
    std::optional<QString> displayName() const;
    // The lower-case name of the colour ("blue"), whatever the entry's name;
    // none for a colour outside the built-in table.
    std::optional<QString> colorName() const { return colorNameOf(color_); }

    // `name`, `color` and, only when set (even to an empty text), `displayName`.
    Json toJson() const;

    // The built-in palette in its order: "Clear" 0x00000000, "Blue" 0xFF007AFF, ...
    static const QList<MonthDateColor> &builtIns();
    static bool isBuiltIn(quint32 color) { return colorNameOf(color).has_value(); }
    // The lower-case colour name of a built-in colour, none for any other.
    static std::optional<QString> colorNameOf(quint32 color);
    // The colour of an exact lower-case colour name.
    static std::optional<quint32> colorOfName(const QString &name);

    bool operator==(const MonthDateColor &other) const = default;

private:
    // A plain text and a flag rather than an optional text: GCC 12 misreads
    // copies of optional texts inside containers as uninitialized.
    QString name_;
    QString displayName_;
    quint32 color_;
    bool hasDisplayName_ = false;
};
