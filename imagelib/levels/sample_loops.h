// The loops that move raw samples between bytes and rows, built once for
// each vector level (sample_loops.inc, included by one file a level). A file
// built for a wider level must not share inline code with the rest of the
// library, or the linker could hand its wide instructions to every caller:
// this header declares plain functions and types only.
#ifndef TOVREX_SAMPLE_LOOPS_H
#define TOVREX_SAMPLE_LOOPS_H

#include "tovrex.h"
#include "vector_levels.h"

#include <cstddef>

namespace tovrex {

// Unpackers of whole raw pixels: each fills `count` pixels from the bytes
// and returns a value no smaller than the largest sample it delivered:
// that sample itself, or the bitwise or of all samples, which is cheaper
// (and equal to the largest when maxval is of the form 2^k - 1). So when
// the value is at most maxval, every sample is; when it is larger, the
// caller checks every sample. Two-byte samples are built from their bytes,
// most significant first, wherever the buffer puts them.
using unpack_function = sample(const unsigned char* from, std::size_t count, rgb_pixel* to);

// Packers of raw gray samples: each writes `count` samples as bytes and
// returns their bitwise or, which is no smaller than the largest of them,
// for the same check.
using pack_function = sample(const sample* from, std::size_t count, unsigned char* to);

// Readers of plain samples, the fast path of the plain raster reader.
//
// Their words: a number is a run of decimal digits; its end is the
// whitespace byte just after its last digit (space, \t, \n, \v, \f or \r);
// a short number has at most four digits, or five where maxval is above
// four_digit_maxval.
//
// A reader takes, one after another, the numbers at `p` that are short, at
// most `maxval` and apart by whitespace alone, whose ends lie in the
// buffered data, and `count` of them at most. It stores their values in
// `to`, moves `p` just past the end of the last one taken, and returns how
// many it took. It stops before anything else (a comment, any other byte,
// a longer number, a larger value, a number that the data cuts short),
// which the scalar reader then takes in full. On typical rasters it takes
// all it is asked for in one call; it may stop sooner on others, which
// costs time only.
//
// What a reader relies on, and keeps:
// - No digit before `p` joins one at `p`: `p` is where a raster starts or
//   just past an end, and the reader leaves it just past an end too.
// - The buffered data is followed by plain_read_ahead bytes that may be
//   read, the first of them a zero: a reader reads a block from any
//   position up to the end of the data, and stops at that zero, which is
//   neither a digit nor whitespace. What the bytes past it hold is never
//   used.
// - It stores `count` values at most, and nothing past them.
using plain_function = std::size_t(const unsigned char*& p, sample maxval, sample* to, std::size_t count);

// How far past the buffered data a plain_function reads: one block.
inline constexpr std::size_t plain_read_ahead = 64;

// The largest maxval whose samples have at most four digits: above it, up
// to 16 bits, a plain_function reads numbers of five.
inline constexpr sample four_digit_maxval = 9999;

// The raw loops of one level.
struct raw_sample_loops {
    vector_level built_for;  // the level whose instructions these loops use
    unpack_function* unpack_rgb8;
    unpack_function* unpack_rgb16;
    unpack_function* unpack_gray8;
    unpack_function* unpack_gray16;
    unpack_function* unpack_gray_alpha8;
    unpack_function* unpack_gray_alpha16;
    unpack_function* unpack_rgba8;
    unpack_function* unpack_rgba16;
    pack_function* pack_gray8;
    pack_function* pack_gray16;
};

// A fast plain reader, with the level whose instructions it uses: each level
// above the baseline has its own, built for it.
struct plain_reader {
    vector_level built_for;
    plain_function* read;  // null at the baseline, which reads plain samples one at a time
};

// The sample loops of one level: raw loops, its own or a narrower level's,
// and its plain reader. Each part carries the level it is built for.
struct sample_loops {
    const raw_sample_loops* raw;
    plain_reader plain;
};

// The loops of each level, each defined in sample_loops_<level>.cpp, where
// the level's table is put together. A level's file runs no code before
// main, which would run on processors without the level: its table is
// constinit.
extern const sample_loops baseline_sample_loops;
extern const sample_loops avx2_sample_loops;
extern const sample_loops avx512vbmi_sample_loops;

// AVX2's raw loops, which the AVX-512 level takes as they are.
extern const raw_sample_loops avx2_raw_sample_loops;

// The loops of a level of this build (each built for that level or a
// narrower one), and those of the vector level in use.
const sample_loops& sample_loops_of_level(vector_level level);
const sample_loops& current_sample_loops();

}  // namespace tovrex

#endif
