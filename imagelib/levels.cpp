// Vector levels: which of the table's levels the processor has, the one in
// use (chosen once, at the first call that asks, or forced by a harness),
// and its raw sample loops.
#include "levels.h"

namespace tovrex {
namespace {

#define TOVREX_LEVEL_NAME(level, name, check, loops, converters) name,
const char* const level_names[vector_level_count] = {TOVREX_VECTOR_LEVELS(TOVREX_LEVEL_NAME)};
#undef TOVREX_LEVEL_NAME

#define TOVREX_LEVEL_LOOPS(level, name, check, loops, converters) &loops,
const sample_loops* const level_loops[vector_level_count] = {TOVREX_VECTOR_LEVELS(TOVREX_LEVEL_LOOPS)};
#undef TOVREX_LEVEL_LOOPS

bool level_chosen = false;
vector_level level_in_use = vector_baseline;

bool processor_has(vector_level level) {
    switch (level) {
#define TOVREX_LEVEL_CHECK(level, name, check, loops, converters) \
    case level:                                                   \
        return check;
        TOVREX_VECTOR_LEVELS(TOVREX_LEVEL_CHECK)
#undef TOVREX_LEVEL_CHECK
    default:
        return false;
    }
}

}  // namespace

const sample_loops& current_sample_loops() {
    return *level_loops[pm_vector_level()];
}

}  // namespace tovrex

using namespace tovrex;

vector_level pm_vector_level() {
    if (!level_chosen) {
        // The widest level the processor has; the baseline is always there.
        int level = vector_level_count - 1;
        while (!processor_has(static_cast<vector_level>(level)))
            --level;
        level_in_use = static_cast<vector_level>(level);
        level_chosen = true;
    }
    return level_in_use;
}

const char* pm_vector_level_name(vector_level level) {
    return level >= 0 && level < vector_level_count ? level_names[level] : "unknown";
}

bool pm_vector_level_available(vector_level level) {
    return processor_has(level);
}

bool pm_force_vector_level(vector_level level) {
    if (!processor_has(level))
        return false;
    level_in_use = level;
    level_chosen = true;
    return true;
}
