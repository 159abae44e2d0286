// The row loops of the luminance, declared once and built once for each
// vector level (one file a level, from convert_row_loops.inc). A file built
// for a wider level must not share inline code with the rest of the
// program, or the linker could hand its wide instructions to every caller:
// this header declares plain functions, constants and data only.
#ifndef TOGRAY_CONVERT_ROW_LOOPS_H
#define TOGRAY_CONVERT_ROW_LOOPS_H

#include "samples.h"
#include "vector_levels.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Weight tables of the 8-bit method: entry k is 77 k, 150 k and 29 k. The
// weights add up to 256, so one entry of each sums to at most 255 x 256.
using weight_table = std::array<std::int32_t, 256>;
extern const weight_table red_weights;
extern const weight_table green_weights;
extern const weight_table blue_weights;

// Largest maxval whose samples index the 256-entry tables.
inline constexpr sample max_table_maxval = 255;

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

// A method on `count` pixels: the tables for samples up to max_table_maxval,
// the formula for samples up to max_int32_maxval.
using row_function = void(const rgb_pixel* pixel_row, sample* gray_row, std::size_t count);

// The row loops of one vector level.
struct convert_loops {
    vector_level built_for;  // the level whose instructions these loops use
    row_function* table_row;
    row_function* formula_row;
};

// The table method as a scalar loop, which a level uses unless it has a
// faster one of its own: vector gathers of the tables were slower.
row_function convert_by_tables;

// The loops of each vector level, each defined in convert_row_loops_<level>.cpp.
extern const convert_loops baseline_convert_loops;
extern const convert_loops avx2_convert_loops;
extern const convert_loops avx512vbmi_convert_loops;

// The loops of a level of this build: built for that level or a narrower one.
const convert_loops& convert_loops_of_level(vector_level level);

#endif
