// The PGM writer's services to the rest of the library.
#ifndef TOVREX_WRITE_H
#define TOVREX_WRITE_H

#include <cstdio>

namespace tovrex {

// Whether --plain was given: every image is written plain.
extern bool plain_output_requested;

// Hands what the writer's buffer holds for this stream to the stream, and
// lets go of the stream (it is being closed).
void flush_output_for(FILE* file);

}  // namespace tovrex

#endif
