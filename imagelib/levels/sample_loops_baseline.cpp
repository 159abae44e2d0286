// The raw sample loops built for the target's baseline instruction set; the
// baseline reads plain samples with the scalar reader alone.
#include "sample_loops.inc"

namespace tovrex {

constinit const sample_loops baseline_sample_loops = {&raw_loops_of_this_level, {TOVREX_BUILT_FOR_LEVEL, nullptr}};

}  // namespace tovrex
