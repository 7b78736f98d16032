/*
 * Turns loosely typed values from the host into checked numbers and colours, answering none for a
 * type it does not expect.
 */
#include "platforms/desktop/desktop_channel_values.h"

#include <cmath>

namespace app {

std::optional<double> finiteChannelNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double: {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

std::optional<quint32> opaqueChannelColor(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: break;
    default: return std::nullopt;
    }
    bool ok = false;
    const qlonglong v = value.toLongLong(&ok);
    // A ULongLong above the signed range reads back as not ok.
    if (!ok || v < 0xFF000000LL || v > 0xFFFFFFFFLL)
        return std::nullopt;
    // The range check keeps this narrowing lossless, and 0x80336699 never gets here.
    return quint32(v);
}

} // namespace app
