// Vector levels: which of the build's levels the processor has, and the one
// in use, chosen once at the first call that asks, or forced by a test or a
// benchmark.
#include "vector_levels.h"

#include <atomic>

namespace {

// A check of the processor for one instruction-set feature, named as the
// compiler's flags name it (GCC and clang on x86-64, the only compilers and
// target that the list of levels gives features).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TOVREX_PROCESSOR_HAS(feature) (__builtin_cpu_init(), __builtin_cpu_supports(feature))
#endif

#include "vector_level_checks.inc"

// The level in use, or no_level_yet until the first call that asks. Worker
// threads may ask at once: each that finds no level yet makes the choice,
// and the first to store it wins, so no lock is needed.
constexpr int no_level_yet = -1;
std::atomic<int> level_in_use{no_level_yet};

bool is_level(vector_level level) {
    return level >= 0 && level < vector_level_count;
}

}  // namespace

vector_level vector_level_in_use() {
    int level = level_in_use.load(std::memory_order_relaxed);
    if (level == no_level_yet) {
        // The widest level the processor has; the baseline is always there.
        level = vector_level_count - 1;
        while (!processor_has(static_cast<vector_level>(level)))
            --level;
        // A level forced meanwhile stays: only the first choice is stored.
        int expected = no_level_yet;
        if (!level_in_use.compare_exchange_strong(expected, level, std::memory_order_relaxed))
            level = expected;
    }
    return static_cast<vector_level>(level);
}

const char* vector_level_name(vector_level level) {
    return is_level(level) ? level_names[level] : "unknown";
}

bool vector_level_available(vector_level level) {
    return is_level(level) && processor_has(level);
}

bool force_vector_level(vector_level level) {
    if (!vector_level_available(level))
        return false;
    level_in_use.store(level, std::memory_order_relaxed);
    return true;
}
