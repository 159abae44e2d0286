// The fast path of the plain reader built for AVX-512 with VBMI and VBMI2
// (its flags are in cmake/vector_levels.cmake). The level's raw loops are AVX2's
// (sample_loops.cpp).
#include "plain_samples_avx512vbmi.inc"

namespace tovrex {

const plain_reader avx512vbmi_plain_reader = {TOVREX_BUILT_FOR_LEVEL, read_plain};

}  // namespace tovrex
