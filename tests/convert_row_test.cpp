// Luminance: the known values of both methods, the tables entry by entry,
// and the scale kept for every gray value.
#include "convert_row.h"
#include "expected_luminance.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

sample gray_of(rgb_pixel p, sample maxval) {
    sample gray = 0xdeadbeef;
    convert_row(&p, &gray, 1, maxval);
    return gray;
}

struct luminance_case {
    sample maxval;
    rgb_pixel pixel;
    sample gray;
};

class luminance : public testing::TestWithParam<luminance_case> {};

TEST_P(luminance, of_known_pixels) {
    const luminance_case& c = GetParam();
    EXPECT_EQ(gray_of(c.pixel, c.maxval), c.gray)
        << "maxval " << c.maxval << " pixel " << c.pixel.r << "," << c.pixel.g << "," << c.pixel.b;
}

INSTANTIATE_TEST_SUITE_P(
    table_and_formula, luminance,
    testing::Values(
        // Tables, truncated.
        luminance_case{255, {255, 0, 0}, 76}, luminance_case{255, {0, 255, 0}, 149},
        luminance_case{255, {0, 0, 255}, 28}, luminance_case{255, {255, 255, 255}, 255},
        luminance_case{255, {0, 0, 0}, 0}, luminance_case{255, {128, 64, 32}, 79},
        luminance_case{1, {1, 1, 1}, 1}, luminance_case{1, {1, 0, 0}, 0}, luminance_case{1, {0, 1, 0}, 0},
        luminance_case{1, {0, 0, 1}, 0}, luminance_case{0, {0, 0, 0}, 0},
        // Formula, rounded: the green pixel differs from the table's answer.
        luminance_case{256, {255, 0, 0}, 76}, luminance_case{256, {0, 255, 0}, 150},
        luminance_case{256, {0, 0, 255}, 29}, luminance_case{300, {300, 0, 0}, 90},
        luminance_case{300, {0, 300, 0}, 176}, luminance_case{300, {0, 0, 300}, 34},
        luminance_case{300, {300, 300, 300}, 300}, luminance_case{65535, {65535, 0, 0}, 19588},
        // Results of 2^31 and above keep their value through the conversion.
        luminance_case{4294967295u, {3000000000u, 3000000000u, 3000000000u}, 3000000000u},
        luminance_case{4294967295u, {4294967295u, 4294967295u, 4294967295u}, 4294967295u}));

TEST(scale, every_gray_value_maps_to_itself) {
    for (const sample maxval : {255u, 65535u}) {
        std::vector<rgb_pixel> pixels;
        for (sample v = 0; v <= maxval; ++v)
            pixels.push_back({v, v, v});
        std::vector<sample> grays(pixels.size());
        convert_row(pixels.data(), grays.data(), static_cast<int>(pixels.size()), maxval);
        for (sample v = 0; v <= maxval; ++v)
            ASSERT_EQ(grays[v], v) << "maxval " << maxval;
    }
}

// Both methods against their arithmetic done afresh, pixel by pixel, on a
// long pseudo-random row whose length is no multiple of any vector width.
TEST(scale, long_rows_agree_with_each_pixel_computed_afresh) {
    std::uint32_t state = 12345;
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 16; };
    for (const sample maxval : {255u, 65535u}) {
        std::vector<rgb_pixel> pixels(100003);
        for (rgb_pixel& p : pixels)
            p = {next() % (maxval + 1), next() % (maxval + 1), next() % (maxval + 1)};
        std::vector<sample> grays(pixels.size());
        convert_row(pixels.data(), grays.data(), static_cast<int>(pixels.size()), maxval);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const rgb_pixel& p = pixels[i];
            ASSERT_EQ(grays[i], expected_luminance(p.r, p.g, p.b, maxval)) << "maxval " << maxval << " pixel " << i;
            ASSERT_LE(grays[i], maxval);
        }
    }
}

// Samples above 2^31 - 1 take the formula through 64-bit integers, along
// the whole row and not one element past it.
TEST(scale, rows_of_samples_past_31_bits_are_converted_to_their_end) {
    const sample top = 4294967295u;
    const std::vector<rgb_pixel> pixels = {{top, top, top}, {top, 0, 0}, {0, top, 0}, {0, 0, top}, {3000000000u, 1, 2}};
    std::vector<sample> grays(pixels.size() + 1, 7);
    convert_row(pixels.data(), grays.data(), static_cast<int>(pixels.size()), top);
    const std::vector<sample> expected = {top, 1283765724u, 2519427815u, 491773755u, 896700001u, 7};
    EXPECT_EQ(grays, expected);
}

TEST(scale, empty_rows_are_left_untouched) {
    rgb_pixel pixel = {1, 2, 3};
    sample gray = 42;
    convert_row(&pixel, &gray, 0, 255);
    convert_row(&pixel, &gray, -3, 65535);
    EXPECT_EQ(gray, 42u);
}

}  // namespace
