// The raw sample loops built for AVX-512 with VBMI (its features are in
// CMakeLists.txt's list of levels): 8-bit samples widened and gray values
// narrowed sixteen at a time, and two-byte samples put in their places by
// byte permutes, 64 bytes a register; the other loops as the compiler builds
// them for the level.
#include "sample_loops.inc"

#include <immintrin.h>

// GCC 12's own AVX-512 intrinsics start from a register left undefined on
// purpose, and then warn of it where they are inlined (GCC's bug 105593,
// mended in GCC 13): nothing here reads an undefined value.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tovrex {
namespace {

// Like the other level files, this one compiles no inline code of a library
// header (sample_loops.h says why): only intrinsics and plain arrays.

// 32-bit samples in one register, and the bytes a register holds.
constexpr std::size_t lanes = 16;
constexpr std::size_t register_bytes = 64;

// The mask of the first `count` of 16 lanes, for any count.
__mmask16 first_lanes(std::size_t count) {
    return _cvtu32_mask16(count >= lanes ? 0xffffu : (1u << count) - 1u);
}

// The mask of the first `count` of 64 bytes, for any count.
__mmask64 first_bytes(std::size_t count) {
    return _cvtu64_mask64(count >= register_bytes ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1u);
}

// The largest of 64 bytes.
sample largest_byte(__m512i bytes) {
    const __m256i half = _mm256_max_epu8(_mm512_castsi512_si256(bytes), _mm512_extracti64x4_epi64(bytes, 1));
    const __m128i quarter = _mm_max_epu8(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    return static_cast<sample>(_mm512_reduce_max_epu32(_mm512_cvtepu8_epi32(quarter)));
}

// 8-bit samples, widened to 32 bits, 16 a store.
sample widen_bytes(const unsigned char* __restrict from, std::size_t n, sample* __restrict to) {
    __m512i largest = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; n - i >= register_bytes; i += register_bytes) {
        const __m512i bytes = _mm512_loadu_si512(from + i);
        largest = _mm512_max_epu8(largest, bytes);
        _mm512_storeu_si512(to + i, _mm512_cvtepu8_epi32(_mm512_castsi512_si128(bytes)));
        _mm512_storeu_si512(to + i + lanes, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 1)));
        _mm512_storeu_si512(to + i + 2 * lanes, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 2)));
        _mm512_storeu_si512(to + i + 3 * lanes, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 3)));
    }
    // The last bytes, fewer than a register, through masked loads and
    // stores, which touch nothing outside the row.
    for (; i < n; i += lanes) {
        const __m128i bytes = _mm512_castsi512_si128(_mm512_maskz_loadu_epi8(first_bytes(n - i < lanes ? n - i : lanes), from + i));
        largest = _mm512_max_epu8(largest, _mm512_castsi128_si512(bytes));
        _mm512_mask_storeu_epi32(to + i, first_lanes(n - i), _mm512_cvtepu8_epi32(bytes));
    }
    return largest_byte(largest);
}

sample unpack_rgb8_permuted(const unsigned char* from, std::size_t count, rgb_pixel* to) {
    return widen_bytes(from, 3 * count, &to->r);
}

// Byte indices that put 16 two-byte samples, most significant byte first,
// from the first or the second half of a register, into the low bytes of 16
// 32-bit lanes, low byte first; the mask zeroes the lanes' upper bytes.
struct word_indices {
    std::uint8_t at[register_bytes];
};

constexpr word_indices make_word_indices(std::size_t half) {
    word_indices indices{};
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        const std::size_t word = half * lanes + lane;
        indices.at[4 * lane] = static_cast<std::uint8_t>(2 * word + 1);
        indices.at[4 * lane + 1] = static_cast<std::uint8_t>(2 * word);
    }
    return indices;
}

constexpr word_indices first_words = make_word_indices(0), second_words = make_word_indices(1);
constexpr std::uint64_t low_two_bytes_of_each_lane = 0x3333333333333333u;

