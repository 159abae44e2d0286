// Luminance of a row of colour pixels: table lookup for 8-bit samples, a
// double-precision formula for wider ones.
#include "convert_row.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the processor has AVX2, the formula runs on eight pixels a step;
// TOGRAY_NO_CLONES keeps only the baseline code (to test it).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TOGRAY_NO_CLONES)
#include <immintrin.h>
#define TOGRAY_AVX2_FORMULA 1
#else
#define TOGRAY_AVX2_FORMULA 0
#endif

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

void convert_by_tables(const rgb_pixel* __restrict pixel_row, sample* __restrict gray_row, int cols) {
    // Samples are at most maxval <= 255, so every index lies in 0..255.
    // Red and green come in one 64-bit load, which frees a load slot a pixel.
    constexpr bool red_first = std::endian::native == std::endian::little;
#pragma GCC unroll 8
    for (int c = 0; c < cols; ++c) {
        const rgb_pixel& p = pixel_row[c];
        std::uint64_t red_green;
        std::memcpy(&red_green, &p, sizeof red_green);
        const auto low = static_cast<std::uint32_t>(red_green);
        const auto high = static_cast<std::uint32_t>(red_green >> 32);
        const sample r = red_first ? low : high;
        const sample g = red_first ? high : low;
        gray_row[c] = static_cast<sample>(red_weights[r] + green_weights[g] + blue_weights[p.b]) >> table_shift;
    }
}

sample luminance_by_formula(const rgb_pixel& p) {
    const double luminance = ((static_cast<double>(p.r) * red_coefficient +
                               static_cast<double>(p.g) * green_coefficient) +
                              static_cast<double>(p.b) * blue_coefficient) +
                             rounding_addend;
    // Through a 64-bit integer, so that results of 2^31 and above keep their value.
    return static_cast<sample>(static_cast<std::int64_t>(luminance));
}

#if defined(__SSE2__)

// Samples up to this fit a signed 32-bit lane, which is what the vector
// conversions take; so do the results, which never exceed maxval.
constexpr sample max_vector_maxval = INT32_MAX;

// The formula on two pixels at once: the same operations in the same order,
// each rounded to double exactly as the scalar ones, so the same bits.
__m128i luminance_of_two(__m128i reds, __m128i greens, __m128i blues) {
    const __m128d red = _mm_mul_pd(_mm_cvtepi32_pd(reds), _mm_set1_pd(red_coefficient));
    const __m128d green = _mm_mul_pd(_mm_cvtepi32_pd(greens), _mm_set1_pd(green_coefficient));
    const __m128d blue = _mm_mul_pd(_mm_cvtepi32_pd(blues), _mm_set1_pd(blue_coefficient));
    const __m128d luminance = _mm_add_pd(_mm_add_pd(_mm_add_pd(red, green), blue), _mm_set1_pd(rounding_addend));
    return _mm_cvttpd_epi32(luminance);
}

// Four pixels a step: three loads hold r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3,
// and lane shuffles gather each channel of two pixels into the low lanes.
int convert_by_formula_vectors(const rgb_pixel* pixel_row, sample* gray_row, int cols) {
    const auto* samples = reinterpret_cast<const __m128i*>(pixel_row);
    int c = 0;
    for (; c + 4 <= cols; c += 4, samples += 3) {
        const __m128i a = _mm_loadu_si128(samples);
        const __m128i b = _mm_loadu_si128(samples + 1);
        const __m128i d = _mm_loadu_si128(samples + 2);
        // Pixels 0 and 1: r0 = a0, r1 = a3; g0 = a1, g1 = b0; b0 = a2, b1 = b1.
        const __m128i ab_low = _mm_unpacklo_epi64(_mm_srli_si128(a, 4), b);  // g0 b0 r1 | g1 b1
        const __m128i reds01 = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 3, 0));
        const __m128i greens01 = _mm_shuffle_epi32(ab_low, _MM_SHUFFLE(3, 3, 2, 0));
        const __m128i blues01 = _mm_shuffle_epi32(ab_low, _MM_SHUFFLE(3, 3, 3, 1));
        // Pixels 2 and 3: r2 = b2, r3 = d1; g2 = b3, g3 = d2; b2 = d0, b3 = d3.
        const __m128i bd_high = _mm_unpackhi_epi64(b, d);  // r2 g2 | g3 b3
        const __m128i reds23 = _mm_unpacklo_epi32(_mm_shuffle_epi32(b, _MM_SHUFFLE(3, 3, 3, 2)),
                                                  _mm_shuffle_epi32(d, _MM_SHUFFLE(3, 3, 3, 1)));
        const __m128i greens23 = _mm_shuffle_epi32(bd_high, _MM_SHUFFLE(3, 3, 2, 1));
        const __m128i blues23 = _mm_unpacklo_epi32(d, _mm_srli_si128(d, 12));
        const __m128i grays01 = luminance_of_two(reds01, greens01, blues01);
        const __m128i grays23 = luminance_of_two(reds23, greens23, blues23);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(gray_row + c), _mm_unpacklo_epi64(grays01, grays23));
    }
    return c;
}

