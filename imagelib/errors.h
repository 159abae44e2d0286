// Errors: the one place that builds every message and ends the run. It
// calls no other part of the library.
#ifndef TOVREX_ERRORS_H
#define TOVREX_ERRORS_H

#include "tovrex.h"

#include <cstddef>
#include <cstdio>

namespace tovrex {

struct input_stream;

// Takes the program's name for messages from argv[0]: its base name, as
// make_printable shows it, and on Windows without ".exe". Until a name is
// given, messages start with what went wrong.
void set_program_name(const char* argv0);
const char* program_name();

// Whether program_name() is the base name that argv[0] gave (without
// ".exe" on Windows) byte for byte: not cut to fit, and with no byte shown
// as '?'. Only such a name can call the program in a suggested command.
bool program_name_shown_whole();

// The name that the commands messages suggest call the program by, which
// must be safe in them (see command_words.h); until one is given, they say
// "this program".
void set_command_name(const char* name);
const char* program_in_commands();

// The command that shows the program's help, for hints in messages:
// "<program> --help", or "--help" while no name was given.
const char* help_command();

// Copies text into a buffer of `size` bytes (at least 8) as a message may
// show it: control characters (C0, DEL and C1) and bytes that are no UTF-8
// become '?', so that a name or an argument cannot break or forge the
// one-line message; text too long for the buffer keeps its end (a file's own
// name), after "...", cut between two characters.
void make_printable(char* to, std::size_t size, const char* from);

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
