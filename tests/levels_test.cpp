// Every vector level of the row loops against values computed here: every
// format, the maxvals where sample sizes and methods change, widths 0 to
// 191 and a few long ones, every 8-bit pixel, samples above maxval at every
// position, and the sample image against its golden output.
#include "convert_row.h"
#include "convert_row_loops.h"
#include "expected_luminance.h"
#include "formats.h"
#include "library_harness.h"
#include "levels/sample_loops.h"
#include "vector_levels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using std::string_literals::operator""s;

// Each test of this suite runs once for every level of the table, named
// after it; a level that this build or processor lacks is skipped, and the
// test output says so. A level that the processor has must be the one in use
// once forced: a test that ran another level's loops would prove nothing.
class every_level : public testing::TestWithParam<vector_level> {
  protected:
    void SetUp() override {
        if (!vector_level_available(GetParam()))
            GTEST_SKIP() << "this processor lacks the " << vector_level_name(GetParam()) << " level";
        ASSERT_TRUE(force_vector_level(GetParam())) << vector_level_name(GetParam());
        ASSERT_EQ(vector_level_in_use(), GetParam()) << vector_level_name(GetParam());
    }
    // Restores the processor's choice.
    void TearDown() override { force_vector_level(saved_); }
    vector_level saved_ = vector_level_in_use();
};

std::vector<vector_level> all_levels() {
    std::vector<vector_level> levels;
    for (int level = 0; level < vector_level_count; ++level)
        levels.push_back(static_cast<vector_level>(level));
    return levels;
}

INSTANTIATE_TEST_SUITE_P(levels, every_level, testing::ValuesIn(all_levels()),
                         [](const testing::TestParamInfo<vector_level>& info) {
                             return std::string(vector_level_name(info.param));
                         });

sample expected_gray(const rgb_pixel& p, sample maxval) {
    return expected_luminance(p.r, p.g, p.b, maxval);
}

void put_sample(std::string& bytes, sample v, sample maxval) {
    if (maxval > 255)
        bytes += static_cast<char>(v >> 8);
    bytes += static_cast<char>(v & 0xff);
}

using tovrex::image_format;

// The PAM tuple types of each depth, as the tests name them.
const char* const pam_tuple_types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};

// A raw image (P5, P6 or a PAM format) of `samples`, given one after another.
std::string raw_image(image_format format, int cols, int rows, sample maxval, const std::vector<sample>& samples) {
    if (tovrex::traits(format).magic_digit == tovrex::pam_magic_digit) {
        const int depth = tovrex::traits(format).samples_per_pixel;
        return harness::pam_image(pam_tuple_types[depth - 1], depth, cols, rows, maxval, samples);
    }
    std::string bytes = "P"s + tovrex::traits(format).magic_digit + "\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n" +
                        std::to_string(maxval) + "\n";
    for (const sample v : samples)
        put_sample(bytes, v, maxval);
    return bytes;
}

// An image of the format as a stream's bytes. Gray formats take the red
// samples; PBM takes 1 (white) as '0' or a clear bit; PAM formats with
// alpha take an alpha sample made from the others.
std::string encode(image_format format, int cols, int rows, sample maxval, const std::vector<rgb_pixel>& pixels) {
    const char magic = tovrex::traits(format).magic_digit;
    if (magic == tovrex::pam_magic_digit) {
        std::vector<sample> samples;
        for (const rgb_pixel& p : pixels) {
            const sample alpha = (p.r * 7 + p.g + 3) % (maxval + 1);
            const std::vector<sample> tuples[] = {{p.r}, {p.r, alpha}, {p.r, p.g, p.b}, {p.r, p.g, p.b, alpha}};
            const std::vector<sample>& tuple = tuples[tovrex::traits(format).samples_per_pixel - 1];
            samples.insert(samples.end(), tuple.begin(), tuple.end());
        }
        return raw_image(format, cols, rows, maxval, samples);
    }
    std::string bytes = "P"s + magic + "\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n";
    if (magic != '1' && magic != '4')
        bytes += std::to_string(maxval) + "\n";
    for (int y = 0; y < rows; ++y) {
        const rgb_pixel* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(cols);
        unsigned bits = 0;
        for (int x = 0; x < cols; ++x) {
            const rgb_pixel& p = row[x];
            switch (magic) {
            case '1':
                bytes += p.r == 1 ? "0 " : "1 ";
                break;
            case '2':
                bytes += std::to_string(p.r) + (x % 7 == 6 ? "\n" : " ");
                break;
            case '3':
                bytes += std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b) + "\n";
                break;
            case '4':
                bits = bits << 1 | (p.r == 1 ? 0u : 1u);
                if (x % 8 == 7 || x == cols - 1) {
                    bytes += static_cast<char>(bits << (7 - x % 8));
                    bits = 0;
                }
                break;
            case '5':
                put_sample(bytes, p.r, maxval);
                break;
            default:
                for (const sample v : {p.r, p.g, p.b})
                    put_sample(bytes, v, maxval);
            }
        }
    }
    return bytes;
}