#endif

#if TOGRAY_AVX2_FORMULA
// The formula on four pixels at once, in the same order of operations.
__attribute__((target("avx2"))) __m128i luminance_of_four(__m128i reds, __m128i greens, __m128i blues) {
    const __m256d red = _mm256_mul_pd(_mm256_cvtepi32_pd(reds), _mm256_set1_pd(red_coefficient));
    const __m256d green = _mm256_mul_pd(_mm256_cvtepi32_pd(greens), _mm256_set1_pd(green_coefficient));
    const __m256d blue = _mm256_mul_pd(_mm256_cvtepi32_pd(blues), _mm256_set1_pd(blue_coefficient));
    const __m256d luminance =
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(red, green), blue), _mm256_set1_pd(rounding_addend));
    return _mm256_cvttpd_epi32(luminance);
}

// Eight pixels a step: three loads hold r0 g0 b0 r1 g1 b1 r2 g2 | b2 r3 g3 b3
// r4 g4 b4 r5 | g5 b5 r6 g6 b6 r7 g7 b7; blends give every lane the wanted
// channel of some pixel and a permutation puts the pixels in order.
__attribute__((target("avx2"))) int convert_by_formula_avx2(const rgb_pixel* pixel_row, sample* gray_row, int cols) {
    const auto* samples = reinterpret_cast<const __m256i*>(pixel_row);
    const __m256i red_lanes = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5);
    const __m256i green_lanes = _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6);
    const __m256i blue_lanes = _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7);
    int c = 0;
    for (; c + 8 <= cols; c += 8, samples += 3) {
        const __m256i a = _mm256_loadu_si256(samples);
        const __m256i b = _mm256_loadu_si256(samples + 1);
        const __m256i d = _mm256_loadu_si256(samples + 2);
        const __m256i reds = _mm256_permutevar8x32_epi32(
            _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0b10010010), d, 0b00100100), red_lanes);
        const __m256i greens = _mm256_permutevar8x32_epi32(
            _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0b00100100), d, 0b01001001), green_lanes);
        const __m256i blues = _mm256_permutevar8x32_epi32(
            _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0b01001001), d, 0b10010010), blue_lanes);
        const __m128i low = luminance_of_four(_mm256_castsi256_si128(reds), _mm256_castsi256_si128(greens),
                                              _mm256_castsi256_si128(blues));
        const __m128i high = luminance_of_four(_mm256_extracti128_si256(reds, 1), _mm256_extracti128_si256(greens, 1),
                                               _mm256_extracti128_si256(blues, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(gray_row + c), _mm256_set_m128i(high, low));
    }
    return c;
}
#endif

}  // namespace

void convert_row(const rgb_pixel* pixel_row, sample* gray_row, int cols, sample maxval) {
    if (maxval <= max_table_maxval) {
        convert_by_tables(pixel_row, gray_row, cols);
        return;
    }
    int c = 0;
#if defined(__SSE2__)
    if (maxval <= max_vector_maxval) {
#if TOGRAY_AVX2_FORMULA
        if (__builtin_cpu_supports("avx2"))
            c = convert_by_formula_avx2(pixel_row, gray_row, cols);
#endif
        c += convert_by_formula_vectors(pixel_row + c, gray_row + c, cols - c);
    }
#endif
    for (; c < cols; ++c)
        gray_row[c] = luminance_by_formula(pixel_row[c]);
}
