// Shared inside the library: the per-stream reading state, the input buffer,
// the loops that move raw samples, and the one place that builds error messages.
#ifndef TOVREX_INTERNAL_H
#define TOVREX_INTERNAL_H

#include "row_loops.h"
#include "tovrex.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tovrex {

inline constexpr const char* program_name = "togray";

// Input is read in chunks this large: big enough that a read is one system
// call for many rows, small enough to stay in the cache next to the rows.
// Harness builds may make it tiny (TOVREX_INPUT_BUFFER_SIZE) so that every
// token and pixel straddles a refill somewhere.
#ifdef TOVREX_INPUT_BUFFER_SIZE
inline constexpr std::size_t input_buffer_size = TOVREX_INPUT_BUFFER_SIZE;
#else
inline constexpr std::size_t input_buffer_size = 128 * 1024;
#endif
// The raw reader takes whole pixels from the buffer: it must hold the widest
// (three 16-bit samples).
static_assert(input_buffer_size >= 6, "the input buffer must hold one 16-bit colour pixel");

// The format codes handed out by ppm_readppminit: the digit of the magic number.
inline constexpr int pbm_plain = '1';
inline constexpr int pgm_plain = '2';
inline constexpr int ppm_plain = '3';
inline constexpr int pbm_raw = '4';
inline constexpr int pgm_raw = '5';
inline constexpr int ppm_raw = '6';

// Zero bytes kept after the buffered data: the first is the sentinel that
// stops scanning loops, the others let scanners read a few bytes ahead.
inline constexpr std::size_t buffer_padding = 8;

// Returned by the byte readers at the end of the input.
inline constexpr int end_of_input = -1;

// Reading state of one input stream: its buffer and where it stands in its
// image stream, so that a row read past the last row or a header read in the
// middle of an image is caught rather than guessed at.
struct input_stream {
    FILE* file;
    int fd;                  // read directly, or -1 to go through stdio (memory streams)
    char display_name[256];  // the name used in messages, control characters made safe
    unsigned char* buffer;   // input_buffer_size bytes and buffer_padding; buffer[end] is a 0 sentinel
    std::size_t pos;         // next unread byte
    std::size_t end;         // one past the last byte read; buffer[end] and the padding are 0
    bool at_eof;             // the source has reported its end
    int image_number;        // 1 for the first image; 0 before any header was read
    bool in_image;           // a header was read and rows remain
    int format;
    int cols;
    int rows_left;
    int row_number;          // 1-based number of the row being read, 0 outside a raster
    sample maxval;
};

// Sizes computed from header numbers, which are claims: a product that does
// not fit is reported as such instead of wrapping to a small size.
// Returns false when a * b does not fit a std::uint64_t.
bool multiply_sizes(std::uint64_t a, std::uint64_t b, std::uint64_t& product);

// How many bytes the raster of an image of cols x rows of this format and
// maxval takes at the least: exactly that for raw formats; for plain ones,
// one digit a sample and one separator between samples (PBM: one byte a
// pixel). Returns false when the size does not fit a std::uint64_t.
bool least_raster_bytes(int format, std::uint64_t cols, std::uint64_t rows, sample maxval, std::uint64_t& bytes);

// How many bytes the input still holds after its read position, when it is
// a regular file whose size says so; false for pipes, terminals and streams
// without a descriptor.
bool bytes_left_in_file(const input_stream* s, std::uint64_t& left);

// The reading state of a stream, made on first use and released by pm_close;
// release_input tells whether the stream had one.
input_stream* input_for(FILE* file);
bool release_input(FILE* file);

// Moves the unread bytes to the front of the buffer and reads more after
// them. Returns false when the source has no more bytes; a read error is
// reported and ends the run.
bool refill(input_stream* s);

// Ends the run with "togray: <message>".
[[noreturn]] void fail(const char* message);

// Ends the run with a message about an input stream: its name, the image
// number once the stream has shown more than one image, and the row when a
// raster is being read.
[[noreturn]] void input_error(const input_stream* s, const char* format, ...)
    TOVREX_PRINTF_FORMAT(2, 3);

// The stream whose image header was read last, for messages about that
// image from operations that are not given the stream (row allocation).
extern input_stream* current_input;

// Ends the run with a message about the current image: as input_error when
// there is one, else with no place.
[[noreturn]] void image_error(const char* format, ...) TOVREX_PRINTF_FORMAT(1, 2);

// Whether a file descriptor is open.
bool descriptor_is_open(int fd);

// How messages name an output stream.
const char* output_name(FILE* file);

// Ends the run with "togray: <stream>: <what>: <the system's reason>".
[[noreturn]] void output_error(const char* stream_name, const char* what);

// Flushes the writer's buffer if it holds output for this stream.
void flush_output_for(FILE* file);

// A row of pixels is a row of samples in the order red, green, blue.
static_assert(sizeof(rgb_pixel) == 3 * sizeof(sample));

inline sample* samples_of(rgb_pixel* row) {
    return reinterpret_cast<sample*>(row);
}

// The raw sample loops of the vector level in use.
const sample_loops& current_sample_loops();

// Whether --plain was given.
extern bool plain_output_requested;

}  // namespace tovrex

#endif
