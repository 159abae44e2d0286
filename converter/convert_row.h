// Luminance of a row of colour pixels.
#ifndef TOGRAY_CONVERT_ROW_H
#define TOGRAY_CONVERT_ROW_H

#include "convert_row_loops.h"
#include "tovrex.h"

#include <array>
#include <cstdint>

// Weight tables of the 8-bit method: entry k is 77 k, 150 k and 29 k. The
// weights add up to 256, so one entry of each sums to at most 255 x 256.
using weight_table = std::array<std::int32_t, 256>;
extern const weight_table red_weights;
extern const weight_table green_weights;
extern const weight_table blue_weights;

// Fills gray_row[0..cols) with the luminance of pixel_row[0..cols), on the
// same scale 0..maxval. maxval <= 255 takes the tables (truncated); larger
// maxvals take the double-precision formula (rounded, halves up). Every
// sample must be at most maxval. cols <= 0 leaves gray_row untouched.
void convert_nonempty_row(const rgb_pixel* pixel_row, sample* gray_row, int cols, sample maxval);
inline void convert_row(const rgb_pixel* pixel_row, sample* gray_row, int cols, sample maxval) {
    if (cols > 0)
        convert_nonempty_row(pixel_row, gray_row, cols, maxval);
}

#endif