// Two-byte samples, most significant byte first, to 32 bits, 32 a register.
sample widen_words(const unsigned char* __restrict from, std::size_t n, sample* __restrict to) {
    const __m512i first = _mm512_loadu_si512(first_words.at), second = _mm512_loadu_si512(second_words.at);
    const __mmask64 keep = _cvtu64_mask64(low_two_bytes_of_each_lane);
    __m512i bits = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; n - i >= 2 * lanes; i += 2 * lanes) {
        const __m512i bytes = _mm512_loadu_si512(from + 2 * i);
        const __m512i low = _mm512_maskz_permutexvar_epi8(keep, first, bytes);
        const __m512i high = _mm512_maskz_permutexvar_epi8(keep, second, bytes);
        bits = _mm512_or_si512(bits, _mm512_or_si512(low, high));
        _mm512_storeu_si512(to + i, low);
        _mm512_storeu_si512(to + i + lanes, high);
    }
    if (i < n) {
        // The last samples, fewer than a register's, through masked loads
        // and stores, which touch nothing outside the row.
        const std::size_t left = n - i;
        const __m512i bytes = _mm512_maskz_loadu_epi8(first_bytes(2 * left), from + 2 * i);
        const __m512i low = _mm512_maskz_permutexvar_epi8(keep, first, bytes);
        const __m512i high = _mm512_maskz_permutexvar_epi8(keep, second, bytes);
        bits = _mm512_or_si512(bits, _mm512_or_si512(low, high));
        _mm512_mask_storeu_epi32(to + i, first_lanes(left), low);
        if (left > lanes)
            _mm512_mask_storeu_epi32(to + i + lanes, first_lanes(left - lanes), high);
    }
    return static_cast<sample>(_mm512_reduce_or_epi32(bits));
}

sample unpack_rgb16_permuted(const unsigned char* from, std::size_t count, rgb_pixel* to) {
    return widen_words(from, 3 * count, &to->r);
}

// Gray values to bytes (vpmovdb keeps each value's low byte), 64 a step.
sample pack_gray8_narrowed(const sample* __restrict from, std::size_t count, unsigned char* __restrict to) {
    __m512i bits = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; count - i >= register_bytes; i += register_bytes) {
        const __m512i a = _mm512_loadu_si512(from + i), b = _mm512_loadu_si512(from + i + lanes);
        const __m512i c = _mm512_loadu_si512(from + i + 2 * lanes), d = _mm512_loadu_si512(from + i + 3 * lanes);
        bits = _mm512_or_si512(bits, _mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm512_cvtepi32_epi8(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + lanes), _mm512_cvtepi32_epi8(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 2 * lanes), _mm512_cvtepi32_epi8(c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 3 * lanes), _mm512_cvtepi32_epi8(d));
    }
    for (; i < count; i += lanes) {
        const __mmask16 mask = first_lanes(count - i);
        const __m512i grays = _mm512_maskz_loadu_epi32(mask, from + i);
        bits = _mm512_or_si512(bits, grays);
        _mm512_mask_cvtepi32_storeu_epi8(to + i, mask, grays);
    }
    return static_cast<sample>(_mm512_reduce_or_epi32(bits));
}

// Byte indices that take, from 16 32-bit values, the two low bytes of each,
// the more significant first, into the first 32 bytes.
constexpr word_indices make_big_endian_words() {
    word_indices indices{};
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        indices.at[2 * lane] = static_cast<std::uint8_t>(4 * lane + 1);
        indices.at[2 * lane + 1] = static_cast<std::uint8_t>(4 * lane);
    }
    return indices;
}

constexpr word_indices big_endian_words = make_big_endian_words();

// Gray values to two bytes, most significant first, 32 a step.
sample pack_gray16_permuted(const sample* __restrict from, std::size_t count, unsigned char* __restrict to) {
    const __m512i indices = _mm512_loadu_si512(big_endian_words.at);
    __m512i bits = _mm512_setzero_si512();
    std::size_t i = 0;
    for (; count - i >= 2 * lanes; i += 2 * lanes) {
        const __m512i a = _mm512_loadu_si512(from + i), b = _mm512_loadu_si512(from + i + lanes);
        bits = _mm512_or_si512(bits, _mm512_or_si512(a, b));
        // The first 32 bytes of each permute hold its 16 samples.
        const __m512i words = _mm512_inserti64x4(_mm512_permutexvar_epi8(indices, a),
                                                 _mm512_castsi512_si256(_mm512_permutexvar_epi8(indices, b)), 1);
        _mm512_storeu_si512(to + 2 * i, words);
    }
    for (; i < count; i += lanes) {
        const std::size_t left = count - i;
        const __m512i grays = _mm512_maskz_loadu_epi32(first_lanes(left), from + i);
        bits = _mm512_or_si512(bits, grays);
        _mm512_mask_storeu_epi8(to + 2 * i, first_bytes(2 * left), _mm512_permutexvar_epi8(indices, grays));
    }
    return static_cast<sample>(_mm512_reduce_or_epi32(bits));
}

}  // namespace

// The rest are the plain loops, built for this level.
const sample_loops avx512vbmi_sample_loops = {
    unpack_rgb8_permuted,
    unpack_rgb16_permuted,
    loops_of_this_level.unpack_gray8,
    loops_of_this_level.unpack_gray16,
    loops_of_this_level.unpack_gray_alpha8,
    loops_of_this_level.unpack_gray_alpha16,
    loops_of_this_level.unpack_rgba8,
    loops_of_this_level.unpack_rgba16,
    pack_gray8_narrowed,
    pack_gray16_permuted,
};

}  // namespace tovrex
