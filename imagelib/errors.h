// Errors: the one place that builds every message and ends the run. It
// calls no other part of the library but the program's name
// (program_name.h) and the showing of names (printable.h), below it.
#ifndef TOVREX_ERRORS_H
#define TOVREX_ERRORS_H

#include "tovrex.h"

#include <cstdio>

namespace tovrex {

struct input_stream;

// The noun that follows a count in a message: `one` after 1, `many` after
// any other count ("0 pixels", "1 pixel", "2 pixels", "-5 elements").
template <typename count_type>
constexpr const char* noun_for(count_type count, const char* one, const char* many) {
    return count == 1 ? one : many;
}

// Ends the run with "<program>: <message>".
[[noreturn]] void fail(const char* format, ...) TOVREX_PRINTF_FORMAT(1, 2);

// Ends the run with a message about an input stream: its name, the image
// number once the stream has shown more than one image, and the row when a
// raster is being read.
[[noreturn]] void input_error(const input_stream* s, const char* format, ...) TOVREX_PRINTF_FORMAT(2, 3);

// The stream whose image header was read last, for messages about that
// image from operations that are not given the stream (row allocation).
extern const input_stream* current_input;

// Ends the run with a message about the current image: as input_error when
// there is one, else with no place.
[[noreturn]] void image_error(const char* format, ...) TOVREX_PRINTF_FORMAT(1, 2);

// How messages name an output stream.
inline const char* output_name(FILE* file) {
    return file == stdout ? "standard output" : "output";
}

// Ends the run with "<program>: <stream>: <what>: <the system's reason>",
// the reason taken from errno.
[[noreturn]] void output_error(const char* stream_name, const char* what);

}  // namespace tovrex

#endif
