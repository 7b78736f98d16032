#pragma once

// The server region. Its names travel as text (socket path, edition header).
enum class MirvoRegion { overseas, domestic };
// The server kind: the maker's production servers or a developer server on the LAN.
enum class MirvoBackend { production, lan };
