// The reader's formats and the sizes of their rasters.
#ifndef TOVREX_READ_H
#define TOVREX_READ_H

#include "formats.h"
#include "tovrex.h"

#include <cstdint>

namespace tovrex {

// Width and height are ints, in every format.
inline constexpr std::uint64_t max_dimension = 2147483647;

// How many bytes the raster of an image of cols x rows of this format and
// maxval takes at the least: exactly that for raw formats; for plain ones,
// one digit a sample and one separator between samples (PBM: one byte a
// pixel). Returns false when the size does not fit a std::uint64_t.
bool least_raster_bytes(image_format format, std::uint64_t cols, std::uint64_t rows, sample maxval, std::uint64_t& bytes);

}  // namespace tovrex

#endif
