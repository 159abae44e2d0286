// The loop over the images of a stream and the rows of each: every image is
// read, converted to gray and written as PGM, one row at a time.
#ifndef TOGRAY_IMAGE_LOOP_H
#define TOGRAY_IMAGE_LOOP_H

#include "tovrex.h"

#include <cstdio>

// A run of the loop: what it reads and writes, and, while an image is being
// converted, that image's two rows. The caller owns it. A caller that leaves
// the loop by jumping out of an error (a test harness) releases the rows that
// the loop still held.
struct image_loop {
    FILE* input = nullptr;
    FILE* output = nullptr;
    // Passed on to the writer: nonzero writes plain PGM whatever the
    // command line said. The program passes 0.
    int forceplain = 0;
    // For tests and the fuzzer; null for the program. on_image is called
    // with each image's header once the output header is written, on_row
    // with each row once it is written (the rows are pixel_row and
    // gray_row); on_row returning false ends the run there, in the middle
    // of the image, with its rows released.
    void (*on_image)(image_loop& loop, int cols, int rows, sample maxval) = nullptr;
    bool (*on_row)(image_loop& loop, int cols) = nullptr;
    void* context = nullptr;
    // Set by the loop: the rows of the image being converted, null between
    // images.
    rgb_pixel* pixel_row = nullptr;
    sample* gray_row = nullptr;
};

// Converts every image of loop.input to a PGM image on loop.output, in
// order, each with the input's width, height and maxval. Returns true at
// the end of the input, false when on_row ended the run.
bool convert_images(image_loop& loop);

#endif
