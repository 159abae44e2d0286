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
// has, counted in the order of the levels, narrowest first (0 is the baseline), so
// every level is reached on every machine, whatever the other bits say.
//
// Oracle:
//  - every gray value the loop computes is the luminance of its pixel,
//    computed here afresh with the two methods written plainly (not the
//    program's tables or loops), and every sample is at most the maxval;
//  - the same input read at another vector level (the next one the
//    processor has, the widest followed by the baseline) gives the same
//    images, pixel for pixel and gray for gray, the same end, and the same
//    error message, so that each level's loops are held to another's;
//  - for every stream read to its end, the gray output read back gives
//    every image with its width, height and maxval and exactly the gray
//    values computed; and the red samples written as PGM in the other form
//    read back unchanged.
#include "harness_streams.h"
#include "image_loop.h"
#include "tovrex.h"
#include "tovrex_harness.h"
#include "vector_levels.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
        available += vector_level_available(static_cast<vector_level>(level)) ? 1 : 0;
    int wanted = static_cast<int>(level_byte % static_cast<unsigned>(available));
    for (int level = 0;; ++level) {
        if (!vector_level_available(static_cast<vector_level>(level)))
            continue;
        if (wanted == 0)
            return static_cast<vector_level>(level);
        --wanted;
    }
}

// The level that a level read at `level` is compared with: the next one the
// processor has, after the widest the baseline; the level itself where the
// processor has no other.
vector_level other_level(vector_level level) {
    for (int step = 1; step < vector_level_count; ++step) {
        const auto next = static_cast<vector_level>((level + step) % vector_level_count);
        if (vector_level_available(next))
            return next;
    }
    return level;
}

std::jmp_buf on_error;
char last_error[1024];

void jump_back(const char* message) {
    std::snprintf(last_error, sizeof last_error, "%s", message);
    std::longjmp(on_error, 1);
}

// The luminance of a pixel, as the manual page gives it: for a maxval up to
// 255 the weights 77, 150 and 29 in 256ths, truncated; above it, the
// coefficients in double precision, in this order, rounded half up.
sample expected_gray(const rgb_pixel& p, sample maxval) {
    if (maxval <= 255)
        return (77 * p.r + 150 * p.g + 29 * p.b) >> 8;
    const double luminance = ((static_cast<double>(p.r) * 0.2989 + static_cast<double>(p.g) * 0.5866) +
                              static_cast<double>(p.b) * 0.1145) +
                             0.5;
    return static_cast<sample>(static_cast<std::int64_t>(luminance));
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

// The whole input fits the pipe's buffer: libFuzzer's -max_len stays far
// below max_pipe_bytes, and a longer input goes through a memory file instead.
FILE* pipe_of(const std::uint8_t* data, std::size_t size) {
    return size <= max_pipe_bytes ? pipe_holding(data, size) : memory_file(data, size);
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
    std::vector<sample> reds, greens, blues, grays;

    bool operator==(const read_image&) const = default;
};

// The first image of a stream that starts with the simplest header of a raw
// format, decoded here with none of the library's code: "P5" or "P6" and
// the three numbers, each after one blank and without comments, and one
// blank; or "P7", a line end, lines "KEYWORD number" (and TUPLTYPE lines)
// and "ENDHDR" with a line end. Its raster must be whole and every sample
// at most the maxval. Empty when the stream starts otherwise.
struct simple_image {
    bool found = false;
    int cols = 0, rows = 0;
    sample maxval = 0;
    std::vector<sample> reds, greens, blues;
};

// Whitespace, as the formats' headers have it.
bool is_blank_byte(std::uint8_t c) {
    return c != '\0' && std::strchr(" \t\n\r\v\f", c) != nullptr;
}

// A decimal number of at most 9 digits at `at`, then one blank byte.
bool number_then_blank(const std::uint8_t* data, std::size_t size, std::size_t& at, std::uint64_t& value) {
    const std::size_t start = at;
    for (value = 0; at < size && at - start < 9 && data[at] >= '0' && data[at] <= '9'; ++at)
        value = value * 10 + (data[at] - '0');
    if (at == start || at >= size || !is_blank_byte(data[at]))
        return false;
    ++at;
    return true;
}

simple_image decode_simple_image(const std::uint8_t* data, std::size_t size) {
    simple_image image;
    if (size < 3 || data[0] != 'P' || data[1] < '5' || data[1] > '7')
        return image;
    std::size_t at = 2;
    std::uint64_t width = 0, height = 0, maxval = 0, depth = data[1] == '6' ? 3 : 1;
    if (data[1] != '7') {
        if (!is_blank_byte(data[at]))
            return image;
        ++at;
        if (!number_then_blank(data, size, at, width) || !number_then_blank(data, size, at, height) ||
            !number_then_blank(data, size, at, maxval))
            return image;
    } else {
        const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 512));
        const std::size_t end = text.find("\nENDHDR\n");
        if (text.compare(0, 3, "P7\n") != 0 || end == std::string::npos)
            return image;
        // The tuple types of each depth, which say what the depth does.
        const char* tuple_types[5] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        bool given[4] = {};
        std::string tuple_type;
        for (std::size_t line = 3; line <= end; line = text.find('\n', line) + 1) {
            const std::string keyword = text.substr(line, text.find(' ', line) - line);
            if (keyword == "TUPLTYPE") {
                if (!tuple_type.empty())
                    return image;
                const std::size_t value = line + keyword.size() + 1;
                tuple_type = text.substr(value, text.find('\n', value) - value);
                continue;
            }
            std::uint64_t* fields[4] = {&width, &height, &depth, &maxval};
            const char* names[4] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
            int f = 0;
            while (f < 4 && keyword != names[f])
                ++f;
            std::size_t value = line + keyword.size() + 1;
            if (f == 4 || given[f] || !number_then_blank(data, size, value, *fields[f]) || data[value - 1] != '\n')
                return image;
            given[f] = true;
        }
        if (!(given[0] && given[1] && given[2] && given[3]) || depth < 1 || depth > 4 ||
            (!tuple_type.empty() && tuple_type != tuple_types[depth]))
            return image;
        at = end + 8;
    }
    const std::uint64_t bytes_per_sample = maxval > 255 ? 2 : 1;
    if (maxval < 1 || maxval > 65535 || width * height * depth * bytes_per_sample > size - at)
        return image;
    for (std::uint64_t pixel = 0; pixel < width * height; ++pixel) {
        sample tuple[4] = {};
        for (std::uint64_t k = 0; k < depth; ++k) {
            const std::size_t byte = at + (pixel * depth + k) * bytes_per_sample;
            tuple[k] = bytes_per_sample == 1 ? data[byte] : static_cast<sample>(data[byte] << 8 | data[byte + 1]);
            if (tuple[k] > maxval)
                return simple_image{};
        }
        const bool colour = depth >= 3;
        image.reds.push_back(tuple[0]);
        image.greens.push_back(colour ? tuple[1] : tuple[0]);
        image.blues.push_back(colour ? tuple[2] : tuple[0]);
    }
    image.found = true;
    image.cols = static_cast<int>(width);
    image.rows = static_cast<int>(height);
    image.maxval = static_cast<sample>(maxval);
    return image;
}

