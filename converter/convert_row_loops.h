// The formula's loop, declared once and built once for each vector level
// (convert_row_loops.cpp). A file built for a wider level must not share
// inline code with the rest of the program, or the linker could hand its
// wide instructions to every caller: this header declares plain functions
// and constants only.
#ifndef TOGRAY_CONVERT_ROW_LOOPS_H
#define TOGRAY_CONVERT_ROW_LOOPS_H

#include "tovrex.h"

#include <cstddef>

// Coefficients of the method for samples wider than 8 bits. They add up to
// exactly 1.0 in double arithmetic.
inline constexpr double red_coefficient = 0.2989;
inline constexpr double green_coefficient = 0.5866;
inline constexpr double blue_coefficient = 0.1145;
inline constexpr double rounding_addend = 0.5;

// Samples up to this fit a signed 32-bit integer, which every vector
// instruction set converts to double and back; so do the results, which
// never exceed maxval.
inline constexpr sample max_int32_maxval = 2147483647;

// The formula on `count` pixels whose samples are at most max_int32_maxval.
using formula_function = void(const rgb_pixel* pixel_row, sample* gray_row, std::size_t count);

formula_function formula_row_baseline;
#if TOVREX_AVX2_LEVEL
formula_function formula_row_avx2;
#endif

#endif
