// Sizes computed from header numbers, which are claims: checked products,
// and whether an image has any pixels at all.
#ifndef TOVREX_SIZES_H
#define TOVREX_SIZES_H

#include <cstdint>

namespace tovrex {

// Returns false when a * b does not fit a std::uint64_t, so that a product
// of claims is reported as too large instead of wrapping to a small size.
bool multiply_sizes(std::uint64_t a, std::uint64_t b, std::uint64_t& product);

// Whether an image of cols x rows has pixels. One that has none (of width or
// height 0) has no raster: it is complete at its header, however many rows
// of no pixels, or pixels of no rows, the header declares.
bool has_pixels(int cols, int rows);

}  // namespace tovrex

#endif
