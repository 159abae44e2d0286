// The reader: every format, header variants, streams of several images, and
// every malformed input with the message it must give.
#include "library_harness.h"
#include "sizes.h"
#include "stream.h"
#include "tovrex_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using harness::decode;
using std::string_literals::operator""s;

std::vector<rgb_pixel> grays(std::initializer_list<sample> values) {
    std::vector<rgb_pixel> pixels;
    for (const sample v : values)
        pixels.push_back({v, v, v});
    return pixels;
}

struct good_case {
    const char* name;
    std::string input;
    int cols;
    int rows;
    sample maxval;
    std::vector<rgb_pixel> pixels;
};

void PrintTo(const good_case& c, std::ostream* os) {
    *os << c.name;
}

class reads_one_image : public testing::TestWithParam<good_case> {};

TEST_P(reads_one_image, gives_the_header_and_every_pixel) {
    const good_case& c = GetParam();
    for (const harness::source from : {harness::source::file, harness::source::pipe}) {
        SCOPED_TRACE(from == harness::source::file ? "from a file" : "from a pipe");
        const harness::decoded result = decode(c.input, from);
        ASSERT_EQ(result.error, "");
        ASSERT_EQ(result.images.size(), 1u);
        const harness::image& img = result.images[0];
        EXPECT_EQ(img.cols, c.cols);
        EXPECT_EQ(img.rows, c.rows);
        EXPECT_EQ(img.maxval, c.maxval);
        EXPECT_EQ(img.pixels, c.pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(
    formats, reads_one_image,
    testing::Values(
        good_case{"raw_ppm", "P6\n2 1\n255\n\xff\x00\x10\x01\x02\x03"s, 2, 1, 255, {{255, 0, 16}, {1, 2, 3}}},
        good_case{"raw_ppm_16_bit_big_endian", "P6\n1 2\n65535\n\x01\x02\xff\xfe\x00\x00\x00\x01\x80\x00\x12\x34"s,
                  1, 2, 65535, {{258, 65534, 0}, {1, 32768, 0x1234}}},
        good_case{"raw_ppm_maxval_256_takes_two_bytes", "P6 1 1 256\n\x01\x00\x00\xff\x00\x01"s, 1, 1, 256,
                  {{256, 255, 1}}},
        good_case{"plain_ppm", "P3\n2 1\n15\n15 0 7 1 2 3\n", 2, 1, 15, {{15, 0, 7}, {1, 2, 3}}},
        good_case{"plain_ppm_wide", "P3 1 1 65535 65535 300 0", 1, 1, 65535, {{65535, 300, 0}}},
        good_case{"raw_pgm", "P5 3 1 255\n\x00\x7f\xff"s, 3, 1, 255, grays({0, 127, 255})},
        good_case{"raw_pgm_16_bit", "P5 2 1 1023\n\x03\xff\x00\x05"s, 2, 1, 1023, grays({1023, 5})},
        good_case{"plain_pgm", "P2 2 2 9\n0 9\n4 5\n", 2, 2, 9, grays({0, 9, 4, 5})},
        good_case{"raw_pbm_pads_each_row", "P4 10 2\n\xa0\xc0\x0f\x3f"s, 10, 2, 1,
                  grays({0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1})},
        good_case{"plain_pbm_with_and_without_separators", "P1 3 2\n0 1 0\n110", 3, 2, 1, grays({1, 0, 1, 0, 0, 1})},
        // A comment runs from '#' through the next CR or LF and is no
        // separator: the bytes on either side of it join.
        good_case{"comments_between_numbers", "P3 #a\n#b\r1 #c\n#d\n1\n#e\n255\t#f\n1 #g\n2 #h\r3#i", 1, 1, 255,
                  {{1, 2, 3}}},
        good_case{"comments_inside_numbers", "P3#a\n 2 1 2#c\n5#d\r5 1#e\n0 2 3 4 5 6#f\n7", 2, 1, 255,
                  {{10, 2, 3}, {4, 5, 67}}},
        good_case{"raw_maxval_with_a_comment_inside", "P6 1 1 25#note\n5\n\x01\x02\x03"s, 1, 1, 255, {{1, 2, 3}}},
        good_case{"raw_comment_then_the_one_whitespace_byte", "P6 1 1 255#c\n 123"s, 1, 1, 255, {{'1', '2', '3'}}},
        good_case{"raw_raster_after_a_comment_starts_with_whitespace", "P5 2 1 255#c\r\n\n\x20"s, 2, 1, 255,
                  grays({'\n', ' '})},
        good_case{"one_line_raw_header", "P6 1 1 255 \x0a\x20\x09"s, 1, 1, 255, {{10, 32, 9}}},
        good_case{"every_whitespace_byte", "P3\t1\v1\f255\r\n1\t2\r\n3", 1, 1, 255, {{1, 2, 3}}},
        good_case{"crlf_plain_without_final_newline", "P2\r\n2 1\r\n255\r\n10 20", 2, 1, 255, grays({10, 20})},
        good_case{"leading_zeros", "P3 0001 01 000255 0000000000000000000000007 0 0255", 1, 1, 255, {{7, 0, 255}}},
        good_case{"largest_dimensions_digits_do_not_wrap", "P3 1 1 65535 65535 65535 65535", 1, 1, 65535,
                  {{65535, 65535, 65535}}},
        good_case{"zero_width", "P6 0 3 255\n", 0, 3, 255, {}},
        good_case{"zero_height", "P6 4 0 255\n", 4, 0, 255, {}},
        good_case{"zero_size_without_final_whitespace", "P6 0 0 255", 0, 0, 255, {}},
        good_case{"maxval_1", "P6 2 1 1\n\x01\x00\x01\x00\x01\x00"s, 2, 1, 1, {{1, 0, 1}, {0, 1, 0}}}),
    [](const testing::TestParamInfo<good_case>& info) { return std::string(info.param.name); });

TEST(reads_streams, several_images_of_any_format_in_order) {
    const std::string stream = "  \n# leading comment\nP3 1 1 255\n1 2 3\n"s + "P6 1 1 65535\n\x01\x02\x03\x04\x05\x06"s +
                               "\nP2 1 1 7 7 P1 2 1 01\nP4 2 1\n\x40"s + "P5 1 1 255\n\x09"s + "\n\n# trailing\n";
    const harness::decoded result = decode(stream);
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.images.size(), 6u);
    const std::vector<std::vector<rgb_pixel>> expected = {
        {{1, 2, 3}}, {{0x0102, 0x0304, 0x0506}}, grays({7}), grays({1, 0}), grays({1, 0}), grays({9})};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(result.images[i].pixels, expected[i]) << "image " << i + 1;
    EXPECT_EQ(result.images[1].maxval, 65535u);
    EXPECT_EQ(result.images[3].maxval, 1u);
}

// A comment runs from its '#' through the first CR or LF: in a file with CR
// LF line ends, the LF after the CR is whitespace, which ends a number that
// the comment stands in, or is the one whitespace byte before a raw raster.
// Each stream is read as written, with LF line ends, and again with every LF
// made CR LF; what each gives is the pixels or the error.
struct line_end_case {
    const char* name;
    std::string lf;
    std::vector<rgb_pixel> lf_pixels;
    const char* lf_error;  // less "togray: input: "; nullptr when it reads
    std::vector<rgb_pixel> crlf_pixels;
    const char* crlf_error;
};

TEST(reads_streams, a_comment_ends_at_the_first_cr_or_lf) {
    const line_end_case cases[] = {
        // The comment joins the digits of a sample with LF; with CR LF the
        // LF after it separates them, and a third sample is left over.
        {"sample", "P2 2 1 255 1#c\n2 3", grays({12, 3}), nullptr, {}, "1 byte after image 1 is not an image: '3'"},
        // With LF, the line end is the comment's, and the raster has no
        // whitespace before it; with CR LF, the LF is that whitespace.
        {"raw_raster", "P5 1 1 255#c\n\x07"s, {}, "bad header: maxval followed by byte 0x07", grays({7}), nullptr},
        {"raw_raster_after_a_blank", "P5 2 1 255#c\n \x07\x09"s, grays({7, 9}), nullptr, grays({32, 7}), nullptr},
        {"raw_raster_of_whitespace", "P5\n2 1\n255#c\n A\n", grays({65, 10}), nullptr, grays({32, 65}), nullptr},
        {"bitmap", "P4\n8 1#c\n\x20\xff"s, grays({0, 0, 0, 0, 0, 0, 0, 0}), nullptr, {},
         "1 byte after image 1 is not an image: byte 0xff"},
        // A comment in the width joins 2 and 1 with LF.
        {"width", "P5\n2#w\n1\n255\nA",
         {}, "bad header: expected the maxval as a decimal number, found 'A'", grays({10, 65}), nullptr},
        // A comment in the maxval joins it to the first sample with LF.
        {"maxval", "P2\n2 1\n255#c\n10 20\n", {}, "row 1: image data ends early (1 of 2 pixels read)",
         grays({10, 20}), nullptr},
        {"maxval_of_a_colour_image", "P3#a\n 1 1 25#b\n5\n1 #c\n2 3\n#d\n", {{1, 2, 3}}, nullptr, {},
         "7 bytes after image 1 are not an image, starting with '3'"},
        // Comments after the last number of a plain raster, and between
        // images, mean the same with either line end.
        {"between_images", "P1 2 1 01#c\nP2 1 1 9 9#d\n", grays({1, 0, 9}), nullptr, grays({1, 0, 9}), nullptr},
    };
    for (const line_end_case& c : cases) {
        std::string crlf;
        for (const char byte : c.lf)
            crlf += byte == '\n' ? "\r\n"s : std::string(1, byte);
        const auto expect = [&](const std::string& input, const std::vector<rgb_pixel>& pixels, const char* error,
                                const char* form) {
            const harness::decoded result = decode(input);
            std::vector<rgb_pixel> read;
            for (const harness::image& image : result.images)
                read.insert(read.end(), image.pixels.begin(), image.pixels.end());
            EXPECT_EQ(result.error, error ? "togray: input: "s + error : "") << c.name << " with " << form;
            if (error == nullptr) {
                EXPECT_EQ(read, pixels) << c.name << " with " << form;
            }
        };
        expect(c.lf, c.lf_pixels, c.lf_error, "LF");
        expect(crlf, c.crlf_pixels, c.crlf_error, "CR LF");
    }
}

// Comments in runs, back to back or with whitespace among them, may stand
// between any two tokens of a header, right after the magic number too, and
// read as if they were not there: before the whitespace after the token, or
// after it. After a raw header's last number the one whitespace byte before
// the raster comes after them, so only a run without whitespace may stand
// there. PAM's stand on lines of their own, between any two of its lines.
TEST(reads_streams, runs_of_comments_between_every_pair_of_header_tokens) {
    struct run {
        std::string text;
        bool back_to_back;
    };
    // In CR LF line ends, the LF after a comment's CR is whitespace.
    const run runs[] = {{"#a\n#b\n", true},
                        {"#a\r#b\r#c\n", true},
                        {"#\n#\n#\n", true},
                        {"#a\r\n#b\r\n", false},
                        {"#a\n \t#b\n\v#c\r", false}};
    struct header {
        std::vector<std::string> tokens;
        std::string raster;
        bool raw;
        std::vector<rgb_pixel> pixels;
    };
    const header headers[] = {
        {{"P1", "2", "1"}, "01", false, grays({1, 0})},
        {{"P2", "2", "1", "9"}, "3 9", false, grays({3, 9})},
        {{"P3", "1", "1", "255"}, "1 2 3", false, {{1, 2, 3}}},
        {{"P4", "2", "1"}, "\x40", true, grays({1, 0})},
        {{"P5", "2", "1", "255"}, "\x03\x09", true, grays({3, 9})},
        {{"P6", "1", "1", "255"}, "\x01\x02\x03", true, {{1, 2, 3}}},
    };
    for (const header& h : headers) {
        for (const run& r : runs) {
            for (std::size_t gap = 0; gap < h.tokens.size(); ++gap) {
                const bool last = gap + 1 == h.tokens.size();
                for (const bool before_whitespace : {true, false}) {
                    if (last && h.raw && !(before_whitespace && r.back_to_back))
                        continue;
                    std::string input;
                    for (std::size_t i = 0; i < h.tokens.size(); ++i) {
                        input += h.tokens[i];
                        if (i == gap)
                            input += before_whitespace ? r.text + " " : " " + r.text;
                        else
                            input += " ";
                    }
                    input += h.raster;
                    const harness::decoded result = decode(input);
                    ASSERT_EQ(result.error, "") << input;
                    ASSERT_EQ(result.images.size(), 1u) << input;
                    EXPECT_EQ(result.images[0].pixels, h.pixels) << input;
                }
            }
        }
    }
    const std::string pam_lines[] = {"P7\n", "WIDTH 2\n", "HEIGHT 1\n", "DEPTH 1\n", "MAXVAL 255\n", "ENDHDR\n"};
    for (const std::string& comments : {"#a\n#b\n"s, "#a\n\n# b\n#\n"s}) {
        for (std::size_t gap = 0; gap + 1 < std::size(pam_lines); ++gap) {
            std::string input;
            for (std::size_t i = 0; i < std::size(pam_lines); ++i)
                input += pam_lines[i] + (i == gap ? comments : "");
            const harness::decoded result = decode(input + "\x03\x09");
            ASSERT_EQ(result.error, "") << input;
            EXPECT_EQ(result.images[0].pixels, grays({3, 9})) << input;
        }
    }
}

TEST(reads_streams, empty_or_blank_input_holds_no_image) {
    for (const std::string& input : {""s, " \n\t\r\n"s, "\n# only a comment"s}) {
        const harness::decoded result = decode(input);
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(result.images.empty()) << input;
    }
}

// Plain samples of every length from one to five digits, each followed by
// every kind of separator, the end of the input, or a byte that is no
// separator, and each just above maxval.
TEST(reads_streams, plain_samples_of_every_length_and_ending) {
    const sample values[] = {7, 42, 255, 1023, 65534};
    const std::string endings[] = {" ", "\n", "\t", "\r\n", "\v\f", " #c\n", "  # c\r\n "};
    for (const sample v : values) {
        const std::string digits = std::to_string(v);
        for (const std::string& ending : endings) {
            const std::string pair = digits + ending + digits + ending;
            for (const std::string& input : {"P2 2 1 " + digits + "\n" + pair, "P2 2 1 65535 " + pair + "P2 1 1 9 " + digits}) {
                const harness::decoded result = decode(input);
                if (input.find("P2 1 1 9 ") != std::string::npos && v > 9) {
                    EXPECT_NE(result.error.find("image 2: row 1: column 1: sample " + digits + " exceeds maxval 9"), std::string::npos)
                        << result.error;
                    continue;
                }
                ASSERT_EQ(result.error, "") << input;
                EXPECT_EQ(result.images[0].pixels, grays({v, v})) << input;
            }
            // One above maxval, and digits run into a byte that is no separator,
            // each after a first sample (the first of an image starts at the
            // header's separator and takes the general path).
            EXPECT_NE(decode("P2 2 1 " + std::to_string(v - 1) + " 0 " + digits + ending)
                          .error.find("sample " + digits + " exceeds maxval"),
                      std::string::npos);
            EXPECT_NE(decode("P2 3 1 65535 0 " + digits + "x " + digits + ending).error.find("digits followed by 'x'"),
                      std::string::npos);
        }
        // Without a final separator, at the very end of the input.
        const harness::decoded last = decode("P2 1 1 65535 " + digits);
        ASSERT_EQ(last.error, "");
        EXPECT_EQ(last.images[0].pixels, grays({v}));
    }
}

// Samples and numbers that straddle two reads of the input buffer.
TEST(reads_streams, data_across_buffer_boundaries) {
    // A comment that ends 20 bytes before the first read does, give or take
    // the shift; with a buffer of a few bytes, every token straddles reads anyway.
    const std::size_t lead = tovrex::input_buffer_size > 40 ? tovrex::input_buffer_size - 20 : 20;
    for (std::size_t shift = 0; shift < 7; ++shift) {
        std::string comment(lead + shift, 'c');
        comment.front() = '#';
        comment.back() = '\n';
        const int cols = 20;
        std::string raw = "P6 " + comment + std::to_string(cols) + " 1 65535\n";
        std::string plain = "P3 " + comment + std::to_string(cols) + " 1 65535\n";
        std::vector<rgb_pixel> expected;
        for (int i = 0; i < cols; ++i) {
            const sample r = 1000 * static_cast<sample>(i) + 1, g = 65535 - r, b = r * 3 % 65536;
            expected.push_back({r, g, b});
            for (const sample v : {r, g, b}) {
                raw += static_cast<char>(v >> 8);
                raw += static_cast<char>(v & 0xff);
                plain += std::to_string(v) + " ";
            }
        }
        for (const std::string& input : {raw, plain}) {
            const harness::decoded result = decode(input);
            ASSERT_EQ(result.error, "") << "shift " << shift;
            ASSERT_EQ(result.images.size(), 1u);
            EXPECT_EQ(result.images[0].pixels, expected) << "shift " << shift;
        }
    }
}

#ifndef _WIN32
// A stream without a descriptor (a memory stream) is read through stdio: an
// input longer than the input buffer, whose first refill splits a pixel,
// reads as the same bytes do from a file, and one cut short ends early.
TEST(reads_streams, a_stream_without_a_descriptor) {
    std::mt19937 random(4);
    std::string input = "P6 1 50000 255\n";
    for (int i = 0; i < 150000; ++i)
        input += static_cast<char>(random());
    const harness::decoded from_file = decode(input);
    ASSERT_EQ(from_file.error, "");
    const harness::decoded from_memory = decode(input, harness::source::memory);
    ASSERT_EQ(from_memory.error, "");
    ASSERT_EQ(from_memory.images.size(), 1u);
    EXPECT_TRUE(from_memory.images[0].pixels == from_file.images[0].pixels);
    input.pop_back();
    EXPECT_EQ(decode(input, harness::source::memory).error,
              "togray: input: row 50000: image data ends early (0 of 1 pixel read)");
}
#endif

// PAM: every tuple type, and tuples whose type the depth alone gives, at
// the maxvals where sample sizes change and a few between, with the pixels
// that each must give computed here: red, green and blue of colour tuples,
// the gray value in all three of gray ones, and the alpha dropped. Black and
// white is gray on any maxval: ImageMagick writes it with 255 and 65535.
TEST(reads_pam, every_tuple_type_at_every_sample_size) {
    struct tuple_kind {
        const char* tuple_type;
        int depth;
        bool color;
    } const kinds[] = {
        {"RGB", 3, true},        {"RGB_ALPHA", 4, true},
        {"GRAYSCALE", 1, false}, {"GRAYSCALE_ALPHA", 2, false},
        {"BLACKANDWHITE", 1, false}, {"BLACKANDWHITE_ALPHA", 2, false},
        {"", 1, false},          {"", 2, false},
        {"", 3, true},           {"", 4, true},
    };
    std::mt19937 random(18);
    for (const tuple_kind& kind : kinds) {
        for (const sample maxval : {1u, 3u, 255u, 256u, 4369u, 65535u}) {
            const int cols = 5, rows = 2;
            std::vector<sample> samples;
            std::vector<rgb_pixel> expected;
            for (int i = 0; i < cols * rows; ++i) {
                sample tuple[4];
                for (int k = 0; k < kind.depth; ++k) {
                    const unsigned pick = random() % 4;
                    tuple[k] = pick == 0 ? 0 : pick == 1 ? maxval : static_cast<sample>(random() % (maxval + 1));
                    samples.push_back(tuple[k]);
                }
                expected.push_back(kind.color ? rgb_pixel{tuple[0], tuple[1], tuple[2]}
                                              : rgb_pixel{tuple[0], tuple[0], tuple[0]});
            }
            const std::string image = harness::pam_image(kind.tuple_type, kind.depth, cols, rows, maxval, samples);
            for (const harness::source from : {harness::source::file, harness::source::pipe}) {
                const harness::decoded result = decode(image, from);
                ASSERT_EQ(result.error, "") << kind.tuple_type << " " << kind.depth << " " << maxval;
                ASSERT_EQ(result.images.size(), 1u);
                EXPECT_EQ(result.images[0].cols, cols);
                EXPECT_EQ(result.images[0].rows, rows);
                EXPECT_EQ(result.images[0].maxval, maxval);
                EXPECT_EQ(result.images[0].pixels, expected) << kind.tuple_type << " " << kind.depth << " " << maxval;
            }
        }
    }
}

// The header's lines as the format has them: in any order, with comments,
// blank lines and blanks around the values, and LF or CR LF line ends.
// (Repeated TUPLTYPE lines join: see pam_tuple_types_joined.)
TEST(reads_pam, header_lines_as_the_format_has_them) {
    const harness::decoded result = decode(
        "P7 \n# made by hand\n\n  MAXVAL\t300 \r\nHEIGHT 1\n#\nTUPLTYPE   GRAYSCALE  \nDEPTH 1\n"
        "WIDTH 2\nENDHDR\r\n\x01\x2c\x00\x0a"s);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.images[0].maxval, 300u);
    EXPECT_EQ(result.images[0].pixels, grays({300, 10}));
    // An image of no pixels needs no raster, nor the line end after ENDHDR.
    const harness::decoded empty = decode("P7\nWIDTH 0\nHEIGHT 3\nDEPTH 3\nMAXVAL 255\nENDHDR");
    ASSERT_EQ(empty.error, "");
    EXPECT_EQ(empty.images[0].rows, 3);
}

// Blanks after a tuple type are no part of it, however many there are.
TEST(reads_pam, blanks_after_a_tuple_type_past_its_room) {
    const harness::decoded result = decode("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB" +
                                           std::string(100, ' ') + "\t\r\nENDHDR\n\x01\x02\x03"s);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.images[0].pixels, std::vector<rgb_pixel>({{1, 2, 3}}));
}

