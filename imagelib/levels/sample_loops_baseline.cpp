// The raw sample loops built for the target's baseline instruction set.
#include "sample_loops.inc"

namespace tovrex {

const sample_loops baseline_sample_loops = loops_of_this_level;

}  // namespace tovrex
