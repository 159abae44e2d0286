// Tovrex for test and fuzz harnesses: a way to keep a failure from ending
// the process, a smaller input buffer, another size for input pipes, and a
// count of the plain samples that the fast path read. Programs have no use
// for them.
#ifndef TOVREX_HARNESS_H
#define TOVREX_HARNESS_H

#include <cstddef>

// While a handler is set, every error goes to it as the full message line
// (without the newline) instead of standard error. A handler must not
// return (it may longjmp away); if it does, the process ends with status 1
// as usual. Pass nullptr to restore the default.
using pm_error_handler = void(const char* message);
void pm_set_error_handler(pm_error_handler* handler);

// The size that an input pipe smaller than it is enlarged to, where the
// system has pipes of a size to set (1 MiB unless set here); a pipe that is
// as large or larger is left as it is. Takes effect for the inputs read
// from then on.
void pm_set_input_pipe_size(int bytes);

// Makes every read of input fill at most `bytes` bytes of the input buffer
// (at least the widest raw pixel, 8 bytes), so that one build can put the
// buffer's end at every place of a test's input; 0 restores the build's
// size. Streams opened before keep what they hold.
void pm_set_input_buffer_limit(std::size_t bytes);

// The samples of plain PGM and PPM rasters that the vector level's fast
// reader took, since the start or the last reset; the scalar reader took
// the rest, one at a time, and the baseline has no fast reader. Which
// reader takes a sample changes the time, never the pixels: this shows it.
std::size_t pm_fast_plain_samples();
void pm_reset_fast_plain_samples();

#endif
