// Rows of decoded pixels to gray through togray's own row conversion, so that
// every result is the luminance that togray gives for those pixels: the
// tables for 8-bit samples, the double-precision formula for 16-bit ones.
#ifndef TOGRAY_FOLDER_GRAY_ROWS_H
#define TOGRAY_FOLDER_GRAY_ROWS_H

#include "samples.h"

#include <cstddef>
#include <cstdint>

// The pixels converted at a time: a worker's scratch rows stay in its cache.
inline constexpr std::size_t pixels_at_a_time = 1024;

// A worker's scratch rows for the conversion.
struct gray_scratch {
    rgb_pixel pixels[pixels_at_a_time];
    sample grays[pixels_at_a_time];
};

// `width` pixels of 8-bit samples, `bands` a pixel (3: red, green, blue; 1:
// gray), to one gray byte each.
void gray_row_8(const unsigned char* from, int bands, std::size_t width, unsigned char* to, gray_scratch& scratch);

// The same for 16-bit samples in the machine's order, to two bytes each,
// most significant first.
void gray_row_16(const std::uint16_t* from, int bands, std::size_t width, unsigned char* to, gray_scratch& scratch);

#endif
