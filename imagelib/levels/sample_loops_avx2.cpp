// The raw sample loops built for AVX2 (its flags are in cmake/vector_levels.cmake),
// and its fast path of the plain reader.
#include "sample_loops.inc"
#include "plain_samples_avx2.inc"

namespace tovrex {
namespace {

constexpr sample_loops with_plain_reader(sample_loops loops) {
    loops.plain = {TOVREX_BUILT_FOR_LEVEL, read_plain};
    return loops;
}

}  // namespace

const sample_loops avx2_sample_loops = with_plain_reader(loops_of_this_level);

}  // namespace tovrex
