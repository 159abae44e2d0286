// Decoded rows to gray through togray's row conversion: every pixel the
// published luminance, 8 and 16 bits, colour and gray, across the blocks the
// conversion works in; and the vector level chosen from many worker threads
// at once, at the first call of the process (each test runs in a process of
// its own), which ThreadSanitizer checks.
#include "gray_rows.h"

#include "../expected_luminance.h"
#include "convert_row.h"
#include "vector_levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t max_8 = 255;
constexpr std::uint32_t max_16 = 65535;

// Widths around the block of pixels_at_a_time, where a block's end would
// show.
const std::size_t widths[] = {1, 3, pixels_at_a_time - 1, pixels_at_a_time, pixels_at_a_time + 1,
                              2 * pixels_at_a_time + 5};

TEST(gray_rows, eight_bit_colour_and_gray_pixels_give_their_luminance) {
    std::mt19937 random(8);
    const auto scratch = std::make_unique<gray_scratch>();
    for (const std::size_t width : widths) {
        for (const int bands : {1, 3}) {
            std::vector<unsigned char> from(width * static_cast<std::size_t>(bands));
            for (unsigned char& v : from)
                v = static_cast<unsigned char>(random());
            // One byte past the row, which must stay as it is.
            std::vector<unsigned char> to(width + 1, 0xa5);
            gray_row_8(from.data(), bands, width, to.data(), *scratch);
            for (std::size_t x = 0; x < width; ++x) {
                const unsigned char* p = from.data() + x * static_cast<std::size_t>(bands);
                const std::uint32_t want =
                    bands == 1 ? p[0] : expected_luminance(p[0], p[1], p[2], max_8);
                ASSERT_EQ(to[x], want) << "width " << width << ", bands " << bands << ", x " << x;
            }
            EXPECT_EQ(to[width], 0xa5) << "width " << width;
        }
    }
}

TEST(gray_rows, sixteen_bit_pixels_give_their_luminance_most_significant_byte_first) {
    std::mt19937 random(16);
    const auto scratch = std::make_unique<gray_scratch>();
    for (const std::size_t width : widths) {
        for (const int bands : {1, 3}) {
            std::vector<std::uint16_t> from(width * static_cast<std::size_t>(bands));
            for (std::uint16_t& v : from)
                v = static_cast<std::uint16_t>(random());
            from[0] = max_16;
            std::vector<unsigned char> to(2 * width + 1, 0xa5);
            gray_row_16(from.data(), bands, width, to.data(), *scratch);
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint16_t* p = from.data() + x * static_cast<std::size_t>(bands);
                const std::uint32_t want = expected_luminance(p[0], bands == 1 ? p[0] : p[1],
                                                              bands == 1 ? p[0] : p[2], max_16);
                ASSERT_EQ((to[2 * x] << 8) | to[2 * x + 1], want) << "width " << width << ", x " << x;
            }
            EXPECT_EQ(to[2 * width], 0xa5) << "width " << width;
        }
    }
}

TEST(threads, the_first_choice_of_the_vector_level_from_many_threads_is_one_level) {
    constexpr int threads = 8;
    constexpr std::size_t width = 64;
    std::vector<vector_level> chosen(threads);
    std::vector<std::vector<unsigned char>> grays(threads, std::vector<unsigned char>(width));
    std::vector<unsigned char> from(width * 3);
    for (std::size_t i = 0; i < from.size(); ++i)
        from[i] = static_cast<unsigned char>(i * 37);
    {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                const auto scratch = std::make_unique<gray_scratch>();
                chosen[static_cast<std::size_t>(t)] = vector_level_in_use();
                gray_row_8(from.data(), 3, width, grays[static_cast<std::size_t>(t)].data(), *scratch);
            });
        for (std::thread& worker : workers)
            worker.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(chosen[static_cast<std::size_t>(t)], chosen[0]);
        EXPECT_EQ(grays[static_cast<std::size_t>(t)], grays[0]);
    }
    EXPECT_EQ(chosen[0], vector_level_in_use());
}

}  // namespace
