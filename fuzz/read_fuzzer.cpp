// Fuzz target for the reading side of the image library, with the writer fed
// from what was read and an oracle on both. The first input byte steers the
// harness (with a second one when its bit 7 says so); the rest is the image
// stream.
//
// Control byte:
//   bit 0     plain output instead of raw
//   bits 1-3  when nonzero, how many rows of each image to read before
//             abandoning the stream in the middle of an image
//   bit 4     ask for the next image once more after the end of the stream
//   bits 5-6  where the stream comes from: a memory file read with read(2)
//             and held to its size (0 and 3), a pipe read with read(2) (1),
//             or a stdio memory stream (2)
//   bit 7     clear: the processor's widest vector level; set: the level
//             named by the level byte, which follows the control byte
// Level byte: its value modulo the number of vector levels the processor
// has, counted in the order of the table of levels (0 is the baseline), so
// every level is reached on every machine, whatever the other bits say.
//
// Oracle, for every stream read to its end: the gray output read back gives
// every image with its width, height and maxval and exactly the luminance
// of every pixel (so cols x rows samples, each at most maxval); and the red
// samples written as PGM in the other form read back unchanged.
#include "convert_row.h"
#include "temporary_file.h"
#include "tovrex.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Bit 7 of the control byte: a level byte follows.
constexpr unsigned level_byte_follows = 0x80;

// The vector level that the level byte names: the byte modulo the number of
// levels this processor has.
vector_level named_level(unsigned level_byte) {
    int available = 0;
    for (int level = 0; level < vector_level_count; ++level)
        available += pm_vector_level_available(static_cast<vector_level>(level)) ? 1 : 0;
    int wanted = static_cast<int>(level_byte % static_cast<unsigned>(available));
    for (int level = 0;; ++level) {
        if (!pm_vector_level_available(static_cast<vector_level>(level)))
            continue;
        if (wanted == 0)
            return static_cast<vector_level>(level);
        --wanted;
    }
}

std::jmp_buf on_error;

void jump_back(const char*) {
    std::longjmp(on_error, 1);
}

// A stream holding `size` bytes, read back from its start. Memory files are
// regular files, so the reader holds header claims against their size.
FILE* memory_file(const std::uint8_t* data, std::size_t size) {
#ifdef __linux__
    const int fd = memfd_create("togray-fuzz", 0);
    if (fd < 0)
        std::abort();
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    if (lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    FILE* file = fdopen(fd, "w+b");
    if (file == nullptr)
        std::abort();
#else
    FILE* file = temporary_file();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::rewind(file);
#endif
    return file;
}

FILE* pipe_of(const std::uint8_t* data, std::size_t size) {
#ifdef __linux__
    int ends[2];
    // The whole input fits the pipe's buffer: libFuzzer's -max_len stays far
    // below 64 KiB, and a longer input goes through a memory file instead.
    if (size > 60000 || pipe(ends) != 0)
        return memory_file(data, size);
    if (size > 0 && write(ends[1], data, size) != static_cast<ssize_t>(size))
        std::abort();
    close(ends[1]);
    FILE* file = fdopen(ends[0], "rb");
    if (file == nullptr)
        std::abort();
    return file;
#else
    return memory_file(data, size);
#endif
}

FILE* stdio_stream(const std::uint8_t* data, std::size_t size) {
#ifdef __linux__
    // fmemopen cannot hold zero bytes; an empty stream reads the same from "/dev/null".
    FILE* file = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
    if (file == nullptr)
        std::abort();
    return file;
#else
    return memory_file(data, size);
#endif
}

// What the harness read of one image.
struct read_image {
    int cols, rows;
    sample maxval;
    std::vector<sample> reds, grays;
};

// Writes the samples of each image as PGM into a memory file.
FILE* write_images(const std::vector<read_image>& images, bool reds, int plain) {
    FILE* output = memory_file(nullptr, 0);
    // The writer's output must outlive pm_close: read it through a second descriptor.
    for (const read_image& image : images) {
        pgm_writepgminit(output, image.cols, image.rows, image.maxval, plain);
        const std::vector<sample>& samples = reds ? image.reds : image.grays;
        // As in the program, an image of width 0 is complete at its header.
        const int rows = image.cols == 0 ? 0 : image.rows;
        for (int row = 0; row < rows; ++row)
            pgm_writepgmrow(output, samples.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(image.cols),
                            image.cols, image.maxval, plain);
    }
    return output;
}

// Reads PGM images back and checks that they are exactly `images`.
void check_read_back(FILE* output, const std::vector<read_image>& images, bool reds) {
    const int copy = dup(fileno(output));
    pm_close(output);
    if (copy < 0 || lseek(copy, 0, SEEK_SET) != 0)
        std::abort();
    FILE* back = fdopen(copy, "rb");
    if (back == nullptr)
        std::abort();
    std::vector<rgb_pixel> row;
    for (const read_image& image : images) {
        int end_of_stream = 1, cols = 0, rows = 0, format = 0;
        sample maxval = 0;
        ppm_nextimage(back, &end_of_stream);
        if (end_of_stream != 0)
            std::abort();  // an image went missing
        ppm_readppminit(back, &cols, &rows, &maxval, &format);
        if (cols != image.cols || rows != image.rows || maxval != image.maxval)
            std::abort();  // the header changed
        row.resize(static_cast<std::size_t>(cols));
        const std::vector<sample>& samples = reds ? image.reds : image.grays;
        for (int y = 0; cols != 0 && y < rows; ++y) {
            ppm_readppmrow(back, row.data(), cols, maxval, format);
            for (int x = 0; x < cols; ++x) {
                const sample expected = samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
                                                static_cast<std::size_t>(x)];
                const rgb_pixel& p = row[static_cast<std::size_t>(x)];
                if (p.r != expected || p.g != expected || p.b != expected || expected > maxval)
                    std::abort();  // a sample changed on its way through the writer
            }
        }
    }
    int end_of_stream = 0;
    ppm_nextimage(back, &end_of_stream);
    if (end_of_stream == 0)
        std::abort();  // more images came back than went in
    pm_close(back);
}

}  // namespace

