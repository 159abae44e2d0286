// togray at a vector level named on the command line, for timing each level
// as a whole program; the program that ships always takes the widest level
// the processor has. togray's own main is built into this file's program as
// togray_main (bench/CMakeLists.txt).
//
//   togray_at_level LEVEL [togray's arguments]   runs togray at LEVEL
//   togray_at_level --levels                     lists the levels this processor has
#include "tovrex.h"
#include "vector_levels.h"

#include <cstdio>
#include <cstring>

int togray_main(int argc, char* argv[]);

namespace {

// Status of a command line that names no level this processor has.
constexpr int usage_status = 2;

void list_levels(FILE* to) {
    for (int level = 0; level < vector_level_count; ++level)
        if (vector_level_available(static_cast<vector_level>(level)))
            std::fprintf(to, "%s\n", vector_level_name(static_cast<vector_level>(level)));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 2 && std::strcmp(argv[1], "--levels") == 0) {
        list_levels(stdout);
        return 0;
    }
    for (int level = 0; argc >= 2 && level < vector_level_count; ++level) {
        const auto named = static_cast<vector_level>(level);
        if (std::strcmp(argv[1], vector_level_name(named)) == 0 && force_vector_level(named)) {
            // togray sees the rest of the command line after its own name.
            argv[1] = argv[0];
            return togray_main(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "usage: togray_at_level LEVEL [togray's arguments], LEVEL one of this processor's:\n");
    list_levels(stderr);
    return usage_status;
}
