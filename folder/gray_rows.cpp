// Decoded samples to rgb_pixel rows, convert_row on them, and the gray
// samples back to bytes, a block of pixels at a time.
#include "gray_rows.h"

#include "convert_row.h"

#include <algorithm>

namespace {

constexpr sample max_8_bit = 255;
constexpr sample max_16_bit = 65535;

// Any `bands` other than 1 is read as three samples a pixel. `count` must not exceed
// pixels_at_a_time, the room in the scratch row that the callers pass.
template <typename sample_type>
void to_pixels(const sample_type* from, int bands, std::size_t count, rgb_pixel* pixels) {
    if (bands == 1) {
        // A gray sample goes into all three channels, so convert_row takes gray and colour alike.
        for (std::size_t i = 0; i < count; ++i)
            pixels[i] = {from[i], from[i], from[i]};
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = {from[3 * i], from[3 * i + 1], from[3 * i + 2]};
}

}  // namespace

void gray_row_8(const unsigned char* from, int bands, std::size_t width, unsigned char* to, gray_scratch& scratch) {
    for (std::size_t done = 0; done < width;) {
        // The last block is the remainder: a width of 2500 goes as 1024, 1024 and 452. A width of
        // 0 writes nothing.
        const std::size_t count = std::min(pixels_at_a_time, width - done);
        // `done` counts pixels, `from` samples: with 3 bands, pixel 1024 starts at sample 3072.
        to_pixels(from + done * static_cast<std::size_t>(bands), bands, count, scratch.pixels);
        convert_row(scratch.pixels, scratch.grays, static_cast<int>(count), max_8_bit);
        for (std::size_t i = 0; i < count; ++i)
            to[done + i] = static_cast<unsigned char>(scratch.grays[i]);
        done += count;
    }
}

void gray_row_16(const std::uint16_t* from, int bands, std::size_t width, unsigned char* to, gray_scratch& scratch) {
    for (std::size_t done = 0; done < width;) {
        const std::size_t count = std::min(pixels_at_a_time, width - done);
        to_pixels(from + done * static_cast<std::size_t>(bands), bands, count, scratch.pixels);
        convert_row(scratch.pixels, scratch.grays, static_cast<int>(count), max_16_bit);
        for (std::size_t i = 0; i < count; ++i) {
            // Shifting gives the same byte order on every machine: gray 0x1234 at pixel 5 puts
            // 0x12 in to[10] and 0x34 in to[11].
            to[2 * (done + i)] = static_cast<unsigned char>(scratch.grays[i] >> 8);
            to[2 * (done + i) + 1] = static_cast<unsigned char>(scratch.grays[i] & 0xff);
        }
        done += count;
    }
}
