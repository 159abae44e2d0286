// The vector level in use, and its raw sample loops.
#ifndef TOVREX_LEVELS_H
#define TOVREX_LEVELS_H

#include "row_loops.h"

namespace tovrex {

// The raw sample loops of the vector level in use.
const sample_loops& current_sample_loops();

}  // namespace tovrex

#endif
