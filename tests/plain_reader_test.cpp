// The plain readers of the vector levels against the scalar reader of the
// baseline: random plain rasters with every kind of separator, comment and
// number, some of them wrong, and every byte value beside a sample, read
// through buffers of several sizes and cut short at every byte, must give the
// same pixels and the same message at every level, and leave the read
// position at the same byte after every row. And the readers themselves:
// each level has its own, and on typical rasters each takes every sample it
// is given, leaving the position just past it, and nearly every sample of
// typical files read through the library; and a block of typical text
// stops them nowhere but at its end.
#include "library_harness.h"
#include "levels/plain_block_masks.inc"
#include "levels/sample_loops.h"
#include "stream.h"
#include "tovrex_harness.h"
#include "vector_levels.h"

#include <gtest/gtest.h>

#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Input buffers of these sizes (0: the build's own, 128 KiB, or the
// sanitize preset's 11 bytes, which caps the others): the smallest the
// reader allows, a few around a block of 64 bytes, and a few hundred.
constexpr std::size_t buffer_limits[] = {8, 11, 13, 37, 63, 64, 65, 100, 129, 300, 0};

// Bytes a separator is made of.
const std::string whitespace = " \t\n\v\f\r";

struct generator {
    std::mt19937 random;

    unsigned below(unsigned n) { return static_cast<unsigned>(random() % n); }
    bool one_in(unsigned n) { return below(n) == 0; }

    // A comment, with the line end that closes it: LF, CR LF or CR.
    std::string comment() {
        std::string text = "#";
        for (unsigned i = below(6); i > 0; --i)
            text += static_cast<char>("x 1#\t9"[below(6)]);
        const char* const line_ends[] = {"\n", "\r\n", "\r"};
        return text + line_ends[below(3)];
    }

    // Whitespace between two samples: mostly one byte, sometimes a run of
    // any whitespace bytes, CR LF, or comments among them.
    std::string separator() {
        const unsigned kind = below(20);
        if (kind < 10)
            return " ";
        if (kind < 13)
            return "\n";
        if (kind < 14)
            return "\r\n";
        std::string text;
        for (unsigned i = 1 + below(kind < 17 ? 3 : 70); i > 0; --i)
            text += whitespace[below(6)];
        if (kind >= 18)
            text.insert(below(static_cast<unsigned>(text.size()) + 1), comment());
        return text;
    }

    // The digits of a sample: mostly its own, sometimes with leading zeros
    // (up to 12 digits in all), or a comment among them, which joins them.
    std::string digits(unsigned long long value) {
        std::string text = std::to_string(value);
        if (one_in(8))
            text.insert(0, std::string(below(13 - static_cast<unsigned>(text.size()) % 13), '0'));
        if (one_in(40))
            text.insert(below(static_cast<unsigned>(text.size()) + 1), comment());
        return text;
    }

    // A byte that is neither a digit nor whitespace, those next to them
    // in value often: the 0 byte, \b, \x0e, \x1f, '!', '/', ':'.
    char other_byte() {
        const char near[] = {'\0', '\b', '\x0e', '\x1f', '!', '/', ':', '#', '-', '\x7f', '\x80', '\xff'};
        for (;;) {
            const auto c = static_cast<char>(one_in(2) ? near[below(sizeof near)] : below(256));
            if (whitespace.find(c) == std::string::npos && (c < '0' || c > '9') && c != ' ')
                return c;
        }
    }

    sample maxval() {
        const sample edges[] = {1, 2, 9, 10, 99, 100, 255, 256, 999, 1000, 9999, 10000, 65535};
        return one_in(4) ? 1 + below(65535) : edges[below(static_cast<unsigned>(std::size(edges)))];
    }

