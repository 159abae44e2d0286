// The raw sample loops built for AVX2 (its flags are in CMakeLists.txt).
#include "sample_loops.inc"

namespace tovrex {

const sample_loops avx2_sample_loops = loops_of_this_level;

}  // namespace tovrex
