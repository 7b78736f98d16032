#pragma once

#include <QVariant>
#include <optional>

namespace app {

// A number the host sent (an integer or a double) when it is finite; none otherwise.
std::optional<double> finiteChannelNumber(const QVariant &value);
// A colour the host sent: an integer from 0xFF000000 to 0xFFFFFFFF (fully
// opaque ARGB); none for anything else.
std::optional<quint32> opaqueChannelColor(const QVariant &value);

} // namespace app
