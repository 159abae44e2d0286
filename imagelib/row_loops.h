// The loops that move raw samples between bytes and rows, declared once and
// built once for each vector level (row_loops.cpp). A file built for a wider
// level must not share inline code with the rest of the library, or the
// linker could hand its wide instructions to every caller: this header
// declares plain functions and types only.
#ifndef TOVREX_ROW_LOOPS_H
#define TOVREX_ROW_LOOPS_H

#include "tovrex.h"

#include <cstddef>

namespace tovrex {

// Unpackers of whole raw pixels: each fills `count` pixels from the bytes
// and returns a value that is at most maxval when every sample is: the
// largest sample, or the bitwise or of all samples, which is cheaper and
// exact for maxvals of the form 2^k - 1. The caller checks every sample
// when that value exceeds maxval. Two-byte samples are built from their
// bytes, most significant first, wherever the buffer puts them.
using unpack_function = sample(const unsigned char* from, std::size_t count, rgb_pixel* to);

// Packers of raw gray samples: each writes `count` samples as bytes and
// returns their bitwise or, which is at most maxval when every sample is.
using pack_function = sample(const sample* from, std::size_t count, unsigned char* to);

struct sample_loops {
    unpack_function* unpack_rgb8;
    unpack_function* unpack_rgb16;
    unpack_function* unpack_gray8;
    unpack_function* unpack_gray16;
    pack_function* pack_gray8;
    pack_function* pack_gray16;
};

// One set for each vector level this build has.
extern const sample_loops baseline_sample_loops;
#if TOVREX_AVX2_LEVEL
extern const sample_loops avx2_sample_loops;
#endif

}  // namespace tovrex

#endif
