// The formula as a plain loop for the compiler to vectorize. This file is
// built once for each vector level, with that level's instruction set and
// TOGRAY_FORMULA_ROW naming the function it defines. Every level gives the
// same bits: each operation is rounded to double in the order written, and
// no level may contract a multiply and an add into one.
#include "convert_row_loops.h"

#include <cstdint>

#ifndef TOGRAY_FORMULA_ROW
#define TOGRAY_FORMULA_ROW formula_row_baseline
#endif

void TOGRAY_FORMULA_ROW(const rgb_pixel* __restrict pixel_row, sample* __restrict gray_row, std::size_t count) {
    for (std::size_t c = 0; c < count; ++c) {
        // Through signed 32-bit integers, exactly: samples and results are
        // at most max_int32_maxval here.
        const auto r = static_cast<double>(static_cast<std::int32_t>(pixel_row[c].r));
        const auto g = static_cast<double>(static_cast<std::int32_t>(pixel_row[c].g));
        const auto b = static_cast<double>(static_cast<std::int32_t>(pixel_row[c].b));
        const double luminance = ((r * red_coefficient + g * green_coefficient) + b * blue_coefficient) + rounding_addend;
        gray_row[c] = static_cast<sample>(static_cast<std::int32_t>(luminance));
    }
}
