// A writer of gray PNG files: every row Up-filtered in place, the whole image
// deflated in one call to libdeflate, which is several times faster than zlib
// at the levels that matter here, and one IDAT chunk.
#ifndef TOGRAY_FOLDER_GRAY_PNG_H
#define TOGRAY_FOLDER_GRAY_PNG_H

#include "gray_image.h"

#include <cstddef>

// The compression levels are libdeflate's: 1 is the fastest and 12 the
// smallest (6 is about zlib's default size). libdeflate also takes 0, which
// stores the rows uncompressed: a file larger than the image, of no use here.
inline constexpr int min_png_level = 1;
inline constexpr int max_png_level = 12;
// Deflate dominates a photo's time; level 1 with the Up filter makes files
// up to about 15 % larger than zlib's level 6 does, in about a tenth of its
// time.
inline constexpr int default_png_level = 1;
// Spare bytes each row needs in front of it for encode_gray_png: the PNG
// filter-type byte.
inline constexpr std::size_t png_bytes_before_row = 1;

// Encodes `image` as a complete PNG file (signature, IHDR with colour type 0
// and bit depth 8 or 16, one IDAT holding a zlib stream made by libdeflate at
// `level`, IEND) into `png` (malloc'd; png.size is the file's length, which
// may be less than the block). The image must have stride ==
// png_bytes_before_row + width*bytes_per_sample (so first[-1] is its own);
// its bytes are overwritten (every row Up-filtered in place, bottom row
// first, so no copy of the image is made). width and height must be
// 1..2^31-1. Returns false when memory runs out, the level is out of
// min_png_level..max_png_level, or the sizes do not fit a PNG; the image's
// bytes may then have been filtered already.
bool encode_gray_png(gray_image& image, int level, malloc_buffer& png);

#endif
