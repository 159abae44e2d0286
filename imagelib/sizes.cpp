// Sizes computed from header numbers: checked products, images of no
// pixels, and the least size of a raster.
#include "sizes.h"

namespace tovrex {

bool multiply_sizes(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
    if (b != 0 && a > UINT64_MAX / b)
        return false;
    product = a * b;
    return true;
}

bool has_pixels(int cols, int rows) {
    return cols > 0 && rows > 0;
}

bool least_raster_bytes(image_format format, std::uint64_t cols, std::uint64_t rows, sample maxval,
                        std::uint64_t& bytes) {
    const format_traits& f = traits(format);
    std::uint64_t pixels = 0;
    if (!multiply_sizes(cols, rows, pixels))
        return false;
    if (f.bitmap && f.plain) {
        // One '0' or '1' a pixel; separators are optional.
        bytes = pixels;
        return true;
    }
    if (f.bitmap) {
        // Each row starts on a new byte.
        return multiply_sizes((cols + bitmap_pixels_per_byte - 1) / bitmap_pixels_per_byte, rows, bytes);
    }
    std::uint64_t samples = 0;
    if (!multiply_sizes(pixels, static_cast<std::uint64_t>(f.samples_per_pixel), samples))
        return false;
    if (!f.plain)
        return multiply_sizes(samples, maxval > max_one_byte_sample ? 2 : 1, bytes);
    // One digit a sample, and one separator between two samples.
    if (!multiply_sizes(samples, 2, bytes))
        return false;
    if (bytes > 0)
        --bytes;
    return true;
}

}  // namespace tovrex
