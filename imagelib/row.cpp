// Rows: storage for one row of pixels or samples, sized through an
// overflow-checked product and never handed back unusable, and the choice of
// the vector level whose sample loops move raw rows.
#include "internal.h"

#include <cstdlib>

namespace tovrex {
namespace {

// The level in use; chosen at the first call that asks.
bool level_chosen = false;
vector_level level_in_use = vector_baseline;

const char* const level_names[vector_level_count] = {"baseline", "avx2"};

bool processor_has(vector_level level) {
    switch (level) {
    case vector_baseline:
        return true;
    case vector_avx2:
#if TOVREX_AVX2_LEVEL
        // The check covers the operating system's support of the wide registers too.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    default:
        return false;
    }
}

}  // namespace

const sample_loops& current_sample_loops() {
#if TOVREX_AVX2_LEVEL
    if (pm_vector_level() == vector_avx2)
        return avx2_sample_loops;
#endif
    return baseline_sample_loops;
}

}  // namespace tovrex

using namespace tovrex;

vector_level pm_vector_level() {
    if (!level_chosen) {
        level_in_use = processor_has(vector_avx2) ? vector_avx2 : vector_baseline;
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

void* pm_allocrow(int cols, std::size_t element_size) {
    if (cols < 0)
        image_error("cannot allocate a row of %d elements", cols);
    std::uint64_t bytes = 0;
    // A width from a header times the element size must not wrap to a small size.
    if (!multiply_sizes(static_cast<std::uint64_t>(cols), element_size, bytes) || bytes > SIZE_MAX)
        image_error("cannot allocate a row of %d elements of %zu bytes: too large", cols, element_size);
    // An empty row still gets storage of its own, so it can be freed like any other.
    void* row = std::malloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1);
    if (row == nullptr)
        image_error("out of memory: cannot allocate a row of %d elements (%llu bytes)", cols,
                    static_cast<unsigned long long>(bytes));
    return row;
}

void pm_freerow(void* row) {
    std::free(row);
}
