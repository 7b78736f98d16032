/*
 * Derives a full set of interface colours from one seed colour, for a light or a dark scheme. The
 * seed supplies a hue, from which six tonal palettes are made; each role names a palette, a
 * starting tone and what it is drawn on, and resolving it moves the tone where contrast falls
 * short. Roles resolve recursively through their backgrounds, and paired roles are worked out
 * together to keep a tone distance. The role table is built once and holds tones and rules, not
 * colours, so it serves every seed.
 */
#include "shared/utils/color_scheme.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

using namespace hct;

namespace {

// Contrast ratios between tones (WCAG, through relative luminance).
namespace contrast {

// Takes the luminances in either order, on a scale of 0 to 100. White on black gives (100 + 5) /
// (0 + 5) = 21, the highest ratio.
double ratioOfYs(double y1, double y2)
{
    const double lighter = std::max(y1, y2), darker = std::min(y1, y2);
    return (lighter + 5.0) / (darker + 5.0);
}

double ratioOfTones(double t1, double t2)
{
    return ratioOfYs(yFromLstar(std::clamp(t1, 0.0, 100.0)), yFromLstar(std::clamp(t2, 0.0, 100.0)));
}

// Solves the ratio formula for the lighter luminance and returns its tone, or -1 when that would
// lie above 100. On black, a ratio of 7 needs luminance 7 * 5 - 5 = 30.
double lighter(double tone, double ratio)
{
    if (tone < 0 || tone > 100)
        return -1;
    const double darkY = yFromLstar(tone);
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    // Rounding may leave the recomputed ratio a hair too low, so a shortfall of up to 0.04 is let
    // through.
    if (real < ratio && std::abs(real - ratio) > 0.04)
        return -1;
    // The extra 0.4 is a margin, as turning a tone into a displayable colour can shift it
    // slightly. The range check comes after it, so a tone of 99.7 already counts as out of reach.
    const double value = lstarFromY(lightY) + 0.4;
    return value < 0 || value > 100 ? -1 : value;
}

// The mirror of lighter(): on white, a ratio of 4.5 needs luminance 105 / 4.5 - 5, about 18.3. The
// margin is subtracted here, and -1 again means that no tone will do.
double darker(double tone, double ratio)
{
    if (tone < 0 || tone > 100)
        return -1;
    const double lightY = yFromLstar(tone);
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04)
        return -1;
    const double value = lstarFromY(darkY) - 0.4;
    return value < 0 || value > 100 ? -1 : value;
}

// Gives white instead of -1 when the ratio is out of reach, so the result is always a usable tone
// but may miss the ratio. Callers that care have to measure it again.
double lighterUnsafe(double tone, double ratio)
{
    const double safe = lighter(tone, ratio);
    return safe < 0 ? 100 : safe;
}

// The same with black as the fallback.
double darkerUnsafe(double tone, double ratio)
{
    const double safe = darker(tone, ratio);
    return safe < 0 ? 0 : safe;
}

} // namespace contrast

// The limit leans towards light text: at tone 50 black measures slightly better than white, about
// 4.7 against 4.5, yet light is preferred up to 59.
bool prefersLightForeground(double tone) { return std::round(tone) < 60.0; }