// The raw PGM that the writer must produce.
std::string expected_raw_pgm(int cols, int rows, sample maxval, const std::vector<sample>& grays) {
    std::string bytes = "P5\n"s + std::to_string(cols) + " " + std::to_string(rows) + "\n" + std::to_string(maxval) + "\n";
    for (const sample v : grays)
        put_sample(bytes, v, maxval);
    return bytes;
}

// A gray image as the reader gives it back: every pixel (v, v, v).
harness::image gray_image(int cols, int rows, sample maxval, const std::vector<sample>& grays) {
    harness::image img{cols, rows, maxval, {}};
    for (const sample v : grays)
        img.pixels.push_back({v, v, v});
    return img;
}

// Plain PGM as the format has it: lines of at most 70 characters, which
// read back give exactly these images.
void expect_plain_pgm(const std::string& text, const std::vector<harness::image>& images) {
    std::size_t line_start = 0;
    for (std::size_t end; (end = text.find('\n', line_start)) != std::string::npos; line_start = end + 1)
        ASSERT_LE(end - line_start, 70u) << text.substr(line_start, end - line_start);
    const harness::decoded back = harness::decode(text);
    ASSERT_EQ(back.error, "");
    ASSERT_EQ(back.images.size(), images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(back.images[i].cols, images[i].cols);
        EXPECT_EQ(back.images[i].rows, images[i].rows);
        EXPECT_EQ(back.images[i].maxval, images[i].maxval);
        ASSERT_EQ(back.images[i].pixels, images[i].pixels) << "image " << i;
    }
}

// Converts and writes the decoded images as the program does, row by row.
std::string convert_and_write(const std::vector<harness::image>& images, bool plain) {
    harness::output_capture capture;
    harness::open_capture(capture);
    for (const harness::image& img : images) {
        pgm_writepgminit(capture.file, img.cols, img.rows, img.maxval, plain ? 1 : 0);
        std::vector<sample> grays(static_cast<std::size_t>(img.cols));
        // The rows the image has pixels for: none for an image of no pixels.
        for (std::size_t first = 0; first < img.pixels.size(); first += static_cast<std::size_t>(img.cols)) {
            convert_row(img.pixels.data() + first, grays.data(), img.cols, img.maxval);
            pgm_writepgmrow(capture.file, grays.data(), img.cols, img.maxval, plain ? 1 : 0);
        }
    }
    return harness::close_capture(capture);
}

// The most pixels a level converts in one step (64, with the tables in
// registers), and so the longest tail a row may end in.
constexpr int widest_step = 64;

// Widths that reach every tail of every vector width, after none, one and
// two whole steps of the widest, and long rows that straddle the input and
// output buffers.
std::vector<int> test_widths() {
    std::vector<int> widths;
    for (int cols = 0; cols < 3 * widest_step; ++cols)
        widths.push_back(cols);
    // 300007 pixels: wider than the input and output buffers, so that a row
    // is read and written in several pieces.
    for (const int cols : {255, 1024, 4099, 30011, 300007})
        widths.push_back(cols);
    return widths;
}

