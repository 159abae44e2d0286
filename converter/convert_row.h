// Luminance of a row of colour pixels.
#ifndef TOGRAY_CONVERT_ROW_H
#define TOGRAY_CONVERT_ROW_H

#include "samples.h"

// Fills gray_row[0..cols) with the luminance of pixel_row[0..cols), on the
// same scale 0..maxval. maxval <= 255 takes the tables (truncated); larger
// maxvals take the double-precision formula (rounded, halves up). Every
// sample must be at most maxval. cols <= 0 leaves gray_row untouched.
void convert_row(const rgb_pixel* pixel_row, sample* gray_row, int cols, sample maxval);

#endif
