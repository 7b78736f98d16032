/*
 * Turns lunation numbers and solar longitudes into moments and back, with plain arithmetic and no
 * shared state. The series for the Moon and the Sun run on Terrestrial Time, and jdeToJd and
 * jdToJde carry results to and from Universal Time through deltaTSeconds. solarLongitudeJde
 * inverts sunLongitude by repeated evaluation, while lunationNear inverts just the linear part of
 * newMoonJde. Angles stay in degrees until sinDeg converts them.
 */
#include "shared/utils/lunar_astronomy.h"

#include <cmath>

namespace lunar_astronomy {
namespace {

constexpr double pi = 3.14159265358979323846;
double rad(double degrees) { return degrees * pi / 180.0; }
double sinDeg(double degrees) { return std::sin(rad(degrees)); }
// std::fmod keeps the sign of its dividend, so a negative remainder is lifted by a full turn: -30
// becomes 330.
double normalized(double degrees)
{
    const double r = std::fmod(degrees, 360.0);
    return r < 0 ? r + 360.0 : r;
}

// A mean Gregorian year counted from 2000-01-01 0h is precise enough here, since Delta T changes
// by very little within a few days.
double yearOfJd(double jd) { return 2000.0 + (jd - 2451544.5) / 365.2425; }

} // namespace

// The tests run in ascending order, so a branch relies on the earlier ones having taken the
// smaller years. The fitted branches shift the year to a nearby origin before evaluating the
// polynomial: 2010 gives t = 10 and 62.92 + 3.2217 + 0.5589 = 66.70 seconds.
double deltaTSeconds(double y)
{
    // Parabola in centuries from 1820, used outside the fitted spans: 2200 gives u = 3.8 and about
    // 442 seconds.
    auto longTerm = [](double y) {
        const double u = (y - 1820) / 100;
        return -20 + 32 * u * u;
    };
    if (y < -500)
        return longTerm(y);
    if (y < 500) {
        const double u = y / 100;
        return 10583.6 + u * (-1014.41 + u * (33.78311 + u * (-5.952053 + u * (-0.1798452 + u * (0.022174192 + u * 0.0090316521)))));
    }
    if (y < 1600) {
        const double u = (y - 1000) / 100;
        return 1574.2 + u * (-556.01 + u * (71.23472 + u * (0.319781 + u * (-0.8503463 + u * (-0.005050998 + u * 0.0083572073)))));
    }
    if (y < 1700) {
        const double t = y - 1600;
        return 120 - 0.9808 * t - 0.01532 * t * t + t * t * t / 7129;
    }
    if (y < 1800) {
        const double t = y - 1700;
        return 8.83 + t * (0.1603 + t * (-0.0059285 + t * (0.00013336 - t / 1174000)));
    }
    if (y < 1860) {
        const double t = y - 1800;
        return 13.72 + t * (-0.332447 + t * (0.0068612 + t * (0.0041116 + t * (-0.00037436 + t * (0.0000121272 + t * (-0.0000001699 + t * 0.000000000875))))));
    }
    if (y < 1900) {
        const double t = y - 1860;
        return 7.62 + t * (0.5737 + t * (-0.251754 + t * (0.01680668 + t * (-0.0004473624 + t / 233174))));
    }
    if (y < 1920) {
        const double t = y - 1900;
        return -2.79 + t * (1.494119 + t * (-0.0598939 + t * (0.0061966 - t * 0.000197)));
    }
    if (y < 1941) {
        const double t = y - 1920;
        return 21.20 + t * (0.84493 + t * (-0.076100 + t * 0.0020936));
    }
    if (y < 1961) {
        const double t = y - 1950;
        return 29.07 + t * (0.407 + t * (-1.0 / 233 + t / 2547));
    }
    if (y < 1986) {
        const double t = y - 1975;
        return 45.45 + t * (1.067 + t * (-1.0 / 260 - t / 718));
    }
    if (y < 2005) {
        const double t = y - 2000;
        return 63.86 + t * (0.3345 + t * (-0.060374 + t * (0.0017275 + t * (0.000651814 + t * 0.00002373599))));
    }
    if (y < 2050) {
        const double t = y - 2000;
        return 62.92 + t * (0.32217 + t * 0.005589);
    }
    // The linear term fades to zero at 2150, where the plain parabola takes over. At 2050 it gives
    // 149.28 - 56.28 = 93.0, which meets the preceding branch.
    if (y < 2150)
        return longTerm(y) - 0.5628 * (2150 - y);
    return longTerm(y);
}

// The year is read from the input on either time scale, so the two conversions undo each other
// very closely but not bit for bit.
double jdeToJd(double jde) { return jde - deltaTSeconds(yearOfJd(jde)) / 86400.0; }
double jdToJde(double jd) { return jd + deltaTSeconds(yearOfJd(jd)) / 86400.0; }

// Leaves out the quadratic and periodic terms of newMoonJde, so midway between two moons it may
// pick the neighbour. solsticeLunation therefore uses it as a starting point and steps from there.
long long lunationNear(double jde) { return std::llround((jde - 2451550.09766) / 29.530588861); }

double newMoonJde(long long lunation)
{
    const double k = double(lunation);
    // Julian centuries from 2000, at 1236.85 lunations a century.
    const double t = k / 1236.85;
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t;
    double jde = 2451550.09766 + 29.530588861 * k + 0.00015437 * t2 - 0.000000150 * t3 + 0.00000000073 * t4;
    // Scales terms that contain the Sun's anomaly m, because the eccentricity of the Earth's orbit
    // changes slowly; the 2 * m term takes it squared.
    const double e = 1 - 0.002516 * t - 0.0000074 * t2;
    const double m = 2.5534 + 29.10535670 * k - 0.0000014 * t2 - 0.00000011 * t3;
    const double mp = 201.5643 + 385.81693528 * k + 0.0107582 * t2 + 0.00001238 * t3 - 0.000000058 * t4;
    const double f = 160.7108 + 390.67050284 * k - 0.0016118 * t2 - 0.00000227 * t3 + 0.000000011 * t4;
    const double om = 124.7746 - 1.56375588 * k + 0.0020672 * t2 + 0.00000215 * t3;
    jde += -0.40720 * sinDeg(mp) + 0.17241 * e * sinDeg(m) + 0.01608 * sinDeg(2 * mp) + 0.01039 * sinDeg(2 * f)
        + 0.00739 * e * sinDeg(mp - m) - 0.00514 * e * sinDeg(mp + m) + 0.00208 * e * e * sinDeg(2 * m)
        - 0.00111 * sinDeg(mp - 2 * f) - 0.00057 * sinDeg(mp + 2 * f) + 0.00056 * e * sinDeg(2 * mp + m)
        - 0.00042 * sinDeg(3 * mp) + 0.00042 * e * sinDeg(m + 2 * f) + 0.00038 * e * sinDeg(m - 2 * f)
        - 0.00024 * e * sinDeg(2 * mp - m) - 0.00017 * sinDeg(om) - 0.00007 * sinDeg(mp + 2 * m)
        + 0.00004 * sinDeg(2 * mp - 2 * f) + 0.00004 * sinDeg(3 * m) + 0.00003 * sinDeg(mp + m - 2 * f)
        + 0.00003 * sinDeg(2 * mp + 2 * f) - 0.00003 * sinDeg(mp + m + 2 * f) + 0.00003 * sinDeg(mp - m + 2 * f)
        - 0.00002 * sinDeg(mp - m - 2 * f) - 0.00002 * sinDeg(3 * mp + m) + 0.00002 * sinDeg(4 * mp);
    // Planetary arguments.
    static constexpr double a0[14] = {299.77, 251.88, 251.83, 349.42, 84.66, 141.74, 207.14,
                                      154.84, 34.52, 207.19, 291.34, 161.72, 239.56, 331.55};
    static constexpr double a1[14] = {0.107408, 0.016321, 26.651886, 36.412478, 18.206239, 53.303771, 2.453732,
                                      7.306860, 27.261239, 0.121824, 1.844379, 24.198154, 25.513099, 3.592518};
    static constexpr double amp[14] = {0.000325, 0.000165, 0.000164, 0.000126, 0.000110, 0.000062, 0.000060,
                                       0.000056, 0.000047, 0.000042, 0.000040, 0.000037, 0.000035, 0.000023};
    for (int i = 0; i < 14; ++i)
        jde += amp[i] * sinDeg(a0[i] + a1[i] * k - (i == 0 ? 0.009173 * t2 : 0.0));
    return jde;
}

double sunLongitude(double jde)
{
    // The mean longitude and the equation of centre are summed unreduced; the last step subtracts
    // aberration and nutation and wraps the result once.
    const double t = (jde - 2451545.0) / 36525.0;
    const double l0 = 280.46646 + t * (36000.76983 + t * 0.0003032);
    const double m = 357.52911 + t * (35999.05029 - t * 0.0001537);
    const double c = (1.914602 - t * (0.004817 + t * 0.000014)) * sinDeg(m) + (0.019993 - 0.000101 * t) * sinDeg(2 * m)
        + 0.000289 * sinDeg(3 * m);
    const double omega = 125.04 - 1934.136 * t;
    return normalized(l0 + c - 0.00569 - 0.00478 * sinDeg(omega));
}

double solarLongitudeJde(double degrees, double jde)
{
    // Newton steps at the Sun's mean rate; converges to well under a second.
    for (int i = 0; i < 20; ++i) {
        // Wraps the difference to the shorter way round. For target 0 with the Sun at 359, -179
        // normalizes to 181 and delta is +1, not -359.
        const double delta = normalized(degrees - sunLongitude(jde) + 180.0) - 180.0;
        jde += delta * (365.2422 / 360.0);
        // Tested after the step, so the last correction is included; 1e-7 degree is about 0.01
        // second of solar motion.
        if (std::fabs(delta) < 1e-7)
            break;
    }
    return jde;
}

} // namespace lunar_astronomy
