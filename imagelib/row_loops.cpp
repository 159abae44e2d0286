// The loops that move raw samples, as plain loops for the compiler to
// vectorize. This file is built once for each vector level, with that
// level's instruction set and TOVREX_LOOPS naming the set it defines; every
// level gives the same bytes.
#include "row_loops.h"

#ifndef TOVREX_LOOPS
#define TOVREX_LOOPS baseline_sample_loops
#endif

namespace tovrex {
namespace {

// A row of pixels is a row of samples in the order red, green, blue.
static_assert(sizeof(rgb_pixel) == 3 * sizeof(sample));

sample unpack_rgb8(const unsigned char* __restrict from, std::size_t count, rgb_pixel* to) {
    sample* __restrict samples = &to->r;
    unsigned char largest = 0;
    for (std::size_t i = 0; i < 3 * count; ++i) {
        samples[i] = from[i];
        largest = from[i] > largest ? from[i] : largest;
    }
    return largest;
}

sample unpack_rgb16(const unsigned char* __restrict from, std::size_t count, rgb_pixel* to) {
    sample* __restrict samples = &to->r;
    sample bits = 0;
    for (std::size_t i = 0; i < 3 * count; ++i) {
        samples[i] = static_cast<sample>(from[2 * i] << 8 | from[2 * i + 1]);
        bits |= samples[i];
    }
    return bits;
}

sample unpack_gray8(const unsigned char* __restrict from, std::size_t count, rgb_pixel* __restrict to) {
    unsigned char largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        to[i].r = to[i].g = to[i].b = from[i];
        largest = from[i] > largest ? from[i] : largest;
    }
    return largest;
}

sample unpack_gray16(const unsigned char* __restrict from, std::size_t count, rgb_pixel* __restrict to) {
    sample bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const sample v = static_cast<sample>(from[2 * i] << 8 | from[2 * i + 1]);
        to[i].r = to[i].g = to[i].b = v;
        bits |= v;
    }
    return bits;
}

sample pack_gray8(const sample* __restrict from, std::size_t count, unsigned char* __restrict to) {
    sample bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        to[i] = static_cast<unsigned char>(from[i]);
        bits |= from[i];
    }
    return bits;
}

sample pack_gray16(const sample* __restrict from, std::size_t count, unsigned char* __restrict to) {
    sample bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        to[2 * i] = static_cast<unsigned char>(from[i] >> 8);
        to[2 * i + 1] = static_cast<unsigned char>(from[i]);
        bits |= from[i];
    }
    return bits;
}

}  // namespace

extern const sample_loops TOVREX_LOOPS;
const sample_loops TOVREX_LOOPS = {unpack_rgb8, unpack_rgb16, unpack_gray8, unpack_gray16, pack_gray8, pack_gray16};

}  // namespace tovrex