TEST_P(every_level, reads_converts_and_writes_like_the_published_arithmetic) {
    std::mt19937 random(424242);
    const std::vector<int> widths = test_widths();
    for (int f = 0; f <= static_cast<int>(image_format::pam_rgb_alpha); ++f) {
        const auto format = static_cast<image_format>(f);
        const bool bitmap = tovrex::traits(format).bitmap;
        const bool gray = tovrex::traits(format).samples_per_pixel < 3;
        const bool plain_input = tovrex::traits(format).plain;
        for (const sample maxval : {1u, 15u, 255u, 256u, 65535u}) {
            if (bitmap && maxval != 1)
                continue;
            SCOPED_TRACE("format "s + std::to_string(f) + ", maxval " + std::to_string(maxval));
            // One stream of an image of two rows for each width.
            std::string stream;
            std::vector<std::vector<rgb_pixel>> images;
            std::vector<harness::image> gray_images;
            std::string raw_expected;
            for (const int cols : widths) {
                // Plain rasters of the longest rows would only slow the test.
                const int rows = (plain_input && cols > 4099) ? 0 : cols > 30011 ? 1 : 2;
                std::vector<rgb_pixel> pixels(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
                std::vector<sample> grays;
                for (rgb_pixel& p : pixels) {
                    // Half the samples at the edges of their range, where a
                    // wrong width or byte order shows most.
                    auto pick = [&] {
                        const unsigned kind = random() % 4;
                        return kind == 0 ? 0 : kind == 1 ? maxval : static_cast<sample>(random() % (maxval + 1));
                    };
                    p = {pick(), pick(), pick()};
                    if (gray)
                        p.g = p.b = p.r;
                    grays.push_back(expected_gray(p, maxval));
                }
                stream += encode(format, cols, rows, maxval, pixels);
                raw_expected += expected_raw_pgm(cols, rows, maxval, grays);
                gray_images.push_back(gray_image(cols, rows, maxval, grays));
                images.push_back(std::move(pixels));
            }
            const harness::decoded result = harness::decode(stream);
            ASSERT_EQ(result.error, "");
            ASSERT_EQ(result.images.size(), images.size());
            for (std::size_t i = 0; i < images.size(); ++i)
                ASSERT_EQ(result.images[i].pixels, images[i]) << "width " << widths[i];
            EXPECT_EQ(convert_and_write(result.images, false), raw_expected);
            expect_plain_pgm(convert_and_write(result.images, true), gray_images);
        }
    }
}

// All 2^24 pixels of 8-bit samples against the published arithmetic, one
// row of 65536 pixels for each red value, every green and blue in it.
TEST_P(every_level, every_8_bit_pixel_gives_the_published_luminance) {
    constexpr sample maxval = 255;
    constexpr int cols = 256 * 256;
    std::vector<rgb_pixel> pixels(cols);
    std::vector<sample> grays(cols);
    for (sample r = 0; r <= maxval; ++r) {
        for (sample g = 0; g <= maxval; ++g)
            for (sample b = 0; b <= maxval; ++b)
                pixels[g * 256 + b] = {r, g, b};
        convert_row(pixels.data(), grays.data(), cols, maxval);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const rgb_pixel& p = pixels[i];
            // One assertion a row keeps 2^24 checks quick; the first wrong pixel is named.
            if (grays[i] != expected_gray(p, maxval))
                FAIL() << "pixel (" << p.r << ", " << p.g << ", " << p.b << ") gives " << grays[i] << ", not "
                       << expected_gray(p, maxval);
        }
    }
}

// A row is converted to its last pixel and not one gray value past it, at
// every width up to three steps of the widest level: the pixels after the
// row (not samples of any image), and the gray values there, stand for
// whatever memory follows a row.
TEST_P(every_level, converts_every_pixel_of_a_row_and_nothing_past_it) {
    constexpr int after_row = widest_step;
    constexpr sample untouched = 0xdeadbeef;
    std::mt19937 random(1729);
    for (const sample maxval : {1u, 255u, 256u, 65535u}) {
        for (int cols = 1; cols < 3 * widest_step; ++cols) {
            std::vector<rgb_pixel> pixels(static_cast<std::size_t>(cols + after_row), {untouched, untouched, untouched});
            std::vector<sample> grays(pixels.size(), untouched);
            for (int i = 0; i < cols; ++i)
                pixels[static_cast<std::size_t>(i)] = {static_cast<sample>(random() % (maxval + 1)),
                                                       static_cast<sample>(random() % (maxval + 1)),
                                                       static_cast<sample>(random() % (maxval + 1))};
            convert_row(pixels.data(), grays.data(), cols, maxval);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                const sample expected = i < static_cast<std::size_t>(cols) ? expected_gray(pixels[i], maxval) : untouched;
                ASSERT_EQ(grays[i], expected) << "maxval " << maxval << ", width " << cols << ", pixel " << i;
            }
        }
    }
}

