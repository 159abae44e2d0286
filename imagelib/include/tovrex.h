// Tovrex: an image-format library. It reads PPM, PGM and PBM images, raw
// and plain, and PAM images, as rows of colour pixels, writes PGM images
// row by row, opens and closes streams, allocates rows, takes its options
// out of the command line and reports errors. togray is the program that
// uses it.
//
// Contract shared by every operation:
//  - Failure never comes back to the caller. Every operation that detects a
//    problem (bad input, a failed read or write, exhausted memory, misuse)
//    prints one line "<program>: <where>: <what>" on standard error and ends
//    the process with status 1; <program> is the name that ppm_init took
//    from argv[0]. A caller never needs to check a result.
//  - Input is read through the library's own buffer; a stream handed to the
//    reading operations must not be read by anyone else in between.
//  - Output written by the PGM writer is buffered by the library and goes
//    out at the end of each image and when the stream is closed.
//  - At most 8 input streams are read at once (each from its first use
//    until pm_close); a ninth is an error.
//  - The library is not thread-safe: its state (the program's name, each
//    input's reading state, the writer's one buffer, the vector level in
//    use) belongs to the whole process. Call it from one thread.
#ifndef TOVREX_H
#define TOVREX_H

#include "samples.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Checks of printf-style formats where the compiler has them. MinGW's
// own printf takes the C99 formats (%zu, %llu) only as gnu_printf.
#if defined(__MINGW32__)
#define TOVREX_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(gnu_printf, format_index, first_argument)))
#elif defined(__GNUC__)
#define TOVREX_PRINTF_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define TOVREX_PRINTF_FORMAT(format_index, first_argument)
#endif

// Takes the program's name for messages from argv[0] (its base name, on
// Windows without ".exe"), and the library's options out of the argument vector,
// and handles them: -h/--help and --version print the program's
// pm_help_text or pm_version_text to standard output and end the process
// with status 0, --plain makes the PGM writer produce plain (text) images,
// "--" ends the options. Every other argument that starts with '-' (other
// than "-" itself, which names standard input) is an error. The arguments
// that remain are packed to the front of argv, argv[*argcp] is set to null,
// and *argcp becomes their number, the program name included. Copes with
// *argcp == 0.
void ppm_init(int* argcp, char* argv[]);

// The program's own texts, which a program that calls ppm_init defines:
// what -h and --help print, and what --version prints, each ending in a
// newline; and the name that commands suggested in messages call the
// program by when the name in argv[0] cannot stand in a command safely
// (letters, digits and "._+-@:" only, the first and the last a letter or a
// digit, and shown whole in messages: at most 63 bytes).
extern const char pm_help_text[];
extern const char pm_version_text[];
extern const char pm_command_name[];

// Reports a failure: prints the program's name, ": " and the printf-style
// message on standard error, and ends the process with status 1. Never
// returns.
[[noreturn]] void pm_error(const char* format, ...) TOVREX_PRINTF_FORMAT(1, 2);

// Opens the named file for reading in binary mode; "-" is standard input.
// A name that cannot be opened, or that names a directory, is an error; so
// is "-" when standard input is not open, a terminal named or on standard
// input (where nobody types images), and an input that is the regular file
// or the pipe (named or not) that standard output writes to, or the other
// end of standard output's UNIX socket where the system tells it (Linux),
// which would read back its own output without end.
FILE* pm_openr(const char* name);

// Looks for the next image of the stream: skips whitespace and comments and
// sets *eofp to 1 when the stream ends there, to 0 when another image
// follows. A read error is reported, never taken for the end of the stream.
void ppm_nextimage(FILE* file, int* eofp);

// Reads the header of the next image (P1..P7) and yields its width, height,
// maxval (1 for PBM) and a format code to hand back to ppm_readppmrow.
void ppm_readppminit(FILE* file, int* colsp, int* rowsp, sample* maxvalp, int* formatp);

// Reads the next row of the current image into cols pixels. Gray samples v
// become (v, v, v); a PBM black pixel is (0, 0, 0), white is (1, 1, 1); a
// PAM alpha sample is dropped. Every sample, alpha too, lies in 0..maxval:
// a larger one is an error. An image of no pixels (of width or height 0) is
// complete at its header: it has no rows to read.
void ppm_readppmrow(FILE* file, rgb_pixel* pixelrow, int cols, sample maxval, int format);

// Writes a PGM header for an image of cols x rows with this maxval. The image
// is raw (P5) unless forceplain is nonzero or --plain was given to ppm_init;
// a plain image after another on the same stream starts after a blank line.
// The writer follows one image at a time: a header, for any stream, before
// the last row of the image begun is an error. So are a negative width or
// height, a maxval of 0 or above max_maxval, and a raw image for a terminal,
// which it would garble (a plain one may go there).
void pgm_writepgminit(FILE* file, int cols, int rows, sample maxval, int forceplain);

// Writes the next row of the image begun by pgm_writepgminit: cols samples,
// each at most maxval (a larger one is an error). Raw samples take one byte
// when maxval < 256, else two bytes, most significant first. An image of no
// pixels (of width or height 0) is complete with its header: it has no rows
// to write.
void pgm_writepgmrow(FILE* file, const sample* grayrow, int cols, sample maxval, int forceplain);

// Returns storage for cols elements of the given size (cols 0 is valid).
// The size is checked for overflow before allocating; a negative width or a
// failed allocation is an error. Release it with pm_freerow.
void* pm_allocrow(int cols, std::size_t element_size);
void pm_freerow(void* row);

// Closes a stream: flushes what the library still holds for it, releases its
// reading state and closes it. A failure to write, flush or close is an
// error, so a full disk or a closed standard output is reported.
void pm_close(FILE* file);

#endif