// PAM images mix with the other formats in one stream, in any order.
TEST(reads_pam, in_a_stream_with_the_other_formats) {
    const std::string stream = harness::pam_image("RGB_ALPHA", 4, 1, 1, 255, {1, 2, 3, 4}) +
                               "P6 1 1 255\n\x05\x06\x07"s +
                               harness::pam_image("GRAYSCALE", 1, 2, 1, 65535, {0x1234, 9}) + "\n";
    const harness::decoded result = decode(stream);
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.images.size(), 3u);
    EXPECT_EQ(result.images[0].pixels, std::vector<rgb_pixel>({{1, 2, 3}}));
    EXPECT_EQ(result.images[1].pixels, std::vector<rgb_pixel>({{5, 6, 7}}));
    EXPECT_EQ(result.images[2].pixels, grays({0x1234, 9}));
}

// The way out of a tuple type not read names the program as argv[0] does,
// however short its name.
TEST(reads_pam, a_tuple_type_not_read_names_the_program_in_its_way_out) {
    char one_letter[] = "t";
    char* argv[] = {one_letter, nullptr};
    int argc = 1;
    ppm_init(&argc, argv);
    const harness::decoded result = decode(harness::pam_image("CMYK", 4, 1, 1, 255, {0, 255, 255, 0}));
    char togray[] = "togray";
    argv[0] = togray;
    ppm_init(&argc, argv);
    EXPECT_EQ(result.error, "t: input: TUPLTYPE 'CMYK' is not read: convert it to RGB first, e.g. convert FILE "
                            "-colorspace sRGB ppm:- | t");
}

