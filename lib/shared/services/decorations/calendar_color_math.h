#pragma once

// The small colour arithmetic of the calendar's marker and strip colours, on
// ARGB values.

#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace calendar_colors {

constexpr quint32 kWhite = 0xFFFFFFFF;
constexpr quint32 kBlack = 0xFF000000;

inline int channel(quint32 argb, int shift) { return int((argb >> shift) & 0xFF); }
inline int alpha(quint32 argb) { return channel(argb, 24); }
inline quint32 opaque(quint32 argb) { return argb | 0xFF000000; }
inline quint32 withAlpha(quint32 argb, int alpha) { return (argb & 0x00FFFFFF) | (quint32(alpha) << 24); }
inline quint32 withOpacity(quint32 argb, double opacity) { return withAlpha(argb, int(std::lround(opacity * 255))); }

// `t` of the way from `a` to `b`, channel by channel.
inline quint32 mix(quint32 a, quint32 b, double t)
{
    quint32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double value = channel(a, shift) + (channel(b, shift) - channel(a, shift)) * t;
        out |= quint32(std::lround(value)) << shift;
    }
    return out;
}

inline double relativeLuminance(quint32 argb)
{
    const auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(channel(argb, 16)) + 0.7152 * linear(channel(argb, 8)) + 0.0722 * linear(channel(argb, 0));
}

// The contrast ratio of two colours, from 1 (the same luminance) to 21 (black on white).
inline double contrastRatio(quint32 a, quint32 b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// White where white text reaches a contrast of 4.5 on the fill, else black.
inline quint32 legibleTextOn(quint32 fill) { return 1.05 / (relativeLuminance(fill) + 0.05) >= 4.5 ? kWhite : kBlack; }

// Transparent, or red, green and blue all equal (grey, black, white).
inline bool isNeutral(quint32 argb)
{
    const int r = channel(argb, 16), g = channel(argb, 8), b = channel(argb, 0);
    return alpha(argb) == 0 || (r == g && g == b);
}

} // namespace calendar_colors