    // A sample for an image of this maxval: mostly within it, at its edges
    // often, and unless `clean`, now and then above it, or a number of up
    // to 12 digits.
    unsigned long long value(sample largest, bool clean) {
        const unsigned kind = clean ? 17 + below(83) : below(100);
        if (kind < 10)
            return largest;
        if (kind < 15)
            return 0;
        if (kind < 16)
            return largest + 1 + below(3);
        if (kind < 17) {
            unsigned long long v = 1 + below(9);
            for (unsigned i = below(12); i > 0; --i)
                v = v * 10 + below(10);
            return v;
        }
        return below(largest + 1);
    }

    // A plain PPM or PGM image; half of them now and then with a sample
    // above maxval or a byte in the raster that does not belong there. Rows
    // of a few samples, and rows up to `widest` pixels, which span several
    // blocks of the fast readers.
    std::string image(unsigned widest = 300) {
        const bool clean = one_in(2);
        const bool color = one_in(2);
        const sample largest = maxval();
        const unsigned cols = one_in(4) ? 1 + below(widest) : 1 + below(12);
        const unsigned rows = 1 + below(4);
        std::string text = std::string(color ? "P3" : "P2") + separator() + std::to_string(cols) + " " +
                           std::to_string(rows) + "\n" + std::to_string(largest) + separator();
        const unsigned samples = cols * rows * (color ? 3 : 1);
        for (unsigned i = 0; i < samples; ++i) {
            if (!clean && one_in(800))
                text += other_byte();
            text += digits(value(largest, clean));
            if (!clean && one_in(800))
                text += other_byte();
            text += separator();
        }
        return text;
    }

    // One to three images, and sometimes whitespace or junk after them.
    std::string stream() {
        std::string text;
        for (unsigned i = 1 + below(3); i > 0; --i)
            text += image();
        if (one_in(10))
            text += one_in(2) ? separator() : "junk";
        return text;
    }
};

// What the reader makes of a stream: every image's size and samples, the
// bytes left after the read position after each row, and the message of
// the error that ended it, if one did.
struct reading {
    std::vector<std::uint64_t> numbers;
    std::vector<std::uint64_t> bytes_left;
    std::string error;
};

// Pixels after the row that a read must leave as they are: as many as the
// widest reader stores at once, sixteen samples, and more.
constexpr std::size_t canary_pixels = 24;
constexpr rgb_pixel canary = {0xca11ab1e, 0xfeedface, 0xdeadbeef};

// Reads every image of the bytes at a level through a buffer of `limit`
// bytes, as the image loop does, keeping the position after each row: a
// fast path must leave it where the scalar reader does, past the one
// whitespace byte after a row's last sample. A store past the row fails.
void read_at(vector_level level, std::size_t limit, const std::string& bytes, reading& result) {
    ASSERT_TRUE(force_vector_level(level)) << vector_level_name(level);
    ASSERT_EQ(vector_level_in_use(), level) << vector_level_name(level);
    pm_set_input_buffer_limit(limit);
    FILE* input = harness::stream_of(bytes);
    // Static: what a row read left is looked at after an error's jump too.
    static std::vector<rgb_pixel> row;
    static std::size_t row_cols;
    static bool canaries_kept;
    const auto check_canaries = [] {
        for (std::size_t i = row_cols; i < row.size(); ++i)
            canaries_kept = canaries_kept && row[i] == canary;
    };
    row.clear();
    row_cols = 0;
    canaries_kept = true;
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0) {
        int eof = 0;
        for (ppm_nextimage(input, &eof); eof == 0; ppm_nextimage(input, &eof)) {
            int cols = 0, rows = 0, format = 0;
            sample maxval = 0;
            ppm_readppminit(input, &cols, &rows, &maxval, &format);
            result.numbers.insert(result.numbers.end(), {std::uint64_t(cols), std::uint64_t(rows), maxval});
            check_canaries();
            row_cols = static_cast<std::size_t>(cols);
            row.assign(row_cols + canary_pixels, canary);
            for (int y = 0; y < rows && cols > 0; ++y) {
                ppm_readppmrow(input, row.data(), cols, maxval, format);
                for (std::size_t x = 0; x < row_cols; ++x)
                    result.numbers.insert(result.numbers.end(), {row[x].r, row[x].g, row[x].b});
                std::uint64_t left = 0;
                if (!tovrex::bytes_left_in_file(tovrex::input_for(input), left))
                    std::abort();
                result.bytes_left.push_back(left);
            }
        }
    } else {
        result.error = harness::last_error();
    }
    harness::disarm_error_capture();
    check_canaries();
    pm_close(input);
    pm_set_input_buffer_limit(0);
    EXPECT_TRUE(canaries_kept) << vector_level_name(level) << ": a row read stored past the row";
}