// The raw sample loops move every sample of a row and write nothing past
// it, at every width up to three steps of the widest level: the bytes and
// samples after the row stand for whatever memory follows it.
TEST_P(every_level, sample_loops_write_every_sample_of_a_row_and_nothing_past_it) {
    const tovrex::raw_sample_loops& loops = *tovrex::current_sample_loops().raw;
    constexpr unsigned char untouched_byte = 0xa5;
    constexpr sample untouched = 0xdeadbeef;
    constexpr std::size_t after_row = 64;
    std::mt19937 random(31);
    for (std::size_t count = 0; count < 3 * widest_step; ++count) {
        for (const std::size_t bytes_per_sample : {1u, 2u}) {
            // Gray values to bytes.
            std::vector<sample> grays(count);
            for (sample& g : grays)
                g = static_cast<sample>(random() % (bytes_per_sample == 1 ? 256 : 65536));
            std::vector<unsigned char> packed(count * bytes_per_sample + after_row, untouched_byte);
            (bytes_per_sample == 1 ? loops.pack_gray8 : loops.pack_gray16)(grays.data(), count, packed.data());
            for (std::size_t i = 0; i < packed.size(); ++i) {
                const std::size_t k = i / bytes_per_sample;
                const unsigned expected = i >= count * bytes_per_sample ? untouched_byte
                                          : bytes_per_sample == 1      ? grays[k]
                                          : i % 2 == 0                 ? grays[k] >> 8
                                                                       : grays[k] & 0xff;
                ASSERT_EQ(packed[i], expected) << "packing " << count << " samples of " << bytes_per_sample
                                               << " bytes, byte " << i;
            }
            // And back: RGB pixels from bytes.
            std::vector<rgb_pixel> pixels(count + after_row, {untouched, untouched, untouched});
            std::vector<unsigned char> raw(3 * count * bytes_per_sample);
            for (unsigned char& b : raw)
                b = static_cast<unsigned char>(random());
            (bytes_per_sample == 1 ? loops.unpack_rgb8 : loops.unpack_rgb16)(raw.data(), count, pixels.data());
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                for (std::size_t c = 0; c < 3; ++c) {
                    const std::size_t k = 3 * i + c;
                    const sample expected = i >= count            ? untouched
                                            : bytes_per_sample == 1 ? raw[k]
                                                                    : static_cast<sample>(raw[2 * k] << 8 | raw[2 * k + 1]);
                    const sample got = c == 0 ? pixels[i].r : c == 1 ? pixels[i].g : pixels[i].b;
                    ASSERT_EQ(got, expected) << "unpacking " << count << " pixels of " << bytes_per_sample
                                             << "-byte samples, pixel " << i;
                }
            }
        }
    }
}

// A sample one above maxval is found wherever it stands in a raw row, an
// alpha sample too, with maxvals whose or-check is inexact (200, 1000) and
// exact (15, 65534 + 1).
TEST_P(every_level, a_raw_sample_above_maxval_is_found_at_every_position) {
    for (const image_format format :
         {image_format::pgm_raw, image_format::ppm_raw, image_format::pam_gray_alpha, image_format::pam_rgb_alpha}) {
        const int channels = tovrex::traits(format).samples_per_pixel;
        for (const sample maxval : {15u, 200u, 1000u, 65534u}) {
            for (const int cols : {1, 2, 7, 8, 9, 31, 32, 33, 67, 100, 1000}) {
                for (int position = 0; position < cols * channels; position += 1 + cols / 5) {
                    std::vector<sample> samples(static_cast<std::size_t>(2 * cols * channels), maxval);
                    samples[static_cast<std::size_t>(cols * channels + position)] = maxval + 1;
                    const harness::decoded result = harness::decode(raw_image(format, cols, 2, maxval, samples));
                    ASSERT_EQ(result.error, "togray: input: row 2: column " + std::to_string(position / channels + 1) +
                                                ": sample " + std::to_string(maxval + 1) + " exceeds maxval " +
                                                std::to_string(maxval))
                        << "format " << static_cast<int>(format) << ", width " << cols << ", position " << position;
                }
            }
        }
    }
}

// Writes one row of one image and returns the error it gave, if any.
std::string write_error(const std::vector<sample>& row, sample maxval) {
    const int cols = static_cast<int>(row.size());
    harness::output_capture capture;
    harness::open_capture(capture);
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0) {
        pgm_writepgminit(capture.file, cols, 1, maxval, 0);
        pgm_writepgmrow(capture.file, row.data(), cols, maxval, 0);
    }
    harness::disarm_error_capture();
    harness::close_capture(capture);
    return harness::last_error();
}

