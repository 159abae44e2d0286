// Writing: PGM headers and rows, raw or plain, through one output buffer
// that is handed to the stream whole.
#include "write.h"

#include "errors.h"
#include "levels/sample_loops.h"
#include "sizes.h"
#include "system_io.h"
#include "tovrex.h"

#include <cerrno>
#include <cstdio>

namespace tovrex {
namespace {

// Output goes out in writes this large, and at the end of every image so
// that a reader down the pipeline sees each image as soon as it is done.
constexpr std::size_t output_buffer_size = 128 * 1024;

// Plain PGM lines stay within this many characters, as the format asks.
constexpr int max_plain_line = 70;

// Room for one plain sample: five digits and a separator.
constexpr std::size_t max_plain_sample_text = 6;

// Room for a header: a blank line before it, magic, two 10-digit numbers,
// maxval and separators.
constexpr std::size_t max_header_text = 48;

// The writer's state: which stream its buffer holds output for, and where
// that stream stands in its current image, so that a row too many or a row
// of the wrong shape is caught.
struct output_state {
    FILE* file;
    std::size_t used;
    bool in_image;
    bool wrote_an_image;  // to this stream, before the current one
    bool plain;
    bool to_terminal;  // the stream is a terminal, which takes plain images only
    int cols;
    int rows_left;
    sample maxval;
    unsigned char buffer[output_buffer_size];
};

output_state out;

// Hands the buffer to the stream: to its descriptor directly (stdio would
// only copy it, and give up on a descriptor that is not ready), or through
// stdio for streams without one (memory streams).
void flush_buffer() {
    if (out.used == 0)
        return;
    // Whatever happens, these bytes are done with: none may go to a later stream.
    const std::size_t size = out.used;
    out.used = 0;
    errno = 0;
    const int fd = fileno(out.file);
    const bool written =
        fd >= 0 ? write_all(fd, out.buffer, size) : std::fwrite(out.buffer, 1, size, out.file) == size;
    if (!written)
        output_error(output_name(out.file), "write error");
}

// Makes the buffer serve `file`. The writer follows one image at a time:
// output for another stream in the middle of an image is refused. Between
// images the buffer is empty, as every image ends with a flush, so there is
// nothing to hand to the stream it served before.
void take_buffer(FILE* file) {
    if (out.file != file) {
        if (out.in_image)
            fail("PGM output to another stream with %d %s of an image unwritten", out.rows_left,
                 noun_for(out.rows_left, "row", "rows"));
        out.file = file;
        out.wrote_an_image = false;
        const int fd = fileno(file);
        out.to_terminal = fd >= 0 && is_terminal(fd);
    }
}

void make_room(std::size_t bytes) {
    if (output_buffer_size - out.used < bytes)
        flush_buffer();
}

void end_image() {
    out.in_image = false;
    flush_buffer();
    errno = 0;
    if (std::fflush(out.file) != 0)
        output_error(output_name(out.file), "write error");
}

// Reports the first sample above maxval, if there is one.
void check_grays(const sample* row, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (row[i] > out.maxval)
            fail("cannot write gray sample %u: exceeds maxval %u", row[i], out.maxval);
}

void write_raw_row(const sample* row, std::size_t cols) {
    const std::size_t bytes_per_sample = out.maxval > max_one_byte_sample ? 2 : 1;
    const raw_sample_loops& loops = *current_sample_loops().raw;
    pack_function* const pack = bytes_per_sample == 1 ? loops.pack_gray8 : loops.pack_gray16;
    std::size_t done = 0;
    while (done < cols) {
        const std::size_t room = (output_buffer_size - out.used) / bytes_per_sample;
        if (room == 0) {
            flush_buffer();
            continue;
        }
        const std::size_t count = room < cols - done ? room : cols - done;
        if (pack(row + done, count, out.buffer + out.used) > out.maxval)
            check_grays(row + done, count);
        out.used += count * bytes_per_sample;
        done += count;
    }
}

// Writes the decimal digits of v at `to` and returns how many there are.
int put_decimal(sample v, unsigned char* to) {
    unsigned char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<unsigned char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = 0; i < n; ++i)
        to[i] = digits[n - 1 - i];
    return n;
}

// Plain rows: samples separated by spaces, a new line where the next sample
// would pass the line limit, and every row on lines of its own.
void write_plain_row(const sample* row, std::size_t cols) {
    int line_length = 0;
    for (std::size_t i = 0; i < cols; ++i) {
        check_grays(row + i, 1);
        make_room(max_plain_sample_text);
        unsigned char text[10];
        const int digits = put_decimal(row[i], text);
        if (line_length > 0) {
            const bool wrap = line_length + 1 + digits > max_plain_line;
            out.buffer[out.used++] = wrap ? '\n' : ' ';
            line_length = wrap ? 0 : line_length + 1;
        }
        for (int k = 0; k < digits; ++k)
            out.buffer[out.used++] = text[k];
        line_length += digits;
    }
    if (cols > 0) {
        make_room(1);
        out.buffer[out.used++] = '\n';
    }
}

}  // namespace

bool plain_output_requested = false;

void flush_output_for(FILE* file) {
    if (out.file == file) {
        flush_buffer();
        out.file = nullptr;
        out.in_image = false;
    }
}

}  // namespace tovrex

using namespace tovrex;

void pgm_writepgminit(FILE* file, int cols, int rows, sample maxval, int forceplain) {
    // Only what a reader of the format can take back is written.
    if (cols < 0 || rows < 0 || maxval == 0 || maxval > max_maxval)
        fail("cannot write a PGM image of %d x %d with maxval %u", cols, rows, maxval);
    take_buffer(file);
    if (out.in_image)
        fail("PGM header written with %d %s of the image before it unwritten", out.rows_left,
             noun_for(out.rows_left, "row", "rows"));
    // The image's bytes go to the descriptor: what stdio still holds for the
    // stream, written by others before, goes out first.
    errno = 0;
    if (std::fflush(file) != 0)
        output_error(output_name(file), "write error");
    out.plain = forceplain != 0 || plain_output_requested;
    // Raw bytes would garble a terminal, and could reach it as its control
    // sequences: nothing is written.
    if (!out.plain && out.to_terminal)
        fail("%s is a terminal, which raw PGM would garble: redirect it to a file or a pipe, or use --plain",
             output_name(file));
    out.cols = cols;
    out.rows_left = rows;
    out.maxval = maxval;
    out.in_image = true;

    make_room(max_header_text);
    // Some common readers of plain images skip to the end of the line after
    // an image's last sample and expect the next magic number there: a blank
    // line between two plain images lets them find it.
    if (out.plain && out.wrote_an_image)
        out.buffer[out.used++] = '\n';
    out.wrote_an_image = true;
    const int length = std::snprintf(reinterpret_cast<char*>(out.buffer + out.used), max_header_text, "P%c\n%d %d\n%u\n",
                                     out.plain ? '2' : '5', cols, rows, maxval);
    out.used += static_cast<std::size_t>(length);
    if (!has_pixels(cols, rows))
        end_image();
}

void pgm_writepgmrow(FILE* file, const sample* grayrow, int cols, sample maxval, int forceplain) {
    take_buffer(file);
    if (!out.in_image)
        fail("PGM row written with no image rows left");
    if (cols != out.cols || maxval != out.maxval || (forceplain != 0 && !out.plain))
        fail("PGM row written with a width, maxval or form other than its header's");
    if (out.plain)
        write_plain_row(grayrow, static_cast<std::size_t>(cols));
    else
        write_raw_row(grayrow, static_cast<std::size_t>(cols));
    if (--out.rows_left == 0)
        end_image();
}
