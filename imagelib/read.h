// The reader's formats and the sizes of their rasters.
#ifndef TOVREX_READ_H
#define TOVREX_READ_H

#include "tovrex.h"

#include <cstdint>

namespace tovrex {

// The format codes handed out by ppm_readppminit: the digit of the magic number.
inline constexpr int pbm_plain = '1';
inline constexpr int pgm_plain = '2';
inline constexpr int ppm_plain = '3';
inline constexpr int pbm_raw = '4';
inline constexpr int pgm_raw = '5';
inline constexpr int ppm_raw = '6';

// How many bytes the raster of an image of cols x rows of this format and
// maxval takes at the least: exactly that for raw formats; for plain ones,
// one digit a sample and one separator between samples (PBM: one byte a
// pixel). Returns false when the size does not fit a std::uint64_t.
bool least_raster_bytes(int format, std::uint64_t cols, std::uint64_t rows, sample maxval, std::uint64_t& bytes);

}  // namespace tovrex

#endif
