#pragma once

#include <QtGlobal>
#include <map>

// Colour science of the tonal colour system: CAM16 under the default viewing
// conditions, the HCT space (CAM16 hue and chroma with L* as tone) and tonal
// palettes. Colours are 32-bit ARGB.
namespace hct {

using Argb = quint32;

constexpr Argb argbFromRgb(int r, int g, int b) { return 0xFF000000u | (Argb(r & 255) << 16) | (Argb(g & 255) << 8) | Argb(b & 255); }
constexpr int redOf(Argb c) { return int((c >> 16) & 255); }
constexpr int greenOf(Argb c) { return int((c >> 8) & 255); }
constexpr int blueOf(Argb c) { return int(c & 255); }

// sRGB component 0..255 to linear 0..100, and back (rounded, clamped).
double linearized(int component);
int delinearized(double linear);
double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(Argb argb);
Argb argbFromLstar(double lstar);
Argb argbFromLinrgb(const double linrgb[3]);
double sanitizeDegrees(double degrees);

// The CAM16 hue (degrees) and chroma of a colour, under the default viewing conditions.
struct Cam16 {
    double hue = 0, chroma = 0, j = 0;
    static Cam16 fromArgb(Argb argb);
};

// The colour closest to the hue, chroma and tone asked for: the tone is met
// exactly, the hue as closely as the gamut allows, the chroma at most what is
// asked (less where sRGB has no colour that vivid).
Argb solveToArgb(double hue, double chroma, double tone);

class Hct {
public:
    static Hct from(double hue, double chroma, double tone) { return fromArgb(solveToArgb(hue, chroma, tone)); }
    static Hct fromArgb(Argb argb);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    double tone() const { return tone_; }
    Argb toArgb() const { return argb_; }

private:
    double hue_ = 0, chroma_ = 0, tone_ = 0;
    Argb argb_ = 0xFF000000u;
};

// All tones of one hue and chroma.
class TonalPalette {
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}
    static TonalPalette fromHct(const Hct &c) { return TonalPalette(c.hue(), c.chroma()); }

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    Argb tone(double tone) const;

private:
    double hue_ = 0, chroma_ = 0;
    mutable std::map<double, Argb> cache_;
};

} // namespace hct
