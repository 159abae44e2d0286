// Rows: storage for one row of pixels or samples, sized through an
// overflow-checked product and never handed back unusable, and the loops
// that move samples between raw bytes and rows.
#include "internal.h"

#include <cstdlib>

#if TOVREX_AVX2_VERSIONS
#include <immintrin.h>
#endif

namespace tovrex {
namespace {

sample unpack_rgb8_baseline(const unsigned char* __restrict from, int count, rgb_pixel* to) {
    sample* __restrict samples = samples_of(to);
    unsigned char largest = 0;
    for (int i = 0; i < 3 * count; ++i) {
        samples[i] = from[i];
        largest = from[i] > largest ? from[i] : largest;
    }
    return largest;
}

#if TOVREX_AVX2_VERSIONS
// The same with AVX2: each instruction widens eight bytes straight from memory.
__attribute__((target("avx2"))) sample unpack_rgb8_avx2(const unsigned char* __restrict from, int count,
                                                        rgb_pixel* to) {
    sample* __restrict samples = samples_of(to);
    const int total = 3 * count;
    __m256i largest = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= total; i += 32) {
        largest = _mm256_max_epu8(largest, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
        for (int k = 0; k < 32; k += 8) {
            const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i + k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + i + k), _mm256_cvtepu8_epi32(eight));
        }
    }
    alignas(32) unsigned char lanes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), largest);
    unsigned char result = 0;
    for (const unsigned char lane : lanes)
        result = lane > result ? lane : result;
    for (; i < total; ++i) {
        samples[i] = from[i];
        result = from[i] > result ? from[i] : result;
    }
    return result;
}
#endif

}  // namespace

sample unpack_rgb8(const unsigned char* from, int count, rgb_pixel* to) {
#if TOVREX_AVX2_VERSIONS
    if (__builtin_cpu_supports("avx2"))
        return unpack_rgb8_avx2(from, count, to);
#endif
    return unpack_rgb8_baseline(from, count, to);
}

TOVREX_SAMPLE_LOOP sample unpack_rgb16(const unsigned char* __restrict from, int count, rgb_pixel* to) {
    sample* __restrict samples = samples_of(to);
    sample bits = 0;
    for (int i = 0; i < 3 * count; ++i) {
        samples[i] = static_cast<sample>(from[2 * i] << 8 | from[2 * i + 1]);
        bits |= samples[i];
    }
    return bits;
}

TOVREX_SAMPLE_LOOP sample unpack_gray8(const unsigned char* __restrict from, int count, rgb_pixel* __restrict to) {
    unsigned char largest = 0;
    for (int i = 0; i < count; ++i) {
        to[i].r = to[i].g = to[i].b = from[i];
        largest = from[i] > largest ? from[i] : largest;
    }
    return largest;
}

TOVREX_SAMPLE_LOOP sample unpack_gray16(const unsigned char* __restrict from, int count, rgb_pixel* __restrict to) {
    sample bits = 0;
    for (int i = 0; i < count; ++i) {
        const sample v = static_cast<sample>(from[2 * i] << 8 | from[2 * i + 1]);
        to[i].r = to[i].g = to[i].b = v;
        bits |= v;
    }
    return bits;
}

namespace {

sample pack_gray8_baseline(const sample* __restrict from, int count, unsigned char* __restrict to) {
    sample bits = 0;
    for (int i = 0; i < count; ++i) {
        to[i] = static_cast<unsigned char>(from[i]);
        bits |= from[i];
    }
    return bits;
}

#if TOVREX_AVX2_VERSIONS
// The same with AVX2, 32 samples a step. The packing instructions saturate
// where a cast truncates, which differs only for samples above 255, and
// those make the or exceed maxval, so the row is refused either way.
__attribute__((target("avx2"))) sample pack_gray8_avx2(const sample* __restrict from, int count,
                                                       unsigned char* __restrict to) {
    __m256i bits = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const auto* in = reinterpret_cast<const __m256i*>(from + i);
        const __m256i s0 = _mm256_loadu_si256(in), s1 = _mm256_loadu_si256(in + 1);
        const __m256i s2 = _mm256_loadu_si256(in + 2), s3 = _mm256_loadu_si256(in + 3);
        bits = _mm256_or_si256(bits, _mm256_or_si256(_mm256_or_si256(s0, s1), _mm256_or_si256(s2, s3)));
        // Packing works within 128-bit halves; the permutation puts the bytes back in order.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(s0, s1), _mm256_packus_epi32(s2, s3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                            _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    }
    alignas(32) sample lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), bits);
    sample result = 0;
    for (const sample lane : lanes)
        result |= lane;
    for (; i < count; ++i) {
        to[i] = static_cast<unsigned char>(from[i]);
        result |= from[i];
    }
    return result;
}
#endif

}  // namespace

sample pack_gray8(const sample* from, int count, unsigned char* to) {
#if TOVREX_AVX2_VERSIONS
    if (__builtin_cpu_supports("avx2"))
        return pack_gray8_avx2(from, count, to);
#endif
    return pack_gray8_baseline(from, count, to);
}

TOVREX_SAMPLE_LOOP sample pack_gray16(const sample* __restrict from, int count, unsigned char* __restrict to) {
    sample bits = 0;
    for (int i = 0; i < count; ++i) {
        to[2 * i] = static_cast<unsigned char>(from[i] >> 8);
        to[2 * i + 1] = static_cast<unsigned char>(from[i]);
        bits |= from[i];
    }
    return bits;
}

}  // namespace tovrex

using tovrex::image_error;

void* pm_allocrow(int cols, std::size_t element_size) {
    if (cols < 0)
        image_error("cannot allocate a row of %d elements", cols);
    std::size_t bytes = 0;
    // A width from a header times the element size must not wrap to a small size.
    if (__builtin_mul_overflow(static_cast<std::size_t>(cols), element_size, &bytes))
        image_error("cannot allocate a row of %d elements of %zu bytes: too large", cols, element_size);
    // An empty row still gets storage of its own, so it can be freed like any other.
    void* row = std::malloc(bytes > 0 ? bytes : 1);
    if (row == nullptr)
        image_error("out of memory: cannot allocate a row of %d elements (%zu bytes)", cols, bytes);
    return row;
}

void pm_freerow(void* row) {
    std::free(row);
}
