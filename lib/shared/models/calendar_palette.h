#pragma once

#include <QtGlobal>
#include <array>

// The colours a calendar is offered when it is added or edited, and the colour
// of a new one.
inline constexpr std::array<quint32, 8> calendarPalette = {0xFFFF3B30, 0xFFFF9500, 0xFFFFCC00, 0xFF34C759,
                                                           0xFF007AFF, 0xFF5856D6, 0xFFAF52DE, 0xFFFF2D55};
inline constexpr quint32 newCalendarColor = 0xFFFF8A34;
