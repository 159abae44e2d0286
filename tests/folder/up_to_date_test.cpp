// A result is up to date when it carries its source's time, as the result's
// file system keeps it: exactly, or cut to a coarser step.
#include "up_to_date.h"

#include <gtest/gtest.h>

namespace {

struct time_case {
    timespec result;
    timespec source;
    bool same;
};

TEST(up_to_date, a_result_carries_its_sources_time_as_its_file_system_keeps_it) {
    const time_case cases[] = {
        {{100, 123456789}, {100, 123456789}, true},   // kept exactly
        {{100, 123456700}, {100, 123456789}, true},   // 100 ns
        {{100, 120000000}, {100, 123456789}, true},   // 10 ms
        {{100, 0}, {100, 123456789}, true},           // whole seconds
        {{100, 0}, {100, 0}, true},
        {{100, 123456789}, {101, 123456789}, false},  // another second
        {{100, 123456789}, {99, 123456789}, false},
        {{100, 123456788}, {100, 123456789}, false},  // not cut: another time
        {{100, 123456790}, {100, 123456789}, false},  // rounded up, not cut
        {{100, 123456800}, {100, 123456789}, false},
        {{100, 130000000}, {100, 123456789}, false},
        {{100, 123456700}, {100, 123456600}, false},  // a later result of a step
        {{100, 500000000}, {100, 0}, false},          // a source cut, not the result
        {{100, 0}, {101, 0}, false},                  // FAT's 2 s: not taken
    };
    for (const time_case& c : cases)
        EXPECT_EQ(same_time(c.result, c.source), c.same)
            << "result " << c.result.tv_sec << "." << c.result.tv_nsec << ", source " << c.source.tv_sec << "."
            << c.source.tv_nsec;
}

}  // namespace
