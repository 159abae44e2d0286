// Streams for the test and fuzz harnesses: temporary files, pipes that hold
// given bytes, and a stream to nowhere. A harness that cannot make one ends
// with abort().
#ifndef TOGRAY_TESTS_HARNESS_STREAMS_H
#define TOGRAY_TESTS_HARNESS_STREAMS_H

#include <cstddef>
#include <cstdio>

// An empty file open for reading and writing in binary mode, removed when it
// is closed. Windows' tmpfile can hand two processes that run at once the
// same name, so there the name is this process's own.
FILE* temporary_file();

// The read end of a pipe, as a binary stream, that holds `size` bytes, all
// written before it is returned, and then ends. A pipe holds at most
// max_pipe_bytes.
inline constexpr std::size_t max_pipe_bytes = 60000;
FILE* pipe_holding(const void* bytes, std::size_t size);

// A stream open for writing whose bytes go nowhere (/dev/null, or NUL on
// Windows), for output that a harness does not look at.
FILE* discarding_stream();

#endif
