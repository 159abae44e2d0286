// The formats that the reader reads, one name each, and what each of them is.
#ifndef TOVREX_FORMATS_H
#define TOVREX_FORMATS_H

#include "tovrex.h"

namespace tovrex {

// The formats that the reader reads: plain and raw PBM, PGM and PPM, by
// their magic numbers P1 to P6, and PAM (P7), whose tuples are read by their
// depth alone: gray; gray and alpha; RGB; RGB and alpha. ppm_readppminit
// hands the format out as its format code, which ppm_readppmrow takes back.
enum class image_format : int {
    pbm_plain,
    pgm_plain,
    ppm_plain,
    pbm_raw,
    pgm_raw,
    ppm_raw,
    pam_gray,
    pam_gray_alpha,
    pam_rgb,
    pam_rgb_alpha,
};

// What a format is: the digit of its magic number, whether its samples are
// decimal text (plain) or bytes (raw), whether a pixel is one bit (PBM,
// where 1 is black and there is no maxval), and how many samples a pixel
// holds: what a raw raster stores, or a plain one writes as numbers.
struct format_traits {
    char magic_digit;
    bool plain;
    bool bitmap;
    int samples_per_pixel;
};

// Indexed by image_format.
inline constexpr format_traits formats[] = {
    {'1', true, true, 1},   {'2', true, false, 1},  {'3', true, false, 3},  {'4', false, true, 1},
    {'5', false, false, 1}, {'6', false, false, 3}, {'7', false, false, 1}, {'7', false, false, 2},
    {'7', false, false, 3}, {'7', false, false, 4},
};
static_assert(sizeof formats / sizeof formats[0] == static_cast<int>(image_format::pam_rgb_alpha) + 1,
              "one entry for each format");

constexpr const format_traits& traits(image_format format) {
    return formats[static_cast<int>(format)];
}

// The magic number of PAM, whose format its header's depth gives.
inline constexpr char pam_magic_digit = '7';

// The PAM depths read, 1 to 4, each a format of its own.
inline constexpr int max_pam_depth = 4;
constexpr image_format pam_format(int depth) {
    return static_cast<image_format>(static_cast<int>(image_format::pam_gray) + depth - 1);
}
static_assert(
    [] {
        for (int depth = 1; depth <= max_pam_depth; ++depth)
            if (traits(pam_format(depth)).samples_per_pixel != depth ||
                traits(pam_format(depth)).magic_digit != pam_magic_digit)
                return false;
        return traits(image_format::ppm_raw).magic_digit == '6';
    }(),
    "the traits stand in the order of the formats");

// A raw PBM byte holds 8 pixels, the first in its top bit.
inline constexpr int bitmap_pixels_per_byte = 8;

// The largest sample that a raw image keeps in one byte: images of a larger
// maxval take two bytes a sample, most significant first.
inline constexpr sample max_one_byte_sample = 255;

}  // namespace tovrex

#endif
