// Where a decoder writes a photo's gray rows: straight into the result's
// image when the photo is upright as stored, else into an image as stored,
// which is then turned upright into the result's.
#ifndef TOGRAY_FOLDER_PHOTO_TARGET_H
#define TOGRAY_FOLDER_PHOTO_TARGET_H

#include "photo.h"

#include <string>

// Owned by the caller of a decoder, outside any frame that libjpeg's errors
// jump out of.
struct photo_target {
    gray_photo as_stored;  // used only when the photo must be turned
    gray_image* rows = nullptr;  // where the decoder writes
    int orientation = 1;
    malloc_buffer scanlines;  // a decoder's rows of colour samples
};

// Prepares the images of a photo of these sides (as stored) and EXIF
// orientation; false with `why` when it is too large or memory runs out.
bool prepare_target(std::size_t width, std::size_t height, int bytes_per_sample, int orientation,
                    std::size_t before_row, gray_photo& photo, photo_target& target, std::string& why);

// Turns the decoded rows upright into the photo, where they need it.
void finish_target(gray_photo& photo, photo_target& target);

#endif
