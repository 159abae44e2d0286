// The formats that the reader reads, one name each.
#ifndef TOVREX_FORMATS_H
#define TOVREX_FORMATS_H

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

// The PAM depths read, 1 to 4, each a format of its own.
inline constexpr int max_pam_depth = 4;
constexpr image_format pam_format(int depth) {
    return static_cast<image_format>(static_cast<int>(image_format::pam_gray) + depth - 1);
}

// Samples a pixel of the format holds: what a raw raster stores, or a plain
// one writes as numbers (a PBM pixel is one bit, or one '0' or '1').
constexpr int samples_per_pixel(image_format format) {
    switch (format) {
    case image_format::pbm_plain:
    case image_format::pgm_plain:
    case image_format::pbm_raw:
    case image_format::pgm_raw:
    case image_format::pam_gray:
        return 1;
    case image_format::pam_gray_alpha:
        return 2;
    case image_format::ppm_plain:
    case image_format::ppm_raw:
    case image_format::pam_rgb:
        return 3;
    case image_format::pam_rgb_alpha:
        return 4;
    }
    return 0;
}

}  // namespace tovrex

#endif
