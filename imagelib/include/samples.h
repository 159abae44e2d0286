// The pixels that Tovrex reads and writes: samples and colour pixels. A
// header of its own, so that code that only computes on rows (the luminance)
// needs nothing else of the library.
#ifndef TOVREX_SAMPLES_H
#define TOVREX_SAMPLES_H

#include <cstdint>

// One channel of a colour pixel or one gray pixel, from 0 to the image's maxval.
using sample = std::uint32_t;

// One colour pixel. Rows of them are contiguous arrays.
struct rgb_pixel {
    sample r;
    sample g;
    sample b;
};

// The largest maxval the formats allow: samples are at most 16 bits.
inline constexpr sample max_maxval = 65535;

#endif
