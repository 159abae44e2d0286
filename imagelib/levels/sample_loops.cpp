// The sample loops of each vector level, raw loops and plain readers, and
// those of the level in use. Each level's table is put together in its own
// file, sample_loops_<level>.cpp.
#include "sample_loops.h"

#include "vector_levels.h"

#include <iterator>

namespace tovrex {
namespace {

// Indexed by vector level.
const sample_loops* const level_sample_loops[] = {
    &baseline_sample_loops,
#ifdef TOVREX_LEVEL_AVX2
    &avx2_sample_loops,
#endif
#ifdef TOVREX_LEVEL_AVX512VBMI
    &avx512vbmi_sample_loops,
#endif
};
static_assert(std::size(level_sample_loops) == vector_level_count, "one entry for each vector level");

}  // namespace

const sample_loops& sample_loops_of_level(vector_level level) {
    return *level_sample_loops[level];
}

const sample_loops& current_sample_loops() {
    return sample_loops_of_level(vector_level_in_use());
}

}  // namespace tovrex
