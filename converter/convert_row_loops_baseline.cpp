// The row loops built for the target's baseline instruction set: the formula,
// and the table method as a scalar loop, which the levels without a faster
// one of their own share.
#include "convert_row_loops.inc"

#include <bit>
#include <cstring>

// Three table reads, two additions and a shift a pixel. Samples are at most
// maxval <= 255, so every index lies in 0..255.
void convert_by_tables(const rgb_pixel* __restrict pixel_row, sample* __restrict gray_row, std::size_t count) {
    // The weighted sum of the tables is scaled by 256.
    constexpr int table_shift = 8;
    // Red and green come in one 64-bit load, which frees a load slot a pixel.
    constexpr bool red_first = std::endian::native == std::endian::little;
#pragma GCC unroll 8
    for (std::size_t c = 0; c < count; ++c) {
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

const convert_loops baseline_convert_loops = {TOVREX_BUILT_FOR_LEVEL, convert_by_tables, formula_row};
