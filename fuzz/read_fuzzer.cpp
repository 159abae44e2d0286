// Fuzz target for the reading side of the image library, with the writer fed
// from what was read. The first input byte steers the harness; the rest is
// the image stream, read from memory.
//
// Control byte: bit 0 selects plain output; bits 1-3, when nonzero, are how
// many rows of each image to read before abandoning the stream mid-image;
// bit 4 writes the red channel instead of the luminance; bit 5 asks for the
// next image once more after the end of the stream.
#include "convert_row.h"
#include "tovrex.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Zero-width images consume no input however many rows they declare; reading
// more of their rows than this finds nothing new and only costs time.
constexpr int max_empty_rows = 1024;

// Wider rows are refused before allocation: the fuzzer's memory limit would
// report a multi-gigabyte row as a failure although the library handles it.
constexpr int max_cols = 1 << 20;

std::jmp_buf on_error;

void jump_back(const char*) {
    std::longjmp(on_error, 1);
}

}  // namespace

extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const unsigned control = data[0];
    const int plain = control & 1;
    const int row_cap = (control >> 1) & 7;
    const bool write_red = (control & 0x10) != 0;
    const bool look_again = (control & 0x20) != 0;
    ++data;
    --size;

    // fmemopen cannot hold zero bytes; an empty stream reads the same from "/dev/null".
    FILE* volatile input =
        size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
    FILE* volatile output = std::fopen("/dev/null", "wb");
    if (input == nullptr || output == nullptr)
        std::abort();
    rgb_pixel* volatile pixel_row = nullptr;
    sample* volatile gray_row = nullptr;

    pm_set_error_handler(jump_back);
    if (setjmp(on_error) == 0) {
        int end_of_stream = 0;
        bool abandoned = false;
        while (!abandoned) {
            ppm_nextimage(input, &end_of_stream);
            if (end_of_stream != 0)
                break;
            int cols = 0, rows = 0, format = 0;
            sample maxval = 0;
            ppm_readppminit(input, &cols, &rows, &maxval, &format);
            if (cols > max_cols)
                break;
            pgm_writepgminit(output, cols, rows, maxval, plain);
            pixel_row = static_cast<rgb_pixel*>(pm_allocrow(cols, sizeof(rgb_pixel)));
            gray_row = static_cast<sample*>(pm_allocrow(cols, sizeof(sample)));
            int rows_to_read = rows;
            if (row_cap != 0 && rows_to_read > row_cap)
                rows_to_read = row_cap;
            if (cols == 0 && rows_to_read > max_empty_rows)
                rows_to_read = max_empty_rows;
            abandoned = rows_to_read < rows;
            for (int row = 0; row < rows_to_read; ++row) {
                ppm_readppmrow(input, pixel_row, cols, maxval, format);
                if (write_red) {
                    for (int c = 0; c < cols; ++c)
                        gray_row[c] = pixel_row[c].r;
                } else {
                    convert_row(pixel_row, gray_row, cols, maxval);
                }
                pgm_writepgmrow(output, gray_row, cols, maxval, plain);
            }
            pm_freerow(pixel_row);
            pm_freerow(gray_row);
            pixel_row = nullptr;
            gray_row = nullptr;
        }
        if (look_again && !abandoned && end_of_stream != 0) {
            ppm_nextimage(input, &end_of_stream);
            if (end_of_stream == 0)
                std::abort();  // the end of a stream must stay the end
        }
    }
    pm_set_error_handler(nullptr);
    pm_freerow(pixel_row);
    pm_freerow(gray_row);
    pm_close(input);
    pm_close(output);
    return 0;
}