// The bytes as a C++ string literal would show them, for a failure's message.
std::string shown(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"' || u < 0x20 || u >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            text += escape;
        } else {
            text += c;
        }
    }
    return text;
}

// Expects the same images, positions and message at `level` as at the
// baseline.
void expect_same_as_baseline(vector_level level, std::size_t limit, const std::string& bytes) {
    reading expected, got;
    read_at(vector_baseline, limit, bytes, expected);
    read_at(level, limit, bytes, got);
    ASSERT_FALSE(testing::Test::HasFailure()) << "buffer " << limit << ", input \"" << shown(bytes) << "\"";
    ASSERT_EQ(got.error, expected.error) << "buffer " << limit << ", input \"" << shown(bytes) << "\"";
    ASSERT_EQ(got.numbers, expected.numbers) << "buffer " << limit << ", input \"" << shown(bytes) << "\"";
    ASSERT_EQ(got.bytes_left, expected.bytes_left) << "buffer " << limit << ", input \"" << shown(bytes) << "\"";
}

class plain_reader : public testing::TestWithParam<vector_level> {
  protected:
    void SetUp() override {
        if (!vector_level_available(GetParam()))
            GTEST_SKIP() << "this processor lacks the " << vector_level_name(GetParam()) << " level";
    }
    void TearDown() override {
        force_vector_level(saved_);
        pm_set_input_buffer_limit(0);
    }
    vector_level saved_ = vector_level_in_use();
};

// The levels with a plain reader of their own.
std::vector<vector_level> wider_levels() {
    std::vector<vector_level> levels;
    for (int level = vector_baseline + 1; level < vector_level_count; ++level)
        levels.push_back(static_cast<vector_level>(level));
    return levels;
}

// A build whose one level is the baseline (aarch64, s390x) has no other
// reader to hold to the scalar one.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(plain_reader);
INSTANTIATE_TEST_SUITE_P(levels, plain_reader, testing::ValuesIn(wider_levels()),
                         [](const testing::TestParamInfo<vector_level>& info) {
                             return std::string(vector_level_name(info.param));
                         });

TEST_P(plain_reader, gives_what_the_scalar_reader_gives_on_random_rasters) {
    generator make{std::mt19937(20261216)};
    for (const std::size_t limit : buffer_limits) {
        for (int i = 0; i < 400; ++i) {
            expect_same_as_baseline(GetParam(), limit, make.stream());
            if (HasFatalFailure())
                return;
        }
    }
}

