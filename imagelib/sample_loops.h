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

// Readers of plain samples, the fast path of the plain raster reader: each
// takes from `p` as many of the next `count` samples as it can tell apart
// for certain, stores them in `to`, moves `p` just past the one whitespace
// byte that follows the last of them, and returns their number. It stops
// before anything that is not a short decimal number at most `maxval`
// between whitespace (a comment, another byte, a longer number, a larger
// value, the end of the buffered data), which the reader then takes in full.
// `p` must stand where no digit before it joins a digit at it, and the
// buffered data must be followed by plain_read_ahead zero bytes, which it
// reads past the data and which stop it.
using plain_function = std::size_t(const unsigned char*& p, sample maxval, sample* to, std::size_t count);

// How far past the buffered data a plain_function reads: one block.
inline constexpr std::size_t plain_read_ahead = 64;

// The largest maxval whose samples have at most four digits: above it, up
// to 16 bits, a plain_function reads numbers of five.
inline constexpr sample four_digit_maxval = 9999;

// A fast plain reader, with the level whose instructions it uses: each level
// above the baseline has its own, built for it.
struct plain_reader {
    vector_level built_for;
    plain_function* read;  // null at the baseline, which reads plain samples one at a time
};

struct sample_loops {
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
    plain_reader plain;
};

// The loops of each level that has its own, each defined in
// sample_loops_<level>.cpp.
extern const sample_loops baseline_sample_loops;
extern const sample_loops avx2_sample_loops;

// A plain reader of a level whose raw loops are another level's; defined in
// sample_loops_<level>.cpp.
extern const plain_reader avx512vbmi_plain_reader;

// The loops of a level of this build (each built for that level or a
// narrower one), and those of the vector level in use.
const sample_loops& sample_loops_of_level(vector_level level);
const sample_loops& current_sample_loops();

}  // namespace tovrex

#endif
