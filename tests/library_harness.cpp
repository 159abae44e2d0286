#include "library_harness.h"

#include "harness_streams.h"
#include "image_loop.h"
#include "tovrex_harness.h"

#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace harness {

std::jmp_buf error_jump;

namespace {

char error_text[1024];

// The library names the program in its messages after argv[0], as ppm_init
// sees it: the tests' messages are togray's.
[[maybe_unused]] const bool program_named = [] {
    char name[] = "/usr/bin/togray";
    char* argv[] = {name, nullptr};
    int argc = 1;
    ppm_init(&argc, argv);
    return true;
}();

void on_error(const char* message) {
    std::snprintf(error_text, sizeof error_text, "%s", message);
    std::longjmp(error_jump, 1);
}

}  // namespace

FILE* stream_of(const std::string& bytes, source from) {
    if (from == source::memory) {
#ifdef _WIN32
        std::abort();
#else
        // A buffer of the stream's own, freed when it is closed; one byte
        // more than the input, as it may not be empty.
        FILE* file = fmemopen(nullptr, bytes.size() + 1, "w+b");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            std::abort();
        std::rewind(file);
        return file;
#endif
    }
    if (from == source::pipe)
        return pipe_holding(bytes.data(), bytes.size());
    FILE* file = temporary_file();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        std::abort();
    std::fflush(file);
    std::rewind(file);
    return file;
}

void open_capture(output_capture& capture) {
    capture.file = temporary_file();
    capture.kept_descriptor = dup(fileno(capture.file));
    if (capture.kept_descriptor < 0)
        std::abort();
}

std::string close_capture(output_capture& capture) {
    pm_close(capture.file);
    std::string bytes;
    if (lseek(capture.kept_descriptor, 0, SEEK_SET) != 0)
        std::abort();
    char chunk[65536];
    for (int got; (got = static_cast<int>(read(capture.kept_descriptor, chunk, sizeof chunk))) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(got));
    close(capture.kept_descriptor);
    capture = {};
    return bytes;
}

void arm_error_capture() {
    error_text[0] = '\0';
    pm_set_error_handler(on_error);
}

void disarm_error_capture() {
    pm_set_error_handler(nullptr);
}

const char* last_error() {
    return error_text;
}

header next_header(FILE* file) {
    int end = 0;
    ppm_nextimage(file, &end);
    header h;
    ppm_readppminit(file, &h.cols, &h.rows, &h.maxval, &h.format);
    return h;
}

std::string pam_image(const std::string& tuple_type, int depth, int cols, int rows, sample maxval,
                      const std::vector<sample>& samples) {
    std::string bytes = "P7\nWIDTH " + std::to_string(cols) + "\nHEIGHT " + std::to_string(rows) + "\nDEPTH " +
                        std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) + "\n";
    if (!tuple_type.empty())
        bytes += "TUPLTYPE " + tuple_type + "\n";
    bytes += "ENDHDR\n";
    for (const sample v : samples) {
        if (maxval > 255)
            bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v & 0xff);
    }
    return bytes;
}

namespace {

// What decode keeps of the images the loop reads.
void keep_image(image_loop& loop, int cols, int rows, sample maxval) {
    static_cast<decoded*>(loop.context)->images.push_back({cols, rows, maxval, {}});
}

bool keep_row(image_loop& loop, int cols) {
    std::vector<rgb_pixel>& pixels = static_cast<decoded*>(loop.context)->images.back().pixels;
    pixels.insert(pixels.end(), loop.pixel_row, loop.pixel_row + cols);
    return true;
}

}  // namespace

decoded decode(const std::string& bytes, source from) {
    decoded result;
    FILE* input = stream_of(bytes, from);
    // The gray images go nowhere: the tests look at the pixels read.
    FILE* output = discarding_stream();
    // Static, so that what the loop left in it is known after an error's jump.
    static image_loop loop;
    loop = {.input = input, .output = output, .on_image = keep_image, .on_row = keep_row, .context = &result};
    arm_error_capture();
    if (setjmp(error_jump) == 0) {
        // Nothing here ends the loop early, and it releases every image's
        // rows: anything else is a fault of the loop.
        if (!convert_images(loop) || loop.pixel_row != nullptr || loop.gray_row != nullptr)
            std::abort();
    } else {
        result.error = last_error();
    }
    disarm_error_capture();
    // The rows of an image that an error left.
    pm_freerow(loop.pixel_row);
    pm_freerow(loop.gray_row);
    pm_close(input);
    pm_close(output);
    return result;
}

}  // namespace harness