// The input ends at every byte: inside a number, inside a comment, after
// a sample's whitespace, before a row's last sample. Two images for each
// buffer, with rows of up to 40 pixels, some eight blocks of the fast
// readers: about 20,000 cuts, as many as the suite's time allows.
TEST_P(plain_reader, gives_what_the_scalar_reader_gives_cut_at_every_byte) {
    generator make{std::mt19937(1216)};
    constexpr unsigned widest = 40;
    for (const std::size_t limit : buffer_limits) {
        for (int i = 0; i < 2; ++i) {
            const std::string bytes = make.image(widest);
            for (std::size_t size = 0; size <= bytes.size(); ++size) {
                expect_same_as_baseline(GetParam(), limit, bytes.substr(0, size));
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// A number longer than the fast paths take, or above maxval, at every
// place of a block: after 0 to 140 bytes of short samples, so that it
// straddles the end of the first or second block at every byte. Numbers
// whose leading zeros make them long give their value; the others exceed
// maxval however many of their digits a block holds.
TEST_P(plain_reader, gives_what_the_scalar_reader_gives_with_a_long_number_anywhere) {
    const char* const numbers[] = {"12345", "99999", "123456", "65536", "1234567890", "0000012", "00000000255", "10000"};
    for (const sample maxval : {255u, 9999u, 65535u}) {
        for (const char* number : numbers) {
            for (std::size_t before = 0; before <= 140; ++before) {
                // Samples of one digit, and a space more, fill exactly `before` bytes.
                std::string raster = before % 2 == 1 ? " " : "";
                while (raster.size() < before)
                    raster += "7 ";
                raster += number;
                raster += " ";
                constexpr std::size_t after = 60;
                for (std::size_t i = 0; i < after; ++i)
                    raster += "3 ";
                const std::size_t width = before / 2 + 1 + after;
                const std::string bytes = "P2 " + std::to_string(width) + " 1 " + std::to_string(maxval) + "\n" + raster;
                ASSERT_EQ(raster.find(number), before);
                reading expected;
                read_at(vector_baseline, 0, bytes, expected);
                // The image is read to its end, or to the long number.
                ASSERT_TRUE(expected.error.empty() || expected.error.find("column " + std::to_string(before / 2 + 1) + ":") !=
                                                          std::string::npos)
                    << expected.error;
                expect_same_as_baseline(GetParam(), 0, bytes);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// Every byte value beside a sample, before it and after it, and after the
// last: each level must read it as the baseline does, whether it takes the
// byte for a digit, for whitespace or for neither. The byte stands at the
// start of a block of the fast readers, in its middle and across its end,
// for four-digit and five-digit numbers, through small buffers and the full
// one. A byte that a fast reader's classes get wrong (':' after '9', '/'
// before '0', '\x0e' after '\r') reads as a digit or a separator there.
TEST_P(plain_reader, every_byte_value_beside_a_sample_reads_as_at_the_baseline) {
    for (int value = 0; value < 256; ++value) {
        const std::string byte(1, static_cast<char>(value));
        for (const std::string& samples : {"5" + byte + " 7", byte + "5 7", "5 7" + byte, "5 " + byte + " 7"}) {
            for (const std::size_t before : {0, 15, 31}) {
                std::string raster;
                for (std::size_t i = 0; i < before; ++i)
                    raster += "7 ";
                for (const sample maxval : {255u, 65535u}) {
                    const std::string bytes = "P2 " + std::to_string(before + 2) + " 1 " + std::to_string(maxval) + "\n" +
                                              raster + samples + "\n";
                    for (const std::size_t limit : {std::size_t{8}, std::size_t{13}, std::size_t{0}}) {
                        expect_same_as_baseline(GetParam(), limit, bytes);
                        if (HasFatalFailure())
                            return;
                    }
                }
            }
        }
    }
}

// A fast reader called directly on bytes followed by the zeros that the
// input buffer keeps after its data: on typical rasters it takes every
// sample it is asked for, in one call, and leaves the position just past
// the one whitespace byte after the last; before anything it leaves to the
// scalar reader, it stops there. A fast path that gives up early (a number
// of the most digits, a sample equal to maxval, a CR) fails here, though
// the output would be the same.
struct direct_case {
    const char* name;
    sample maxval;
    std::string taken;  // samples each followed by whitespace, all of which the reader takes
    std::string rest;   // what it leaves to the scalar reader, from its first byte
};

std::string repeated(const std::string& text, std::size_t times) {
    std::string bytes;
    for (std::size_t i = 0; i < times; ++i)
        bytes += text;
    return bytes;
}

// Where each sample of plain text ends: the position just past the
// whitespace byte after it.
std::vector<std::size_t> sample_ends(const std::string& text) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i - 1] >= '0' && text[i - 1] <= '9' && whitespace.find(text[i]) != std::string::npos)
            ends.push_back(i + 1);
    return ends;
}

TEST_P(plain_reader, takes_every_sample_of_typical_rasters_in_one_call) {
    const tovrex::plain_reader reader = tovrex::sample_loops_of_level(GetParam()).plain;
    ASSERT_NE(reader.read, nullptr);
    const std::string sevens = repeated("7 ", 40);
    const direct_case cases[] = {
        {"one_digit_samples", 255, repeated("7 ", 200), ""},
        {"crlf_line_ends", 255, repeated("12 34 56\r\n", 40), ""},
        {"every_whitespace_byte", 9, repeated("5\t6\v7\f8\r9\n0 ", 30), ""},
        {"runs_of_whitespace", 255, repeated("  42 \t\n 7\r\n\r\n", 25), ""},
        {"samples_equal_to_maxval", 255, repeated("255 0 ", 60), ""},
        {"maxval_1", 1, repeated("1 0 1\n", 60), ""},
        {"four_digits_at_the_largest_four_digit_maxval", 9999, repeated("9999 1234 ", 40), ""},
        {"five_digits_at_maxval_65535", 65535, repeated("65535 12345 0 ", 30), ""},
        {"five_digits_at_the_least_five_digit_maxval", 10000, repeated("10000 99 ", 40), ""},
        {"stops_at_a_byte_that_is_no_digit", 255, sevens, "7x 7 "},
        {"stops_at_a_colon_after_digits", 255, sevens, "5: 7 "},
        {"stops_at_a_slash_before_digits", 255, sevens, "/5 7 "},
        {"stops_at_a_comment", 255, sevens, "#c\n7 "},
        {"stops_at_a_sample_above_maxval", 255, sevens, "256 7 "},
        {"stops_at_five_digits_up_to_9999", 9999, sevens, "12345 7 "},
        {"stops_at_six_digits", 65535, sevens, "123456 7 "},
        {"stops_where_the_data_ends_in_a_number", 255, sevens, "7"},
    };
    for (const direct_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.taken + c.rest;
        std::vector<unsigned char> bytes(text.begin(), text.end());
        bytes.resize(text.size() + tovrex::plain_read_ahead, 0);
        const std::vector<std::size_t> ends = sample_ends(c.taken);
        // Asked for every sample and more, then for fewer at places around
        // the slots of one store and the ends of blocks.
        std::vector<std::size_t> counts = {ends.size() + 5, ends.size(), 1, 2, 15, 16, 17, 31, 32, 33};
        for (const std::size_t count : counts) {
            if (count > ends.size() + 5)
                continue;
            std::vector<sample> to(count + canary_pixels, 0xdeadbeef);
            const unsigned char* p = bytes.data();
            const std::size_t taken = reader.read(p, c.maxval, to.data(), count);
            const std::size_t expected = count < ends.size() ? count : ends.size();
            ASSERT_EQ(taken, expected) << "asked for " << count;
            EXPECT_EQ(p - bytes.data(), static_cast<std::ptrdiff_t>(expected > 0 ? ends[expected - 1] : 0))
                << "asked for " << count;
            // The values, against the scalar reader's reading of the same text.
            std::vector<sample> values;
            for (std::size_t i = 0, start = 0; i < expected; start = ends[i++])
                values.push_back(static_cast<sample>(std::stoul(c.taken.substr(start, ends[i] - start))));
            EXPECT_EQ(std::vector<sample>(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(expected)), values)
                << "asked for " << count;
            for (std::size_t i = count; i < to.size(); ++i)
                ASSERT_EQ(to[i], 0xdeadbeef) << "asked for " << count << ": a store past them at " << i;
        }
    }
}

// Plain files as programs write them, read through the library as the
// program reads them: rows of random samples, each from a new line, in
// lines of at most 70 characters; and the same with a comment before each
// row, and with CR LF line ends. The fast reader must take nearly every
// sample, and at the baseline, which has none, the count stays at 0. A
// dispatch that left the fast reader unused (3 times the CPU time), or
// left the rest of a row to the scalar reader after a comment at its start
// (5 times), gives the same pixels: the count is where it shows.
struct typical_file {
    const char* name;
    bool color;
    sample maxval;
    const char* line_end;
    const char* row_start;  // a line before each row
};

constexpr typical_file typical_files[] = {
    {"an_8_bit_ppm", true, 255, "\n", ""},
    {"a_16_bit_pgm", false, 65535, "\n", ""},
    {"a_comment_at_each_row_start", true, 255, "\n", "# a row\n"},
    {"crlf_line_ends", true, 255, "\r\n", ""},
};

// After a comment at a row's start the scalar reader reads a few samples
// alone (16, 1.3 % of a row of the PPMs here), and each end of the
// buffered data cuts a sample that it reads: the fast reader takes the
// rest.
constexpr std::size_t least_fast_percent = 90;

// The share holds with a buffer of a page or more, as the build's own
// 128 KiB: a harness build's buffer of a few bytes (the sanitize preset's
// 11) cuts a sample every few.
constexpr std::size_t least_buffer_for_the_share = 4096;

// The file's text, and its pixels in `pixels`.
std::string typical_text(const typical_file& file, int cols, int rows, std::vector<rgb_pixel>& pixels) {
    constexpr std::size_t max_line = 70;
    std::mt19937 random(2718);
    const std::string end = file.line_end;
    std::string text = (file.color ? "P3" : "P2") + end + std::to_string(cols) + " " + std::to_string(rows) + end +
                       std::to_string(file.maxval) + end;
    for (int y = 0; y < rows; ++y) {
        text += file.row_start;
        std::string line;
        for (int x = 0; x < cols; ++x) {
            rgb_pixel p;
            for (sample* v : {&p.r, &p.g, &p.b})
                *v = static_cast<sample>(random() % (file.maxval + 1));
            if (!file.color)
                p.g = p.b = p.r;
            pixels.push_back(p);
            for (int c = 0; c < (file.color ? 3 : 1); ++c) {
                const std::string number = std::to_string(c == 0 ? p.r : c == 1 ? p.g : p.b);
                if (!line.empty() && line.size() + 1 + number.size() > max_line) {
                    text += line + end;
                    line.clear();
                }
                line += (line.empty() ? "" : " ") + number;
            }
        }
        text += line + end;
    }
    return text;
}

TEST_P(plain_reader, takes_nearly_every_sample_of_typical_files_read_through_the_library) {
    if (tovrex::input_buffer_size < least_buffer_for_the_share)
        GTEST_SKIP() << "an input buffer of " << tovrex::input_buffer_size << " bytes cuts a sample every few";
    constexpr int cols = 400, rows = 12;
    for (const typical_file& file : typical_files) {
        SCOPED_TRACE(file.name);
        std::vector<rgb_pixel> pixels;
        const std::string text = typical_text(file, cols, rows, pixels);
        const std::size_t samples = pixels.size() * (file.color ? 3 : 1);
        for (const vector_level level : {vector_baseline, GetParam()}) {
            ASSERT_TRUE(force_vector_level(level)) << vector_level_name(level);
            ASSERT_EQ(vector_level_in_use(), level) << vector_level_name(level);
            pm_reset_fast_plain_samples();
            const harness::decoded result = harness::decode(text);
            const std::size_t taken = pm_fast_plain_samples();
            ASSERT_EQ(result.error, "") << vector_level_name(level);
            ASSERT_EQ(result.images.size(), 1u) << vector_level_name(level);
            EXPECT_EQ(result.images[0].pixels, pixels) << vector_level_name(level);
            if (level == vector_baseline) {
                EXPECT_EQ(taken, 0u) << "the baseline has no fast reader";
            } else {
                EXPECT_LE(taken, samples);
                EXPECT_GE(taken * 100, samples * least_fast_percent) << "the fast reader took " << taken << " of "
                                                                     << samples << " samples";
            }
        }
    }
}

// A block's digit and whitespace masks, as the readers make them: the
// text, then zeros, as after the data.
struct block_masks {
    std::uint64_t digits = 0;
    std::uint64_t spaces = 0;
};

block_masks masks_of(const std::string& text) {
    block_masks masks;
    for (std::size_t i = 0; i < text.size() && i < tovrex::block_bytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= '0' && c <= '9')
            masks.digits |= std::uint64_t{1} << i;
        if (whitespace.find(static_cast<char>(c)) != std::string::npos)
            masks.spaces |= std::uint64_t{1} << i;
    }
    return masks;
}

// Where the readers stop in a block: at its first byte that is neither a
// digit nor whitespace, or that is a digit past the longest number, and
// nowhere before in typical text. A reader that stops early gives the
// same samples through its next block or the scalar reader, only slower
// (a digit after "123 " taken for a fifth digit made every block of an
// 8-bit file stop early, at five times the time), so this is where it
// shows.
TEST(plain_block_stops, only_at_a_byte_no_sample_holds) {
    const struct {
        const char* name;
        std::string text;
        int max_digits;
        std::string block_before;  // the end of the block before, its digits
        std::size_t first_stop;
    } cases[] = {
        {"samples_of_every_length", "255 0 12 7 1234 9999 1 22 333 4444 5 ", 4, "", 37},
        {"a_short_number_after_a_long_one", "123 4 5678 9 1000 1 ", 4, "", 20},
        {"five_digits_after_four", "1234 5 65535 9999 1 12345 ", 5, "", 26},
        {"every_whitespace_byte", "1\t2\n3\v4\f5\r\n6  7 ", 4, "", 16},
        {"a_whole_block", repeated("12 ", 22), 4, "", 64},
        {"a_fifth_digit_up_to_9999", "12 12345 ", 4, "", 7},
        {"a_sixth_digit", "12 123456 ", 5, "", 8},
        {"a_byte_no_whitespace", "12 34x5 ", 4, "", 5},
        {"a_colon", "5: 7 ", 4, "", 1},
        {"a_comment", "5 #1 2\n", 4, "", 2},
        {"a_number_begun_before", "4 5 ", 4, "123", 4},
        {"a_number_begun_before_too_long", "45 ", 4, "123", 1},
        {"a_number_begun_before_five_digits", "45 ", 5, "123", 3},
        {"a_number_ended_before", " 45 ", 4, "9999", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const block_masks masks = masks_of(c.text);
        // The block before: its digits at its end.
        std::uint64_t before = 0;
        for (std::size_t i = 0; i < c.block_before.size(); ++i)
            before |= std::uint64_t{1} << (tovrex::block_bytes - 1 - i);
        const std::uint64_t stops = c.max_digits == 4 ? tovrex::block_stops<4>(masks.digits, masks.spaces, before)
                                                      : tovrex::block_stops<5>(masks.digits, masks.spaces, before);
        EXPECT_EQ(stops == 0 ? tovrex::block_bytes : std::countr_zero(stops), static_cast<int>(c.first_stop));
    }
}

// Each level above the baseline reads plain rasters with the reader built
// for it, whether this processor has the level or not: a level left
// without one, or given a narrower level's, would read plain rasters as
// that level does, at up to three times the time, with every output the
// same.
TEST(plain_readers, each_level_above_the_baseline_has_its_own) {
    EXPECT_EQ(tovrex::sample_loops_of_level(vector_baseline).plain.read, nullptr);
    for (int level = vector_baseline + 1; level < vector_level_count; ++level) {
        const auto v = static_cast<vector_level>(level);
        const tovrex::plain_reader& reader = tovrex::sample_loops_of_level(v).plain;
        EXPECT_NE(reader.read, nullptr) << vector_level_name(v);
        EXPECT_EQ(reader.built_for, v) << vector_level_name(v);
        for (int narrower = vector_baseline + 1; narrower < level; ++narrower)
            EXPECT_NE(reader.read, tovrex::sample_loops_of_level(static_cast<vector_level>(narrower)).plain.read)
                << vector_level_name(v);
    }
}

}  // namespace
