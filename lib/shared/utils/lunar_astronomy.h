#pragma once

// The few astronomical quantities the Chinese calendar needs, after J. Meeus,
// "Astronomical Algorithms" (2nd ed.): new moons (ch. 49), the apparent
// longitude of the Sun (ch. 25, low accuracy, about 0.01 degree, i.e. a
// quarter of an hour at worst) and Delta T (Espenak and Meeus' polynomials).
// Times are Julian Days; "JDE" is Terrestrial Time, "JD" Universal Time.
namespace lunar_astronomy {

// TT - UT in seconds for a decimal year.
double deltaTSeconds(double year);
double jdeToJd(double jde);
double jdToJde(double jd);

// JDE of the mean-lunation-numbered new moon k (k = 0 is 2000-01-06).
double newMoonJde(long long k);
// The lunation number whose new moon is nearest to jde.
long long lunationNear(double jde);

// Apparent geocentric ecliptic longitude of the Sun, degrees in [0, 360).
double sunLongitude(double jde);
// JDE at which the Sun's apparent longitude equals degrees, the solution
// nearest to jdeGuess (which must be within a few weeks of it).
double solarLongitudeJde(double degrees, double jdeGuess);

} // namespace lunar_astronomy