// Files that the common tools wrote and that surprised the reader, kept in
// tests/tool_files so that they are read where the tools are absent too
// (tool_matrix_test.py has the tools write every form): each reads as its
// pixels, or is refused with its message (less "togray: input: "), from a
// file and through a pipe. Each was written once by the command given, from
// a small image made for it.
TEST(reads_tool_files, as_their_pixels_or_refused_by_name) {
    struct tool_file {
        const char* name;
        std::vector<rgb_pixel> pixels;
        const char* message;                 // nullptr: it reads
        const char* pipe_message = nullptr;  // through a pipe, where it differs
    } const files[] = {
        // convert-im6.q16 logo.png pam:imagemagick-logo.pam, of a 3 x 2 gray
        // and alpha PNG that holds only black and white: BLACKANDWHITE_ALPHA
        // with MAXVAL 255, and with -depth 16, 65535.
        {"imagemagick-logo.pam", grays({0, 255, 0, 255, 0, 255}), nullptr},
        {"imagemagick-logo-16.pam", grays({0, 65535, 0, 65535, 0, 65535}), nullptr},
        // convert-im6.q16 print.tif pam:imagemagick-print.pam, of a 2 x 1 CMYK
        // TIFF of red and dark blue: DEPTH 4, TUPLTYPE CMYK. Read as RGB and
        // alpha, the red (C 0, M 255, Y 255) would be light gray.
        {"imagemagick-print.pam", {}, "TUPLTYPE 'CMYK' is not read: convert it to RGB first, e.g. convert FILE "
                                      "-colorspace sRGB ppm:- | togray"},
        // gm convert print-alpha.tif pam:graphicsmagick-print-alpha.pam, of the
        // same with alpha: DEPTH 5, TUPLTYPE CMYK_ALPHA.
        {"graphicsmagick-print-alpha.pam", {}, "TUPLTYPE 'CMYK_ALPHA' is not read: convert it to RGB first, e.g. "
                                               "convert FILE -colorspace sRGB ppm:- | togray"},
        // gm convert bits.png pam:graphicsmagick-bits.pam, of a 3 x 2 bilevel
        // PNG: BLACKANDWHITE with MAXVAL 1, whose raster GraphicsMagick packs
        // 8 pixels a byte, 1 black, as PBM does: a byte a row, not a sample.
        {"graphicsmagick-bits.pam", {}, "image of 3 x 2 pixels needs 6 bytes of raster data, but only 2 bytes follow",
         "row 1: column 1: sample 64 exceeds maxval 1"},
        // convert-im6.q16 photo.png -depth 32 pgm:imagemagick-photo-32.pgm, of
        // a 2 x 1 RGB PNG: samples of 4 bytes, maxval 2^32 - 1.
        {"imagemagick-photo-32.pgm", {}, "maxval 4294967295 out of range (at most 65535)"},
        // vips cast photo.png uint.v uint; vips copy uint.v
        // libvips-photo-uint.ppm: 32-bit samples, maxval written as -1.
        {"libvips-photo-uint.ppm", {}, "bad header: expected the maxval as a decimal number, found '-'"},
        // vips copy photo.png libvips-photo.pfm: a float map.
        {"libvips-photo.pfm", {},
         "not a PPM, PGM, PBM or PAM image (bad magic number: P followed by 'F'; expected P1 to P7)"},
        // vips copy photo.png libvips-photo.ppm: a comment of the time it was
        // written on the magic number's line.
        {"libvips-photo.ppm", {{200, 100, 50}, {7, 250, 33}}, nullptr},
    };
    for (const tool_file& f : files) {
        std::ifstream in(TOGRAY_SOURCE_DIR "/tests/tool_files/"s + f.name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        ASSERT_FALSE(bytes.str().empty()) << f.name;
        for (const harness::source from : {harness::source::file, harness::source::pipe}) {
            SCOPED_TRACE(std::string(f.name) + (from == harness::source::file ? " from a file" : " from a pipe"));
            const harness::decoded result = decode(bytes.str(), from);
            if (f.message == nullptr) {
                EXPECT_EQ(result.error, "");
                EXPECT_EQ(result.images.size(), 1u);
                if (result.images.size() == 1) {
                    EXPECT_EQ(result.images[0].pixels, f.pixels);
                }
            } else {
                const char* message = from == harness::source::pipe && f.pipe_message ? f.pipe_message : f.message;
                EXPECT_EQ(result.error, "togray: input: "s + message);
            }
        }
    }
}

struct bad_case {
    const char* name;
    std::string input;
    // The whole message, less "togray: input: ", from a pipe and, unless
    // file_message says otherwise, from a file. Claims too large to stream
    // through a test's memory are read from a file only (message nullptr).
    const char* message;
    const char* file_message = nullptr;
};

void PrintTo(const bad_case& c, std::ostream* os) {
    *os << c.name;
}

class rejects : public testing::TestWithParam<bad_case> {};

TEST_P(rejects, with_one_line_naming_the_fault) {
    const bad_case& c = GetParam();
    if (c.message != nullptr) {
        EXPECT_EQ(decode(c.input, harness::source::pipe).error, "togray: input: "s + c.message) << "from a pipe";
    }
    EXPECT_EQ(decode(c.input).error, "togray: input: "s + (c.file_message ? c.file_message : c.message))
        << "from a file";
}

const bad_case header_faults[] = {
    {"bad_magic_letter", "X6 1 1 255\n\x01\x02\x03"s, "not a PPM, PGM, PBM or PAM image (bad magic number; expected P1 to P7)"},
    {"bad_magic_digit", "P8 1 1 255\n",
     "not a PPM, PGM, PBM or PAM image (bad magic number: P followed by '8'; expected P1 to P7)"},
    {"magic_cut_short", "P",
     "not a PPM, PGM, PBM or PAM image (bad magic number: P followed by the end of the input; expected P1 to P7)"},
    // The magic number is two bytes with nothing between them.
    {"comment_inside_the_magic_number", "P#x\n2 1 1 255 7",
     "not a PPM, PGM, PBM or PAM image (bad magic number: P followed by '#'; expected P1 to P7)"},
    {"space_inside_the_magic_number", "P 6 1 1 255\n\x01\x02\x03"s,
     "not a PPM, PGM, PBM or PAM image (bad magic number: P followed by byte 0x20; expected P1 to P7)"},
    {"nul_inside_the_magic_number", "P\0" "6 1 1 255\n"s,
     "not a PPM, PGM, PBM or PAM image (bad magic number: P followed by byte 0x00; expected P1 to P7)"},
    {"byte_order_mark_before_the_magic_number", "\xef\xbb\xbfP3 1 1 255 1 2 3"s,
     "not a PPM, PGM, PBM or PAM image (bad magic number; expected P1 to P7)"},
    // Other image formats, known by their first bytes, with the way out.
    {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "not a PPM, PGM, PBM or PAM image (it looks like PNG: convert it "
                                                "first, e.g. convert FILE ppm:- | togray)"},
    {"jpeg", "\xff\xd8\xff\xe0\0\x10JFIF"s, "not a PPM, PGM, PBM or PAM image (it looks like JPEG: convert it "
                                          "first, e.g. convert FILE ppm:- | togray)"},
    {"gif87a", "GIF87a\x01\0"s, "not a PPM, PGM, PBM or PAM image (it looks like GIF: convert it first, e.g. convert "
                              "FILE ppm:- | togray)"},
    {"gif89a", "GIF89a", "not a PPM, PGM, PBM or PAM image (it looks like GIF: convert it first, e.g. convert FILE "
                         "ppm:- | togray)"},
    {"tiff_little_endian", "II*\0\x08\0\0\0"s, "not a PPM, PGM, PBM or PAM image (it looks like TIFF: convert it "
                                            "first, e.g. convert FILE ppm:- | togray)"},
    {"tiff_big_endian", "MM\0*\0\0\0\x08"s, "not a PPM, PGM, PBM or PAM image (it looks like TIFF: convert it "
                                        "first, e.g. convert FILE ppm:- | togray)"},
    {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, "not a PPM, PGM, PBM or PAM image (it looks like WebP: convert it first, "
                                     "e.g. convert FILE ppm:- | togray)"},
    {"bmp", "BM\x36\x0c\0\0\0\0\0\0\x36\0\0\0"s, "not a PPM, PGM, PBM or PAM image (it looks like BMP: convert it first, e.g. convert "
                             "FILE ppm:- | togray)"},
    {"qoi", "qoif\0\0\0\x01"s, "not a PPM, PGM, PBM or PAM image (it looks like QOI: convert it first, e.g. ffmpeg "
                             "-i FILE -f image2pipe -vcodec ppm - | togray)"},
    // The signature alone, with no byte after it, is all a QOI file needs to be known.
    {"qoi_signature_alone", "qoif", "not a PPM, PGM, PBM or PAM image (it looks like QOI: convert it first, e.g. ffmpeg "
                                    "-i FILE -f image2pipe -vcodec ppm - | togray)"},
    // Only bytes that start the input are another format's first bytes.
    {"jpeg_after_a_comment", "#c\n\xff\xd8\xff\xe0"s,
     "not a PPM, PGM, PBM or PAM image (bad magic number; expected P1 to P7)"},
    {"png_after_whitespace", " \x89PNG\r\n\x1a\n\0\0\0\rIHDR"s,
     "not a PPM, PGM, PBM or PAM image (bad magic number; expected P1 to P7)"},
    // Only the whole signature counts.
    {"riff_that_is_no_webp", "RIFF\x24\0\0\0WAVEfmt "s,
     "not a PPM, PGM, PBM or PAM image (bad magic number; expected P1 to P7)"},
    {"png_cut_short", "\x89PNG\r\n"s, "not a PPM, PGM, PBM or PAM image (bad magic number; expected P1 to P7)"},
    {"text_that_starts_like_bmp", "BM, not a bitmap\n",
     "not a PPM, PGM, PBM or PAM image (bad magic number; expected P1 to P7)"},
    {"lower_case_magic_number", "p6 1 1 255\n\x01\x02\x03"s,
     "not a PPM, PGM, PBM or PAM image (bad magic number; expected P1 to P7)"},
    {"magic_glued_to_width", "P61 1 255\n", "bad header: magic number P6 followed by '1'"},
    {"magic_joined_to_width_by_a_comment", "P6#c\n1 1 255\n", "bad header: magic number P6 followed by '1'"},
    {"no_width", "P6", "header ends early: no width"},
    {"no_height", "P6 1", "header ends early: no height"},
    {"no_maxval", "P6 1 1 ", "header ends early: no maxval"},
    // The input ending right after each field and its separator.
    {"ends_after_the_magic_number_and_a_space", "P6 ", "header ends early: no width"},
    {"ends_after_the_width_and_a_space", "P6 1 ", "header ends early: no height"},
    {"ends_after_the_height", "P6 1 1", "header ends early: no maxval"},
    {"ends_after_the_raw_raster_whitespace", "P6 1 1 255\n", "row 1: image data ends early (0 of 1 pixel read)",
     "image of 1 x 1 pixels needs 3 bytes of raster data, but only 0 bytes follow"},
    {"maxval_followed_by_a_letter", "P5 1 1 255x\x01"s, "bad header: maxval followed by 'x'"},
    // Only the format's own whitespace separates: not a no-break space.
    {"no_break_space_after_the_magic_number", "P6\xa0" "1 1 255\n\x01\x02\x03"s,
     "bad header: magic number P6 followed by byte 0xa0"},
    {"comment_that_never_ends", "P6 1 1 # and so on", "header ends early: no maxval"},
    {"comment_that_never_ends_after_magic", "P6#", "header ends early: no width"},
    {"negative_width", "P6 -1 1 255\n", "bad header: expected the width as a decimal number, found '-'"},
    {"signed_height", "P3 1 +1 255\n", "bad header: expected the height as a decimal number, found '+'"},
    {"negative_maxval", "P3 1 1 -255\n", "bad header: expected the maxval as a decimal number, found '-'"},
    {"width_followed_by_junk", "P6 1x 1 255\n", "bad header: width followed by 'x'"},
    {"width_2_to_the_31", "P6 2147483648 1 255\n", "width 2147483648 out of range (at most 2147483647)"},
    {"width_wraps_to_1_in_32_bits", "P6 4294967297 1 255\n", "width 4294967297 out of range (at most 2147483647)"},
    {"height_2_to_the_32_plus_1", "P6 1 4294967297 255\n", "height 4294967297 out of range (at most 2147483647)"},
    {"twenty_digit_width", "P6 18446744073709551617 1 255\n",
     "width out of range: more than 17 digits (at most 2147483647)"},
    {"eighteen_digit_width", "P6 100000000000000000 1 255\n",
     "width out of range: more than 17 digits (at most 2147483647)"},
    {"maxval_0", "P6 1 1 0\n", "maxval 0 out of range (1 to 65535)"},
    {"maxval_65536", "P6 1 1 65536\n", "maxval 65536 out of range (at most 65535)"},
    {"maxval_2_to_the_32", "P2 1 1 4294967296\n", "maxval 4294967296 out of range (at most 65535)"},
    {"maxval_wraps_to_255", "P2 1 1 4294967551\n", "maxval 4294967551 out of range (at most 65535)"},
    {"nul_in_header", "P6 1\0 1 255\n"s, "bad header: width followed by byte 0x00"},
    // The line end that closes a comment is part of it, not the one
    // whitespace byte before a raw raster.
    {"raw_raster_right_after_a_comment", "P6 1 1 255#note\n\x01\x02\x03"s, "bad header: maxval followed by byte 0x01"},
};
// A PAM header with the given lines between its magic number and ENDHDR.
std::string pam_header(const std::string& lines) {
    return "P7\n" + lines + "ENDHDR\n";
}
const std::string pam_fields = "WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n";

// Every fault of a PAM header, each named by its keyword.
const bad_case pam_header_faults[] = {
    {"pam_magic_line_holds_more", "P7 332\n" + pam_fields + "ENDHDR\n\x01\x02\x03",
     "bad header: magic number P7 followed by '3'"},
    {"pam_no_width", pam_header("HEIGHT 1\nDEPTH 3\nMAXVAL 255\n"), "bad header: no WIDTH before ENDHDR"},
    {"pam_no_height", pam_header("WIDTH 1\nDEPTH 3\nMAXVAL 255\n"), "bad header: no HEIGHT before ENDHDR"},
    {"pam_no_depth", pam_header("WIDTH 1\nHEIGHT 1\nMAXVAL 255\n"), "bad header: no DEPTH before ENDHDR"},
    {"pam_no_maxval", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3\n"), "bad header: no MAXVAL before ENDHDR"},
    {"pam_width_twice", pam_header(pam_fields + "WIDTH 1\n"), "bad header: WIDTH given twice"},
    {"pam_maxval_twice", pam_header("MAXVAL 255\n" + pam_fields), "bad header: MAXVAL given twice"},
    {"pam_unknown_keyword", pam_header(pam_fields + "COLORS 3\n"), "bad header: unknown keyword 'COLORS'"},
    {"pam_keyword_in_lower_case", pam_header("width 1\n"), "bad header: unknown keyword 'width'"},
    {"pam_keyword_with_a_control_byte", pam_header("WID\x01TH 1\n"), "bad header: unknown keyword 'WID?TH'"},
    // A zero byte ends no word: "ENDHDR" and a zero is no ENDHDR.
    {"pam_keyword_with_a_zero_byte", "P7\n" + pam_fields + "ENDHDR\0\nENDHDR\n"s,
     "bad header: unknown keyword 'ENDHDR?'"},
    {"pam_width_not_a_number", pam_header("WIDTH x\n"), "bad header: expected the WIDTH as a decimal number, found 'x'"},
    {"pam_width_without_a_value", pam_header("WIDTH\n"),
     "bad header: expected the WIDTH as a decimal number, found byte 0x0a"},
    {"pam_negative_height", pam_header("HEIGHT -1\n"),
     "bad header: expected the HEIGHT as a decimal number, found '-'"},
    {"pam_value_followed_by_more", pam_header("DEPTH 3 4\n"), "bad header: DEPTH followed by '4'"},
    // A '#' inside a line is no comment: comments are lines of their own.
    {"pam_comment_after_a_value", pam_header("MAXVAL 25#5\n"), "bad header: MAXVAL followed by '#'"},
    {"pam_width_2_to_the_31", pam_header("WIDTH 2147483648\n"), "WIDTH 2147483648 out of range (at most 2147483647)"},
    {"pam_height_of_twenty_digits", pam_header("HEIGHT 18446744073709551617\n"),
     "HEIGHT out of range: more than 17 digits (at most 2147483647)"},
    {"pam_width_of_eighteen_digits", pam_header("WIDTH 100000000000000000\n"),
     "WIDTH out of range: more than 17 digits (at most 2147483647)"},
    // Words too long for a message are shown cut.
    {"pam_long_unknown_keyword", pam_header(std::string(40, 'K') + " 1\n"),
     "bad header: unknown keyword 'KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK'"},
    {"pam_maxval_0", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 0\n"), "MAXVAL 0 out of range (1 to 65535)"},
    {"pam_maxval_65536", pam_header("MAXVAL 65536\n"), "MAXVAL 65536 out of range (at most 65535)"},
    {"pam_depth_0", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 0\nMAXVAL 255\n"), "DEPTH 0 out of range (at least 1)"},
    {"pam_depth_5_without_a_type", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\n"),
     "DEPTH 5 out of range for no TUPLTYPE (1 gray, 2 gray and alpha, 3 RGB, 4 RGB and alpha)"},
    // Depths are quoted as they are read, not against an integer's limit.
    {"pam_depth_past_an_int_without_a_type", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3000000000\nMAXVAL 255\n"),
     "DEPTH 3000000000 out of range for no TUPLTYPE (1 gray, 2 gray and alpha, 3 RGB, 4 RGB and alpha)"},
    {"pam_depth_of_eighteen_digits", pam_header("DEPTH 100000000000000000\n"),
     "DEPTH out of range: more than 17 digits (1 gray, 2 gray and alpha, 3 RGB, 4 RGB and alpha)"},
    {"pam_depth_past_an_int_of_a_type", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3000000000\nMAXVAL 255\nTUPLTYPE RGB\n"),
     "bad header: TUPLTYPE RGB needs DEPTH 3, not 3000000000"},
    // A tuple type not read is refused by its name, whatever its depth: CMYK
    // read as RGB and alpha would make a wrong image.
    {"pam_cmyk", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\n") + "\xff\x00\x00\x00"s,
     "TUPLTYPE 'CMYK' is not read: convert it to RGB first, e.g. convert FILE -colorspace sRGB ppm:- | togray"},
    {"pam_depth_5_of_a_type_not_read", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nTUPLTYPE CMYK_ALPHA\n"),
     "TUPLTYPE 'CMYK_ALPHA' is not read: convert it to RGB first, e.g. convert FILE -colorspace sRGB ppm:- | togray"},
    {"pam_one_letter_type", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE X\n") + "\x01\x02\x03"s,
     "TUPLTYPE 'X' is not read: convert it to RGB first, e.g. convert FILE -colorspace sRGB ppm:- | togray"},
    {"pam_type_in_lower_case", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE rgb\n") + "\x01\x02\x03"s,
     "TUPLTYPE 'rgb' is not read: convert it to RGB first, e.g. convert FILE -colorspace sRGB ppm:- | togray"},
    {"pam_type_with_a_control_byte", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE R\x01G\n") + "\x01\x02\x03"s,
     "TUPLTYPE 'R?G' is not read: convert it to RGB first, e.g. convert FILE -colorspace sRGB ppm:- | togray"},
    {"pam_type_with_a_zero_byte", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\0\n"s) + "\x01\x02\x03"s,
     "TUPLTYPE 'RGB?' is not read: convert it to RGB first, e.g. convert FILE -colorspace sRGB ppm:- | togray"},
    // Repeated TUPLTYPE lines join with a space: "RGB" then "ALPHA" is no
    // type read (the first value alone would be).
    {"pam_tuple_types_joined", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n#\nTUPLTYPE \t ALPHA \n"),
     "TUPLTYPE 'RGB ALPHA' is not read: convert it to RGB first, e.g. convert FILE -colorspace sRGB ppm:- | togray"},
    // A value longer than 63 bytes is shown cut, with a mark, and matches no
    // name: blanks cannot push the end of a value out of sight.
    {"pam_long_type", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nTUPLTYPE " + std::string(70, 'T') + "\n"),
     "TUPLTYPE 'TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT...' is not read: convert it to RGB "
     "first, e.g. convert FILE -colorspace sRGB ppm:- | togray"},
    {"pam_tuple_types_joined_past_their_room",
     pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nTUPLTYPE TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT\nTUPLTYPE X\n"),
     "TUPLTYPE 'TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT...' is not read: convert it to RGB "
     "first, e.g. convert FILE -colorspace sRGB ppm:- | togray"},
    {"pam_type_padded_past_its_room",
     pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA" + std::string(61, ' ') + "CMYK\n") +
         "\xff\x00\x00\x00"s,
     "TUPLTYPE 'RGB_ALPHA                                                      ...' is not read: convert it to RGB "
     "first, e.g. convert FILE -colorspace sRGB ppm:- | togray"},
    {"pam_type_and_depth_disagree", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\n"),
     "bad header: TUPLTYPE RGB needs DEPTH 3, not 1"},
    // Black and white takes any maxval, but keeps its depth.
    {"pam_bitmap_with_alpha_of_depth_1", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE_ALPHA\n"),
     "bad header: TUPLTYPE BLACKANDWHITE_ALPHA needs DEPTH 2, not 1"},
    {"pam_bitmap_of_depth_2", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n"),
     "bad header: TUPLTYPE BLACKANDWHITE needs DEPTH 1, not 2"},
    {"pam_tuple_type_without_a_value", pam_header(pam_fields + "TUPLTYPE  \n"), "bad header: TUPLTYPE without a value"},
    {"pam_endhdr_followed_by_more", "P7\n" + pam_fields + "ENDHDR x\n", "bad header: ENDHDR followed by 'x'"},
    {"pam_cut_inside_the_header", "P7\nWIDTH 1\nHEIG", "header ends early: no ENDHDR"},
    {"pam_cut_after_a_value", "P7\nWIDTH 1", "header ends early: no ENDHDR"},
    // An input that ends before ENDHDR ends the header early, however the
    // last line was cut: before a value, after a word that may be a keyword
    // cut short, or after bytes that are no keyword.
    {"pam_cut_before_a_value", "P7\nWIDTH\t", "header ends early: no ENDHDR"},
    {"pam_cut_after_a_keyword_cut_short", "P7\n" + pam_fields + "ENDH \t", "header ends early: no ENDHDR"},
    {"pam_cut_after_the_line_of_a_keyword_cut_short", "P7\n" + pam_fields + "END\n", "header ends early: no ENDHDR"},
    {"pam_cut_after_a_nul_line", "P7\n" + pam_fields + "\0\r\n\n \n"s, "header ends early: no ENDHDR"},
    {"pam_cut_inside_a_line_of_junk", "P7\n" + pam_fields + "\x01 \x02"s, "header ends early: no ENDHDR"},
    // An unknown word is one while the header goes on, however little follows.
    {"pam_unknown_word_then_a_byte", "P7\n" + pam_fields + "END\n\n#"s, "bad header: unknown keyword 'END'"},
    {"pam_unknown_word_then_a_line", "P7\n" + pam_fields + "\0\nENDHDR\n"s, "bad header: unknown keyword '?'"},
    {"pam_cut_inside_a_comment", "P7\n# no end", "header ends early: no ENDHDR"},
    {"pam_cut_inside_a_tuple_type", "P7\nTUPLTYPE RGB", "header ends early: no ENDHDR"},
    {"pam_raster_cut_short", pam_header(pam_fields) + "\x01\x02"s, "row 1: image data ends early (0 of 1 pixel read)",
     "image of 1 x 1 pixels needs 3 bytes of raster data, but only 2 bytes follow"},
    // Every sample lies within maxval, the dropped alpha too.
    {"pam_alpha_above_maxval", harness::pam_image("RGB_ALPHA", 4, 2, 1, 200, {1, 2, 3, 4, 5, 6, 7, 201}),
     "row 1: column 2: sample 201 exceeds maxval 200"},
    {"pam_gray_above_maxval", harness::pam_image("", 2, 3, 1, 1000, {1, 2, 3, 4, 1001, 5}),
     "row 1: column 3: sample 1001 exceeds maxval 1000"},
};
INSTANTIATE_TEST_SUITE_P(pam_headers, rejects, testing::ValuesIn(pam_header_faults),
                         [](const testing::TestParamInfo<bad_case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(headers, rejects, testing::ValuesIn(header_faults),
                         [](const testing::TestParamInfo<bad_case>& info) { return std::string(info.param.name); });

// A file is held to its header's claim before any row is read; a pipe is
// read until its data ends.
const bad_case raster_faults[] = {
    {"raw_ppm_cut_short", "P6 2 1 255\n\x01\x02\x03\x04"s, "row 1: image data ends early (1 of 2 pixels read)",
     "image of 2 x 1 pixels needs 6 bytes of raster data, but only 4 bytes follow"},
    {"raw_16_bit_sample_cut_in_half", "P6 1 1 65535\n\x00\x01\x00\x02\x00"s,
     "row 1: image data ends early (0 of 1 pixel read)",
     "image of 1 x 1 pixels needs 6 bytes of raster data, but only 5 bytes follow"},
    {"raw_pgm_cut_short", "P5 2 2 255\n\x01\x02\x03"s, "row 2: image data ends early (1 of 2 pixels read)",
     "image of 2 x 2 pixels needs 4 bytes of raster data, but only 3 bytes follow"},
    {"raw_pgm_16_bit_cut_short", "P5 2 1 1000\n\x01\x02\x03"s, "row 1: image data ends early (1 of 2 pixels read)",
     "image of 2 x 1 pixels needs 4 bytes of raster data, but only 3 bytes follow"},
    {"raw_pbm_cut_short", "P4 9 2\n\xff\x00\xff"s, "row 2: image data ends early (8 of 9 pixels read)",
     "image of 9 x 2 pixels needs 4 bytes of raster data, but only 3 bytes follow"},
    {"raw_bitmap_without_its_byte", "P4 1 1\n", "row 1: image data ends early (0 of 1 pixel read)",
     "image of 1 x 1 pixels needs 1 byte of raster data, but only 0 bytes follow"},
    {"raw_ends_at_the_header", "P6 1 1 255", "row 1: image data ends early (0 of 1 pixel read)",
     "image of 1 x 1 pixels needs 3 bytes of raster data, but only 0 bytes follow"},
    {"plain_ppm_cut_inside_a_pixel", "P3 1 1 255\n1 2", "row 1: image data ends early (0 of 1 pixel read)",
     "image of 1 x 1 pixels needs at least 5 bytes of raster data, but only 4 bytes follow"},
    {"plain_cut_inside_a_comment", "P3 2 1 255\n1 2 3 4 5 # 6", "row 1: image data ends early (1 of 2 pixels read)"},
    {"plain_pbm_cut_short", "P1 2 1\n0", "row 1: image data ends early (1 of 2 pixels read)"},
    {"plain_pbm_claims_too_much", "P1 3 1 0", "row 1: image data ends early (1 of 3 pixels read)",
     "image of 3 x 1 pixels needs at least 3 bytes of raster data, but only 2 bytes follow"},
    {"plain_pgm_cut_short", "P2 2 2 9\n1 2 3", "row 2: image data ends early (1 of 2 pixels read)",
     "image of 2 x 2 pixels needs at least 7 bytes of raster data, but only 6 bytes follow"},
    // The largest claims: 3 x cols and 6 x cols pass 2^32, and the raster 2^64.
    {"largest_raw_claim", "P6 2147483647 2147483647 65535\n\x01"s, nullptr,
     "image of 2147483647 x 2147483647 pixels needs more raster data than any file holds (1 byte follows)"},
    {"largest_plain_claim", "P3 2147483647 1 255\n1 2 3 4 5"s, nullptr,
     "image of 2147483647 x 1 pixels needs at least 12884901881 bytes of raster data, but only 10 bytes follow"},
    {"largest_bitmap_claim", "P4 2147483647 2147483647\n\xff"s, nullptr,
     "image of 2147483647 x 2147483647 pixels needs 576460752034988032 bytes of raster data, but only 1 byte follows"},
    {"raw_ppm_sample_above_maxval", "P6 2 1 200\n\x01\x02\x03\x01\xc9\x00"s, "row 1: column 2: sample 201 exceeds maxval 200"},
    {"raw_ppm_16_bit_above_maxval", "P6 1 1 300\n\x00\x01\x01\x2d\x00\x00"s, "row 1: column 1: sample 301 exceeds maxval 300"},
    {"raw_pgm_above_maxval", "P5 1 1 15\n\x10"s, "row 1: column 1: sample 16 exceeds maxval 15"},
    {"raw_pgm_16_bit_above_maxval", "P5 3 1 1000\n\x00\x01\x00\x02\x03\xe9"s, "row 1: column 3: sample 1001 exceeds maxval 1000"},
    {"plain_ppm_above_maxval", "P3 2 2 255\n1 2 3 4 5 6\n7 8 9 10 11 256\n", "row 2: column 2: sample 256 exceeds maxval 255"},
    {"plain_pgm_above_maxval", "P2 1 1 1\n2\n", "row 1: column 1: sample 2 exceeds maxval 1"},
    {"plain_pgm_above_maxval_in_the_third_column", "P2 3 1 9\n0 1 10\n", "row 1: column 3: sample 10 exceeds maxval 9"},
    {"plain_sample_of_twenty_digits", "P3 1 1 255\n1 2 99999999999999999999\n",
     "row 1: column 1: sample of more than 17 digits exceeds maxval 255"},
    {"plain_sample_wraps_to_0_in_32_bits", "P2 1 1 255\n4294967296\n", "row 1: column 1: sample 4294967296 exceeds maxval 255"},
    {"plain_sample_joined_by_a_comment", "P2 2 1 255\n25#c\n6 1\n", "row 1: column 1: sample 256 exceeds maxval 255"},
    {"plain_sample_not_a_number", "P3 2 1 255\n1 2 3 4 5 x\n", "row 1: column 2: expected a decimal sample, found 'x'"},
    {"plain_negative_sample", "P2 1 1 255\n-1\n", "row 1: column 1: expected a decimal sample, found '-'"},
    {"plain_sample_with_junk", "P3 1 1 255\n1 2 3x\n",
     "row 1: column 1: sample is not a decimal number: digits followed by 'x'"},
    // The byte after '9' is no digit, in the quick path for later samples too.
    {"plain_sample_of_four_digits_and_a_colon", "P2 3 1 65535\n0 1234: 5\n",
     "row 1: column 2: sample is not a decimal number: digits followed by ':'"},
    {"plain_sample_of_two_digits_and_a_colon", "P2 3 1 65535\n0 12: 5\n",
     "row 1: column 2: sample is not a decimal number: digits followed by ':'"},
    {"plain_pbm_other_digit", "P1 2 1\n0 2\n", "row 1: column 2: expected '0' or '1' for a bitmap pixel, found '2'"},
    {"second_image_above_maxval", "P3 1 1 255 1 2 3\nP3 1 1 255 1 2 300", "image 2: row 1: column 1: sample 300 exceeds maxval 255"},
    {"second_image_claims_too_much", "P5 1 1 255 \x01P5 1 2 255 \x01"s,
     "image 2: row 2: image data ends early (0 of 1 pixel read)",
     "image 2: image of 1 x 2 pixels needs 2 bytes of raster data, but only 1 byte follows"},
    // What follows the last image must be another image: leftovers are
    // counted and shown, and blamed on no image that is not there.
    {"garbage_after_an_image", "P3 1 1 255 1 2 3\nxyz", "3 bytes after image 1 are not an image, starting with 'x'"},
    {"a_plain_sample_too_many", "P2 2 1 255 1 2 3", "1 byte after image 1 is not an image: '3'"},
    {"a_raw_byte_too_many", "P5 1 1 255\n\x01\x02"s, "1 byte after image 1 is not an image: byte 0x02"},
    {"junk_after_the_second_image", "P5 1 1 255\n\x01P5 1 1 255\n\x01\n\0\0"s,
     "2 bytes after image 2 are not an image, starting with byte 0x00"},
    {"junk_after_an_image_of_no_pixels", "P6 0 5 255\n\xff"s, "1 byte after image 1 is not an image: byte 0xff"},
    // A P after an image starts the next one, which the magic number then refuses.
    {"bad_magic_number_after_an_image", "P3 1 1 255 1 2 3\nP9 1 1 1\n",
     "image 2: not a PPM, PGM, PBM or PAM image (bad magic number: P followed by '9'; expected P1 to P7)"},
};
INSTANTIATE_TEST_SUITE_P(rasters, rejects, testing::ValuesIn(raster_faults),
                         [](const testing::TestParamInfo<bad_case>& info) { return std::string(info.param.name); });

// The library's own bookkeeping catches calls out of order.
TEST(reader_state, row_reads_must_match_the_header) {
    FILE* file = harness::stream_of("P6 1 1 255\n\x01\x02\x03"s);
    rgb_pixel row[2];
    int cols = 0, rows = 0, format = 0;
    sample maxval = 0;
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0) {
        ppm_readppminit(file, &cols, &rows, &maxval, &format);
        ppm_readppmrow(file, row, 2, maxval, format);
    }
    EXPECT_NE(std::string(harness::last_error()).find("other than its header's"), std::string::npos);
    if (setjmp(harness::error_jump) == 0) {
        ppm_readppmrow(file, row, 1, maxval, format);
        ppm_readppmrow(file, row, 1, maxval, format);
    }
    EXPECT_NE(std::string(harness::last_error()).find("no image rows left"), std::string::npos);
    harness::disarm_error_capture();
    pm_close(file);
}

// The messages of looking for the next image, and of reading a header,
// after the first header of `input`.
std::string errors_with_rows_unread(const std::string& input) {
    FILE* file = harness::stream_of(input);
    int cols = 0, rows = 0, format = 0, end_of_stream = 0;
    sample maxval = 0;
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0) {
        ppm_readppminit(file, &cols, &rows, &maxval, &format);
        ppm_nextimage(file, &end_of_stream);
    }
    std::string errors = harness::last_error();
    if (setjmp(harness::error_jump) == 0)
        ppm_readppminit(file, &cols, &rows, &maxval, &format);
    errors += "\n"s + harness::last_error();
    harness::disarm_error_capture();
    pm_close(file);
    return errors;
}

// Looking for the next image, or reading a header, while rows of the image
// are still unread is refused, with the number of rows left.
TEST(reader_state, next_image_and_header_wait_for_the_rows) {
    EXPECT_EQ(errors_with_rows_unread("P5 1 2 255\n\x01\x02P5 1 1 255\n\x03"s),
              "togray: input: next image looked for with 2 rows of this one unread\n"
              "togray: input: header read with 2 rows of the image before it unread");
    EXPECT_EQ(errors_with_rows_unread("P5 1 1 255\n\x01"s),
              "togray: input: next image looked for with 1 row of this one unread\n"
              "togray: input: header read with 1 row of the image before it unread");
}

// Reads a header with no ppm_nextimage before it, after looking for and
// reading a first image of one pixel when `image_first`; returns the error.
std::string error_of_a_header_read_directly(const std::string& input, bool image_first) {
    FILE* file = harness::stream_of(input);
    int cols = 0, rows = 0, format = 0, end_of_stream = 0;
    sample maxval = 0;
    rgb_pixel row[1];
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0) {
        if (image_first) {
            ppm_nextimage(file, &end_of_stream);
            ppm_readppminit(file, &cols, &rows, &maxval, &format);
            ppm_readppmrow(file, row, 1, maxval, format);
        }
        ppm_readppminit(file, &cols, &rows, &maxval, &format);
    }
    harness::disarm_error_capture();
    pm_close(file);
    return harness::last_error();
}

// A header read with no ppm_nextimage before it: at the end of the input it
// says that there is no image; another format is guessed only when the
// header's first bytes are the input's first or come right after an image,
// never after separators, and not from what the image before skipped.
TEST(reader_state, a_header_read_without_looking_for_the_image) {
    const std::string png = "\x89PNG\r\n\x1a\n"s;
    EXPECT_EQ(error_of_a_header_read_directly("", false), "togray: input: no image: the input is empty");
    EXPECT_EQ(error_of_a_header_read_directly("  " + png, false),
              "togray: input: not a PPM, PGM, PBM or PAM image (bad magic number; expected P1 to P7)");
    EXPECT_EQ(error_of_a_header_read_directly("\nP5 1 1 255\n\x01"s + png, true),
              "togray: input: image 2: not a PPM, PGM, PBM or PAM image (it looks like PNG: convert it first, e.g. "
              "convert FILE ppm:- | togray)");
}

// Sizes from header numbers are computed in 64 bits and checked: the widths
// where 3 x cols and 6 x cols pass 2^31 and 2^32 give their true sizes, and
// a product past 2^64 is reported, never wrapped.
TEST(claims, sizes_at_the_edges_of_the_integer_widths) {
    using format = tovrex::image_format;
    struct size_case {
        format f;
        std::uint64_t cols, rows;
        sample maxval;
        std::uint64_t bytes;  // 0: too large for 64 bits
    } const cases[] = {
        {format::ppm_raw, 715827882, 1, 255, 2147483646},   // 3 x cols just below 2^31
        {format::ppm_raw, 715827883, 1, 255, 2147483649},   // 3 x cols passes 2^31
        {format::ppm_raw, 1431655766, 1, 255, 4294967298},  // 3 x cols passes 2^32
        {format::ppm_raw, 357913942, 1, 65535, 2147483652}, // 6 x cols passes 2^31
        {format::ppm_raw, 715827883, 1, 65535, 4294967298}, // 6 x cols passes 2^32
        {format::ppm_raw, 2147483647, 2147483647, 255, 13835058042397261827u},
        {format::ppm_raw, 2147483647, 2147483647, 65535, 0},
        {format::pgm_raw, 2147483647, 2147483647, 65535, 9223372028264841218u},
        {format::pgm_raw, 2147483647, 1, 1, 2147483647},
        {format::pbm_raw, 9, 2, 1, 4},
        {format::pbm_raw, 2147483647, 1, 1, 268435456},
        {format::ppm_plain, 715827883, 1, 255, 4294967297},
        {format::ppm_plain, 2147483647, 2147483647, 255, 0},
        {format::pgm_plain, 2147483647, 1, 65535, 4294967293},
        {format::pgm_plain, 0, 5, 255, 0},
        {format::pbm_plain, 2147483647, 3, 1, 6442450941},
    };
    for (const size_case& c : cases) {
        std::uint64_t bytes = 0;
        const bool fits = tovrex::least_raster_bytes(c.f, c.cols, c.rows, c.maxval, bytes);
        EXPECT_EQ(fits, c.bytes != 0 || c.cols == 0) << "format " << static_cast<int>(c.f) << ", width " << c.cols;
        if (fits) {
            EXPECT_EQ(bytes, c.bytes) << "format " << static_cast<int>(c.f) << ", " << c.cols << " x " << c.rows;
        }
    }
    std::uint64_t product = 0;
    EXPECT_TRUE(tovrex::multiply_sizes(UINT64_MAX, 1, product));
    EXPECT_EQ(product, UINT64_MAX);
    EXPECT_FALSE(tovrex::multiply_sizes(4294967296u, 4294967296u, product));
    EXPECT_TRUE(tovrex::multiply_sizes(0, UINT64_MAX, product));
    EXPECT_EQ(product, 0u);
}

// A plain colour row whose sample count passes 2^31 is read in full, not
// cut to the few samples that a wrapped count leaves: through a pipe, where
// no file size stops it first, the data ends early, and never does the image
// come out as read. The row handed to the reader holds only the pixels
// there are: it must write no more.
// Reads the header and the first row of the one image of `bytes`, from a
// pipe, into `row`, and returns the error that ends the reading.
std::string first_row_error(const std::string& bytes, std::vector<rgb_pixel>& row) {
    FILE* file = harness::stream_of(bytes, harness::source::pipe);
    harness::arm_error_capture();
    if (setjmp(harness::error_jump) == 0) {
        const harness::header h = harness::next_header(file);
        ppm_readppmrow(file, row.data(), h.cols, h.maxval, h.format);
    }
    harness::disarm_error_capture();
    pm_close(file);
    return harness::last_error();
}

TEST(claims, a_plain_row_of_more_samples_than_an_int_counts) {
    for (const char* width : {"715827883", "1431655766"}) {
        std::vector<rgb_pixel> row(2);
        EXPECT_EQ(first_row_error("P3 "s + width + " 1 255\n1 2 3 4 5 6\n", row),
                  "togray: input: row 1: image data ends early (2 of "s + width + " pixels read)");
        EXPECT_EQ(row, (std::vector<rgb_pixel>{{1, 2, 3}, {4, 5, 6}}));
    }
}

}  // namespace
