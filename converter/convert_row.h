// Luminance of a row of colour pixels.
#ifndef TOGRAY_CONVERT_ROW_H
#define TOGRAY_CONVERT_ROW_H

#include "tovrex.h"

#include <array>
#include <cstdint>

// Weight tables of the 8-bit method: entry k is 77 k, 150 k and 29 k. The
// weights add up to 256, so one entry of each sums to at most 255 x 256.
using weight_table = std::array<std::int32_t, 256>;
extern const weight_table red_weights;
extern const weight_table green_weights;
extern const weight_table blue_weights;

// Coefficients of the method for samples wider than 8 bits. They add up to
// exactly 1.0 in double arithmetic.
inline constexpr double red_coefficient = 0.2989;
inline constexpr double green_coefficient = 0.5866;
inline constexpr double blue_coefficient = 0.1145;
inline constexpr double rounding_addend = 0.5;

// Fills gray_row[0..cols) with the luminance of pixel_row[0..cols), on the
// same scale 0..maxval. maxval <= 255 takes the tables (truncated); larger
// maxvals take the double-precision formula (rounded, halves up). Every
// sample must be at most maxval. cols <= 0 leaves gray_row untouched.
void convert_row(const rgb_pixel* pixel_row, sample* gray_row, int cols, sample maxval);

#endif