// The writer refuses a gray sample above maxval wherever it stands.
TEST_P(every_level, a_gray_sample_above_maxval_is_refused_at_every_position) {
    for (const sample maxval : {15u, 200u, 255u, 1000u, 65534u}) {
        // The longest row is written in pieces: the sample may stand in any.
        for (const int cols : {1, 8, 31, 32, 33, 100, 300007}) {
            for (int position = 0; position < cols; position += 1 + cols / 7) {
                std::vector<sample> row(static_cast<std::size_t>(cols), maxval);
                row[static_cast<std::size_t>(position)] = maxval + 1;
                EXPECT_EQ(write_error(row, maxval), "togray: cannot write gray sample " + std::to_string(maxval + 1) +
                                                        ": exceeds maxval " + std::to_string(maxval))
                    << "width " << cols << ", position " << position;
            }
        }
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const std::string sample_image = read_file(TOGRAY_SOURCE_DIR "/samples/sample.ppm");
const std::string golden_raw = read_file(TOGRAY_SOURCE_DIR "/tests/golden/sample.pgm");
const std::string golden_plain = read_file(TOGRAY_SOURCE_DIR "/tests/golden/sample-plain.pgm");

// The golden files hold the luminance of the sample image, computed here
// from its bytes without the library.
TEST(golden, files_hold_the_luminance_of_the_sample_image) {
    // The header's comment line aside: "P6", a comment, the sizes, the raster.
    const std::size_t raster_size = 128 * 96 * 3, raster = sample_image.size() - raster_size;
    const std::string sizes = "\n128 96\n255\n";
    ASSERT_EQ(sample_image.compare(0, 4, "P6\n#"), 0);
    ASSERT_EQ(sample_image.compare(raster - sizes.size(), sizes.size(), sizes), 0);
    std::vector<sample> grays;
    for (std::size_t i = raster; i < sample_image.size(); i += 3) {
        const auto byte = [&](std::size_t k) { return static_cast<sample>(static_cast<unsigned char>(sample_image[k])); };
        grays.push_back(expected_gray({byte(i), byte(i + 1), byte(i + 2)}, 255));
    }
    EXPECT_EQ(golden_raw, expected_raw_pgm(128, 96, 255, grays));
    expect_plain_pgm(golden_plain, {gray_image(128, 96, 255, grays)});
}

TEST_P(every_level, the_sample_image_gives_its_golden_output) {
    const harness::decoded result = harness::decode(sample_image);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(convert_and_write(result.images, false), golden_raw);
    EXPECT_EQ(convert_and_write(result.images, true), golden_plain);
}

// The processor's choice is the widest level it has, and the levels have
// names of their own.
TEST(vector_levels, the_widest_available_level_is_chosen) {
    EXPECT_TRUE(vector_level_available(vector_baseline));
    EXPECT_STREQ(vector_level_name(vector_baseline), "baseline");
    for (int level = 0; level < vector_level_count; ++level) {
        const auto v = static_cast<vector_level>(level);
        if (level > vector_level_in_use()) {
            EXPECT_FALSE(vector_level_available(v)) << vector_level_name(v);
        }
        for (int other = 0; other < level; ++other)
            EXPECT_STRNE(vector_level_name(v), vector_level_name(static_cast<vector_level>(other)));
    }
    EXPECT_TRUE(vector_level_available(vector_level_in_use()));
    EXPECT_FALSE(force_vector_level(vector_level_count));
    EXPECT_STREQ(vector_level_name(vector_level_count), "unknown");
}

// CI runs the suite on emulated processors, and names in the environment the
// level that each must get: the choice, and the fall back from the levels it
// lacks, are then what that processor would do.
TEST(vector_levels, the_processor_gets_the_level_its_run_expects) {
    const char* expected = std::getenv("TOGRAY_EXPECTED_LEVEL");
    if (expected == nullptr)
        GTEST_SKIP() << "TOGRAY_EXPECTED_LEVEL names no level for this processor";
    EXPECT_STREQ(vector_level_name(vector_level_in_use()), expected);
}

// Every level's loops use that level's instructions or a narrower level's,
// at every level of the build, whether this processor has it or not: an
// entry of a wider level in a table, a swapped pair say, would die on a
// processor that has the narrower level alone.
TEST(vector_levels, each_level_runs_loops_built_for_it_or_a_narrower_one) {
    for (int level = 0; level < vector_level_count; ++level) {
        const auto v = static_cast<vector_level>(level);
        const tovrex::sample_loops& loops = tovrex::sample_loops_of_level(v);
        EXPECT_LE(loops.raw->built_for, v) << vector_level_name(v);
        EXPECT_LE(loops.plain.built_for, v) << vector_level_name(v);
        EXPECT_LE(convert_loops_of_level(v).built_for, v) << vector_level_name(v);
    }
}

}  // namespace