// One run of the image loop over the input: every image read, and when to
// abandon the stream in the middle of an image.
struct fuzz_run {
    std::vector<read_image> images;
    int row_cap;    // rows of an image read before the stream is abandoned; 0: no cap
    int rows_read;  // of the image being read
};

void keep_image(image_loop& loop, int cols, int rows, sample maxval) {
    auto& run = *static_cast<fuzz_run*>(loop.context);
    run.images.push_back({cols, rows, maxval, {}, {}, {}, {}});
    run.rows_read = 0;
}

bool keep_row(image_loop& loop, int cols) {
    auto& run = *static_cast<fuzz_run*>(loop.context);
    read_image& image = run.images.back();
    for (int c = 0; c < cols; ++c) {
        const rgb_pixel& p = loop.pixel_row[c];
        if (std::max({p.r, p.g, p.b}) > image.maxval || loop.gray_row[c] != expected_gray(p, image.maxval))
            std::abort();  // a sample above the maxval, or a gray value that is not the pixel's luminance
        image.reds.push_back(p.r);
        image.greens.push_back(p.g);
        image.blues.push_back(p.b);
        image.grays.push_back(loop.gray_row[c]);
    }
    ++run.rows_read;
    // Abandoned at the cap, unless the image ends there anyway.
    return run.row_cap == 0 || run.rows_read < run.row_cap || run.rows_read == image.rows;
}

// Writes the samples of each image as PGM into a memory file.
FILE* write_images(const std::vector<read_image>& images, bool reds, int plain) {
    FILE* output = memory_file(nullptr, 0);
    for (const read_image& image : images) {
        pgm_writepgminit(output, image.cols, image.rows, image.maxval, plain);
        // The rows the image has samples for: none for an image of no pixels.
        const std::vector<sample>& samples = reds ? image.reds : image.grays;
        for (std::size_t first = 0; first < samples.size(); first += static_cast<std::size_t>(image.cols))
            pgm_writepgmrow(output, samples.data() + first, image.cols, image.maxval, plain);
    }
    return output;
}

// Reading back what write_images wrote: the images it must give, in order.
struct read_back {
    const std::vector<read_image>* images;
    bool reds;
    std::size_t image;  // the number of images read back so far
    int row;            // of the image being read back
};

void check_image(image_loop& loop, int cols, int rows, sample maxval) {
    auto& back = *static_cast<read_back*>(loop.context);
    if (back.image == back.images->size())
        std::abort();  // more images came back than went in
    const read_image& image = (*back.images)[back.image++];
    if (cols != image.cols || rows != image.rows || maxval != image.maxval)
        std::abort();  // the header changed
    back.row = 0;
}

