// Rows: their allocation, whose size is checked before it is made.
#include "library_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A row of no pixels is allocated; a negative count, a size past the
// address space and one past what any allocator gives are refused, each
// with its message.
TEST(rows, allocation_is_checked_before_it_is_made) {
    void* empty = pm_allocrow(0, sizeof(rgb_pixel));
    EXPECT_NE(empty, nullptr);
    pm_freerow(empty);

    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0)
        pm_allocrow(-5, sizeof(sample));
    EXPECT_STREQ(harness::last_error(), "togray: cannot allocate a row of -5 elements");
    if (setjmp(harness::error_jump) == 0)
        pm_allocrow(2, SIZE_MAX / 2 + 1);
    EXPECT_NE(std::string(harness::last_error()).find("too large"), std::string::npos);
    // More than any allocator gives: one element is one, the bytes are counted.
    if (setjmp(harness::error_jump) == 0)
        pm_allocrow(1, SIZE_MAX);
    EXPECT_EQ(harness::last_error(), "togray: out of memory: cannot allocate a row of 1 element (" +
                                         std::to_string(SIZE_MAX) + " bytes)");
    harness::disarm_error_capture();
}

}  // namespace
