// The EXIF orientation of a photo, read from its APP1 payload, and a gray
// image turned upright by it, as libvips's autorot turns one.
#ifndef TOGRAY_FOLDER_ORIENTATION_H
#define TOGRAY_FOLDER_ORIENTATION_H

#include "gray_image.h"

#include <cstddef>

// EXIF orientation 1..8 (1: as stored). Returns the orientation tag (0x0112)
// of IFD0 in an APP1 payload that starts with "Exif\0\0" followed by a TIFF
// header (II or MM), or 1 when there is none, it is out of 1..8, or the data
// is malformed or cut short. Never reads outside data[0..size).
int exif_orientation(const unsigned char* data, std::size_t size);

// Whether the orientation swaps width and height (5..8).
bool orientation_swaps_sides(int orientation);

// Writes `from` turned upright by `orientation` into `to`, which the caller
// has allocated with the right sides (swapped for 5..8) and the same
// bytes_per_sample; any strides. Orientation 1, or one out of 1..8, is a
// plain copy.
void orient_gray_image(const gray_image& from, gray_image& to, int orientation);

#endif
