// togray: converts a stream of colour images to grayscale, image by image
// and row by row, with one row of each kind in memory.
#include "convert_row.h"
#include "tovrex.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#endif

int main(int argc, char* argv[]) {
#ifdef _WIN32
    // Image data must pass unchanged: no end-of-line translation anywhere.
    _fmode = _O_BINARY;
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    ppm_init(&argc, argv);
    if (argc - 1 > 1)
        pm_error("The only argument is the (optional) input filename");
    const char* input_name = argc == 2 ? argv[1] : "-";

    FILE* input = pm_openr(input_name);
    int end_of_stream = 0;
    for (;;) {
        ppm_nextimage(input, &end_of_stream);
        if (end_of_stream != 0)
            break;
        int cols = 0;
        int rows = 0;
        sample maxval = 0;
        int format_code = 0;
        ppm_readppminit(input, &cols, &rows, &maxval, &format_code);
        pgm_writepgminit(stdout, cols, rows, maxval, 0);
        auto* pixel_row = static_cast<rgb_pixel*>(pm_allocrow(cols, sizeof(rgb_pixel)));
        auto* gray_row = static_cast<sample*>(pm_allocrow(cols, sizeof(sample)));
        // A row of no pixels holds nothing to read, convert or write: an
        // image of width 0 is complete at its header, however many rows it
        // declares, and counting through them could take seconds an image.
        if (cols != 0) {
            for (int row = 0; row < rows; ++row) {
                ppm_readppmrow(input, pixel_row, cols, maxval, format_code);
                convert_row(pixel_row, gray_row, cols, maxval);
                pgm_writepgmrow(stdout, gray_row, cols, maxval, 0);
            }
        }
        pm_freerow(pixel_row);
        pm_freerow(gray_row);
    }
    pm_close(input);
    pm_close(stdout);
    std::exit(0);
}