// The tone with at least `ratio` against the background, on the side the background favours.
double foregroundTone(double bgTone, double ratio)
{
    const double lighterTone = contrast::lighterUnsafe(bgTone, ratio);
    const double darkerTone = contrast::darkerUnsafe(bgTone, ratio);
    const double lighterRatio = contrast::ratioOfTones(lighterTone, bgTone);
    const double darkerRatio = contrast::ratioOfTones(darkerTone, bgTone);
    if (prefersLightForeground(bgTone)) {
        // Covers the case where both sides miss the ratio by nearly the same amount; the light
        // side then wins. At tone 50 with ratio 7, white reaches about 4.5 and black about 4.7.
        // That gap of 0.2 is too wide to ignore, so black is taken.
        const bool negligible = std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligible ? lighterTone : darkerTone;
    }
    // On a light background the dark side wins ties, and the light side is taken only if the dark
    // one misses the ratio and measures lower.
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

// What a role needs to know to resolve itself. The member order matters, since schemeFromSeed
// fills it by position.
struct Scheme {
    bool isDark;
    bool mono;
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

// The ratio wanted at standard contrast (the curves' other points serve other contrast levels).
struct Curve {
    double normal;
};

// How role a of a pair relates to role b. The first two are relative to the background; the last
// two are absolute and turn into nearer or farther depending on whether the scheme is dark.
enum class Polarity { nearer, farther, lighter, darker };

struct Role;
// Asks for two roles to lie at least `delta` tones apart. With `stayTogether`, both leave the
// 50..59 band when the farther one lands in it; without it, the farther one moves alone.
struct DeltaPair {
    const Role *a;
    const Role *b;
    double delta;
    Polarity polarity;
    bool stayTogether;
};

// One named colour as a rule. The palette is a pointer to a member, so the same role can be
// applied to any Scheme.
struct Role {
    TonalPalette Scheme::*palette;
    std::function<double(const Scheme &)> tone;
    bool isBackground = false;
    // Empty for a role that keeps its starting tone. Where it is set, `curve` must be set too,
    // because resolve() reads the wanted ratio from it.
    std::function<const Role *(const Scheme &)> background;
    // For text that has to be readable on two colours at once; consulted only together with
    // `background`.
    std::function<const Role *(const Scheme &)> secondBackground;
    std::optional<Curve> curve;
    // Both roles of a pair must carry this, along with a background and a curve, since either one
    // computes the tones of both.
    std::function<DeltaPair(const Scheme &)> deltaPair;

    double resolve(const Scheme &s) const;
    Argb argb(const Scheme &s) const { return (s.*palette).tone(resolve(s)); }
};

// Finds the final tone by one of two routes: paired roles are settled jointly in the first block
// and return there, the others are checked against their own backgrounds below. The recursion ends
// at surfaces, which have no background.
double Role::resolve(const Scheme &s) const
{
    if (deltaPair) {
        const DeltaPair pair = deltaPair(s);
        const double bgTone = background(s)->resolve(s);
        // In a light scheme the background is light, so the lighter role is the nearer one; in a
        // dark scheme it is the darker role.
        const bool aIsNearer = pair.polarity == Polarity::nearer || (pair.polarity == Polarity::lighter && !s.isDark)
                               || (pair.polarity == Polarity::darker && s.isDark);
        const Role *nearer = aIsNearer ? pair.a : pair.b;
        const Role *farther = aIsNearer ? pair.b : pair.a;
        // Both roles of a pair run this same calculation, and each picks its own half of the
        // result, so they agree without sharing any state.
        const bool amNearer = this == nearer;
        // The direction away from the background: tones rise in a dark scheme and fall in a light
        // one.
        const double dir = s.isDark ? 1 : -1;
        const double nContrast = nearer->curve->normal, fContrast = farther->curve->normal;
        const double nInitial = nearer->tone(s);
        // The starting tone stays if it contrasts enough. Light `primary` at 40 against surfaceDim
        // at 87 measures about 4.6, just over its 4.5.
        double nTone = contrast::ratioOfTones(bgTone, nInitial) >= nContrast ? nInitial : foregroundTone(bgTone, nContrast);
        const double fInitial = farther->tone(s);
        double fTone = contrast::ratioOfTones(bgTone, fInitial) >= fContrast ? fInitial : foregroundTone(bgTone, fContrast);
        if ((fTone - nTone) * dir < pair.delta) {
            // The farther role gives way first. If it hits the end of the scale, the nearer one
            // moves back: in a dark scheme with the nearer at 95, the farther stops at 100 and the
            // nearer drops to 90.
            fTone = std::clamp(nTone + pair.delta * dir, 0.0, 100.0);
            if ((fTone - nTone) * dir < pair.delta)
                nTone = std::clamp(fTone - pair.delta * dir, 0.0, 100.0);
        }
        // Tones 50..59 contrast poorly with both black and white.
        if (50 <= nTone && nTone < 60) {
            // The nearer role jumps to the edge of the band in the direction of travel and pushes
            // the farther one along. In a dark scheme 55 becomes 60 and the other at least 70; in
            // a light one, 49 and at most 39.
            if (dir > 0) {
                nTone = 60;
                fTone = std::max(fTone, nTone + pair.delta * dir);
            } else {
                nTone = 49;
                fTone = std::min(fTone, nTone + pair.delta * dir);
            }
        } else if (50 <= fTone && fTone < 60) {
            // Only the farther role is in the band here. In a dark scheme with 44 and 54, staying
            // together gives 60 and 70, while moving alone gives 44 and 60; the distance can only
            // grow.
            if (pair.stayTogether) {
                if (dir > 0) {
                    nTone = 60;
                    fTone = std::max(fTone, nTone + pair.delta * dir);
                } else {
                    nTone = 49;
                    fTone = std::min(fTone, nTone + pair.delta * dir);
                }
            } else {
                fTone = dir > 0 ? 60 : 49;
            }
        }
        return amNearer ? nTone : fTone;
    }

    double answer = tone(s);
    if (!background)
        return answer;
    const double bgTone = background(s)->resolve(s);
    const double desired = curve->normal;
    // A tone that already contrasts enough is left as designed. Light `onPrimary`, 100 on 40,
    // measures about 6.5 and misses 7, but foregroundTone finds nothing better than white, so it
    // remains 100.
    if (contrast::ratioOfTones(bgTone, answer) < desired)
        answer = foregroundTone(bgTone, desired);
    if (isBackground && 50 <= answer && answer < 60)
        answer = contrast::ratioOfTones(49, bgTone) >= desired ? 49 : 60;
    if (secondBackground) {
        const double bg1 = background(s)->resolve(s), bg2 = secondBackground(s)->resolve(s);
        const double upper = std::max(bg1, bg2), lower = std::min(bg1, bg2);
        // Testing the lighter and the darker background separately settles both. Tone 10 on 90 and
        // 80 passes a ratio of 7 on each, with about 10 on the 80.
        if (contrast::ratioOfTones(upper, answer) >= desired && contrast::ratioOfTones(lower, answer) >= desired)
            return answer;
        // One candidate lies above the lighter background, the other below the darker one, so
        // either would suit both; -1 marks one that does not exist.
        const double lightOption = contrast::lighter(upper, desired);
        const double darkOption = contrast::darker(lower, desired);
        int available = (lightOption != -1 ? 1 : 0) + (darkOption != -1 ? 1 : 0);
        // One background that favours light text is enough to choose the light side. Monochrome
        // `onPrimaryFixed` stands on 40 and 30: white misses 7 on the 40, no lighter tone exists,
        // and the result is 100.
        if (prefersLightForeground(bg1) || prefersLightForeground(bg2))
            return lightOption < 0 ? 100 : lightOption;
        if (available == 1)
            return lightOption != -1 ? lightOption : darkOption;
        // With both candidates available, or neither, the dark side is used, black being the last
        // resort.
        return darkOption < 0 ? 0 : darkOption;
    }
    return answer;
}

using T = std::function<double(const Scheme &)>;
using Bg = std::function<const Role *(const Scheme &)>;

// Builds a starting tone that depends on brightness alone. The light value comes first here and in
// byMono().
T by(double light, double dark)
{
    return [=](const Scheme &s) { return s.isDark ? dark : light; };
}
// As by(), with a second light and dark pair that replaces the first in monochrome schemes.
T byMono(double light, double dark, double monoLight, double monoDark)
{
    return [=](const Scheme &s) { return s.mono ? (s.isDark ? monoDark : monoLight) : (s.isDark ? dark : light); };
}
// Ignores brightness, which is what lets the fixed roles look alike in light and dark schemes.
T fixed(double normal, double mono)
{
    return [=](const Scheme &s) { return s.mono ? mono : normal; };
}

// The table of all roles. They refer to one another by address and some capture `this`, so the
// object must stay where it was built and not be copied or moved.
struct Roles {
    Role surface, surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow, surfaceContainer,
        surfaceContainerHigh, surfaceContainerHighest, onSurface, onSurfaceVariant, inverseSurface, inverseOnSurface,
        outline, outlineVariant, shadow, scrim, surfaceTint;
    Role primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    Role secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    Role tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    Role error, onError, errorContainer, onErrorContainer;
    Role primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant;
    Role secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant;
    Role tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant;

    Roles()
    {
        // The surface that is hardest to read on: the brightest in a dark scheme (24), the dimmest
        // in a light one (87). Text that contrasts enough here does so on the other surfaces too,
        // as they lie farther from its tone.
        const Bg highest = [this](const Scheme &s) { return s.isDark ? &surfaceBright : &surfaceDim; };
        // Wraps a background that is the same in every scheme. Only the address is taken, so a
        // role may be named before it is filled in.
        auto bg = [](const Role *r) -> Bg { return [r](const Scheme &) { return r; }; };
        auto neutral = &Scheme::neutral, variant = &Scheme::neutralVariant;

        // The surfaces have no background and no curve, so their tones are used exactly as given.
        surface = {neutral, by(98, 6), true};
        surfaceDim = {neutral, by(87, 6), true};
        surfaceBright = {neutral, by(98, 24), true};
        surfaceContainerLowest = {neutral, by(100, 4), true};
        surfaceContainerLow = {neutral, by(96, 10), true};
        surfaceContainer = {neutral, by(94, 12), true};
        surfaceContainerHigh = {neutral, by(92, 17), true};
        surfaceContainerHighest = {neutral, by(90, 22), true};
        onSurface = {neutral, by(10, 90), false, highest, {}, Curve{7}};
        onSurfaceVariant = {variant, by(30, 80), false, highest, {}, Curve{4.5}};
        inverseSurface = {neutral, by(20, 90)};
        inverseOnSurface = {neutral, by(95, 20), false, bg(&inverseSurface), {}, Curve{7}};
        outline = {variant, by(50, 60), false, highest, {}, Curve{3}};
        // Any two tones reach a ratio of 1, so this role keeps its 80 or 30 whatever the
        // background.
        outlineVariant = {variant, by(80, 30), false, highest, {}, Curve{1}};
        shadow = {neutral, by(0, 0)};
        scrim = {neutral, by(0, 0)};
        surfaceTint = {&Scheme::primary, by(40, 80), true};

        // Every pair uses a distance of 10 tones. The returned function is handed to both of its
        // roles, which must receive the same one.
        auto pair = [](const Role *a, const Role *b, Polarity p, bool together) {
            return [=](const Scheme &) { return DeltaPair{a, b, 10, p, together}; };
        };

        // The container stays nearer the surface and the main colour stands farther off. In a
        // light scheme that is 90 and 40, well over 10 apart, so neither moves.
        const auto pc = pair(&primaryContainer, &primary, Polarity::nearer, false);
        primary = {&Scheme::primary, byMono(40, 80, 0, 100), true, highest, {}, Curve{4.5}, pc};
        onPrimary = {&Scheme::primary, byMono(100, 20, 90, 10), false, bg(&primary), {}, Curve{7}};
        primaryContainer = {&Scheme::primary, byMono(90, 30, 25, 85), true, highest, {}, Curve{1}, pc};
        onPrimaryContainer = {&Scheme::primary, byMono(30, 90, 100, 0), false, bg(&primaryContainer), {}, Curve{4.5}};
        inversePrimary = {&Scheme::primary, by(80, 40), false, bg(&inverseSurface), {}, Curve{4.5}};

        const auto sc = pair(&secondaryContainer, &secondary, Polarity::nearer, false);
        secondary = {&Scheme::secondary, by(40, 80), true, highest, {}, Curve{4.5}, sc};
        onSecondary = {&Scheme::secondary, byMono(100, 20, 100, 10), false, bg(&secondary), {}, Curve{7}};
        secondaryContainer = {&Scheme::secondary, byMono(90, 30, 85, 30), true, highest, {}, Curve{1}, sc};
        onSecondaryContainer = {&Scheme::secondary, byMono(30, 90, 10, 90), false, bg(&secondaryContainer), {},
                                Curve{4.5}};

        const auto tc = pair(&tertiaryContainer, &tertiary, Polarity::nearer, false);
        tertiary = {&Scheme::tertiary, byMono(40, 80, 25, 90), true, highest, {}, Curve{4.5}, tc};
        onTertiary = {&Scheme::tertiary, byMono(100, 20, 90, 10), false, bg(&tertiary), {}, Curve{7}};
        // The monochrome tones 49 and 60 sit just outside the 50..59 band, so resolve() leaves
        // them alone.
        tertiaryContainer = {&Scheme::tertiary, byMono(90, 30, 49, 60), true, highest, {}, Curve{1}, tc};
        onTertiaryContainer = {&Scheme::tertiary, byMono(30, 90, 100, 0), false, bg(&tertiaryContainer), {},
                               Curve{4.5}};

        const auto ec = pair(&errorContainer, &error, Polarity::nearer, false);
        // The error palette keeps its colour in monochrome schemes, so these tones do not differ
        // there.
        error = {&Scheme::error, by(40, 80), true, highest, {}, Curve{4.5}, ec};
        onError = {&Scheme::error, by(100, 20), false, bg(&error), {}, Curve{7}};
        errorContainer = {&Scheme::error, by(90, 30), true, highest, {}, Curve{1}, ec};
        onErrorContainer = {&Scheme::error, byMono(30, 90, 10, 90), false, bg(&errorContainer), {}, Curve{4.5}};

        // With `lighter`, the nearer role changes with brightness: primaryFixed in a light scheme,
        // primaryFixedDim in a dark one. The tones come out as 90 and 80 either way.
        const auto pf = pair(&primaryFixed, &primaryFixedDim, Polarity::lighter, true);
        primaryFixed = {&Scheme::primary, fixed(90, 40), true, highest, {}, Curve{1}, pf};
        primaryFixedDim = {&Scheme::primary, fixed(80, 30), true, highest, {}, Curve{1}, pf};
        // Checked against both fixed colours, since the same text may stand on either.
        onPrimaryFixed = {&Scheme::primary, fixed(10, 100), false, bg(&primaryFixedDim), bg(&primaryFixed), Curve{7}};
        onPrimaryFixedVariant = {&Scheme::primary, fixed(30, 90), false, bg(&primaryFixedDim), bg(&primaryFixed),
                                 Curve{4.5}};

        const auto sf = pair(&secondaryFixed, &secondaryFixedDim, Polarity::lighter, true);
        secondaryFixed = {&Scheme::secondary, fixed(90, 80), true, highest, {}, Curve{1}, sf};
        secondaryFixedDim = {&Scheme::secondary, fixed(80, 70), true, highest, {}, Curve{1}, sf};
        onSecondaryFixed = {&Scheme::secondary, fixed(10, 10), false, bg(&secondaryFixedDim), bg(&secondaryFixed),
                            Curve{7}};
        // In monochrome, 25 on the darker background of 70 measures about 4.9, so it passes 4.5
        // unchanged.
        onSecondaryFixedVariant = {&Scheme::secondary, fixed(30, 25), false, bg(&secondaryFixedDim),
                                   bg(&secondaryFixed), Curve{4.5}};

        const auto tf = pair(&tertiaryFixed, &tertiaryFixedDim, Polarity::lighter, true);
        tertiaryFixed = {&Scheme::tertiary, fixed(90, 40), true, highest, {}, Curve{1}, tf};
        tertiaryFixedDim = {&Scheme::tertiary, fixed(80, 30), true, highest, {}, Curve{1}, tf};
        onTertiaryFixed = {&Scheme::tertiary, fixed(10, 100), false, bg(&tertiaryFixedDim), bg(&tertiaryFixed),
                           Curve{7}};
        onTertiaryFixedVariant = {&Scheme::tertiary, fixed(30, 90), false, bg(&tertiaryFixedDim), bg(&tertiaryFixed),
                                  Curve{4.5}};
    }
};

// Built on first use and kept for the life of the process, which gives the addresses inside the
// table a fixed home.
const Roles &roles()
{
    static const Roles r;
    return r;
}

} // namespace

// Pairs each colour with its name, in the order written here. A colour added to the scheme appears
// only once it is listed here as well.
std::vector<std::pair<QString, quint32>> ColorScheme::roles() const
{
    return {
        {"primary", primary}, {"onPrimary", onPrimary}, {"primaryContainer", primaryContainer},
        {"onPrimaryContainer", onPrimaryContainer}, {"primaryFixed", primaryFixed}, {"primaryFixedDim", primaryFixedDim},
        {"onPrimaryFixed", onPrimaryFixed}, {"onPrimaryFixedVariant", onPrimaryFixedVariant}, {"secondary", secondary},
        {"onSecondary", onSecondary}, {"secondaryContainer", secondaryContainer},
        {"onSecondaryContainer", onSecondaryContainer}, {"secondaryFixed", secondaryFixed},
        {"secondaryFixedDim", secondaryFixedDim}, {"onSecondaryFixed", onSecondaryFixed},
        {"onSecondaryFixedVariant", onSecondaryFixedVariant}, {"tertiary", tertiary}, {"onTertiary", onTertiary},
        {"tertiaryContainer", tertiaryContainer}, {"onTertiaryContainer", onTertiaryContainer},
        {"tertiaryFixed", tertiaryFixed}, {"tertiaryFixedDim", tertiaryFixedDim}, {"onTertiaryFixed", onTertiaryFixed},
        {"onTertiaryFixedVariant", onTertiaryFixedVariant}, {"error", error}, {"onError", onError},
        {"errorContainer", errorContainer}, {"onErrorContainer", onErrorContainer}, {"surface", surface},
        {"onSurface", onSurface}, {"surfaceDim", surfaceDim}, {"surfaceBright", surfaceBright},
        {"surfaceContainerLowest", surfaceContainerLowest}, {"surfaceContainerLow", surfaceContainerLow},
        {"surfaceContainer", surfaceContainer}, {"surfaceContainerHigh", surfaceContainerHigh},
        {"surfaceContainerHighest", surfaceContainerHighest}, {"onSurfaceVariant", onSurfaceVariant},
        {"outline", outline}, {"outlineVariant", outlineVariant}, {"shadow", shadow}, {"scrim", scrim},
        {"inverseSurface", inverseSurface}, {"onInverseSurface", onInverseSurface}, {"inversePrimary", inversePrimary},
        {"surfaceTint", surfaceTint},
    };
}

// Only the hue of the seed has an effect: a pale and a strong blue of equal hue give the same
// scheme. Whether the result is grey is decided by `variant`, not by the seed.
ColorScheme schemeFromSeed(quint32 seedArgb, Brightness brightness, SchemeVariant variant)
{
    const Hct source = Hct::fromArgb(seedArgb);
    const double hue = source.hue();
    const bool mono = variant == SchemeVariant::monochrome;
    // Filled by position: primary, secondary, tertiary, neutral, neutral variant, error. The
    // second number of each palette is its chroma, 0 making it grey; the tertiary hue lies 60
    // degrees further round the circle. The error palette does not depend on the seed at all.
    Scheme s{brightness == Brightness::dark,
             mono,
             TonalPalette(hue, mono ? 0 : 36),
             TonalPalette(hue, mono ? 0 : 16),
             TonalPalette(mono ? hue : sanitizeDegrees(hue + 60), mono ? 0 : 24),
             TonalPalette(hue, mono ? 0 : 6),
             TonalPalette(hue, mono ? 0 : 8),
             TonalPalette(25, 84)};
    // Each argb() call resolves its role afresh, backgrounds included, so the assignments below
    // can stand in any order.
    const Roles &r = roles();
    ColorScheme c;
    c.brightness = brightness;
    c.primary = r.primary.argb(s);
    c.onPrimary = r.onPrimary.argb(s);
    c.primaryContainer = r.primaryContainer.argb(s);
    c.onPrimaryContainer = r.onPrimaryContainer.argb(s);
    c.primaryFixed = r.primaryFixed.argb(s);
    c.primaryFixedDim = r.primaryFixedDim.argb(s);
    c.onPrimaryFixed = r.onPrimaryFixed.argb(s);
    c.onPrimaryFixedVariant = r.onPrimaryFixedVariant.argb(s);
    c.secondary = r.secondary.argb(s);
    c.onSecondary = r.onSecondary.argb(s);
    c.secondaryContainer = r.secondaryContainer.argb(s);
    c.onSecondaryContainer = r.onSecondaryContainer.argb(s);
    c.secondaryFixed = r.secondaryFixed.argb(s);
    c.secondaryFixedDim = r.secondaryFixedDim.argb(s);
    c.onSecondaryFixed = r.onSecondaryFixed.argb(s);
    c.onSecondaryFixedVariant = r.onSecondaryFixedVariant.argb(s);
    c.tertiary = r.tertiary.argb(s);
    c.onTertiary = r.onTertiary.argb(s);
    c.tertiaryContainer = r.tertiaryContainer.argb(s);
    c.onTertiaryContainer = r.onTertiaryContainer.argb(s);
    c.tertiaryFixed = r.tertiaryFixed.argb(s);
    c.tertiaryFixedDim = r.tertiaryFixedDim.argb(s);
    c.onTertiaryFixed = r.onTertiaryFixed.argb(s);
    c.onTertiaryFixedVariant = r.onTertiaryFixedVariant.argb(s);
    c.error = r.error.argb(s);
    c.onError = r.onError.argb(s);
    c.errorContainer = r.errorContainer.argb(s);
    c.onErrorContainer = r.onErrorContainer.argb(s);
    c.surface = r.surface.argb(s);
    c.onSurface = r.onSurface.argb(s);
    c.surfaceDim = r.surfaceDim.argb(s);
    c.surfaceBright = r.surfaceBright.argb(s);
    c.surfaceContainerLowest = r.surfaceContainerLowest.argb(s);
    c.surfaceContainerLow = r.surfaceContainerLow.argb(s);
    c.surfaceContainer = r.surfaceContainer.argb(s);
    c.surfaceContainerHigh = r.surfaceContainerHigh.argb(s);
    c.surfaceContainerHighest = r.surfaceContainerHighest.argb(s);
    c.onSurfaceVariant = r.onSurfaceVariant.argb(s);
    c.outline = r.outline.argb(s);
    c.outlineVariant = r.outlineVariant.argb(s);
    c.shadow = r.shadow.argb(s);
    c.scrim = r.scrim.argb(s);
    c.inverseSurface = r.inverseSurface.argb(s);
    // The two names differ in word order but mean the same role.
    c.onInverseSurface = r.inverseOnSurface.argb(s);
    c.inversePrimary = r.inversePrimary.argb(s);
    c.surfaceTint = r.surfaceTint.argb(s);
    return c;
}

// An accent with equal red, green and blue has no hue worth using, so it gets the grey scheme. The
// match must be exact: 128, 128, 129 already counts as a colour. Alpha plays no part.
SchemeVariant accentSchemeVariant(quint32 accentArgb)
{
    const int r = redOf(accentArgb), g = greenOf(accentArgb), b = blueOf(accentArgb);
    return r == g && g == b ? SchemeVariant::monochrome : SchemeVariant::tonalSpot;
}

ColorScheme appAccentColorScheme(quint32 accentArgb, Brightness brightness)
{
    return schemeFromSeed(accentArgb, brightness, accentSchemeVariant(accentArgb));
}
