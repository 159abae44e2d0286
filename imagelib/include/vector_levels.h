// Vector levels: sets of instruction-set features beyond the target's
// baseline, for each of which the hot loops are built once. This module
// knows the levels of the build, which of them the processor has and which
// one is in use; it knows nothing of what the loops do. Each user of levels
// keeps its own array of loops, indexed by vector_level, and every level
// gives the same results.
#ifndef TOVREX_VECTOR_LEVELS_H
#define TOVREX_VECTOR_LEVELS_H

// enum vector_level: vector_baseline, which every processor of the target
// has, the wider levels of this build, then vector_level_count.
#include "vector_level_list.h"

// The level in use: the widest that the processor has, chosen at the first
// call, unless a level was forced. Safe to call from several threads.
vector_level vector_level_in_use();

// The level's name, as tests and benchmarks print it; "unknown" for a value
// that is no level.
const char* vector_level_name(vector_level level);

// Whether this build has the level and the processor, with the operating
// system's saving of its registers, supports it.
bool vector_level_available(vector_level level);

// For tests and benchmarks: uses the level from now on. A level that is not
// available changes nothing, and the result is false.
bool force_vector_level(vector_level level);

#endif
