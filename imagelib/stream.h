// Input streams: the reading state of each, its buffer, and how it is
// filled from the file.
#ifndef TOVREX_STREAM_H
#define TOVREX_STREAM_H

#include "formats.h"
#include "tovrex.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tovrex {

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
// (four 16-bit samples, a PAM tuple of RGB and alpha).
inline constexpr std::size_t widest_raw_pixel = 8;
static_assert(input_buffer_size >= widest_raw_pixel, "the input buffer must hold one 16-bit RGB and alpha tuple");

// Bytes kept after the buffered data. The first is a zero, the sentinel
// that stops every scanning loop; the others are there to be read past it,
// never used: by the scalar plain reader, which looks two bytes past a
// byte that is no digit, and by the plain readers of the vector levels, a
// block of 64 bytes from any position up to the end of the data (read.cpp
// holds this against their need). All are zeroed at each fill, so that
// nothing reads memory never written.
inline constexpr std::size_t buffer_padding = 64;

// Room for a name in messages, its terminating zero included.
inline constexpr std::size_t display_name_size = 256;

// Reading state of one input stream: its buffer and where it stands in its
// image stream, so that a row read past the last row or a header read in the
// middle of an image is caught rather than guessed at.
struct input_stream {
    FILE* file;
    int fd;                                // read directly, or -1 to go through stdio (memory streams)
    char display_name[display_name_size];  // the name used in messages, made printable
    bool named;                            // display_name is the name of a file that was opened
    bool name_exact;                       // and that name itself, neither cut nor made printable
    unsigned char* buffer;  // input_buffer_size bytes and buffer_padding; buffer[end] is a 0 sentinel
    std::size_t pos;        // next unread byte
    std::size_t end;        // one past the last byte read; buffer[end] and the padding are 0
    bool at_eof;            // the source has reported its end
    int image_number;       // 1 for the first image; 0 before any header was read
    bool skipped_to_image;  // whitespace or comments stood before the next image's first byte
    bool in_image;          // a header was read and rows remain
    image_format format;
    int cols;
    int rows_left;
    int row_number;  // 1-based number of the row being read, 0 outside a raster
    sample maxval;
};

// The reading state of a stream, made on first use and released by pm_close;
// release_input tells whether the stream had one.
input_stream* input_for(FILE* file);
bool release_input(FILE* file);

// Moves the unread bytes to the front of the buffer and reads more after
// them. Returns false when the source has no more bytes; a read error is
// reported and ends the run.
bool refill(input_stream* s);

// Room for the input's name as a word of a command, "./" included.
inline constexpr std::size_t command_word_size = display_name_size + 2;

// The input's name as a word of the commands that messages suggest (see
// command_words.h): FILE for standard input, for a name that a message
// cannot show as it is (cut, or with bytes made printable), which would name
// no file, and for a name that is not safe in a command.
void input_as_command_word(const input_stream* s, char (&word)[command_word_size]);

// How many bytes the input still holds after its read position, when it is
// a regular file whose size says so; false for pipes, terminals and streams
// without a descriptor.
bool bytes_left_in_file(const input_stream* s, std::uint64_t& left);

}  // namespace tovrex

#endif
