// The sample loops of AVX-512 with VBMI and VBMI2 (its flags are in
// cmake/vector_levels.cmake): AVX2's raw loops, and the fast path of the
// plain reader built for this level.
#include "plain_samples_avx512vbmi.inc"

namespace tovrex {

// AVX2's raw loops: built for AVX-512, the raw loops took 1.03 to 1.06 x
// the CPU time on raw 16-bit (the compiler folds one load into two shifts,
// each straddling cache lines), and neither they nor loops written with
// 512-bit widening, narrowing and byte permutes were faster on raw 8-bit or
// 16-bit in the whole program (41 alternating pairs each).
constinit const sample_loops avx512vbmi_sample_loops = {&avx2_raw_sample_loops, {TOVREX_BUILT_FOR_LEVEL, read_plain}};

}  // namespace tovrex
