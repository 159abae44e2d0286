// The loop over the images of a stream and the rows of each, with one row
// of pixels and one of grays in memory, allocated once an image.
#include "image_loop.h"

#include "convert_row.h"

namespace {

void release_rows(image_loop& loop) {
    pm_freerow(loop.pixel_row);
    pm_freerow(loop.gray_row);
    loop.pixel_row = nullptr;
    loop.gray_row = nullptr;
}

}  // namespace

bool convert_images(image_loop& loop) {
    int end_of_stream = 0;
    for (;;) {
        ppm_nextimage(loop.input, &end_of_stream);
        if (end_of_stream != 0)
            return true;
        int cols = 0;
        int rows = 0;
        sample maxval = 0;
        int format_code = 0;
        ppm_readppminit(loop.input, &cols, &rows, &maxval, &format_code);
        pgm_writepgminit(loop.output, cols, rows, maxval, loop.forceplain);
        if (loop.on_image != nullptr)
            loop.on_image(loop, cols, rows, maxval);
        // An image of no pixels is complete at its header: there is nothing
        // to allocate, read, convert or write. Counting through the rows of
        // an image of width 0 alone could take seconds an image, and a row
        // of a huge width and no height need not fit in memory.
        if (cols <= 0 || rows <= 0)
            continue;
        loop.pixel_row = static_cast<rgb_pixel*>(pm_allocrow(cols, sizeof(rgb_pixel)));
        loop.gray_row = static_cast<sample*>(pm_allocrow(cols, sizeof(sample)));
        for (int row = 0; row < rows; ++row) {
            ppm_readppmrow(loop.input, loop.pixel_row, cols, maxval, format_code);
            convert_row(loop.pixel_row, loop.gray_row, cols, maxval);
            pgm_writepgmrow(loop.output, loop.gray_row, cols, maxval, loop.forceplain);
            if (loop.on_row != nullptr && !loop.on_row(loop, cols)) {
                release_rows(loop);
                return false;
            }
        }
        release_rows(loop);
    }
}
