// Sizes computed from header numbers: checked products, and images of no
// pixels.
#include "sizes.h"

namespace tovrex {

bool multiply_sizes(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
    if (b != 0 && a > UINT64_MAX / b)
        return false;
    product = a * b;
    return true;
}

bool has_pixels(int cols, int rows) {
    return cols > 0 && rows > 0;
}

}  // namespace tovrex
