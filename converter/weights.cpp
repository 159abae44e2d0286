// The weight tables of the 8-bit method: constant data computed by the
// compiler, so no start-up code fills them.
#include "convert_row_loops.h"

namespace {

consteval weight_table make_weights(std::int32_t weight) {
    weight_table table{};
    for (std::int32_t k = 0; k < 256; ++k)
        table[static_cast<std::size_t>(k)] = weight * k;
    return table;
}

static_assert(make_weights(77)[255] == 19635 && make_weights(150)[255] == 38250 && make_weights(29)[255] == 7395);

}  // namespace

constinit const weight_table red_weights = make_weights(77);
constinit const weight_table green_weights = make_weights(150);
constinit const weight_table blue_weights = make_weights(29);