bool check_row(image_loop& loop, int cols) {
    auto& back = *static_cast<read_back*>(loop.context);
    const read_image& image = (*back.images)[back.image - 1];
    const std::vector<sample>& samples = back.reds ? image.reds : image.grays;
    const std::size_t first = static_cast<std::size_t>(back.row++) * static_cast<std::size_t>(cols);
    for (int x = 0; x < cols; ++x) {
        const sample expected = samples[first + static_cast<std::size_t>(x)];
        const rgb_pixel& p = loop.pixel_row[x];
        if (p.r != expected || p.g != expected || p.b != expected || expected > image.maxval)
            std::abort();  // a sample changed on its way through the writer
    }
    return true;
}

// Reads the PGM images that `output` holds back through the image loop and
// checks that they are exactly `images`.
void check_read_back(FILE* output, const std::vector<read_image>& images, bool reds) {
    // The writer's output must outlive pm_close: read it through a second descriptor.
    const int copy = dup(fileno(output));
    pm_close(output);
    if (copy < 0 || lseek(copy, 0, SEEK_SET) != 0)
        std::abort();
    FILE* input = fdopen(copy, "rb");
    if (input == nullptr)
        std::abort();
    read_back back{&images, reds, 0, 0};
    image_loop loop{.input = input, .output = discarding_stream(), .on_image = check_image, .on_row = check_row, .context = &back};
    convert_images(loop);
    if (back.image != images.size())
        std::abort();  // an image went missing
    pm_close(loop.input);
    pm_close(loop.output);
}

// Runs the loop over the whole input, and with look_again asks for the next
// image once more at its end. True when the stream was read to its end,
// false when an error or the row cap ended it.
bool read_to_the_end(image_loop& loop, bool look_again) {
    volatile bool complete = false;
    pm_set_error_handler(jump_back);
    if (setjmp(on_error) == 0) {
        complete = convert_images(loop);
        if (complete && look_again) {
            int end_of_stream = 0;
            ppm_nextimage(loop.input, &end_of_stream);
            if (end_of_stream == 0)
                std::abort();  // the end of a stream must stay the end
        }
    }
    pm_set_error_handler(nullptr);
    return complete;
}

// Reads the input at a vector level through the image loop, from the source
// that the control byte names: what was read goes into `run`, and the
// message of the error that ended it, if one did, into `error`. True when
// the stream was read to its end.
bool read_at_level(vector_level level, const std::uint8_t* data, std::size_t size, unsigned source, int plain,
                   bool look_again, fuzz_run& run, std::string& error) {
    force_vector_level(level);
    FILE* input = source == 1 ? pipe_of(data, size) : source == 2 ? stdio_stream(data, size) : memory_file(data, size);
    image_loop loop{.input = input,
                    .output = memory_file(nullptr, 0),
                    .forceplain = plain,
                    .on_image = keep_image,
                    .on_row = keep_row,
                    .context = &run};
    last_error[0] = '\0';
    const bool complete = read_to_the_end(loop, look_again);
    error = last_error;
    // The rows of an image that an error left.
    pm_freerow(loop.pixel_row);
    pm_freerow(loop.gray_row);
    pm_close(loop.input);
    pm_close(loop.output);
    return complete;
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
    const vector_level widest = vector_level_in_use();
    vector_level level = widest;
    if ((control & level_byte_follows) != 0) {
        if (size < 1)
            return 0;
        level = named_level(data[0]);
        ++data;
        --size;
    }
    fuzz_run run{{}, row_cap, 0};
    std::string error;
    const bool complete = read_at_level(level, data, size, source, plain, look_again, run, error);
    const vector_level other = other_level(level);
    // The first image, where it is of the simplest raw form and was read
    // whole, holds the samples that its bytes hold.
    const simple_image simple = decode_simple_image(data, size);
    if (simple.found && !run.images.empty() && run.images[0].reds.size() == simple.reds.size()) {
        const read_image& first = run.images[0];
        if (first.cols != simple.cols || first.rows != simple.rows || first.maxval != simple.maxval ||
            first.reds != simple.reds || first.greens != simple.greens || first.blues != simple.blues)
            std::abort();  // the samples read are not those of the raster
    }
    if (other != level) {
        fuzz_run again{{}, row_cap, 0};
        std::string other_error;
        const bool other_complete = read_at_level(other, data, size, source, plain, look_again, again, other_error);
        if (other_complete != complete || other_error != error || again.images != run.images)
            std::abort();  // two levels read the same input differently
    }

    if (complete) {
        // Errors here are the writer's or the reader's on data they wrote
        // themselves: none may happen, so they end the run as a failure.
        pm_set_error_handler(nullptr);
        check_read_back(write_images(run.images, false, plain), run.images, false);
        check_read_back(write_images(run.images, true, plain ^ 1), run.images, true);
    }
    pm_set_error_handler(nullptr);
    force_vector_level(widest);
    return 0;
}
