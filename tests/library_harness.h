// In-process helpers for the library tests: streams over test bytes, and
// capture of the library's error reports, which otherwise end the process.
#ifndef TOGRAY_TESTS_LIBRARY_HARNESS_H
#define TOGRAY_TESTS_LIBRARY_HARNESS_H

#include "tovrex.h"

#include <csetjmp>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

inline bool operator==(const rgb_pixel& a, const rgb_pixel& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

inline void PrintTo(const rgb_pixel& p, std::ostream* os) {
    *os << "(" << p.r << "," << p.g << "," << p.b << ")";
}

namespace harness {

// Where test bytes come from: a regular file, whose size the reader can
// hold a header's claim against, or a pipe, which it must stream; or, not
// on Windows, a memory stream, which has no descriptor.
enum class source { file, pipe, memory };

// A readable stream holding exactly these bytes, read through its
// descriptor as the program reads its input. A pipe holds at most
// max_pipe_bytes (harness_streams.h): all of them are written before the
// first read.
FILE* stream_of(const std::string& bytes, source from = source::file);

// The contents of a stream written by the library, read back after pm_close.
struct output_capture {
    FILE* file = nullptr;
    int kept_descriptor = -1;  // the file stays readable through it after pm_close
};
void open_capture(output_capture& capture);
std::string close_capture(output_capture& capture);

// Error capture: while armed, a library error longjmps back to the caller's
// setjmp with the message kept in last_error(). Code between the setjmp and
// the error must hold no objects with destructors of their own.
extern std::jmp_buf error_jump;
void arm_error_capture();
void disarm_error_capture();
const char* last_error();

// An image's header, as ppm_readppminit gives it.
struct header {
    int cols = 0;
    int rows = 0;
    sample maxval = 0;
    int format = 0;
};

// Looks for the next image of `file` and reads its header, as a program
// does. A library error ends it as any other does: at the caller's setjmp
// while capture is armed.
header next_header(FILE* file);

struct image {
    int cols = 0;
    int rows = 0;
    sample maxval = 0;
    std::vector<rgb_pixel> pixels;
};

// A raw PAM image of cols x rows tuples of `depth` samples each, given one
// after another in `samples`, with a TUPLTYPE line unless tuple_type is
// empty. Samples take two bytes, most significant first, when maxval > 255.
std::string pam_image(const std::string& tuple_type, int depth, int cols, int rows, sample maxval,
                      const std::vector<sample>& samples);

// Reads every image of `bytes` through the program's image loop, which also
// converts and writes them (to nowhere). `error` is empty when the whole
// stream was read.
struct decoded {
    std::vector<image> images;
    std::string error;
};
decoded decode(const std::string& bytes, source from = source::file);

}  // namespace harness

#endif
