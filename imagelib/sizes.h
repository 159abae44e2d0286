// Sizes computed from header numbers, which are claims: the largest width
// and height, checked products, whether an image has any pixels at all, and
// how many bytes its raster takes at the least.
#ifndef TOVREX_SIZES_H
#define TOVREX_SIZES_H

#include "formats.h"

#include <cstdint>

namespace tovrex {

// Width and height are ints, in every format.
inline constexpr std::uint64_t max_dimension = 2147483647;

// Returns false when a * b does not fit a std::uint64_t, so that a product
// of claims is reported as too large instead of wrapping to a small size.
bool multiply_sizes(std::uint64_t a, std::uint64_t b, std::uint64_t& product);

// Whether an image of cols x rows has pixels. One that has none (of width or
// height 0) has no raster: it is complete at its header, however many rows
// of no pixels, or pixels of no rows, the header declares.
bool has_pixels(int cols, int rows);

// How many bytes the raster of an image of cols x rows of this format and
// maxval takes at the least: exactly that for raw formats; for plain ones,
// one digit a sample and one separator between samples (PBM: one byte a
// pixel). Returns false when the size does not fit a std::uint64_t.
bool least_raster_bytes(image_format format, std::uint64_t cols, std::uint64_t rows, sample maxval, std::uint64_t& bytes);

}  // namespace tovrex

#endif
