// Luminance of a row of colour pixels: table lookup for 8-bit samples, a
// double-precision formula for wider ones, each through the row loops of the
// vector level in use.
#include "convert_row.h"

#include "convert_row_loops.h"
#include "vector_levels.h"

#include <cfloat>
#include <cstdint>
#include <iterator>

// The formula must give the same bits everywhere: every intermediate result
// is rounded to double, which a wider evaluation method would not do.
#if FLT_EVAL_METHOD != 0
#error "double arithmetic must be evaluated in double precision (FLT_EVAL_METHOD 0)"
#endif

static_assert((red_coefficient + green_coefficient) + blue_coefficient == 1.0);

namespace {

// The row loops of each vector level, indexed by level.
const convert_loops* const level_convert_loops[] = {
    &baseline_convert_loops,
#ifdef TOVREX_LEVEL_AVX2
    &avx2_convert_loops,
#endif
#ifdef TOVREX_LEVEL_AVX512VBMI
    &avx512vbmi_convert_loops,
#endif
};
static_assert(std::size(level_convert_loops) == vector_level_count, "one entry for each vector level");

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

const convert_loops& convert_loops_of_level(vector_level level) {
    return *level_convert_loops[level];
}

void convert_row(const rgb_pixel* pixel_row, sample* gray_row, int cols, sample maxval) {
    if (cols <= 0)
        return;
    const auto count = static_cast<std::size_t>(cols);
    const convert_loops& loops = convert_loops_of_level(vector_level_in_use());
    if (maxval <= max_table_maxval)
        loops.table_row(pixel_row, gray_row, count);
    else if (maxval <= max_int32_maxval)
        loops.formula_row(pixel_row, gray_row, count);
    else
        convert_wide_by_formula(pixel_row, gray_row, count);
}
