// A photo decoded to gray, upright: JPEG, PNG, TIFF, WebP, GIF, BMP or HEIC,
// by libvips (turned upright by its EXIF orientation, CMYK and colour
// profiles converted to sRGB, transparency flattened onto white, the first
// frame of several, 16 bits kept where the photo has them), or, for a plain
// JPEG (no colour profile, not CMYK), by libjpeg directly, which gives the
// same pixels in less time.
#ifndef TOGRAY_FOLDER_PHOTO_H
#define TOGRAY_FOLDER_PHOTO_H

#include "gray_image.h"
#include "gray_rows.h"

#include <cstddef>
#include <string>

// The largest gray image converted, in bytes: 268 million 8-bit pixels or
// 134 million 16-bit ones. It bounds a worker's memory (the gray image, its
// upright copy, the encoded file); a larger photo fails with a line that
// says so.
inline constexpr std::size_t max_gray_bytes = std::size_t{1} << 28;

// Starts and ends libvips for the process: one thread of its own per
// worker, no cache of operations, no messages of its own on standard error.
// Where it was not started, the ends do nothing.
bool start_libvips(const char* argv0);
void end_libvips();
// Ends a worker thread's use of libvips.
void end_libvips_in_thread();

// A photo decoded to gray: the image and the block that holds it.
struct gray_photo {
    gray_image image;
    malloc_buffer storage;
};

// Decodes the photo in `source` (a regular file, read from its start) to
// gray, upright, with `before_row` spare bytes in front of each row. False
// with `why`, one line for a person, when it cannot.
bool decode_photo(int source, std::size_t before_row, gray_photo& photo, std::string& why, gray_scratch& scratch);

// The same by libvips alone, a plain JPEG too: for the benchmark that weighs
// the two ways of decoding a JPEG.
bool decode_photo_with_libvips(int source, std::size_t before_row, gray_photo& photo, std::string& why,
                               gray_scratch& scratch);

// Whether a photo's sides fit max_gray_bytes; else `why` says so.
bool photo_fits(std::size_t width, std::size_t height, int bytes_per_sample, std::string& why);

#endif
