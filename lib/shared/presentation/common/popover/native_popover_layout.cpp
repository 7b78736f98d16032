/*
 * Turns a host's untyped layout map into a checked NativePopoverLayout. fromNative unwraps the
 * map, then demands a view id, a body and a frame size, reading each coordinate through a helper
 * that throws when the number is absent or unusable. The edge and tip are optional, so the result
 * can lack either one.
 */
#include "shared/presentation/common/popover/native_popover_layout.h"

#include "shared/utils/errors.h"

#include <QVariantMap>
#include <cmath>
#include <limits>

namespace popover_values {

std::optional<double> finiteNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (std::isfinite(number))
            return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

int truncatedInt(double value)
{
    // Converting a double outside the int range is undefined, so both limits are tested before the
    // cast: 3e9 gives 2147483647 and -2.7 gives -2. The negated comparison also catches NaN, which
    // ends up at the lowest int.
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (!(value > lowest))
        return std::numeric_limits<int>::min();
    if (!(value < highest))
        return std::numeric_limits<int>::max();
    return int(std::trunc(value));
}

bool isMap(const QVariant &value) { return value.typeId() == QMetaType::QVariantMap; }

} // namespace popover_values

namespace {

using popover_values::finiteNumber;
using popover_values::isMap;

double required(const QVariantMap &map, const char *key, const char *message)
{
    // An absent key yields an invalid QVariant, which finiteNumber rejects, so missing and
    // non-numeric values end in the same error.
    if (const std::optional<double> number = finiteNumber(map.value(QLatin1String(key))))
        return *number;
    throw FormatError(QString::fromLatin1(message));
}

std::optional<AxisDirection> edgeOf(const QVariant &value)
{
    // Names match exactly, case included; an unknown one leaves the layout without an edge instead
    // of failing it.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString name = value.toString();
    if (name == QLatin1String("left"))
        return AxisDirection::left;
    if (name == QLatin1String("right"))
        return AxisDirection::right;
    if (name == QLatin1String("up"))
        return AxisDirection::up;
    if (name == QLatin1String("down"))
        return AxisDirection::down;
    return std::nullopt;
}

} // namespace

NativePopoverLayout NativePopoverLayout::fromNative(const QVariant &value)
{
    QVariant source = value;
    // Unwraps one level only, and only when "layout" holds a map itself; otherwise the outer map
    // is read as the layout.
    if (isMap(source) && isMap(source.toMap().value(QStringLiteral("layout"))))
        source = source.toMap().value(QStringLiteral("layout"));
    const QVariantMap map = source.toMap();
    const std::optional<double> viewId = isMap(source) ? finiteNumber(map.value(QStringLiteral("viewId"))) : std::nullopt;
    if (!viewId)
        throw FormatError(QStringLiteral("Missing native popover view"));
    const QVariant bodyValue = map.value(QStringLiteral("body"));
    const QVariant frameValue = map.value(QStringLiteral("frameSize"));
    if (!isMap(bodyValue) || !isMap(frameValue))
        throw FormatError(QStringLiteral("Missing native popover geometry"));
    const QVariantMap body = bodyValue.toMap();
    const QVariantMap frame = frameValue.toMap();
    // The order of these reads decides which message is reported when several numbers are bad.
    const double left = required(body, "left", "Invalid popover left");
    const double top = required(body, "top", "Invalid popover top");
    const double width = required(body, "width", "Invalid popover width");
    const double height = required(body, "height", "Invalid popover height");
    const double frameWidth = required(frame, "width", "Invalid popover width");
    const double frameHeight = required(frame, "height", "Invalid popover height");
    // The sizes must be above zero, while left and top may be zero or negative.
    if (!(width > 0) || !(height > 0) || !(frameWidth > 0) || !(frameHeight > 0))
        throw FormatError(QStringLiteral("Empty native popover geometry"));

    NativePopoverLayout layout;
    layout.viewId = popover_values::truncatedInt(*viewId);
    layout.body = QRectF(left, top, width, height);
    layout.edge = edgeOf(map.value(QStringLiteral("edge")));
    const QVariant tipValue = map.value(QStringLiteral("tip"));
    // A tip that is not a map counts as no tip, but a tip map with a bad x or y rejects the whole
    // layout.
    if (isMap(tipValue)) {
        const QVariantMap tip = tipValue.toMap();
        const double x = required(tip, "x", "Invalid popover x");
        const double y = required(tip, "y", "Invalid popover y");
        layout.tip = QPointF(x, y);
    }
    return layout;
}
