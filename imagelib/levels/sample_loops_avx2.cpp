// The raw sample loops built for AVX2 (its flags are in cmake/vector_levels.cmake),
// and its fast path of the plain reader.
#include "sample_loops.inc"
#include "plain_samples_avx2.inc"

namespace tovrex {

constinit const raw_sample_loops avx2_raw_sample_loops = raw_loops_of_this_level;

constinit const sample_loops avx2_sample_loops = {&avx2_raw_sample_loops, {TOVREX_BUILT_FOR_LEVEL, read_plain}};

}  // namespace tovrex
