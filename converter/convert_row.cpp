// Luminance of a row of colour pixels: table lookup for 8-bit samples, a
// double-precision formula for wider ones.
#include "convert_row.h"

#include "convert_row_loops.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

// The formula must give the same bits everywhere: every intermediate result
// is rounded to double, which a wider evaluation method would not do.
#if FLT_EVAL_METHOD != 0
#error "double arithmetic must be evaluated in double precision (FLT_EVAL_METHOD 0)"
#endif

namespace {

// Largest maxval whose samples index the 256-entry tables.
constexpr sample max_table_maxval = 255;

// The weighted sum of the tables is scaled by 256.
constexpr int table_shift = 8;

consteval weight_table make_weights(std::int32_t weight) {
    weight_table table{};
    for (std::int32_t k = 0; k < 256; ++k)
        table[static_cast<std::size_t>(k)] = weight * k;
    return table;
}

}  // namespace

// Constant data computed by the compiler: no start-up code fills them.
constinit const weight_table red_weights = make_weights(77);
constinit const weight_table green_weights = make_weights(150);
constinit const weight_table blue_weights = make_weights(29);

static_assert(make_weights(77)[255] == 19635 && make_weights(150)[255] == 38250 && make_weights(29)[255] == 7395);
static_assert((red_coefficient + green_coefficient) + blue_coefficient == 1.0);

namespace {

// Three table reads, two additions and a shift a pixel. Samples are at most
// maxval <= 255, so every index lies in 0..255.
void convert_by_tables(const rgb_pixel* __restrict pixel_row, sample* __restrict gray_row, std::size_t cols) {
    // Red and green come in one 64-bit load, which frees a load slot a pixel.
    constexpr bool red_first = std::endian::native == std::endian::little;
#pragma GCC unroll 8
    for (std::size_t c = 0; c < cols; ++c) {
        const rgb_pixel& p = pixel_row[c];
        std::uint64_t red_green;
        std::memcpy(&red_green, &p, sizeof red_green);
        const auto low = static_cast<sample>(red_green);
        const auto high = static_cast<sample>(red_green >> 32);
        const sample r = red_first ? low : high;
        const sample g = red_first ? high : low;
        gray_row[c] = static_cast<sample>(red_weights[r] + green_weights[g] + blue_weights[p.b]) >> table_shift;
    }
}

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

formula_function* formula_row_for(vector_level level) {
#if TOVREX_AVX2_LEVEL
    if (level == vector_avx2)
        return formula_row_avx2;
#endif
    (void)level;
    return formula_row_baseline;
}

}  // namespace

void convert_nonempty_row(const rgb_pixel* pixel_row, sample* gray_row, int cols, sample maxval) {
    const auto count = static_cast<std::size_t>(cols);
    if (maxval <= max_table_maxval)
        convert_by_tables(pixel_row, gray_row, count);
    else if (maxval <= max_int32_maxval)
        formula_row_for(pm_vector_level())(pixel_row, gray_row, count);
    else
        convert_wide_by_formula(pixel_row, gray_row, count);
}