extern "C" const char* __asan_default_options() {
    // A row too large for the fuzzer's memory fails as "out of memory" in the
    // library, as it would in the program, instead of as a fuzzer crash.
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const unsigned control = data[0];
    const int plain = control & 1;
    const int row_cap = (control >> 1) & 7;
    const bool look_again = (control & 0x10) != 0;
    const unsigned source = (control >> 5) & 3;
    ++data;
    --size;
    const vector_level widest = pm_vector_level();
    vector_level level = widest;
    if ((control & level_byte_follows) != 0) {
        if (size < 1)
            return 0;
        level = named_level(data[0]);
        ++data;
        --size;
    }
    pm_force_vector_level(level);
    FILE* volatile input = source == 1 ? pipe_of(data, size) : source == 2 ? stdio_stream(data, size)
                                                                         : memory_file(data, size);
    FILE* volatile output = memory_file(nullptr, 0);
    rgb_pixel* volatile pixel_row = nullptr;
    sample* volatile gray_row = nullptr;
    // What was read of every image, for the oracle.
    std::vector<read_image> images;
    volatile bool complete = false;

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
            pgm_writepgminit(output, cols, rows, maxval, plain);
            pixel_row = static_cast<rgb_pixel*>(pm_allocrow(cols, sizeof(rgb_pixel)));
            gray_row = static_cast<sample*>(pm_allocrow(cols, sizeof(sample)));
            // As in the program, an image of width 0 is complete at its
            // header, however many rows it declares.
            const int rows_in_data = cols == 0 ? 0 : rows;
            const int rows_to_read = row_cap != 0 && rows_in_data > row_cap ? row_cap : rows_in_data;
            abandoned = rows_to_read < rows_in_data;
            read_image& image = images.emplace_back();
            image.cols = cols;
            image.rows = rows;
            image.maxval = maxval;
            for (int row = 0; row < rows_to_read; ++row) {
                ppm_readppmrow(input, pixel_row, cols, maxval, format);
                convert_row(pixel_row, gray_row, cols, maxval);
                pgm_writepgmrow(output, gray_row, cols, maxval, plain);
                for (int c = 0; c < cols; ++c) {
                    image.reds.push_back(pixel_row[c].r);
                    image.grays.push_back(gray_row[c]);
                }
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
        complete = !abandoned;
    }
    pm_freerow(pixel_row);
    pm_freerow(gray_row);
    pm_close(input);
    pm_close(output);

    if (complete) {
        // Errors here are the writer's or the reader's on data they wrote
        // themselves: none may happen, so they end the run as a failure.
        pm_set_error_handler(nullptr);
        check_read_back(write_images(images, false, plain), images, false);
        check_read_back(write_images(images, true, plain ^ 1), images, true);
    }
    pm_set_error_handler(nullptr);
    pm_force_vector_level(widest);
    return 0;
}
