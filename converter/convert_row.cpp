// Luminance of a row of colour pixels: table lookup for 8-bit samples, a
// double-precision formula for wider ones, each through the row loops of the
// vector level in use.
#include "convert_row.h"

#include <cfloat>
#include <cstdint>

// The formula must give the same bits everywhere: every intermediate result
// is rounded to double, which a wider evaluation method would not do.
#if FLT_EVAL_METHOD != 0
#error "double arithmetic must be evaluated in double precision (FLT_EVAL_METHOD 0)"
#endif

static_assert((red_coefficient + green_coefficient) + blue_coefficient == 1.0);

namespace {

#define TOGRAY_LEVEL_CONVERT_LOOPS(level, name, check, loops, converters) &converters,
const convert_loops* const level_convert_loops[vector_level_count] = {
    TOVREX_VECTOR_LEVELS(TOGRAY_LEVEL_CONVERT_LOOPS)};
#undef TOGRAY_LEVEL_CONVERT_LOOPS

// The formula for samples above max_int32_maxval, through a 64-bit integer
// so that results of 2^31 and above keep their value.
void convert_wide_by_formula(const rgb_pixel* pixel_row, sample* gray_row, std::size_t cols) {
    for (std::size_t c = 0; c < cols; ++c) {
        const rgb_pixel& p = pixel_row[c];
        const double luminance = ((static_cast<double>(p.r) * red_coefficient +
                                   static_cast<double>(p.g) * green_coefficient) +
                                  static_cast<double>(p.b) * blue_coefficient) +
                                 rounding_addend;
        gray_row[c] = static_cast<sample>(static_cast<std::int64_t>(luminance));
    }
}

}  // namespace

void convert_nonempty_row(const rgb_pixel* pixel_row, sample* gray_row, int cols, sample maxval) {
    const auto count = static_cast<std::size_t>(cols);
    const convert_loops& loops = *level_convert_loops[pm_vector_level()];
    if (maxval <= max_table_maxval)
        loops.table_row(pixel_row, gray_row, count);
    else if (maxval <= max_int32_maxval)
        loops.formula_row(pixel_row, gray_row, count);
    else
        convert_wide_by_formula(pixel_row, gray_row, count);
}
