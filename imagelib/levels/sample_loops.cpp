// The sample loops of each vector level, raw loops and plain readers, and
// those of the level in use.
#include "sample_loops.h"

#include "vector_levels.h"

#include <iterator>

namespace tovrex {
namespace {

#ifdef TOVREX_LEVEL_AVX512VBMI
// Another level's raw loops with a plain reader of a level's own: built for
// the wider level of the two. Composed here, at start-up, by code built for
// the baseline, which every processor runs.
sample_loops with_plain_reader(sample_loops loops, const plain_reader& reader) {
    loops.built_for = reader.built_for > loops.built_for ? reader.built_for : loops.built_for;
    loops.plain = reader;
    return loops;
}

// AVX2's raw loops, with the level's own plain reader: built for AVX-512,
// the raw loops took 1.03 to 1.06 x the CPU time on raw 16-bit (the
// compiler folds one load into two shifts, each straddling cache lines),
// and neither they nor loops written with 512-bit widening, narrowing and
// byte permutes were faster on raw 8-bit or 16-bit in the whole program
// (41 alternating pairs each).
const sample_loops avx512vbmi_sample_loops = with_plain_reader(avx2_sample_loops, avx512vbmi_plain_reader);
#endif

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
