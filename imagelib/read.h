// The reader's formats and the sizes of their rasters.
#ifndef TOVREX_READ_H
#define TOVREX_READ_H

#include "tovrex.h"

#include <cstdint>

namespace tovrex {

// Width and height are ints, in every format.
inline constexpr std::uint64_t max_dimension = 2147483647;

// The format codes handed out by ppm_readppminit: the digit of the magic number.
inline constexpr int pbm_plain = '1';
inline constexpr int pgm_plain = '2';
inline constexpr int ppm_plain = '3';
inline constexpr int pbm_raw = '4';
inline constexpr int pgm_raw = '5';
inline constexpr int ppm_raw = '6';

// PAM images have a format code for each depth, 1 to 4, which alone says
// how a tuple is read: gray; gray and alpha; RGB; RGB and alpha.
inline constexpr int pam_magic_digit = '7';
inline constexpr int max_pam_depth = 4;
inline constexpr int pam_formats = 0x700;
constexpr int pam_format(int depth) {
    return pam_formats + depth;
}
constexpr bool is_pam(int format) {
    return format > pam_formats && format <= pam_formats + max_pam_depth;
}
constexpr int pam_depth(int format) {
    return format - pam_formats;
}

// How many bytes the raster of an image of cols x rows of this format and
// maxval takes at the least: exactly that for raw formats; for plain ones,
// one digit a sample and one separator between samples (PBM: one byte a
// pixel). Returns false when the size does not fit a std::uint64_t.
bool least_raster_bytes(int format, std::uint64_t cols, std::uint64_t rows, sample maxval, std::uint64_t& bytes);

}  // namespace tovrex

#endif
