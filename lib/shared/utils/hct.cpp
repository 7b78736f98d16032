/*
 * Measures sRGB colours as hue, chroma and tone, and searches for the sRGB colour that matches a
 * requested triple. Measuring runs linear RGB through XYZ and cone responses to hue and chroma,
 * while tone comes from luminance alone. The search first tries Newton's method in findResultByJ
 * and, when that returns 0, bisects along the surface of the RGB cube at the same luminance. Both
 * directions share one set of viewing conditions, built on first use and constant afterwards.
 * Linear components and luminance run from 0 to 100 throughout, not 0 to 1.
 */
#include "shared/utils/hct.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace hct {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = 3.14159265358979323846;

// Each row sums to a hundredth of the matching white point component, so linear white (100, 100,
// 100) lands on kWhitePointD65: the first row gives 0.95047. The middle row is luminance and
// repeats kYFromLinrgb, so the two have to change together.
constexpr Mat3 kSrgbToXyz = {{{0.41233895, 0.35762064, 0.18051042},
                              {0.2126, 0.7152, 0.0722},
                              {0.01932141, 0.11916382, 0.95034478}}};
constexpr Mat3 kXyzToCam16Rgb = {{{0.401288, 0.650173, -0.051461},
                                  {-0.250268, 1.204414, 0.045854},
                                  {-0.002079, 0.048952, 0.953127}}};
constexpr Vec3 kWhitePointD65 = {95.047, 100.0, 108.883};
constexpr Vec3 kYFromLinrgb = {0.2126, 0.7152, 0.0722};

// Treats v as a column to the right of m, although it is passed first: each result is a row of m
// times v.
Vec3 multiply(const Vec3 &v, const Mat3 &m)
{
    return {v[0] * m[0][0] + v[1] * m[0][1] + v[2] * m[0][2], v[0] * m[1][0] + v[1] * m[1][1] + v[2] * m[1][2],
            v[0] * m[2][0] + v[1] * m[2][1] + v[2] * m[2][2]};
}

