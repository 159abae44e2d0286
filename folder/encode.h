// A gray photo to the bytes of its result: PNG through the gray PNG writer on
// libdeflate, 8 or 16 bits as the photo; JPEG through libvips, 8 bits.
#ifndef TOGRAY_FOLDER_ENCODE_H
#define TOGRAY_FOLDER_ENCODE_H

#include "names.h"
#include "photo.h"

#include <string>

// JPEG's quality, as libvips takes it.
inline constexpr int min_jpeg_quality = 1;
inline constexpr int max_jpeg_quality = 100;
inline constexpr int default_jpeg_quality = 90;

struct encode_settings {
    photo_output output = photo_output::png;
    int png_level = 1;
    int jpeg_quality = default_jpeg_quality;
};

// The spare bytes in front of each row that the output needs in the photo.
std::size_t bytes_before_row(photo_output output);

// Encodes the photo (whose bytes it may change) into `bytes`; false with
// `why` when it cannot.
bool encode_photo(gray_photo& photo, const encode_settings& settings, malloc_buffer& bytes, std::string& why);

#endif
