// Rows and the size arithmetic behind them: every size computed from header
// numbers goes through a checked product before anything is allocated.
#ifndef TOVREX_ROWS_H
#define TOVREX_ROWS_H

#include <cstdint>

namespace tovrex {

// Sizes computed from header numbers, which are claims: a product that does
// not fit is reported as such instead of wrapping to a small size.
// Returns false when a * b does not fit a std::uint64_t.
bool multiply_sizes(std::uint64_t a, std::uint64_t b, std::uint64_t& product);

}  // namespace tovrex

#endif
