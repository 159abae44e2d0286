// The loops that move raw samples, as plain loops for the compiler to
// vectorize. This file is built once for each vector level, with that
// level's instruction set and TOVREX_LOOPS naming the set it defines; every
// level gives the same bytes.
#include "row_loops.h"

// Only types and built-in functions from these: no inline code of a library
// header may be compiled here for a wider level.
#include <bit>
#include <cstdint>
#include <cstring>

#ifndef TOVREX_LOOPS
#define TOVREX_LOOPS baseline_sample_loops
#endif

namespace tovrex {
namespace {

// A row of pixels is a row of samples in the order red, green, blue.
static_assert(sizeof(rgb_pixel) == 3 * sizeof(sample));

// Two-byte samples are stored most significant byte first. They are moved
// as 16-bit loads and stores from wherever the buffer puts them, with their
// bytes swapped where the machine keeps the low byte first: compilers turn
// that into one shuffle a vector, where they make several of the
// byte-by-byte form (raw 16-bit reading took about 40 % less time so).
std::uint16_t from_big_endian(const unsigned char* bytes) {
    std::uint16_t v;
    std::memcpy(&v, bytes, sizeof v);
    if constexpr (std::endian::native == std::endian::little)
        v = static_cast<std::uint16_t>(v >> 8 | v << 8);
    return v;
}

void to_big_endian(sample v, unsigned char* bytes) {
    auto u = static_cast<std::uint16_t>(v);
    if constexpr (std::endian::native == std::endian::little)
        u = static_cast<std::uint16_t>(u >> 8 | u << 8);
    std::memcpy(bytes, &u, sizeof u);
}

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
        samples[i] = from_big_endian(from + 2 * i);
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
        const sample v = from_big_endian(from + 2 * i);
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
        to_big_endian(from[i], to + 2 * i);
        bits |= from[i];
    }
    return bits;
}

}  // namespace

extern const sample_loops TOVREX_LOOPS;
const sample_loops TOVREX_LOOPS = {unpack_rgb8, unpack_rgb16, unpack_gray8, unpack_gray16, pack_gray8, pack_gray16};

}  // namespace tovrex
