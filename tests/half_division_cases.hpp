// Pairs of halves (dividend, divisor, as bit patterns) whose quotients lie
// nearest to a midpoint between two halves: within about two floats' units
// in the last place, so that a quotient formed in single precision from an
// approximate reciprocal can round the other way. Found by a scan of every
// pair of significands in [1, 2) (the quotient's rounding depends on the
// significands alone while it is normal): the 23 pairs that round the other
// way with the reciprocal one unit in the last place off, then 16 of those
// that need two. Then edges. Shared by the tests and the device replay.
#pragma once

#include <limits>

inline constexpr unsigned short kHalfDivisionCases[][2] = {
    {0x3cde, 0x3ff7}, {0x3d47, 0x3fab}, {0x3d84, 0x3ed7}, {0x3dd5, 0x3fd7}, {0x3ddf, 0x3e2f}, {0x3e14, 0x3e8b},
    {0x3e26, 0x3f6b}, {0x3e28, 0x3eeb}, {0x3e28, 0x3f47}, {0x3e3f, 0x3ed3}, {0x3e52, 0x3ecb}, {0x3e67, 0x3f77},
    {0x3e8e, 0x3eaf}, {0x3eb0, 0x3f87}, {0x3eea, 0x3f93}, {0x3ef3, 0x3f2b}, {0x3efa, 0x3f5b}, {0x3f19, 0x3f2f},
    {0x3f2a, 0x3f4f}, {0x3f4f, 0x3fc5}, {0x3f51, 0x3fc3}, {0x3f57, 0x3f7b}, {0x3f69, 0x3fcf},
    {0x3c00, 0x3fff}, {0x3c0c, 0x3f8f}, {0x3c14, 0x3f07}, {0x3c16, 0x3fd3}, {0x3c2d, 0x3df3}, {0x3c33, 0x3e57},
    {0x3c44, 0x3e67}, {0x3c45, 0x3e33}, {0x3c56, 0x3feb}, {0x3c64, 0x3df7}, {0x3c66, 0x3e9f}, {0x3c6f, 0x3fef},
    {0x3c7b, 0x3f9b}, {0x3c7f, 0x3f3b}, {0x3c84, 0x3e13}, {0x3c8d, 0x3e1b},
    // Quotients that are subnormal or tiny, that overflow, and of subnormals;
    // zeros, infinities and NaNs; signs.
    {0x0400, 0x63d0}, {0x0001, 0x3c00}, {0x0003, 0x4000}, {0x03ff, 0x0001}, {0x0001, 0x03ff}, {0x7bff, 0x0001},
    {0x7bff, 0x3800}, {0x3c00, 0x7bff}, {0x0000, 0x3c00}, {0x3c00, 0x0000}, {0x0000, 0x0000}, {0x7c00, 0x7c00},
    {0x7c00, 0x3c00}, {0x3c00, 0x7c00}, {0x7e00, 0x3c00}, {0xbc00, 0x4200}, {0x4200, 0xbc00}, {0x8000, 0x3c00},
};
inline constexpr int kHalfDivisionCaseCount = int(sizeof(kHalfDivisionCases) / sizeof(kHalfDivisionCases[0]));

// The value of a half, and the half nearest to a double (ties to an even
// last bit, as IEEE's round to nearest), by search: apart from any one
// conversion's code.
inline double half_value(unsigned short h)
{
    const int exponent = (h >> 10) & 0x1f, fraction = h & 0x3ff;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    if (exponent == 0x1f) return fraction ? std::numeric_limits<double>::quiet_NaN() : sign * std::numeric_limits<double>::infinity();
    const double magnitude = exponent == 0 ? fraction * 0x1p-24 : (1024 + fraction) * 0x1p-25 * double(1u << exponent);
    return sign * magnitude;
}
inline unsigned short nearest_half(double v)
{
    if (v != v) return 0x7e00;
    const unsigned short sign = (v < 0 || (v == 0 && 1.0 / v < 0)) ? 0x8000 : 0;
    const double a = v < 0 ? -v : v;
    if (a >= 65520.0) return sign | 0x7c00;  // at or past the midpoint above the largest half
    unsigned lo = 0, hi = 0x7bff;            // the largest half not above a
    while (lo < hi) {
        const unsigned mid = (lo + hi + 1) / 2;
        if (half_value((unsigned short)mid) <= a) lo = mid;
        else hi = mid - 1;
    }
    if (lo == 0x7bff) return sign | 0x7bff;
    const double below = half_value((unsigned short)lo), above = half_value((unsigned short)(lo + 1));
    const bool up = a - below > above - a || (a - below == above - a && (lo & 1));
    return sign | (unsigned short)(up ? lo + 1 : lo);
}
