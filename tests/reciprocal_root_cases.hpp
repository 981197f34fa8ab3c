// Floats for the correctly rounded reciprocal square root, as bit patterns:
// the 24 whose reciprocal roots lie nearest to a midpoint between two floats
// (the closest 2.6e-9 of a unit in the last place away; a scan of [1, 4),
// the two binades that every other repeats under scaling by 4), then edges.
// Shared by the tests and the device replay.
#pragma once

inline constexpr unsigned kReciprocalRootCases[] = {
    0x403a18e3u, 0x4009f038u, 0x407ffffeu, 0x3fba2a39u, 0x3fd2208fu, 0x3fed3230u, 0x3f8a5c86u, 0x3fdae942u,
    0x407de1e1u, 0x407dbbacu, 0x401dd16au, 0x4042ed16u, 0x3fd19305u, 0x40355499u, 0x3fa49c14u, 0x3fd7aea0u,
    0x4020bf32u, 0x4023707bu, 0x3fc653dau, 0x407ffffau, 0x3f9ca018u, 0x406a3eceu, 0x3f9cfd44u, 0x404ce453u,
    // 1, 2, 4, the largest float, the smallest normal, subnormals
    0x3f800000u, 0x40000000u, 0x40800000u, 0x7f7fffffu, 0x00800000u, 0x00000001u, 0x00000003u, 0x007fffffu,
    // zeros, infinities, a negative value, a NaN
    0x00000000u, 0x80000000u, 0x7f800000u, 0xff800000u, 0xbf800000u, 0x7fc00000u};
