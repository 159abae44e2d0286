// togray: converts a stream of colour images to grayscale, image by image
// and row by row, with one row of each kind in memory.
#include "image_loop.h"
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
        pm_error("The only argument is the (optional) input filename (to convert several files, see FOLDERS in "
                 "togray(1))");
    const char* input_name = argc == 2 ? argv[1] : "-";

    FILE* input = pm_openr(input_name);
    image_loop loop{.input = input, .output = stdout};
    convert_images(loop);
    pm_close(input);
    pm_close(stdout);
    std::exit(0);
}
