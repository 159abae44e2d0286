// Plain JPEGs (without a colour profile, and not CMYK) decoded by libjpeg
// itself, row by row, with the settings libvips's own loader uses, so the
// pixels are the same; it leaves out libvips's work around the decoder.
#ifndef TOGRAY_FOLDER_JPEG_DIRECT_H
#define TOGRAY_FOLDER_JPEG_DIRECT_H

#include "photo.h"
#include "photo_target.h"

#include <cstddef>
#include <string>

enum class direct_jpeg {
    decoded,
    not_plain,  // a colour profile, CMYK, or no JPEG at all: libvips decodes it
                // (a JPEG's data found whole first: damage or a cut fails it)
    failed,     // `why` says why
};

// Decodes the JPEG in file[0..size) when it is plain; `photo` and `target`
// are the caller's, and hold nothing of worth after any outcome but decoded.
direct_jpeg decode_plain_jpeg(const unsigned char* file, std::size_t size, std::size_t before_row, gray_photo& photo,
                              photo_target& target, std::string& why, gray_scratch& scratch);

#endif