// With multiply(), the product applies b first and a second, which is why the conversion from sRGB
// to cone responses passes the XYZ matrix as b.
Mat3 product(const Mat3 &a, const Mat3 &b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

// The adjugate divided by the determinant. The matrix has to be invertible, as a zero determinant
// is not caught.
Mat3 inverse(const Mat3 &m)
{
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
                 h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {{{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
             {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
             {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}}};
}

double signum(double x) { return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0); }
double lerp(double a, double b, double t) { return (1.0 - t) * a + t * b; }

// A cube root with a straight line near black, where the root would be too steep. The two pieces
// meet at t = 216/24389, where both give 24/116, about 0.207.
double labF(double t)
{
    constexpr double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
}

// Undoes labF. The cube is compared with the same threshold, so the branch matches the one labF
// took: for L* 50, ft is 66/116, its cube 0.184, and the luminance 18.4.
double labInvf(double ft)
{
    constexpr double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116.0 * ft - 16.0) / kappa;
}

// CAM16 viewing conditions: the default ones (D65, a grey world of L* 50,
// average surround, adapting luminance of 200/pi * Y(50)/100).
struct ViewingConditions {
    // make() fills these by position, so their order here has to match its return statement.
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    Vec3 rgbD;

    static const ViewingConditions &standard()
    {
        static const ViewingConditions vc = make(kWhitePointD65, 200.0 / kPi * yFromLstar(50.0) / 100.0, 50.0, 2.0,
                                                 false);
        return vc;
    }

    static ViewingConditions make(const Vec3 &white, double adaptingLuminance, double backgroundLstar, double surround,
                                  bool discounting)
    {
        // A background of zero luminance would make n zero and nbb infinite, hence the floor.
        backgroundLstar = std::max(0.1, backgroundLstar);
        const Vec3 rgbW = multiply(white, kXyzToCam16Rgb);
        const double f = 0.8 + surround / 10.0;
        // The surround of 2 used by standard() gives f = 1 and c = 0.69, the top end of the upper
        // range.
        const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
        double d = discounting ? 1.0 : f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        // Blends full adaptation with none: at d = 1 each cone channel of the white point is
        // scaled to 100, at d = 0 the factor is 1 and nothing changes.
        const Vec3 rgbD = {d * (100.0 / rgbW[0]) + 1.0 - d, d * (100.0 / rgbW[1]) + 1.0 - d,
                           d * (100.0 / rgbW[2]) + 1.0 - d};
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        const double n = yFromLstar(backgroundLstar) / white[1];
        const double z = 1.48 + std::sqrt(n);
        const double nbb = 0.725 / std::pow(n, 0.2);
        Vec3 rgbA;
        for (int i = 0; i < 3; ++i) {
            const double factor = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * factor / (factor + 27.13);
        }
        // The achromatic response of white. Cam16::fromArgb divides by it, so white itself comes
        // out with j of about 100.
        const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
        // nbb is passed twice because it also serves as ncb, and f serves as nc.
        return ViewingConditions{n, aw, nbb, nbb, c, f, fl, std::pow(fl, 0.25), z, rgbD};
    }
};

// Linear RGB to the cone responses scaled by the discount and the luminance
// level adaptation, and back.
const Mat3 &scaledDiscountFromLinrgb()
{
    static const Mat3 m = [] {
        const auto &vc = ViewingConditions::standard();
        Mat3 s = product(kXyzToCam16Rgb, kSrgbToXyz);
        // Row i produces cone channel i, so scaling whole rows folds the discount and the
        // luminance level into the matrix. One multiplication then gives the value that
        // chromaticAdaptation() expects.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                s[i][j] *= vc.rgbD[i] * vc.fl / 100.0;
        return s;
    }();
    return m;
}

const Mat3 &linrgbFromScaledDiscount()
{
    static const Mat3 m = inverse(scaledDiscountFromLinrgb());
    return m;
}

// The linear values where a delinearised component crosses a half step.
const std::array<double, 255> &criticalPlanes()
{
    static const std::array<double, 255> planes = [] {
        std::array<double, 255> p{};
        // Plane i is where the rounded component changes from i to i + 1, so 255 planes separate
        // the 256 values. Plane 0 sits at 0.5/255, which is 0.0152 in linear terms.
        for (int i = 0; i < 255; ++i) {
            const double normalized = (i + 0.5) / 255.0;
            p[i] = normalized <= 0.040449936 ? normalized / 12.92 * 100.0
                                             : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
        }
        return p;
    }();
    return planes;
}

// Brings an angle into 0 to 2 pi. fmod keeps the sign of its argument, so four full turns are
// added first; the angle differences passed in here are far smaller than that.
double sanitizeRadians(double angle) { return std::fmod(angle + kPi * 8.0, kPi * 2.0); }

// The curve of delinearized() without rounding or clamping, because bisectToLimit() needs to know
// where between two component values a point lies.
double trueDelinearized(double component)
{
    const double normalized = component / 100.0;
    const double d = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return d * 255.0;
}

double chromaticAdaptation(double component)
{
    // A fractional power of a negative number is NaN, so the magnitude is compressed and the sign
    // put back. The result stays within 400 either way, which inverseChromaticAdaptation() relies
    // on.
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

// The hue in radians, from -pi to pi. The opponent formulas for a and b have to stay equal to
// those in Cam16::fromArgb, or the search would aim at a different hue from the one measured.
double hueOf(const Vec3 &linrgb)
{
    const Vec3 sd = multiply(linrgb, scaledDiscountFromLinrgb());
    const double rA = chromaticAdaptation(sd[0]), gA = chromaticAdaptation(sd[1]), bA = chromaticAdaptation(sd[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True when a turn upwards from a meets b before c, also across zero: from 350 degrees, 10 comes
// before 30 because 20 is less than 40.
bool areInCyclicOrder(double a, double b, double c) { return sanitizeRadians(b - a) < sanitizeRadians(c - a); }

// The point on the line from source to target whose given axis has the wanted value. All axes move
// by the same fraction, so luminance is kept when both ends share it. The ends must differ on that
// axis, or this divides by zero.
Vec3 setCoordinate(const Vec3 &source, double coordinate, const Vec3 &target, int axis)
{
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The n-th vertex of the plane of luminance y cutting the RGB cube, or -1s.
Vec3 nthVertex(double y, int n)
{
    const double kR = kYFromLinrgb[0], kG = kYFromLinrgb[1], kB = kYFromLinrgb[2];
    // Each group of four n fixes two components at 0 or 100 and solves for the third: r, then g,
    // then b. For y = 50, n = 0 would need r = 235 and misses the cube, while n = 4 gives the
    // vertex (0, 69.9, 0).
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    if (n < 4) {
        const double g = coordA, b = coordB, r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? Vec3{r, g, b} : Vec3{-1, -1, -1};
    }
    if (n < 8) {
        const double b = coordA, r = coordB, g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? Vec3{r, g, b} : Vec3{-1, -1, -1};
    }
    const double r = coordA, g = coordB, b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? Vec3{r, g, b} : Vec3{-1, -1, -1};
}

// Finds the two vertices of the luminance plane's outline whose hues enclose the target, by
// cutting an arc of hues at one vertex after another. The target lies on the way up from the left
// hue to the right one.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue)
{
    Vec3 left = {-1, -1, -1}, right = left;
    double leftHue = 0, rightHue = 0;
    bool initialized = false, uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        // A real vertex has r of at least 0, so a negative r marks an edge that the plane misses.
        if (mid[0] < 0)
            continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // After the first vertex both ends have the same hue, and no hue counts as lying between
        // them. The flag lets the second vertex make the first cut; later ones count only when
        // they fall inside the remaining arc.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

// Narrows the segment axis by axis, cutting where an 8-bit component would change, until further
// cuts could not alter the rounded colour by more than a step. The hue test is the one from
// bisectToSegment(), so the target stays between left and right.
Vec3 bisectToLimit(double y, double targetHue)
{
    auto segment = bisectToSegment(y, targetHue);
    Vec3 left = segment[0], right = segment[1];
    double leftHue = hueOf(left);
    for (int axis = 0; axis < 3; ++axis) {
        // An axis on which both ends agree has nothing to search, and setCoordinate() would divide
        // by zero on it.
        if (left[axis] == right[axis])
            continue;
        int lPlane, rPlane;
        if (left[axis] < right[axis]) {
            // Plane i lies at component value i + 0.5, so subtracting 0.5 gives plane numbers,
            // rounded outwards to enclose both ends. A full edge from 0 to 100 gives -1 and 255.
            lPlane = int(std::floor(trueDelinearized(left[axis]) - 0.5));
            rPlane = int(std::ceil(trueDelinearized(right[axis]) - 0.5));
        } else {
            lPlane = int(std::ceil(trueDelinearized(left[axis]) - 0.5));
            rPlane = int(std::floor(trueDelinearized(right[axis]) - 0.5));
        }
        // Eight halvings bring the widest span, 256 planes, down to 1.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1)
                break;
            // The ends are at least two planes apart here, so the middle is strictly between them
            // and stays a valid index even when they are -1 and 255: it is then 127.
            const int mPlane = int(std::floor((lPlane + rPlane) / 2.0));
            const Vec3 mid = setCoordinate(left, criticalPlanes()[mPlane], right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return {(left[0] + right[0]) / 2.0, (left[1] + right[1]) / 2.0, (left[2] + right[2]) / 2.0};
}

double inverseChromaticAdaptation(double adapted)
{
    const double abs = std::abs(adapted);
    // Solves the compression formula for the power term. A magnitude above 400 would make the
    // quotient negative, and the floor at 0 keeps the power below from yielding NaN.
    const double base = std::max(0.0, 27.13 * abs / (400.0 - abs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// Newton's method on J for the colour of that hue and chroma with luminance y;
// 0 when it leaves the gamut.
Argb findResultByJ(double hueRadians, double chroma, double y)
{
    // A starting guess near the answer: luminance 18.4, which is tone 50, starts at about 47.
    double j = std::sqrt(y) * 11.0;
    const auto &vc = ViewingConditions::standard();
    // The reciprocal of the factor that Cam16::fromArgb puts into alpha, so that t can be
    // recovered from chroma.
    const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    // The cosine repeats every full turn, so the 360 degrees that Cam16::fromArgb adds to small
    // hues are not needed.
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians), hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        // Either zero would otherwise lead to a division by zero or a meaningless ratio; alpha 0
        // makes the colour grey.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos, b = gamma * hSin;
        // Solves the equations for p2, a and b in Cam16::fromArgb for the three cone responses.
        // With a and b at 0, all three equal 460/1403 of p2, a grey.
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled = {inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                             inverseChromaticAdaptation(bA)};
        const Vec3 linrgb = multiply(scaled, linrgbFromScaledDiscount());
        // Returning 0 cannot be confused with a colour, since argbFromLinrgb() sets the alpha bits
        // even for black.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0)
            return 0;
        const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
        if (fnj <= 0)
            return 0;
        // The fifth round is accepted whatever error is left. The slack above 100 admits rounding
        // noise, which delinearized() then clamps.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                return 0;
            return argbFromLinrgb(linrgb.data());
        }
        // The slope is approximated as 2 * fnj / j, as if luminance grew with the square of j.
        // With j = 50, fnj = 25 and y = 20, the next j is 45.
        j = j - (fnj - y) * j / (2.0 * fnj);
    }
    return 0;
}

} // namespace

double linearized(int component)
{
    const double normalized = component / 255.0;
    // Components up to 10 fall on the straight part, since 10/255 is 0.039; 255 gives 100.
    return normalized <= 0.040449936 ? normalized / 12.92 * 100.0 : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear)
{
    const double normalized = linear / 100.0;
    const double d = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return std::clamp(int(std::round(d * 255.0)), 0, 255);
}

double yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }

double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

double lstarFromArgb(Argb argb)
{
    const double y = kSrgbToXyz[1][0] * linearized(redOf(argb)) + kSrgbToXyz[1][1] * linearized(greenOf(argb))
                     + kSrgbToXyz[1][2] * linearized(blueOf(argb));
    return 116.0 * labF(y / 100.0) - 16.0;
}

Argb argbFromLstar(double lstar)
{
    // Tone 50 has luminance 18.4, which gives 118.9 and so a grey of 119. Tones outside 0 to 100
    // end up black or white through the clamp.
    const int c = delinearized(yFromLstar(lstar));
    return argbFromRgb(c, c, c);
}

Argb argbFromLinrgb(const double linrgb[3])
{
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

double sanitizeDegrees(double degrees)
{
    // fmod keeps the sign, so -30 stays -30 here and becomes 330 below.
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0)
        degrees += 360.0;
    return degrees;
}

Cam16 Cam16::fromArgb(Argb argb)
{
    const Vec3 lin = {linearized(redOf(argb)), linearized(greenOf(argb)), linearized(blueOf(argb))};
    const Vec3 xyz = multiply(lin, kSrgbToXyz);
    const Vec3 rgbC = multiply(xyz, kXyzToCam16Rgb);
    const auto &vc = ViewingConditions::standard();
    Vec3 rgbA;
    for (int i = 0; i < 3; ++i) {
        const double d = vc.rgbD[i] * rgbC[i];
        // The same compression as chromaticAdaptation(), with discount and luminance level applied
        // step by step rather than through the combined matrix.
        const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
        rgbA[i] = signum(d) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * rgbA[0] + -12.0 * rgbA[1] + rgbA[2]) / 11.0;
    const double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
    const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
    const double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;
    const double atanDegrees = std::atan2(b, a) * 180.0 / kPi;
    const double hue = atanDegrees < 0 ? atanDegrees + 360.0 : atanDegrees >= 360 ? atanDegrees - 360.0 : atanDegrees;
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    Cam16 cam;
    cam.hue = hue;
    cam.j = j;
    cam.chroma = alpha * std::sqrt(j / 100.0);
    return cam;
}

Argb solveToArgb(double hue, double chroma, double tone)
{
    // Without chroma the hue has no meaning, and at the ends of the tone scale black or white is
    // all that is left, so a grey answers directly.
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999)
        return argbFromLstar(tone);
    const double hueRadians = sanitizeDegrees(hue) / 180.0 * kPi;
    const double y = yFromLstar(tone);
    if (Argb exact = findResultByJ(hueRadians, chroma, y))
        return exact;
    // No displayable colour was found at the full chroma. The point on the cube's surface keeps
    // luminance and hue and gives up chroma.
    const Vec3 linrgb = bisectToLimit(y, hueRadians);
    return argbFromLinrgb(linrgb.data());
}

// The coordinates are measured from the colour itself. Hct::from() ends here too, so its result
// reports the chroma actually reached, which can be lower than the one asked for.
Hct Hct::fromArgb(Argb argb)
{
    const Cam16 cam = Cam16::fromArgb(argb);
    Hct c;
    c.hue_ = cam.hue;
    c.chroma_ = cam.chroma;
    c.tone_ = lstarFromArgb(argb);
    c.argb_ = argb | 0xFF000000u;
    return c;
}

// Solves each tone once and remembers it. The key is the exact double, so 50 and 50.1 are separate
// entries. This const call writes to the map, so threads sharing a palette need a lock.
Argb TonalPalette::tone(double tone) const
{
    auto it = cache_.find(tone);
    if (it != cache_.end())
        return it->second;
    const Argb argb = solveToArgb(hue_, chroma_, tone);
    cache_.emplace(tone, argb);
    return argb;
}

} // namespace hct
